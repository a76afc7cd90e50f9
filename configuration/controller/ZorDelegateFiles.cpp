// Controller settings-file commands. Opening and saving settings files is not
// part of this build yet: the commands say so on the standard error stream and
// change nothing.
#include "ZorDelegate.h"

#include <cstdio>

void ZorDelegate::openSettings()
{
    std::fprintf(stderr, "Open Settings is not available in this build.\n");
}

void ZorDelegate::saveSettings()
{
    std::fprintf(stderr, "Save Settings is not available in this build.\n");
}

void ZorDelegate::saveSettingsAs()
{
    std::fprintf(stderr, "Save Settings As is not available in this build.\n");
}
