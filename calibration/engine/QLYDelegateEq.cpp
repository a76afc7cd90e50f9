// Equaliser editing: the cells of each loudspeaker, two-cell pairs, link
// groups across loudspeakers, the EQ clipboard, the channel link menu, the
// texts of a cell and the operations with which the graphs find and drag EQs.
//
// An edit looks up cells in the working mixer of the project as it was before
// the edit, writes into the image's mixer and then copies that into the
// project, so every lookup of one operation sees the state before it. An edit
// that would leave half a two-cell pair is refused as a whole.
#include "QLYDelegate.h"

#include "analysis/qly_eq.h"
#include "ui/NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Link group ids run 1..99; once all are in use new groups take 100.
constexpr int kLastLinkId = 99;

// A loudspeaker index paired with a cell index in that loudspeaker's EQ table.
struct CellRef
{
    int spk;
    int cell;
};

// Cells in use per loudspeaker, clamped so that a bad neq cannot index past the tables.
int numCells(const qly_mixer& m)
{
    return std::clamp(m.neq, 0, QLY_PROJECT_EQS);
}

// Loudspeakers of the set-up, clamped in the same way.
int numSpks()
{
    return std::clamp(engineState().project.measurement.nchan_spk, 0, QLY_PROJECT_SPKS);
}

// A first-cell type of a two-cell band, meaning a type that has a second type.
bool isTwoCellType(int type)
{
    return QLYDelegate::getSecondEqType(type) >= 0;
}

// A second-cell type, meaning a type that has a first type.
bool isSecondType(int type)
{
    return QLYDelegate::getFirstEqType(type) >= 0;
}

// A loudspeaker of the set-up and one of its cells in use.
bool validCell(const qly_mixer& m, int spk, int cell)
{
    // numSpks, not QLY_PROJECT_SPKS, bounds the loudspeaker, so cells of loudspeakers beyond the
    // set-up are never edited.
    return spk >= 0 && spk < numSpks() && cell >= 0 && cell < numCells(m);
}

// The cell that stands for a band: a second cell's first cell; any other
// cell (also a second cell whose first is missing) itself.
int bandCell(const QLYDelegate& engine, const qly_mixer& m, int spk, int cell)
{
    if (!validCell(m, spk, cell) || !isSecondType(m.eq[spk][cell].type))
        return cell;
    // findFirstCell searches the mixer it is given, so an edit resolves bands in the state before
    // the edit.
    const int first = engine.findFirstCell(spk, cell, &m);
    return first >= 0 ? first : cell;
}

// The cell alone when its id is 0, else every cell carrying the id, in
// loudspeaker order, then cell order.
std::vector<CellRef> linkedCells(const qly_mixer& m, int spk, int cell)
{
    // Id 0 means unlinked. A group's list includes the given cell itself, so a group of two gives
    // two entries.
    const int id = m.groups[spk][cell];
    if (id == 0)
        return {{spk, cell}};
    std::vector<CellRef> cells;
    for (int j = 0; j < numSpks(); ++j)
        for (int k = 0; k < numCells(m); ++k)
            if (m.groups[j][k] == id)
                cells.push_back({j, k});
    return cells;
}

// Loudspeakers other than spk that hold a cell with the id (id > 0).
bool otherSpkHoldsId(const qly_mixer& m, int spk, int other, int id)
{
    // Id 0 never links, and the same loudspeaker never counts.
    if (id == 0 || other == spk)
        return false;
    for (int k = 0; k < numCells(m); ++k)
        if (m.groups[other][k] == id)
            return true;
    return false;
}

// The smallest id from 1 that no cell uses; 100 when 1..99 are all taken.
int newLinkId(const qly_mixer& m)
{
    // Scans every loudspeaker slot, not only those of the set-up, so an id held beyond the set-up
    // is not handed out again.
    bool used[kLastLinkId + 1] {};
    for (int j = 0; j < QLY_PROJECT_SPKS; ++j)
        for (int k = 0; k < numCells(m); ++k)
            if (m.groups[j][k] >= 1 && m.groups[j][k] <= kLastLinkId)
                used[m.groups[j][k]] = true;
    for (int id = 1; id <= kLastLinkId; ++id)
        if (!used[id])
            return id;
    return kLastLinkId + 1;
}

// Sets to 0 every id 1..99 that only one cell still carries.
void dissolveSingleMemberGroups(qly_mixer& m)
{
    // Counts each id and remembers its last holder. For example, after one of two cells with id 4
    // is unlinked, the other one is set to 0 as well.
    int count[kLastLinkId + 1] {};
    CellRef last[kLastLinkId + 1] {};
    for (int j = 0; j < numSpks(); ++j)
        for (int k = 0; k < numCells(m); ++k) {
            const int id = m.groups[j][k];
            if (id >= 1 && id <= kLastLinkId) {
                ++count[id];
                last[id] = {j, k};
            }
        }
    for (int id = 1; id <= kLastLinkId; ++id)
        if (count[id] == 1)
            m.groups[last[id].spk][last[id].cell] = 0;
}

const char* nameOfSpk(int spk)
{
    // The caller must pass a loudspeaker index inside the set-up.
    return engineState().project.measurement.names_spk[spk];
}

