#include "TuningDialogFactory.h"

#include "AuralizationDialog.h"
#include "PresetChoiceDialog.h"

std::unique_ptr<PresetNamesDialogBody> TuningDialogFactory::createAuralizationDialog(QLYDelegate& engine, int kind)
{
    if (kind < AuralizationDialog::auralizationPresets || kind > AuralizationDialog::mixerPresets)
        return nullptr;
    return std::make_unique<AuralizationDialog>(engine, kind);
}

std::unique_ptr<PresetCopyDialogBody> TuningDialogFactory::createPresetChoiceDialog(QLYDelegate& engine)
{
    return std::make_unique<PresetChoiceDialog>(engine);
}
