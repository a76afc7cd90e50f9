/*
 * Edits one equaliser band: the cell at the selected loudspeaker and main.eq_select.
 * updateFromParameters copies that cell, the speaker list and the flags into the widgets without
 * notifications, and updateEnabledState enables each band control only for the types that use it.
 * The eqButton opens a menu built by buildEqMenu, whose item ids encode an action and an index;
 * performEqMenuChoice decodes the chosen id into an engine call, and the panel then refreshes.
 * Band sliders send values to the engine without notification while moving and with notification
 * at drag end.
 */
#include "EQPanel.h"

#include "TuningPanelLook.h"
#include "calibration/tuning/NameSlot.h"

#include <algorithm>
#include <cmath>

namespace {

// A type needs two cells when getSecondEqType gives a positive second type; the menu then asks for
// two free slots.
bool needsTwoCells(int type)
{
    return QLYDelegate::getSecondEqType(type) > 0;
}

// Types 3, 4 and 8 to 17 count as shelving and enable the gain slider.
bool isShelving(int type)
{
    return type == 3 || type == 4 || (type >= 8 && type <= 17);
}

// Dragging is linear by default; holding Ctrl or Alt swaps to velocity mode with sensitivity 0.3,
// threshold 1 and offset 0.05.
void useVelocityWithCtrlOrAlt(juce::Slider& s)
{
    s.setVelocityBasedMode(false);
    s.setVelocityModeParameters(0.3, 1, 0.05, true,
                                static_cast<juce::ModifierKeys::Flags>(juce::ModifierKeys::ctrlModifier
                                                                      | juce::ModifierKeys::altModifier));
}

}  // namespace

EQPanel::EQPanel(QLYDelegate& e) : engine(e)
{
    addAndMakeVisible(group);

    for (juce::Label* l : {&frequencyLabel, &gainLabel, &qLabel, &speakerLabel, &onGainLabel}) {
        tuning_look::setUpCaption(*l);
        addAndMakeVisible(*l);
    }

    // Skewing from the 2000 Hz midpoint puts 2000 Hz at the middle of the 20 Hz to 20 kHz track.
    tuning_look::setUpSlider(frequencySlider, 20.0, 20000.0, 1.0, 60, " Hz");
    frequencySlider.setSkewFactorFromMidPoint(2000.0);
    tuning_look::setUpSlider(gainSlider, -20.0, 20.0, 0.1, 60, " dB");
    tuning_look::setUpSlider(qSlider, 0.2, 20.0, 0.1, 60, {});
    // A skew of 0.5 gives the low Q values more of the track.
    qSlider.setSkewFactor(0.5);
    // Only the three band sliders get the Ctrl/Alt velocity mode; the overall gain slider does
    // not.
    for (juce::Slider* s : {&frequencySlider, &gainSlider, &qSlider}) {
        useVelocityWithCtrlOrAlt(*s);
        s->addListener(this);
        addAndMakeVisible(*s);
    }
    tuning_look::setUpSlider(onGainSlider, -6.0, 6.0, 0.1, 60, " dB");
    onGainSlider.addListener(this);
    addAndMakeVisible(onGainSlider);

    eqButton.setTooltip("Choose an equalizer");
    eqButton.addListener(this);
    addAndMakeVisible(eqButton);

    speakerCombo.setEditableText(false);
    speakerCombo.setJustificationType(juce::Justification::centredLeft);
    speakerCombo.setTextWhenNothingSelected({});
    speakerCombo.setTextWhenNoChoicesAvailable("(no choices)");
    speakerCombo.addListener(this);
    addAndMakeVisible(speakerCombo);

    applyToggle.setButtonText("Equalizer");
    applyToggle.addListener(this);
    addAndMakeVisible(applyToggle);
    disableToggle.setButtonText("Disable");
    disableToggle.addListener(this);
    addAndMakeVisible(disableToggle);

    setSize(600, 400);
}

EQPanel::~EQPanel() = default;