std::string format(const char* fmt, double a, double b = 0.0, double c = 0.0)
{
    // The text is cut at 95 characters. All three values are passed as doubles, and a format reads
    // only as many as it names.
    char text[96];
    std::snprintf(text, sizeof text, fmt, a, b, c);
    return text;
}

// The values of a cell as the menus and the report show them.
std::string valuesText(const qly_eq_cell& c)
{
    // Every text starts with two spaces so that it can follow a type name. For example, type 6 at
    // 1000 Hz with Q 2 gives "  1000Hz Q2.0".
    const int t = c.type;
    if ((t >= 3 && t <= 4) || (t >= 8 && t <= 17))
        return format("  %.0fHz %.1fdB", c.freq, zor::ui::unsignedZero(c.gain, 1));
    if (t == 5 || t == 35 || t == 36)
        return format("  %.0fHz %.1fdB Q%.1f", c.freq, zor::ui::unsignedZero(c.gain, 1), c.qfct);
    if (t == 6 || t == 34)
        return format("  %.0fHz Q%.1f", c.freq, c.qfct);
    return format("  %.0fHz", c.freq);
}

std::string plainName(int type)
{
    char name[QLY_EQ_NAME_SIZE] {};
    // The name buffer filled by qly_eq_type_name, returned as a std::string.
    qly_eq_type_name(name, type);
    return name;
}

// A view shows EQs: Overview and Detail by their settings, Decay by its own,
// Time Domain, Clarity and Distortion always.
bool viewShowsEqs(int view)
{
    const qly_project& p = engineState().project;
    // Views 0, 1 and 2 read overview.eq_show, detail.eq_plot and waterfall.eq.
    switch (view) {
    case 0: return p.overview.eq_show != 0;
    case 1: return p.detail.eq_plot != 0;
    case 2: return p.waterfall.eq != 0;
    case 3:
    case 4:
    case 5: return true;
    default: return false;
    }
}

// The lowest id from 1 that no loudspeaker of the link preset uses.
int newChannelGroup(const int* groups, int nspk)
{
    // The loop ends because nspk loudspeakers use at most nspk ids, so some id up to nspk + 1 is
    // always free. For groups {1, 2, 0} it returns 3.
    for (int id = 1;; ++id) {
        bool used = false;
        for (int j = 0; j < nspk && !used; ++j)
            used = groups[j] == id;
        if (!used)
            return id;
    }
}

// Sets to 0 the group of every loudspeaker that is alone in its group.
void dissolveSingleChannelGroups(int* groups, int nspk)
{
    // Ids of 0 and below mean unlinked. For groups {1, 2, 1}, the lone 2 becomes 0.
    for (int j = 0; j < nspk; ++j) {
        if (groups[j] <= 0)
            continue;
        bool shared = false;
        for (int i = 0; i < nspk && !shared; ++i)
            shared = i != j && groups[i] == groups[j];
        if (!shared)
            groups[j] = 0;
    }
}

}  // namespace

// ---- Common steps ----------------------------------------------------------------

void QLYDelegate::markEqViewsDirty()
{
    // The views that draw EQ curves are redrawn, and distortion is not marked.
    viewDirty[viewOverview] = true;
    viewDirty[viewWaterfall] = true;
    viewDirty[viewDetail] = true;
    viewDirty[viewTimeDomain] = true;
    viewDirty[viewClarity] = true;
}

void QLYDelegate::setEqSelection(int spk, int cell)
{
    // The project and the editing copy get the same selection, and the bypass selection is
    // cleared.
    for (qly_main_settings* main : {&engineState().project.main, &projectImage.main}) {
        main->spk_select = spk;
        main->eq_select = cell;
        main->eq_select_bypass = 0;
    }
}

void QLYDelegate::finishEqEdit(bool notify)
{
    qly_project& project = engineState().project;
    // The order matters: the edited image mixer becomes the project's mixer before it is sent and
    // applied, so every later step reads the result.
    project.mixer = projectImage.mixer;
    sendToZor(false);
    applyMixer(project.mixer, false);
    // The auralisation filters are rebuilt only while noise plays in mode 1.
    if (noisePlaying && project.noise.mode == 1) {
        updateLibraryParams(false);
        updateAuralizationFilters();
    }
    updateTrackerSettings();
    // With notify false, the device and audio still update, but views are not marked and listeners
    // are not called.
    if (notify) {
        markEqViewsDirty();
        notifyListeners(eqChanged);
    }
}

// ---- Tests on cells ------------------------------------------------------------------

int QLYDelegate::countFreeEqSlots(int spk) const
{
    const qly_mixer& m = engineState().project.mixer;
    // An out-of-range loudspeaker has no free cells, and only the first neq cells count. For
    // example, neq 10 with 7 cells used gives 3.
    if (spk < 0 || spk >= QLY_PROJECT_SPKS)
        return 0;
    int n = 0;
    for (int k = 0; k < numCells(m); ++k)
        n += m.eq[spk][k].type == 0;
    return n;
}

bool QLYDelegate::isEqSecondOrFree(int spk, int cell) const
{
    const qly_mixer& m = engineState().project.mixer;
    // Out-of-range indices count as free.
    if (spk < 0 || spk >= QLY_PROJECT_SPKS || cell < 0 || cell >= QLY_PROJECT_EQS)
        return true;
    const int type = m.eq[spk][cell].type;
    return type == 0 || isSecondType(type);
}

