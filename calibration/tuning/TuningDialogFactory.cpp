/*
 * Creates each dialog body on request and hands it over as a unique_ptr. Bodies that need the
 * engine take it by reference. The two creators that take a number return nullptr for a value
 * outside the accepted ones, so callers must check the result.
 */
#include "TuningDialogFactory.h"

#include "APresetChoiceDialog.h"
#include "AuralizationDialog.h"
#include "PresetChoiceDialog.h"
#include "ResetMixerDialog.h"
#include "VerificationMeasurementDialog.h"
#include "EditGroupsDialog.h"
#include "EditGroupsDialog2.h"

std::unique_ptr<PresetNamesDialogBody> TuningDialogFactory::createAuralizationDialog(QLYDelegate& engine, int kind)
{
    // Accepts kinds from auralizationPresets through mixerPresets inclusive; any other kind gives
    // nullptr.
    if (kind < AuralizationDialog::auralizationPresets || kind > AuralizationDialog::mixerPresets)
        return nullptr;
    return std::make_unique<AuralizationDialog>(engine, kind);
}

std::unique_ptr<AuralizationPresetCopyBody> TuningDialogFactory::createAuralizationPresetCopyDialog(QLYDelegate& engine)
{
    return std::make_unique<APresetChoiceDialog>(engine);
}

std::unique_ptr<GroupsDialogBody> TuningDialogFactory::createGroupsDialog(QLYDelegate& engine, int mode)
{
    // Only the two named modes are accepted; any other value gives nullptr.
    if (mode != EditGroupsDialog::loudspeakerGroups && mode != EditGroupsDialog::micPositionGroups)
        return nullptr;
    return std::make_unique<EditGroupsDialog>(engine, mode);
}

std::unique_ptr<SelectionsDialogBody> TuningDialogFactory::createSelectionsDialog(QLYDelegate& engine)
{
    return std::make_unique<EditGroupsDialog2>(engine);
}

std::unique_ptr<PresetCopyDialogBody> TuningDialogFactory::createPresetChoiceDialog(QLYDelegate& engine)
{
    return std::make_unique<PresetChoiceDialog>(engine);
}

// The reset body reads nothing from the engine, so the engine argument is dropped.
std::unique_ptr<ResetMixerDialogBody> TuningDialogFactory::createResetMixerDialog(QLYDelegate&)
{
    return std::make_unique<ResetMixerDialog>();
}

std::unique_ptr<VerificationDialogBody> TuningDialogFactory::createVerificationDialog(QLYDelegate& engine)
{
    return std::make_unique<VerificationMeasurementDialog>(engine);
}
