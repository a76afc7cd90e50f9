#include "TuningDialogFactory.h"

#include "AuralizationDialog.h"

std::unique_ptr<PresetNamesDialogBody> TuningDialogFactory::createAuralizationDialog(QLYDelegate& engine, int kind)
{
    if (kind < AuralizationDialog::auralizationPresets || kind > AuralizationDialog::mixerPresets)
        return nullptr;
    return std::make_unique<AuralizationDialog>(engine, kind);
}
