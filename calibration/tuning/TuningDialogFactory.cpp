#include "TuningDialogFactory.h"

#include "APresetChoiceDialog.h"
#include "AuralizationDialog.h"

std::unique_ptr<PresetNamesDialogBody> TuningDialogFactory::createAuralizationDialog(QLYDelegate& engine, int kind)
{
    if (kind < AuralizationDialog::auralizationPresets || kind > AuralizationDialog::mixerPresets)
        return nullptr;
    return std::make_unique<AuralizationDialog>(engine, kind);
}

std::unique_ptr<AuralizationPresetCopyBody> TuningDialogFactory::createAuralizationPresetCopyDialog(QLYDelegate& engine)
{
    return std::make_unique<APresetChoiceDialog>(engine);
}
