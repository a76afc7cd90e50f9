// The dialog bodies the engine shows in its modal windows, made for it on
// request. The application hands one to the engine at construction.
#pragma once

#include "calibration/engine/QLYDelegate.h"

class TuningDialogFactory : public EngineDialogs
{
public:
    // The "Edit Presets" body for kind 0 (auralization presets), 1 (link
    // presets) or 2 (mixer presets).
    std::unique_ptr<PresetNamesDialogBody> createAuralizationDialog(QLYDelegate& engine, int kind) override;
    // The "Copy Auralization Presets:" body (source and destination preset).
    std::unique_ptr<AuralizationPresetCopyBody> createAuralizationPresetCopyDialog(QLYDelegate& engine) override;
    // The "Copy Presets:" body.
    std::unique_ptr<PresetCopyDialogBody> createPresetChoiceDialog(QLYDelegate& engine) override;
    // The "Reset Mixer" body (both toggles on).
    std::unique_ptr<ResetMixerDialogBody> createResetMixerDialog(QLYDelegate& engine) override;
    // The "Verification Measurement" body, from the tuning's apply flags.
    std::unique_ptr<VerificationDialogBody> createVerificationDialog(QLYDelegate& engine) override;
    // The group editor for mode 0 (loudspeaker groups) or 1 (microphone-position groups).
    std::unique_ptr<GroupsDialogBody> createGroupsDialog(QLYDelegate& engine, int mode) override;
    // The loudspeaker-microphone selection editor.
    std::unique_ptr<SelectionsDialogBody> createSelectionsDialog(QLYDelegate& engine) override;
};