bool QLYDelegate::hasRoomForEq(int spk, int cell) const
{
    const qly_mixer& m = engineState().project.mixer;
    if (!validCell(m, spk, cell))
        return false;
    // A two-cell band needs two free cells on spk itself, and any other band needs one.
    return countFreeEqSlots(spk) >= (isTwoCellType(m.eq[spk][cell].type) ? 2 : 1);
}

int QLYDelegate::isEqLinkedTo(int spk, int cell, int otherSpk) const
{
    const qly_mixer& m = engineState().project.mixer;
    if (!validCell(m, spk, cell) || otherSpk < 0 || otherSpk >= QLY_PROJECT_SPKS)
        return 0;
    // There are three results: -1 when both are the same loudspeaker, 1 when otherSpk holds the
    // cell's id, and 0 otherwise, which includes invalid indices and unlinked cells.
    if (otherSpk == spk)
        return -1;
    return otherSpkHoldsId(m, spk, otherSpk, m.groups[spk][cell]) ? 1 : 0;
}

bool QLYDelegate::isEqUnlinked(int spk, int cell) const
{
    const qly_mixer& m = engineState().project.mixer;
    // An invalid cell counts as unlinked.
    if (!validCell(m, spk, cell))
        return true;
    for (int j = 0; j < numSpks(); ++j)
        if (otherSpkHoldsId(m, spk, j, m.groups[spk][cell]))
            return false;
    return true;
}

bool QLYDelegate::isEqLinkedToAll(int spk, int cell) const
{
    const qly_mixer& m = engineState().project.mixer;
    // A single loudspeaker counts as linked to all, even before the cell is checked. Otherwise
    // every other loudspeaker must hold the id, so an unlinked cell gives false.
    if (numSpks() == 1)
        return true;
    if (!validCell(m, spk, cell))
        return false;
    for (int j = 0; j < numSpks(); ++j)
        if (j != spk && !otherSpkHoldsId(m, spk, j, m.groups[spk][cell]))
            return false;
    return true;
}

// ---- Texts ------------------------------------------------------------------------------

const char* QLYDelegate::getEqText(int spk, int cell, bool appendLinks, bool paddedNames)
{
    const qly_mixer& m = engineState().project.mixer;
    // The result points into eqTextBuffer and stays valid only until the next call. An invalid
    // cell, type 0 or an out-of-range type gives null.
    if (!validCell(m, spk, cell))
        return nullptr;
    const qly_eq_cell& c = m.eq[spk][cell];
    if (c.type <= 0 || c.type >= QLY_EQ_TYPE_COUNT)
        return nullptr;
    eqTextBuffer = paddedNames ? std::string(qly_eq_type_name_padded(c.type)) : plainName(c.type);
    eqTextBuffer += valuesText(c);
    if (appendLinks && m.groups[spk][cell] != 0) {
        const std::vector<CellRef> members = linkedCells(m, spk, cell);
        // Link names follow only for groups of two or more, listing every member including this
        // loudspeaker, as in "... - FL FR".
        if (members.size() >= 2) {
            eqTextBuffer += " -";
            for (const CellRef& r : members)
                eqTextBuffer += std::string(" ") + nameOfSpk(r.spk);
        }
    }
    return eqTextBuffer.c_str();
}

const char* QLYDelegate::getEqDescription(int spk, int cell)
{
    const qly_mixer& m = engineState().project.mixer;
    if (!validCell(m, spk, cell))
        return nullptr;
    const qly_eq_cell& c = m.eq[spk][cell];
    if (c.type <= 0 || c.type >= QLY_EQ_TYPE_COUNT)
        return nullptr;
    eqDescriptionBuffer = plainName(c.type);
    // Unlike getEqText, member names always follow, so an unlinked cell ends with its own
    // loudspeaker's name.
    for (const CellRef& r : linkedCells(m, spk, cell))
        eqDescriptionBuffer += std::string(" ") + nameOfSpk(r.spk);
    return eqDescriptionBuffer.c_str();
}

const char* QLYDelegate::getEqLabel(int view, int cell)
{
    const qly_project& p = engineState().project;
    const int spk = p.main.spk_select;
    // The label belongs to the selected loudspeaker. Unlike the texts above, a free cell (type 0)
    // still gets a label with its type name.
    if (!viewShowsEqs(view) || !validCell(p.mixer, spk, cell))
        return nullptr;
    const qly_eq_cell& c = p.mixer.eq[spk][cell];
    if (c.type < 0 || c.type >= QLY_EQ_TYPE_COUNT)
        return nullptr;
    eqLabelBuffer = plainName(c.type);
    // Only types 3–4 and 8–17 add gain, type 5 adds gain and Q, and type 6 adds Q. Types 34 to 36
    // show the name alone, although valuesText lists their values.
    const int t = c.type;
    if ((t >= 3 && t <= 4) || (t >= 8 && t <= 17))
        eqLabelBuffer += format(" %.1fdB", zor::ui::unsignedZero(c.gain, 1));
    else if (t == 5)
        eqLabelBuffer += format(" %.1fdB Q%.1f", zor::ui::unsignedZero(c.gain, 1), c.qfct);
    else if (t == 6)
        eqLabelBuffer += format(" Q%.1f", c.qfct);
    return eqLabelBuffer.c_str();
}