// ---- Refresh -----------------------------------------------------------------------------

const qly_eq_cell* EQPanel::selectedCell() const
{
    // A cell is returned only when both selections fall inside the counts, each count clamped to
    // its array size; with nchan_spk 8, spk_select 8 gives null.
    const qly_project& p = engine.projectImage;
    const int spk = p.main.spk_select, cell = p.main.eq_select;
    const int nspk = std::clamp(p.measurement.nchan_spk, 0, QLY_PROJECT_SPKS);
    const int neq = std::clamp(p.mixer.neq, 0, QLY_PROJECT_EQS);
    if (spk < 0 || spk >= nspk || cell < 0 || cell >= neq)
        return nullptr;
    return &p.mixer.eq[spk][cell];
}

void EQPanel::updateFromParameters()
{
    qly_project& p = engine.projectImage;
    applyToggle.setToggleState(p.mixer.apply_eq != 0, juce::dontSendNotification);

    const qly_eq_cell* cell = selectedCell();
    // No description is asked for without a valid cell, and a null description is handled like a
    // missing cell.
    const char* description = cell != nullptr
                                  ? engine.getEqDescription(p.main.spk_select, p.main.eq_select)
                                  : nullptr;
    if (description != nullptr) {
        eqButton.setButtonText(juce::String::fromUTF8(description));
        frequencySlider.setValue(cell->freq, juce::dontSendNotification);
        gainSlider.setValue(cell->gain, juce::dontSendNotification);
        qSlider.setValue(cell->qfct, juce::dontSendNotification);
    } else {
        eqButton.setButtonText("No equalizer selected");
        frequencySlider.setValue(2000.0, juce::dontSendNotification);
        gainSlider.setValue(0.0, juce::dontSendNotification);
        qSlider.setValue(2.0, juce::dontSendNotification);
        // The project is left with no band selected, so the menu and later edits see none.
        p.main.eq_select = -1;
    }

    speakerCombo.clear(juce::dontSendNotification);
    const int nspk = std::clamp(p.measurement.nchan_spk, 0, QLY_PROJECT_SPKS);
    // Only speakers whose bit is set in spk_include and whose name is not empty are listed, with
    // id index + 1; spk_include 0b101 lists speakers 0 and 2 as ids 1 and 3.
    for (int i = 0; i < nspk; ++i) {
        const juce::String name = name_slot::read(p.measurement.names_spk[i]);
        if (((p.main.spk_include >> i) & 1u) != 0 && name.isNotEmpty())
            speakerCombo.addItem(name, i + 1);
    }
    speakerCombo.setSelectedId(p.main.spk_select + 1, juce::dontSendNotification);

    disableToggle.setToggleState(p.main.eq_select_bypass != 0, juce::dontSendNotification);
    onGainSlider.setValue(p.mixer.apply_eq_gain, juce::dontSendNotification);
}

void EQPanel::updateEnabledState()
{
    const qly_eq_cell* cell = selectedCell();
    // With no cell the type is 0, which disables every band slider and the disable toggle.
    const int t = cell != nullptr ? cell->type : 0;
    const bool frequency = t != 0;
    // For example, type 5 enables all four controls, type 6 frequency, Q and disable, type 7 only
    // frequency and disable, and type 34 frequency and Q.
    const bool gain = isShelving(t) || t == 5 || t == 35 || t == 36;
    const bool q = t == 5 || t == 35 || t == 36 || t == 6 || t == 34;
    const bool disable = gain || t == 6 || t == 7;
    frequencySlider.setEnabled(frequency);
    frequencyLabel.setEnabled(frequency);
    gainSlider.setEnabled(gain);
    gainLabel.setEnabled(gain);
    qSlider.setEnabled(q);
    qLabel.setEnabled(q);
    disableToggle.setEnabled(disable);
}

// ---- The EQ menu -------------------------------------------------------------------------

