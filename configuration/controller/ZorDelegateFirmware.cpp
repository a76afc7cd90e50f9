// Controller firmware operations. Writing firmware is not part of this build
// yet: an update reports failure (status 1) without touching the device, so
// the start-up sequence goes on as after a failed update.
#include "ZorDelegate.h"

#include <cstdio>

int ZorDelegate::updateZor(int which)
{
    std::fprintf(stderr, "Firmware update (%d) is not available in this build.\n", which);
    return 1;
}

int ZorDelegate::restoreZor(bool)
{
    std::fprintf(stderr, "Restoring the settings after an update is not available in this build.\n");
    return 1;
}

void ZorDelegate::updateFirmware()
{
    updateZor(0);
}

void ZorDelegate::showAbout()
{
    std::fprintf(stderr, "The about box is not available in this build.\n");
}