// ---- Edits ------------------------------------------------------------------------------

void QLYDelegate::selectEq(int cell)
{
    if (cell < 0)
        return;
    qly_project& project = engineState().project;
    const bool wasBypassed = project.main.eq_select_bypass != 0;
    // Picking a second cell selects its band's first cell.
    cell = bandCell(*this, project.mixer, project.main.spk_select, cell);
    for (qly_main_settings* main : {&project.main, &projectImage.main}) {
        main->eq_select = cell;
        main->eq_select_bypass = 0;
    }
    normalizeEqSelection();
    // The band that "Disable" took out goes back to the device.
    if (wasBypassed)
        sendToZor(false);
    // Views are redrawn for the new selection, and time domain and clarity are not marked.
    viewDirty[viewOverview] = true;
    viewDirty[viewWaterfall] = true;
    viewDirty[viewDetail] = true;
    notifyListeners(eqChanged);
}

void QLYDelegate::normalizeEqSelection(bool freeToNone)
{
    qly_project& project = engineState().project;
    const qly_mixer& m = project.mixer;
    const int spk = project.main.spk_select;
    const int sel = project.main.eq_select;
    // An invalid selection is left as it is.
    if (!validCell(m, spk, sel))
        return;
    const int type = m.eq[spk][sel].type;
    int target = sel;
    // A free cell becomes no selection only when freeToNone is set. A second cell moves to its
    // first cell, or to -1 when none is found.
    if (type == 0 && freeToNone)
        target = -1;
    else if (isSecondType(type))
        target = findFirstCell(spk, sel, &m);
    if (target == sel)
        return;
    for (qly_main_settings* main : {&project.main, &projectImage.main}) {
        main->eq_select = target;
        // The bypass selection is cleared only when nothing stays selected.
        if (target < 0)
            main->eq_select_bypass = 0;
    }
}

void QLYDelegate::newEq(int spk, int type, float kHz)
{
    // While beforeActive is set, no new EQ is made.
    if (beforeActive)
        return;
    const qly_project& project = engineState().project;
    const qly_mixer& before = project.mixer;
    // A second type cannot be created alone, because a two-cell band is created through its first
    // type.
    if (spk < 0 || spk >= numSpks() || !std::isfinite(kHz) || type <= 0 || type >= QLY_EQ_TYPE_COUNT
        || isSecondType(type))
        return;
    // The position is in kHz, so 0.01 kHz gives 10 Hz, which is raised to the 20 Hz minimum.
    const float hz = std::max(1000.0f * kHz, 20.0f);

    int second = -1;
    // Free cells are looked up in the project mixer before the edit. A two-cell type without a
    // second free cell creates nothing.
    const int first = findFreeEqCells(spk, second, &before);
    if (first < 0)
        return;
    const bool twoCell = isTwoCellType(type);
    if (twoCell && second < 0)
        return;

    qly_mixer& m = projectImage.mixer;
    // A new band starts unlinked at 0 dB gain and Q 2, and its second cell gets the same values
    // with the second type.
    m.eq[spk][first] = qly_eq_cell {type, hz, 0.0f, 2.0f};
    m.groups[spk][first] = 0;
    if (twoCell) {
        m.eq[spk][second] = qly_eq_cell {getSecondEqType(type), hz, 0.0f, 2.0f};
        m.groups[spk][second] = 0;
    }
    setEqSelection(spk, first);

    // Link the new EQ across the loudspeaker's channel link group. Each link
    // sends, applies and notifies on its own; the EQ must be in the project
    // first, since linkEq reads it there.
    const int mode = project.main.spk_auto_link_on;
    // Modes 1..QLY_PROJECT_PRESETS select a row of spk_auto_link. A loudspeaker in group 0 or
    // below is not auto-linked.
    if (mode >= 1 && mode <= QLY_PROJECT_PRESETS) {
        const int* groups = project.main.spk_auto_link[mode - 1];
        if (groups[spk] > 0) {
            engineState().project.mixer = projectImage.mixer;
            for (int j = 0; j < numSpks(); ++j)
                if (j != spk && groups[j] == groups[spk])
                    linkEq(spk, first, j);
        }
    }
    finishEqEdit(true);
}