std::vector<zor::ui::MenuItem> EQPanel::buildEqMenu()
{
    using zor::ui::MenuItem;
    const qly_project& p = engine.projectImage;
    const qly_mixer& m = p.mixer;
    const int nspk = std::clamp(p.measurement.nchan_spk, 0, QLY_PROJECT_SPKS);
    const int neq = std::clamp(m.neq, 0, QLY_PROJECT_EQS);
    // L is the selected speaker only when in range, else -1; K is a band only when L is valid too.
    const int L = p.main.spk_select >= 0 && p.main.spk_select < nspk ? p.main.spk_select : -1;
    const int K = L >= 0 && p.main.eq_select >= 0 && p.main.eq_select < neq ? p.main.eq_select : -1;

    // Without a loudspeaker there are no bands and no free cells.
    const int free = L >= 0 ? engine.countFreeEqSlots(L) : 0;
    // With a band selected there must be enough free cells for a copy of its type, so a two-cell
    // band with one free cell sets room false and greys out linking to other speakers; without a
    // band one free cell suffices.
    const bool room = K >= 0 ? free >= (needsTwoCells(m.eq[L][K].type) ? 2 : 1) : free >= 1;
    const int groupId = K >= 0 ? m.groups[L][K] : 0;
    const bool linkedToOthers = K >= 0 && !engine.isEqUnlinked(L, K);

    std::vector<MenuItem> menu;

    // Select
    std::vector<int> bands;
    // Cells of type 0 and cells for which getFirstEqType is non-negative are left out of the
    // Select list.
    for (int k = 0; L >= 0 && k < neq; ++k)
        if (m.eq[L][k].type != 0 && QLYDelegate::getFirstEqType(m.eq[L][k].type) < 0)
            bands.push_back(k);
    // Bands are ordered by frequency and equal frequencies keep cell order; the id menuSelectBase
    // + k carries the cell index through the sort.
    std::stable_sort(bands.begin(), bands.end(),
                     [&m, L](int a, int b) { return m.eq[L][a].freq < m.eq[L][b].freq; });
    if (bands.empty()) {
        menu.push_back(MenuItem::item(menuNoBands, "Select", false));
    } else {
        std::vector<MenuItem> items;
        for (int k : bands) {
            const char* text = engine.getEqText(L, k, true, true);
            // The selected band is ticked; a null text becomes an empty caption.
            items.push_back(MenuItem::item(menuSelectBase + k, text != nullptr ? text : "", true, k == K));
        }
        menu.push_back(MenuItem::subMenu("Select", std::move(items)));
    }

    // Link
    std::vector<MenuItem> links;
    for (int j = 0; j < nspk; ++j) {
        const std::string name = p.measurement.names_spk[j];
        // Without a selected band every speaker appears as a disabled link item.
        if (L < 0 || K < 0) {
            links.push_back(MenuItem::item(menuLinkBase + j, name, false));
            continue;
        }
        if (j == L) {
            // The selected speaker's own entry is ticked and can be unlinked only when the band is
            // linked elsewhere.
            links.push_back(MenuItem::item(menuUnlinkBase + j, name, linkedToOthers, true));
            continue;
        }
        bool holds = false;
        // A speaker counts as linked when any of its cells shares the selected band's group id; a
        // group id of 0 matches nothing.
        for (int k = 0; groupId != 0 && k < neq && !holds; ++k)
            holds = m.groups[j][k] == groupId;
        if (holds)
            links.push_back(MenuItem::item(menuUnlinkBase + j, name, true, true));
        else
            links.push_back(MenuItem::item(menuLinkBase + j, name, room, false));
    }
    links.push_back(MenuItem::separator());
    links.push_back(MenuItem::item(menuUnlinkAll, "Unlink All", linkedToOthers));
    // Link All needs a selected band not yet linked to all speakers, and room for copies.
    links.push_back(MenuItem::item(menuLinkAll, "Link All Channels", K >= 0 && !engine.isEqLinkedToAll(L, K) && room));
    menu.push_back(MenuItem::subMenu("Link", std::move(links), K >= 0));

    menu.push_back(MenuItem::separator());

    // New, New (Expert), Change EQ Type
    const auto typeItem = [this, free](int id, int type) {
        return MenuItem::item(id, engine.getEqTypeName(type), !(needsTwoCells(type) && free <= 1));
    };
    // New items use the type number itself as id, which performEqMenuChoice reads in its 1 to 36
    // range.
    if (free >= 1) {
        std::vector<MenuItem> basic, expert;
        for (int t : PlotEngine::basicEqTypes)
            basic.push_back(typeItem(t, t));
        for (int t : PlotEngine::expertEqTypes)
            expert.push_back(typeItem(t, t));
        menu.push_back(MenuItem::subMenu("New", std::move(basic)));
        menu.push_back(MenuItem::subMenu("New (Expert)", std::move(expert)));
    } else {
        // With no free cell both New entries are shown disabled.
        menu.push_back(MenuItem::item(menuNoBands, "New", false));
        menu.push_back(MenuItem::item(menuNoRoomExpert, "New (expert)", false));
    }
    std::vector<MenuItem> change;
    // Change ids are menuChangeTypeBase plus the type; the submenu is enabled only with a band
    // selected.
    for (int t : PlotEngine::expertEqTypes)
        change.push_back(typeItem(menuChangeTypeBase + t, t));
    menu.push_back(MenuItem::subMenu("Change EQ Type", std::move(change), K >= 0));

    if (L >= 0 && K >= 0)
        menu.push_back(MenuItem::item(menuCopy, "Copy"));
    const int clip = engine.eqClipboardCells();
    // Paste needs a speaker, a non-empty clipboard and as many free cells as the clipboard holds.
    menu.push_back(MenuItem::item(menuPaste, "Paste", L >= 0 && clip > 0 && free >= clip));
    menu.push_back(MenuItem::item(menuDelete, "Delete", K >= 0));
    menu.push_back(MenuItem::separator());
    menu.push_back(MenuItem::item(menuCancel, "Cancel"));
    return menu;
}

