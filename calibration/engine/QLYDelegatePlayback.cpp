// Test-signal playback. This build has no playback module yet: starting is
// refused (nothing plays, noisePlaying stays false) and there is nothing to stop.
#include "QLYDelegate.h"

bool QLYDelegate::startNoise()
{
    return false;
}

void QLYDelegate::stopNoise()
{
}