void QLYDelegate::linkEq(int spk, int cell, int targetSpk)
{
    if (beforeActive)
        return;
    const qly_mixer& before = engineState().project.mixer;
    // The band is resolved to its first cell before validation, so a second cell links its whole
    // band.
    cell = bandCell(*this, before, spk, cell);
    if (!validCell(before, spk, cell) || targetSpk < 0 || targetSpk >= numSpks() || targetSpk == spk)
        return;
    if (!hasRoomForEq(spk, cell))
        return;
    const qly_eq_cell source = before.eq[spk][cell];
    const bool twoCell = isTwoCellType(source.type);
    // Free cells and second cells are never linked.
    if (source.type == 0 || isSecondType(source.type))
        return;

    // A group holds one cell per loudspeaker: a target that already holds a
    // copy keeps it (two copies would share one second cell by the pairing
    // rule, and a move would then split a pair).
    if (otherSpkHoldsId(before, spk, targetSpk, before.groups[spk][cell]))
        return;

    int second = -1;
    const int first = findFreeEqCells(targetSpk, second, &before);
    if (first < 0 || (twoCell && second < 0))
        return;   // the target has no room for the EQ (or for its pair): nothing changes

    qly_mixer& m = projectImage.mixer;
    int id = before.groups[spk][cell];
    if (id == 0) {
        // An unlinked source gets the lowest unused id in the editing copy, so with ids 1 and 2 in
        // use it gets 3.
        id = newLinkId(before);
        m.groups[spk][cell] = id;
    }
    m.eq[targetSpk][first] = source;
    // The target's first cell carries the id, and its second cell stays at id 0 like every second
    // cell.
    m.groups[targetSpk][first] = id;
    if (twoCell) {
        m.eq[targetSpk][second] = qly_eq_cell {getSecondEqType(source.type), source.freq, source.gain, source.qfct};
        m.groups[targetSpk][second] = 0;
    }
    finishEqEdit(true);
}

void QLYDelegate::unlinkEq(int spk, int cell)
{
    if (beforeActive || !validCell(engineState().project.mixer, spk, cell))
        return;
    qly_mixer& m = projectImage.mixer;
    // Removing one member can leave a group with a single cell, and that group is dissolved too.
    m.groups[spk][cell] = 0;
    dissolveSingleMemberGroups(m);
    // The whole image mixer becomes the project's mixer, which is then sent but, unlike in
    // finishEqEdit, not applied.
    engineState().project.mixer = m;
    // A disabled band may have lost cells: they go back to the device.
    sendToZor(false);
    markEqViewsDirty();
    notifyListeners(eqChanged);
}

void QLYDelegate::unlinkEqGroup(int spk, int cell)
{
    const qly_mixer& before = engineState().project.mixer;
    if (beforeActive || !validCell(before, spk, cell))
        return;
    const int id = before.groups[spk][cell];
    qly_mixer& m = projectImage.mixer;
    // Every member of the cell's group goes back to id 0. An unlinked cell changes nothing, but
    // the mixer is still sent.
    if (id > 0)
        for (const CellRef& r : linkedCells(before, spk, cell))
            m.groups[r.spk][r.cell] = 0;
    engineState().project.mixer = m;
    sendToZor(false);
    markEqViewsDirty();
    notifyListeners(eqChanged);
}

void QLYDelegate::unlinkEqCopy(int spk, int cell, int otherSpk)
{
    const qly_mixer& m = engineState().project.mixer;
    if (!validCell(m, spk, cell) || otherSpk < 0 || otherSpk >= numSpks())
        return;
    const int id = m.groups[spk][cell];
    if (id == 0)
        return;
    // Unlinks the first cell of otherSpk that carries this cell's id. Since linkEq gives a group
    // one cell per loudspeaker, this is the only copy there.
    for (int k = 0; k < numCells(m); ++k)
        if (m.groups[otherSpk][k] == id) {
            unlinkEq(otherSpk, k);
            return;
        }
}

void QLYDelegate::deleteEq(int spk, int cell)
{
    if (beforeActive)
        return;
    const qly_mixer& before = engineState().project.mixer;
    if (!validCell(before, spk, cell))
        return;
    // Naming a second cell deletes its whole band, and deleting any member deletes every linked
    // copy.
    cell = bandCell(*this, before, spk, cell);
    qly_mixer& m = projectImage.mixer;
    const std::vector<CellRef> cells = linkedCells(before, spk, cell);
    // Each linked cell takes its own second cell with it (a group may join
    // bands of other types, e.g. after a calibration copy of some loudspeakers).
    for (const CellRef& r : cells) {
        if (!isTwoCellType(before.eq[r.spk][r.cell].type))
            continue;
        // A first cell without its second is freed alone.
        const int second = findSecondCell(r.spk, r.cell, &before);
        if (second >= 0) {
            // Only the type and id are cleared, and the other values of a freed cell stay as they
            // were.
            m.eq[r.spk][second].type = 0;
            m.groups[r.spk][second] = 0;
        }
    }
    // The first cells are freed after the second cells, whose lookup used the state before the
    // edit.
    for (const CellRef& r : cells) {
        m.eq[r.spk][r.cell].type = 0;
        m.groups[r.spk][r.cell] = 0;
    }
    // Nothing stays selected.
    setEqSelection(spk, -1);
    finishEqEdit(true);
}

