/*
 * Builds the gain/delay panel, mirrors the engine's editing copy (engine.projectImage) into its
 * toggles and combos, and writes the user's choices back through the engine. The channel strips
 * are a member of the panel that the viewport only shows, so the viewport is told not to delete
 * them and is detached in the destructor. updateChannels rebuilds the strips from the
 * measurement's loudspeaker names, refreshes every control and lays the panel out again. The three
 * size queries add the strips' own sizes to the margin the panel keeps around the viewport.
 */
#include "GainDelayPanel.h"

#include "TuningPanelLook.h"
#include "calibration/tuning/NameSlot.h"

GainDelayPanel::GainDelayPanel(QLYDelegate& e) : engine(e), strips(e)
{
    group.setTextLabelPosition(juce::Justification::centredLeft);
    addAndMakeVisible(group);

    addAndMakeVisible(channelViewport);
    channelViewport.setScrollBarThickness(10);

    applyToggle.setButtonText("Gain/Delay");
    applyToggle.setBounds(0, 0, 92, 24);
    applyToggle.addListener(this);
    addAndMakeVisible(applyToggle);
    delaySyncToggle.setButtonText("Zor delay FR = FL");
    delaySyncToggle.setBounds(275, 0, 136, 24);
    delaySyncToggle.addListener(this);
    addAndMakeVisible(delaySyncToggle);

    tuning_look::setUpCombo(linkCombo);
    linkCombo.setBounds(110, 2, 140, 20);
    linkCombo.addListener(this);
    addAndMakeVisible(linkCombo);
    tuning_look::setUpCombo(limiterCombo);
    limiterCombo.setBounds(430, 2, 110, 20);
    limiterCombo.addItem("Limiter Off", 1);
    limiterCombo.addItem("Limiter Sub", 2);
    limiterCombo.addItem("Limiter All", 3);
    limiterCombo.addListener(this);
    addAndMakeVisible(limiterCombo);

    // updateChannels also calls updateFromParameters and resized, so every control starts out
    // matching the project.
    updateChannels();
    // false: the viewport never deletes the strips, because the panel owns them.
    channelViewport.setViewedComponent(&strips, false);
    setSize(600, 400);
}

GainDelayPanel::~GainDelayPanel()
{
    // Detaches the strips before the members are destroyed; false again leaves them undeleted.
    channelViewport.setViewedComponent(nullptr, false);
}

void GainDelayPanel::updateFromParameters()
{
    strips.updateFromParameters();
    const qly_project& p = engine.projectImage;
    applyToggle.setToggleState(p.mixer.apply_trim != 0, juce::dontSendNotification);
    delaySyncToggle.setToggleState(p.mixer.ch2_uses_ch1_del != 0, juce::dontSendNotification);

    // The list is rebuilt on every refresh because the preset names and their show flags can
    // change, for example through Edit Presets.
    linkCombo.clear(juce::dontSendNotification);
    linkCombo.addItem("Not Linked", linkNone);
    for (int i = 0; i < QLY_PROJECT_PRESETS; ++i) {
        const juce::String name = name_slot::read(p.main.spk_auto_link_name[i]);
        // Preset i gets id i + 2, whether or not earlier presets are hidden. So spk_auto_link_on =
        // id - 1 is 0 for Not Linked, i + 1 for preset i, and 11 or 12 for the two channel modes.
        if (p.main.spk_auto_link_show[i] != 0 && name.isNotEmpty())
            linkCombo.addItem(name, i + 2);
    }
    linkCombo.addItem("Channels On/Off (click on labels)", linkChannelsOnOff);
    linkCombo.addItem("Channels Solo (click on labels)", linkChannelsSolo);
    linkCombo.addItem("Edit Presets...", linkEditPresets);

    // Inverse of the mapping in comboBoxChanged: a stored value v selects id v + 1.
    linkCombo.setSelectedId(p.main.spk_auto_link_on + 1, juce::dontSendNotification);
    // Limiter values 0..2 select ids 1..3.
    limiterCombo.setSelectedId(p.mixer.limiter + 1, juce::dontSendNotification);
}

