// The sets of device records that the configuration program keeps.
#pragma once

#include "device/zor_device.h"
#include "device/zor_params.h"
#include "device/zor_settings.h"

/** Every settings record of the device. */
struct ZorRecords
{
    zor_control control;
    zor_adhoc adhoc;
    zor_presets presets;
    zor_setup setup;
    zor_inputs inputs;
    zor_calibration calibration;
};

/** The records of the last saved or opened settings file, with one flag per section. */
struct ZorSavedRecords
{
    zor_control control;
    zor_presets presets;
    zor_inputs inputs;
    zor_calibration calibration;
    zor_setup setup;
    bool controlSaved = false, presetsSaved = false, inputsSaved = false, calibrationSaved = false,
         setupSaved = false;

    bool anySaved() const { return controlSaved || presetsSaved || inputsSaved || calibrationSaved || setupSaved; }
};
