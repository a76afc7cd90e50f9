// Entry point of Zor Calibration.
#include "QuellaryApplication.h"

START_JUCE_APPLICATION(QuellaryApplication)