void QLYDelegate::setEqType(int spk, int type, int cell)
{
    if (beforeActive)
        return;
    const qly_mixer& before = engineState().project.mixer;
    // Type 0 passes this check, so a band can be freed through this method, while second types are
    // refused.
    if (!validCell(before, spk, cell) || type < 0 || type >= QLY_EQ_TYPE_COUNT || isSecondType(type))
        return;
    cell = bandCell(*this, before, spk, cell);
    if (isSecondType(before.eq[spk][cell].type))
        return;   // a second cell without its band
    const std::vector<CellRef> cells = linkedCells(before, spk, cell);
    const bool becomesTwoCell = isTwoCellType(type);

    // Each linked cell by its own type (a group may join bands of other types).
    // Single to two-cell: every such loudspeaker needs a free cell for the
    // second cell, or nothing changes.
    std::vector<int> newSeconds(cells.size(), -1);
    // A first pass finds a free cell for each linked cell that turns from single to two-cell. One
    // missing cell cancels the whole edit before anything is written.
    for (size_t i = 0; i < cells.size(); ++i) {
        const CellRef& r = cells[i];
        if (!becomesTwoCell || isTwoCellType(before.eq[r.spk][r.cell].type))
            continue;
        int unused = -1;
        newSeconds[i] = findFreeEqCells(r.spk, unused, &before);
        if (newSeconds[i] < 0)
            return;
    }

    qly_mixer& m = projectImage.mixer;
    for (size_t i = 0; i < cells.size(); ++i) {
        const CellRef& r = cells[i];
        const qly_eq_cell was = before.eq[r.spk][r.cell];
        if (isTwoCellType(was.type)) {
            const int second = findSecondCell(r.spk, r.cell, &before);
            if (second >= 0) {   // a first cell without its second changes alone
                // A two-cell band keeps its second cell with the new second type, or frees it when
                // the new type is single.
                m.eq[r.spk][second].type = becomesTwoCell ? getSecondEqType(type) : 0;
                if (!becomesTwoCell)
                    m.groups[r.spk][second] = 0;
            }
        } else if (newSeconds[i] >= 0) {
            // The new second cell copies the band's frequency, gain and Q.
            m.eq[r.spk][newSeconds[i]] = qly_eq_cell {getSecondEqType(type), was.freq, was.gain, was.qfct};
            m.groups[r.spk][newSeconds[i]] = 0;
        }
        m.eq[r.spk][r.cell].type = type;
    }
    setEqSelection(spk, cell);
    finishEqEdit(true);
}

void QLYDelegate::setEqQ(int spk, float q, int cell, bool notify)
{
    if (beforeActive)
        return;
    const qly_mixer& before = engineState().project.mixer;
    if (!validCell(before, spk, cell) || !std::isfinite(q))
        return;
    cell = bandCell(*this, before, spk, cell);
    qly_mixer& m = projectImage.mixer;
    // Only the linked cells themselves change, and their second cells keep their Q.
    for (const CellRef& r : linkedCells(before, spk, cell))
        m.eq[r.spk][r.cell].qfct = q;
    setEqSelection(spk, cell);
    finishEqEdit(notify);
}

void QLYDelegate::setEqFreqGain(int spk, float hz, float db, int cell, bool notify)
{
    if (beforeActive)
        return;
    const qly_mixer& before = engineState().project.mixer;
    if (!validCell(before, spk, cell) || !std::isfinite(hz) || !std::isfinite(db))
        return;
    cell = bandCell(*this, before, spk, cell);
    if (isSecondType(before.eq[spk][cell].type))
        return;   // moving a second cell alone would split its pair
    // Values are clamped, so 30000 Hz becomes 24000 and -25 dB becomes -20.
    const float freq = std::clamp(hz, 20.0f, 24000.0f);
    const float gain = std::clamp(db, -20.0f, 20.0f);
    const std::vector<CellRef> cells = linkedCells(before, spk, cell);

    qly_mixer& m = projectImage.mixer;
    for (const CellRef& r : cells) {
        // Each linked cell's own second cell (a group may join bands of other types).
        if (isTwoCellType(before.eq[r.spk][r.cell].type)) {
            const int second = findSecondCell(r.spk, r.cell, &before);
            if (second >= 0) {
                m.eq[r.spk][second].freq = freq;
                m.eq[r.spk][second].gain = gain;
            }
        }
        m.eq[r.spk][r.cell].freq = freq;
        m.eq[r.spk][r.cell].gain = gain;
    }
    setEqSelection(spk, cell);
    finishEqEdit(notify);
}

// ---- Clipboard ------------------------------------------------------------------------

void QLYDelegate::copyEq(int spk, int cell)
{
    const qly_mixer& m = engineState().project.mixer;
    if (!validCell(m, spk, cell))
        return;
    cell = bandCell(*this, m, spk, cell);
    if (isSecondType(m.eq[spk][cell].type))
        return;   // half a band is never copied
    // The clipboard holds only the first cell, and a count of 2 tells pasteEq to rebuild the
    // second cell from it.
    eqClipboard = m.eq[spk][cell];
    eqClipboardCount = isTwoCellType(eqClipboard.type) ? 2 : 1;
}

void QLYDelegate::pasteEq(int spk)
{
    // Nothing happens when the clipboard is empty or when spk lacks enough free cells.
    if (beforeActive || spk < 0 || spk >= numSpks() || eqClipboardCount == 0 || countFreeEqSlots(spk) < eqClipboardCount)
        return;
    int second = -1;
    const int first = findFreeEqCells(spk, second);
    qly_mixer& m = projectImage.mixer;
    m.eq[spk][first] = eqClipboard;
    m.groups[spk][first] = 0;
    if (eqClipboardCount == 2) {
        // The second cell copies the first cell's values with the second type.
        m.eq[spk][second] = eqClipboard;
        m.eq[spk][second].type = getSecondEqType(eqClipboard.type);
        m.groups[spk][second] = 0;
    }
    setEqSelection(spk, first);
    // Unlike the other edits, the result goes through setMixer rather than finishEqEdit.
    setMixer(projectImage.mixer, false);
    markEqViewsDirty();
    notifyListeners(eqChanged);
}