void GainDelayPanel::updateChannels()
{
    const qly_measurement_settings& m = engine.projectImage.measurement;
    names.clear();
    // Clamped to 0..QLY_PROJECT_SPKS, so a bad nchan_spk can neither read past names_spk nor go
    // negative.
    const int n = juce::jlimit(0, QLY_PROJECT_SPKS, m.nchan_spk);
    for (int i = 0; i < n; ++i)
        names.add(name_slot::read(m.names_spk[i]));
    strips.setChannels(names);
    updateFromParameters();

    const int row = strips.getRowHeight();
    auto& h = channelViewport.getHorizontalScrollBar();
    auto& v = channelViewport.getVerticalScrollBar();
    // Step sizes are reset only when they differ: 24 px horizontally and one strip row vertically.
    if (h.getSingleStepSize() != 24.0 || v.getSingleStepSize() != row)
        channelViewport.setSingleStepSizes(24, row);
    resized();
}

int GainDelayPanel::getIdealWidth() const
{
    // resized() keeps a 16 px margin across, so strips 500 wide with the 10 px scroll bar give an
    // ideal width of 526.
    return strips.getIdealWidth() + channelViewport.getScrollBarThickness() + getWidth() - channelViewport.getWidth();
}

int GainDelayPanel::getIdealHeight() const
{
    // resized() keeps a 40 px margin vertically, so strips 300 high need a panel 340 high.
    return strips.getIdealHeight() + getHeight() - channelViewport.getHeight();
}

int GainDelayPanel::getMinimumHeight() const
{
    // One strip row plus the same 40 px margin, the smallest height that still shows a whole
    // strip.
    return strips.getRowHeight() + getHeight() - channelViewport.getHeight();
}

void GainDelayPanel::comboBoxChanged(juce::ComboBox* box)
{
    if (box == &linkCombo) {
        const int id = linkCombo.getSelectedId();
        // Edit Presets is an action, not a link state. After the editor runs, updateChannels
        // rebuilds the list and selects the stored link again.
        if (id == linkEditPresets) {
            engine.editPresetNames(1);
            updateChannels();
        } else if (id > 0) {
            // Example: the first preset (id 2) stores 1, and Channels Solo (id 13) stores 12.
            engine.projectImage.main.spk_auto_link_on = id - 1;
            engine.setMainSettings(engine.projectImage.main);
        }
    } else if (box == &limiterCombo && limiterCombo.getSelectedId() > 0) {
        // Limiter ids 1..3 are stored as 0..2.
        engine.projectImage.mixer.limiter = limiterCombo.getSelectedId() - 1;
        engine.liveEdit();
    }
}

void GainDelayPanel::buttonClicked(juce::Button* button)
{
    qly_mixer& m = engine.projectImage.mixer;
    if (button == &applyToggle)
        m.apply_trim = applyToggle.getToggleState() ? 1 : 0;
    else if (button == &delaySyncToggle)
        m.ch2_uses_ch1_del = delaySyncToggle.getToggleState() ? 1 : 0;
    else
        return;
    // Only the two toggles reach this line, because any other button returns above.
    engine.commitEdit();
}

void GainDelayPanel::resized()
{
    // The group frame starts 16 px down, leaving the top row to the toggles and combos placed in
    // the constructor. The viewport sits 8 px in from each side and 32 px from the top.
    group.setBounds(0, 16, getWidth(), getHeight() - 16);
    channelViewport.setBounds(8, 32, getWidth() - 16, getHeight() - 40);
    // getMaximumVisibleWidth is below the viewport's width only while a vertical scroll bar takes
    // space. Only then does the viewport take keyboard focus.
    channelViewport.setWantsKeyboardFocus(channelViewport.getMaximumVisibleWidth() < channelViewport.getWidth());
}

void GainDelayPanel::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff222222));
}