void EQPanel::performEqMenuChoice(int id)
{
    // Ids are decoded by ranges in this order, and an id matching no branch does nothing; L and K
    // are used as stored, without range checks.
    qly_project& p = engine.projectImage;
    const int L = p.main.spk_select, K = p.main.eq_select;
    const int nspk = std::clamp(p.measurement.nchan_spk, 0, QLY_PROJECT_SPKS);

    if (id >= 1 && id <= 36) {
        engine.newEq(L, id, 2.0f);
    } else if (id == menuPaste) {
        engine.pasteEq(L);
    } else if (id >= menuLinkBase && id < menuLinkBase + 100) {
        engine.linkEq(L, K, id - menuLinkBase);
    } else if (id >= menuUnlinkBase && id < menuUnlinkAll) {
        const int j = id - menuUnlinkBase;
        if (j == L)
            engine.unlinkEq(L, K);
        else
            engine.unlinkEqCopy(L, K, j);
    } else if (id == menuUnlinkAll) {
        engine.unlinkEqGroup(L, K);
    } else if (id == menuLinkAll) {
        // The band is linked to each speaker for which isEqLinkedTo returns 0.
        for (int j = 0; j < nspk; ++j)
            if (engine.isEqLinkedTo(L, K, j) == 0)
                engine.linkEq(L, K, j);
    } else if (id == menuDelete) {
        engine.deleteEq(L, K);
    } else if (id == menuCopy) {
        engine.copyEq(L, K);
    } else if (id >= menuSelectBase && id < menuSelectBase + 1000) {
        // The cell index is stored as the selection and committed through setMainSettings.
        p.main.eq_select = id - menuSelectBase;
        engine.setMainSettings(p.main);
    } else if (id > menuChangeTypeBase && id <= menuChangeTypeBase + 36) {
        engine.setEqType(L, id - menuChangeTypeBase, K);
    }
}