// ---- Channel labels ------------------------------------------------------------------------

void QLYDelegate::channelLabelClicked(int spk)
{
    qly_project& project = engineState().project;
    const int nspk = numSpks();
    if (spk < 0 || spk >= nspk)
        return;
    const int mode = project.main.spk_auto_link_on;

    // Modes 11 and 12 change the included loudspeakers instead of links: 11 toggles the clicked
    // loudspeaker, and 12 includes it alone. For example, include 0b0110 and spk 1 give 0b0100 in
    // mode 11 and 0b0010 in mode 12. The overview phantom setting is reset.
    if (mode == 11 || mode == 12) {
        qly_main_settings main = projectImage.main;
        const uint64_t bit = uint64_t {1} << spk;
        main.spk_include = mode == 11 ? (main.spk_include ^ bit) : bit;
        projectImage.overview.phantom = 0;
        setOverviewSettings(projectImage.overview);
        projectImage.main = main;
        setMainSettings(main);
        return;
    }
    if (mode < 1 || mode > QLY_PROJECT_PRESETS)
        return;

    qly_main_settings main = projectImage.main;
    // Edits a copy of the main settings, so the project changes only through setMainSettings at
    // the end.
    int* g = main.spk_auto_link[mode - 1];
    // Groups of one are dissolved first, so own is 0 when spk has no partner.
    dissolveSingleChannelGroups(g, nspk);
    const int own = g[spk];
    const auto sharesOwn = [&](int j) { return j != spk && own > 0 && g[j] == own; };

    bool othersShare = false, othersLinked = false, othersUnlinked = false, allShare = true;
    for (int j = 0; j < nspk; ++j) {
        if (j == spk)
            continue;
        othersShare |= sharesOwn(j);
        othersLinked |= g[j] > 0;
        othersUnlinked |= g[j] <= 0;
        allShare &= sharesOwn(j);
    }

    std::vector<zor::ui::MenuItem> menu;
    // Menu ids encode the action and the loudspeaker. 200 + j links j with spk, 300 + j takes j
    // out of spk's group (spk itself when others share it), and 500 + j has no action. Ids 400 to
    // 430 act on whole groups.
    for (int j = 0; j < nspk; ++j) {
        const char* name = project.measurement.names_spk[j];
        if (j == spk)
            menu.push_back(othersShare ? zor::ui::MenuItem::item(300 + j, name, true, true)
                                       : zor::ui::MenuItem::item(500 + j, name, false, true));
        else if (g[j] <= 0)
            menu.push_back(zor::ui::MenuItem::item(200 + j, name, true, false));
        else if (sharesOwn(j))
            menu.push_back(zor::ui::MenuItem::item(300 + j, name, true, true));
        else
            menu.push_back(zor::ui::MenuItem::item(500 + j, name, false, false));
    }
    menu.push_back(zor::ui::MenuItem::separator());
    menu.push_back(zor::ui::MenuItem::item(400, "Unlink Group", othersShare));
    menu.push_back(zor::ui::MenuItem::item(410, "Unlink All", othersLinked));
    menu.push_back(zor::ui::MenuItem::item(420, "Link All Unlinked Channels", othersUnlinked));
    menu.push_back(zor::ui::MenuItem::item(430, "Link All Channels", !allShare));
    menu.push_back(zor::ui::MenuItem::separator());
    menu.push_back(zor::ui::MenuItem::item(500, "Cancel"));

    const int result = ui.showMenu(menu);
    // When spk has no group, the lowest unused id is used, so groups {1, 1, 0, 0} give 2.
    const int ownOrNew = own > 0 ? own : newChannelGroup(g, nspk);
    if (result >= 200 && result < 200 + nspk) {
        g[spk] = ownOrNew;
        g[result - 200] = ownOrNew;
    } else if (result >= 300 && result < 300 + nspk) {
        g[result - 300] = 0;
    } else if (result == 400) {
        if (own > 0)
            for (int j = 0; j < nspk; ++j)
                if (g[j] == own)
                    g[j] = 0;
    } else if (result == 410) {
        for (int j = 0; j < nspk; ++j)
            g[j] = 0;
    } else if (result == 420) {
        // Joins every unlinked loudspeaker, together with spk, into spk's group or into a new one.
        for (int j = 0; j < nspk; ++j)
            if (g[j] <= 0 || j == spk)
                g[j] = ownOrNew;
    } else if (result == 430) {
        // Puts every loudspeaker into group 1.
        for (int j = 0; j < nspk; ++j)
            g[j] = 1;
    }
    // Removing members can leave a group with one loudspeaker, and such a group is dissolved
    // before storing.
    dissolveSingleChannelGroups(g, nspk);
    projectImage.main = main;
    setMainSettings(main);
}

// ---- Graph operations ------------------------------------------------------------------------

