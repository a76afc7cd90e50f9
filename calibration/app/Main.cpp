// Entry point of Zor Calibration. Without a display to open the program ends
// at once with a one-line explanation, before the framework starts or anything
// is read or written.
#include "QuellaryApplication.h"

#include "ui/DisplayCheck.h"

ZOR_START_JUCE_APPLICATION(QuellaryApplication)
