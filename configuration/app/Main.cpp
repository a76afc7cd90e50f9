// Entry point of Zor Configuration.
#include "ZorControllerApplication.h"

START_JUCE_APPLICATION(ZorControllerApplication)