// ---- Edits -------------------------------------------------------------------------------

void EQPanel::bandEdit(juce::Slider* slider, bool notify)
{
    const qly_eq_cell* cell = selectedCell();
    // Edits without a valid selected cell are dropped.
    if (cell == nullptr)
        return;
    const int L = engine.projectImage.main.spk_select, K = engine.projectImage.main.eq_select;
    // Each call passes the cell's other stored value, so only the moved one changes; frequency is
    // rounded to whole hertz, 1234.6 becoming 1235.
    if (slider == &frequencySlider)
        engine.setEqFreqGain(L, static_cast<float>(std::round(frequencySlider.getValue())), cell->gain, K, notify);
    else if (slider == &gainSlider)
        engine.setEqFreqGain(L, cell->freq, static_cast<float>(gainSlider.getValue()), K, notify);
    else if (slider == &qSlider)
        engine.setEqQ(L, static_cast<float>(qSlider.getValue()), K, notify);
}

void EQPanel::sliderValueChanged(juce::Slider* slider)
{
    // The overall gain commits on every step as well as at the drag end.
    if (slider == &onGainSlider) {
        engine.projectImage.mixer.apply_eq_gain = static_cast<float>(onGainSlider.getValue());
        engine.commitEdit();
        return;
    }
    // Band values go out without notification while dragging; sliderDragEnded sends them again
    // with notification.
    bandEdit(slider, false);
}

void EQPanel::sliderDragEnded(juce::Slider* slider)
{
    if (slider == &onGainSlider) {
        engine.projectImage.mixer.apply_eq_gain = static_cast<float>(onGainSlider.getValue());
        engine.commitEdit();
        return;
    }
    bandEdit(slider, true);
}

void EQPanel::buttonClicked(juce::Button* button)
{
    qly_project& p = engine.projectImage;
    if (button == &eqButton) {
        // The menu call returns the chosen id, which is carried out before the panel is refreshed
        // from the project.
        const int id = engine.ui.showMenu(buildEqMenu());
        performEqMenuChoice(id);
        updateFromParameters();
    } else if (button == &applyToggle) {
        p.mixer.apply_eq = applyToggle.getToggleState() ? 1 : 0;
        engine.commitEdit();
    } else if (button == &disableToggle) {
        p.main.eq_select_bypass = disableToggle.getToggleState() ? 1 : 0;
        engine.setMainSettings(p.main);
    }
}

void EQPanel::comboBoxChanged(juce::ComboBox* box)
{
    // Id 0, meaning nothing selected, is ignored.
    if (box != &speakerCombo || speakerCombo.getSelectedId() <= 0)
        return;
    engine.projectImage.main.spk_select = speakerCombo.getSelectedId() - 1;
    engine.setMainSettings(engine.projectImage.main);
}

// ---- Layout --------------------------------------------------------------------------------

void EQPanel::resized()
{
    const int w = getWidth();
    group.setBounds(0, 16, w, 96);
    frequencyLabel.setBounds(272, 32, 24, 24);
    // Band sliders start at x = 296 and stop 8 pixels short of the right edge, so a 600-pixel
    // panel gives them 296 pixels.
    frequencySlider.setBounds(296, 32, w - 304, 24);
    gainLabel.setBounds(272, 56, 24, 24);
    gainSlider.setBounds(296, 56, w - 304, 24);
    qLabel.setBounds(272, 80, 24, 24);
    qSlider.setBounds(296, 80, w - 304, 24);
    eqButton.setBounds(16, 68, 252, 24);
    speakerLabel.setBounds(20, 32, 92, 24);
    speakerCombo.setBounds(112, 32, 156, 24);
    applyToggle.setBounds(0, 0, 83, 24);
    disableToggle.setBounds(4, 92, 76, 16);
    onGainLabel.setBounds(112, 4, 70, 16);
    onGainSlider.setBounds(184, 0, 200, 24);
}

void EQPanel::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff222222));
}
