// The group and selection windows around the tuning dialogs' editors. The
// editors apply every edit at once; "Cancel" puts back what was there when the
// window opened, through setMainSettings so that the result views follow.
#include "QLYDelegate.h"

#include <algorithm>
#include <cstring>

namespace {

// The three group tables of one mode (active flags, names, member masks).
struct GroupTables
{
    int active[QLY_PROJECT_GROUPS];
    qly_name names[QLY_PROJECT_GROUPS];
    uint64_t masks[QLY_PROJECT_GROUPS];
};

void copyTables(GroupTables& out, const qly_main_settings& main, int mode)
{
    const bool spk = mode == 0;
    std::memcpy(out.active, spk ? main.spk_group_on : main.mic_group_on, sizeof(out.active));
    std::memcpy(out.names, spk ? main.spk_group_name : main.mic_group_name, sizeof(out.names));
    std::memcpy(out.masks, spk ? main.spk_group : main.mic_group, sizeof(out.masks));
}

void putTables(qly_main_settings& main, const GroupTables& in, int mode)
{
    const bool spk = mode == 0;
    std::memcpy(spk ? main.spk_group_on : main.mic_group_on, in.active, sizeof(in.active));
    std::memcpy(spk ? main.spk_group_name : main.mic_group_name, in.names, sizeof(in.names));
    std::memcpy(spk ? main.spk_group : main.mic_group, in.masks, sizeof(in.masks));
}

// The selection tables of the main settings.
struct SelectionTables
{
    int on[QLY_PROJECT_SELECTIONS];
    qly_name names[QLY_PROJECT_SELECTIONS];
    uint64_t spkGroups[QLY_PROJECT_SELECTIONS];
    int micGroup[QLY_PROJECT_SELECTIONS];
    int mean[QLY_PROJECT_SELECTIONS];
    int ref[QLY_PROJECT_SELECTIONS];
};

void copySelections(SelectionTables& out, const qly_main_settings& main)
{
    std::memcpy(out.on, main.gui_preset_on, sizeof(out.on));
    std::memcpy(out.names, main.gui_preset_name, sizeof(out.names));
    std::memcpy(out.spkGroups, main.gui_preset_spk_groups, sizeof(out.spkGroups));
    std::memcpy(out.micGroup, main.gui_preset_mic_group, sizeof(out.micGroup));
    std::memcpy(out.mean, main.gui_preset_mean, sizeof(out.mean));
    std::memcpy(out.ref, main.gui_preset_ref, sizeof(out.ref));
}

void putSelections(qly_main_settings& main, const SelectionTables& in)
{
    std::memcpy(main.gui_preset_on, in.on, sizeof(in.on));
    std::memcpy(main.gui_preset_name, in.names, sizeof(in.names));
    std::memcpy(main.gui_preset_spk_groups, in.spkGroups, sizeof(in.spkGroups));
    std::memcpy(main.gui_preset_mic_group, in.micGroup, sizeof(in.micGroup));
    std::memcpy(main.gui_preset_mean, in.mean, sizeof(in.mean));
    std::memcpy(main.gui_preset_ref, in.ref, sizeof(in.ref));
}

zor::ui::DialogWindow okCancelWindow(const char* title)
{
    zor::ui::DialogWindow window;
    window.icon = zor::ui::Icon::Info;
    window.title = title;
    window.buttons = {{"OK", 1, false}, {"Cancel", 0, true}};
    return window;
}

}  // namespace

void QLYDelegate::editGroups(int mode, const char* title)
{
    if (dialogs == nullptr)
        return;
    GroupTables opening {};
    copyTables(opening, projectImage.main, mode);
    std::unique_ptr<GroupsDialogBody> body = dialogs->createGroupsDialog(*this, mode);
    if (body == nullptr)
        return;
    const int result = ui.showDialog(okCancelWindow(title), *body);
    if (result == 1) {
        body->storeGroups();
        body.reset();
        // The editor keeps only the bits of the channels the set-up has; a
        // group the user left alone keeps the bits beyond them (the "All"
        // groups hold every channel the record can hold).
        GroupTables stored {};
        copyTables(stored, projectImage.main, mode);
        const int channels = mode == 0 ? std::clamp(projectImage.measurement.nchan_spk, 0, QLY_PROJECT_SPKS)
                                       : std::clamp(projectImage.measurement.nchan_mic, 0, QLY_PROJECT_MICS);
        const uint64_t inSetup = channels >= 64 ? ~uint64_t {0} : (uint64_t {1} << channels) - 1;
        bool restored = false;
        for (int g = 0; g < QLY_PROJECT_GROUPS; ++g) {
            const bool untouched = stored.active[g] == opening.active[g]
                && std::memcmp(stored.names[g], opening.names[g], sizeof(qly_name)) == 0
                && stored.masks[g] == (opening.masks[g] & inSetup);
            if (untouched && stored.masks[g] != opening.masks[g]) {
                stored.masks[g] = opening.masks[g];
                restored = true;
            }
        }
        if (restored) {
            putTables(projectImage.main, stored, mode);
            setMainSettings(projectImage.main);
        }
        return;
    }
    body.reset();
    putTables(projectImage.main, opening, mode);
    setMainSettings(projectImage.main);
}

void QLYDelegate::editSpeakerGroups()
{
    editGroups(0, "Edit Loudspeaker Groups");
}

void QLYDelegate::editMicGroups()
{
    editGroups(1, "Edit Mic Positions Groups");
}

void QLYDelegate::editSpkMicSelections()
{
    if (dialogs == nullptr)
        return;
    // The editor works on projectImage only: the project holds the values of
    // before the window opened.
    SelectionTables opening {};
    copySelections(opening, engineState().project.main);
    std::unique_ptr<SelectionsDialogBody> body = dialogs->createSelectionsDialog(*this);
    if (body == nullptr)
        return;
    const int result = ui.showDialog(okCancelWindow("Edit Spk-Mic Selections"), *body);
    if (result == 1) {
        body->storeSelections();
        return;
    }
    body.reset();
    putSelections(projectImage.main, opening);
    setMainSettings(projectImage.main);
}