bool QLYDelegate::eqCurveLevelDb(int spk, float hz, float& levelDb)
{
    EngineState& s = engineState();
    if (!s.libraryInitialised || spk < 0 || spk >= QLY_PROJECT_SPKS)
        return false;
    // The library reads modes 0 and 1 as band tables: one frequency is at least 20 Hz.
    const int mode = std::max(20, static_cast<int>(std::min(hz, 1.0e6f)));
    float power = 0.0f;
    const qly_status status = qly_freqplotspkeq(&s.analysis, spk, mode, s.project.mixer.apply_bm, &power);
    if (status != QLY_OK) {
        std::fprintf(stderr, "%s: Error in qly_freqplotspkeq (err = %d)!\n", "", static_cast<int>(status));
        return false;
    }
    // Converts power to dB with a floor of 1e-20, which is -200 dB. A power of 0.5 gives about
    // -3.01 dB.
    levelDb = 10.0f * std::log10(std::max(power, 1e-20f));
    return std::isfinite(levelDb);
}

int QLYDelegate::findEqNearPoint(int view, float x, float y, float& outX, float& outY)
{
    const qly_project& p = engineState().project;
    const int spk = p.main.spk_select;
    if (!viewShowsEqs(view) || spk < 0 || spk >= numSpks() || !std::isfinite(x) || !std::isfinite(y))
        return 0;
    // x is in kHz, with the same 20 Hz minimum as newEq.
    const float f = std::max(1000.0f * x, 20.0f);
    int nearest = -1;
    float distance = 0.0f;
    // Finds the nearest active cell by absolute distance in Hz, and a tie keeps the lower cell.
    for (int k = 0; k < numCells(p.mixer); ++k) {
        const qly_eq_cell& c = p.mixer.eq[spk][k];
        if (c.type == 0)
            continue;
        const float d = std::fabs(f - c.freq);
        if (nearest < 0 || d < distance) {
            nearest = k;
            distance = d;
        }
    }
    if (nearest < 0)
        return 0;
    // A two-cell band is edited through its first cell: a second cell found
    // below its first (it takes the first free cell) stands for the pair.
    if (getFirstEqType(p.mixer.eq[spk][nearest].type) >= 0) {
        const int first = findFirstCell(spk, nearest, &engineState().project.mixer);
        if (first >= 0)
            nearest = first;
    }
    // outX is written even when the hit test below fails.
    outX = p.mixer.eq[spk][nearest].freq / 1000.0f;
    // The cell must lie within 10% of the pointer frequency (within 100 Hz at 1 kHz), and the
    // pointer must lie within 0.3 dB of the curve level there.
    if (!(distance / f < 0.1f))
        return 0;
    float level = 0.0f;
    if (!eqCurveLevelDb(spk, f, level) || !(std::fabs(y - level) < 0.3f))
        return 0;
    outY = level;
    // Returns the cell plus 1, so 0 means no hit.
    return 1 + nearest;
}

bool QLYDelegate::isPointOnEqCurve(int view, float x, float y)
{
    const int spk = engineState().project.main.spk_select;
    // Uses the same 0.3 dB tolerance as findEqNearPoint, but the point may be at any frequency.
    if (beforeActive || !viewShowsEqs(view) || spk < 0 || spk >= numSpks() || !std::isfinite(x))
        return false;
    float level = 0.0f;
    return eqCurveLevelDb(spk, std::max(1000.0f * x, 20.0f), level) && std::fabs(y - level) < 0.3f;
}

float QLYDelegate::getEqQ(int spk, int cell) const
{
    const qly_mixer& m = engineState().project.mixer;
    if (!validCell(m, spk, cell))
        return 0.0f;
    const int t = m.eq[spk][cell].type;
    // Only types with a Q (5, 6 and 34–36) report it, and all others give 0.
    return t == 5 || t == 6 || t == 34 || t == 35 || t == 36 ? m.eq[spk][cell].qfct : 0.0f;
}

float QLYDelegate::getDraggedEqGain(int spk, float y, int cell)
{
    const qly_mixer& m = engineState().project.mixer;
    if (beforeActive || !validCell(m, spk, cell) || !std::isfinite(y))
        return 0.0f;
    const qly_eq_cell& c = m.eq[spk][cell];
    float level = 0.0f;
    if (!eqCurveLevelDb(spk, c.freq, level))
        return 0.0f;
    // The gain moves by the pointer's distance from the curve at the cell frequency, rounded to
    // 0.1 dB. For example, a pointer at 4 dB, a gain of 2 dB and a curve at 3 dB give 3.0 dB.
    return std::round((y + c.gain - level) * 10.0f) * 0.1f;
}

// ---- What the graphs read --------------------------------------------------------------------

bool QLYDelegate::isEqShown(int plotKind) const
{
    // Only plot kinds 0 to 2 can show EQs.
    return plotKind >= 0 && plotKind <= 2 && viewShowsEqs(plotKind);
}

int QLYDelegate::getEqChannel() const
{
    return engineState().project.main.spk_select;
}

int QLYDelegate::getEqChannelCount() const
{
    return numSpks();
}

std::string QLYDelegate::getEqChannelName(int channel) const
{
    // Returns an empty name for indices outside the set-up.
    return channel >= 0 && channel < numSpks() ? std::string(nameOfSpk(channel)) : std::string();
}

std::string QLYDelegate::getEqTypeName(int type) const
{
    return plainName(type);
}

bool QLYDelegate::isTwoCellEqType(int type) const
{
    return isTwoCellType(type);
}

int QLYDelegate::showPopupMenu(const std::vector<MenuEntry>& items)
{
    return ui.showMenu(items);
}
