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
    // The "Copy Presets:" body.
    std::unique_ptr<PresetCopyDialogBody> createPresetChoiceDialog(QLYDelegate& engine) override;
    // The group editor for mode 0 (loudspeaker groups) or 1 (microphone-position groups).
    std::unique_ptr<GroupsDialogBody> createGroupsDialog(QLYDelegate& engine, int mode) override;
    // The loudspeaker-microphone selection editor.
    std::unique_ptr<SelectionsDialogBody> createSelectionsDialog(QLYDelegate& engine) override;
};
