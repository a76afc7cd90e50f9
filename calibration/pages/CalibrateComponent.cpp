/*
 * Shows the measurement results in a `DisplayComponent` together with the controls that steer
 * them: loudspeaker and microphone selections, analysis windows, plot level ranges, smoothing,
 * legends, verification overlay and stored selections. `updateFromParameters` reads
 * `engine.projectImage` and sets every control without notifications. Each edit writes into
 * `projectImage` and then passes the section it changed to the matching engine `set...Settings`
 * call. The page listens to the engine: `parametersChanged` reruns the full refresh, and
 * `resultTabChanged` shows only the controls of the current result tab. Several controls share one
 * screen spot, and `showTabControls` makes just one of them visible per tab.
 */
#include "CalibrateComponent.h"

#include "calibration/engine/EngineState.h"
#include "calibration/tuning/NameSlot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr juce::uint32 pageColour = 0xff222222;
constexpr int numGroups = QLY_PROJECT_GROUPS;            // 28 groups per kind
constexpr int editGroupsOffset = numGroups + 1;          // id n + 29: the group editor
constexpr int maxSelectionGroups = 8;                    // groups a selection combines at most

juce::Font regularFont(float size) { return juce::Font(size, juce::Font::plain).withTypefaceStyle("Regular"); }

// The count is clamped to 0..64, and 64 is handled apart because shifting a 64-bit one by 64 is
// undefined. For example, 3 gives 0b111.
uint64_t channelMask(int count)
{
    count = std::clamp(count, 0, 64);
    return count >= 64 ? ~uint64_t { 0 } : (uint64_t { 1 } << count) - 1;
}

// Bits outside 0..63 read as clear, so no shift ever goes out of range.
bool bitSet(uint64_t mask, int bit) { return bit >= 0 && bit < 64 && ((mask >> bit) & 1u) != 0; }

void setUpLabel(juce::Component& page, juce::Label& label, const char* name, const char* text)
{
    label.setName(name);
    label.setText(text, juce::dontSendNotification);
    label.setFont(regularFont(15.0f));
    label.setJustificationType(juce::Justification::centredRight);
    label.setEditable(false, false, false);
    page.addAndMakeVisible(label);
}

// All vertical sliders move in whole dB because of the 1.0 interval. A skew below 1, such as 0.5,
// gives more travel to the lower values.
void setUpVerticalSlider(juce::Component& page, juce::Slider& slider, const char* name, double minimum,
                         double maximum, double skew, juce::Slider::Listener* listener)
{
    slider.setName(name);
    slider.setSliderStyle(juce::Slider::LinearVertical);
    slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 55, 20);
    slider.setRange(minimum, maximum, 1.0);
    if (skew != 1.0)
        slider.setSkewFactor(skew);
    slider.setTextValueSuffix(" dB");
    slider.addListener(listener);
    page.addAndMakeVisible(slider);
}

void setUpHorizontalSlider(juce::Component& page, juce::Slider& slider, const char* name, const char* suffix,
                           juce::Slider::Listener* listener)
{
    slider.setName(name);
    slider.setSliderStyle(juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 55, 20);
    slider.setTextValueSuffix(suffix);
    slider.addListener(listener);
    page.addAndMakeVisible(slider);
}

void setUpWindow(juce::Component& page, DoubleSlider& control, const char* name, juce::Slider::Listener* listener)
{
    control.setName(name);
    control.setMinSuffix(" ms");
    control.setMaxSuffix(" ms");
    control.setMinimumDistance(1.0);
    control.addListener(listener);
    page.addAndMakeVisible(control);
}

// Lower thumb 20–8000 Hz in 10 Hz steps, upper thumb 100–24000 Hz in 100 Hz steps;
// `showFrequencyRange` sets the same ranges again before it sets values.
void setUpFrequencyRange(juce::Component& page, DoubleSlider& control, const char* name,
                         juce::Slider::Listener* listener)
{
    control.setName(name);
    control.setRange(20.0, 24000.0);
    control.setMinValueRange(20.0, 8000.0, 10.0, 1.0);
    control.setMaxValueRange(100.0, 24000.0, 100.0, 0.001);
    control.setMinSuffix(" Hz");
    control.setMaxSuffix(" kHz");
    control.setSkewFactor(0.4);
    control.setMinimumDistance(-2.0);
    control.addListener(listener);
    page.addAndMakeVisible(control);
}

void setUpBox(juce::Component& page, juce::ComboBox& box, const char* name, juce::ComboBox::Listener* listener)
{
    box.setName(name);
    box.setEditableText(false);
    box.setJustificationType(juce::Justification::centredLeft);
    box.setTextWhenNoChoicesAvailable("(no choices)");
    box.addListener(listener);
    page.addAndMakeVisible(box);
}

void setUpButton(juce::Component& page, juce::Button& button, const char* name, const char* text,
                 juce::Button::Listener* listener)
{
    button.setName(name);
    button.setButtonText(text);
    button.addListener(listener);
    page.addAndMakeVisible(button);
}

// Shows a range control's limits, value ranges and values, in that order.
void showWindow(DoubleSlider& control, double minimum, double maximum, double lowerMin, double lowerMax,
                double upperMin, double upperMax, double start, double stop)
{
    // Both thumbs of the time windows move in 0.1 ms steps.
    control.setRange(minimum, maximum);
    control.setMinValueRange(lowerMin, lowerMax, 0.1, 1.0);
    control.setMaxValueRange(upperMin, upperMax, 0.1, 1.0);
    control.setMinAndMaxValues(start, stop);
}

void showFrequencyRange(DoubleSlider& control, double low, double high)
{
    control.setRange(20.0, 24000.0);
    control.setMinValueRange(20.0, 8000.0, 10.0, 1.0);
    control.setMaxValueRange(100.0, 24000.0, 100.0, 0.001);
    control.setMinAndMaxValues(low, high);
}

}  // namespace

// The display must exist before the `updateFromParameters` call at the end, because the tab
// queries and `showTabControls` use it. The page joins the engine only after every control is set
// up.
CalibrateComponent::CalibrateComponent(QLYDelegate* e)
    : engine(*e),
      speakerBox("loudspeaker select combo box"),
      micBox("microphone select combo box"),
      windowLengthField("Max IR length", "0 ms", " ms")
{
    jassert(e != nullptr);
    setName("CalibrateComponent");

    setUpWindow(*this, largeOffsetWindow, "Time Domain IR", this);
    setUpVerticalSlider(*this, decayRangeSlider, "dB range slider", 10.0, 80.0, 0.5, this);
    setUpWindow(*this, frequencyWindow, "IR start stop", this);
    // These placeholder limits hold only until `showRanges` sets them from the project's IR
    // lengths.
    frequencyWindow.setRange(-20.0, 300.0);
    frequencyWindow.setMinValueRange(-20.0, 300.0, 0.1, 1.0);
    setUpWindow(*this, timeDomainWindow, "Time Domain IR", this);
    timeDomainWindow.setRange(-20.0, 300.0);
    timeDomainWindow.setMinValueRange(-20.0, 300.0, 0.1, 1.0);
    setUpFrequencyRange(*this, distortionFrequencyRange, "Distortion Min/Max Freq", this);
    setUpFrequencyRange(*this, frequencyRange, "Min/Max Freq", this);
    setUpVerticalSlider(*this, distortionRangeSlider, "distortion dB range slider", 10.0, 120.0, 0.5, this);

    setUpLabel(*this, speakersLabel, "loudspeakers label", "Loudspeakers");
    setUpLabel(*this, micsLabel, "microphones label", "Microphones");

    display = std::make_unique<DisplayComponent>(engine);
    display->setName("display component");
    addAndMakeVisible(*display);

    for (MultiselectComboBox* box : { &speakerBox, &micBox })
    {
        box->allowNoneTicked = false;
        box->addListener(this);
        addAndMakeVisible(*box);
    }

    setUpButton(*this, verificationToggle, "test show toggle button", "Show Verification", this);

    setUpBox(*this, smoothingBox, "smoothing combo box", this);
    // Ids are the stored smoothing index plus one: `main.smoothing` 0 is "1 Oct" (id 1) and 5 is
    // "Max Res" (id 6).
    smoothingBox.addItem("1 Oct", 1);
    smoothingBox.addItem("1/3 Oct", 2);
    smoothingBox.addItem("1/6 Oct", 3);
    smoothingBox.addItem("1/12 Oct", 4);
    smoothingBox.addItem("1/18 Oct", 5);
    smoothingBox.addItem("Max Res", 6);

    setUpVerticalSlider(*this, levelRangeSlider, "dB range slider", 10.0, 50.0, 0.5, this);

    setUpLabel(*this, windowLengthLabel, "IR length max label", "Max IR Length");
    // Typed lengths are limited to 100–4000 ms, and `labelTextChanged` snaps them before storing.
    windowLengthField.setRange(100.0, 4000.0, 1.0, 1.0);
    windowLengthField.setFont(regularFont(15.0f));
    windowLengthField.setJustificationType(juce::Justification::centred);
    windowLengthField.setEditable(true, true, false);
    windowLengthField.addListener(this);
    addAndMakeVisible(windowLengthField);

    setUpVerticalSlider(*this, timeDomainRangeSlider, "y range slider", -100.0, 6.0, 1.0, this);
    setUpVerticalSlider(*this, levelTopSlider, "dB max slider", -40.0, 20.0, 0.5, this);
    setUpVerticalSlider(*this, distortionTopSlider, "distortion dB max slider", -80.0, 40.0, 0.5, this);
    setUpVerticalSlider(*this, largeOffsetRangeSlider, "distortion position y range slider", -100.0, 6.0, 1.0, this);

    setUpBox(*this, legendBox, "legend combo box", this);
    // A tab's legend field stores the id minus one and is shown as the value plus one, so "Legend
    // Up L" stores 9.
    legendBox.addItem("Legend Up L", 10);
    legendBox.addItem("Legend Up R", 18);
    legendBox.addItem("Legend Up C", 34);
    legendBox.addItem("Legend Mid L", 11);
    legendBox.addItem("Legend Mid R", 19);
    legendBox.addItem("Legend Mid C", 35);
    legendBox.addItem("Legend Down L", 13);
    legendBox.addItem("Legend Down R", 21);
    legendBox.addItem("Legend Down C", 37);

    setUpButton(*this, saveGraphButton, "save graph button", "Save Graph", this);

    setUpHorizontalSlider(*this, verificationLevelSlider, "adjust scale slider", " dB", this);
    verificationLevelSlider.setRange(-10.0, 10.0, 1.0);
    setUpHorizontalSlider(*this, normalizeSlider, "normalize slider", " dB", this);
    normalizeSlider.setRange(-10.0, 30.0, 1.0);
    normalizeSlider.setTooltip("Normalize level");
    setUpLabel(*this, normalizeLabel, "amplitude scale label", "Normalize");

    setUpVerticalSlider(*this, decayTopSlider, "waterfall dB max slider", -80.0, 40.0, 0.5, this);

    setUpButton(*this, applyXoToggle, "apply bm crossovers toggle button", "Apply XO", this);
    applyXoToggle.setTooltip("Apply bass management crossovers in plots");

    setUpVerticalSlider(*this, clarityRangeSlider, "distortion position y range slider", -80.0, -10.0, 1.0, this);
    setUpHorizontalSlider(*this, clarityWindowEnd, "clarity time range slider", " ms", this);
    clarityWindowEnd.setRange(80.0, 4000.0, 10.0);

    // The SPL and lock toggles are never shown; a project file can still set the lock.
    setUpButton(*this, splToggle, "show SPL toggle button", "Show SPL", this);
    splToggle.setTooltip("Show SPL");
    splToggle.setVisible(false);
    setUpButton(*this, lockToggle, "lock toggle button", "Lock", this);
    lockToggle.setTooltip("Lock settings");
    lockToggle.setVisible(false);

    setUpButton(*this, selectionsButton, "selections button", "Spk-Mic Selections...", this);

    // Fills the controls from the project before the first layout and before the listener is
    // added, so no engine notification can arrive partway through.
    updateFromParameters();
    setSize(600, 400);
    engine.registerComponent(this);
    engine.addListener(this);
}

CalibrateComponent::~CalibrateComponent()
{
    // Undoes the constructor's last two steps in reverse order.
    engine.removeListener(this);
    engine.unregisterComponent(this);
}

// ---- Tabs ------------------------------------------------------------------------------

int CalibrateComponent::getCurrentTab() const { return display->getCurrentTabIndex(); }

void CalibrateComponent::setCurrentTab(int tab)
{
    // A tab index past the last tab is ignored; any lower value goes to the display.
    if (tab < display->getNumTabs())
        display->setCurrentTabIndex(tab);
}

int CalibrateComponent::getNumResultTabs() { return display->getNumTabs(); }

// ---- Refresh ---------------------------------------------------------------------------

void CalibrateComponent::fillSelectionBox(MultiselectComboBox& box, bool speakers)
{
    // Item ids: channel i is id i (1-based), group g is n+g+1 and the group editor is n+29. With
    // more than 20 channels the group entries come before the channels, with 4 to 20 they come
    // after, and with fewer than 4 there are no group entries or editor item at all.
    const qly_project& p = engine.projectImage;
    const int n = std::clamp(speakers ? p.measurement.nchan_spk : p.measurement.nchan_mic, 0,
                             speakers ? QLY_PROJECT_SPKS : QLY_PROJECT_MICS);
    const qly_name* names = speakers ? p.measurement.names_spk : p.measurement.names_mic;
    const uint64_t include = speakers ? p.main.spk_include : p.main.mic_include;
    const int* groupOn = speakers ? p.main.spk_group_on : p.main.mic_group_on;
    const qly_name* groupNames = speakers ? p.main.spk_group_name : p.main.mic_group_name;

    box.clear();
    const auto addGroups = [&] {
        for (int g = 0; g < numGroups; ++g)
            if (groupOn[g] != 0)
                box.addItem("-- Select " + name_slot::read(groupNames[g]) + " --", n + g + 1);
        box.addItem(speakers ? "Edit Loudspeaker Groups..." : "Edit Mic Positions Groups...", n + editGroupsOffset);
    };
    if (n > 20)
        addGroups();
    for (int i = 1; i <= n; ++i)
    {
        const juce::String text = name_slot::read(names[i - 1]);
        // An unnamed channel gets no item, so `multiselectComboBoxChanged` reads it as unticked
        // and clears its include bit.
        if (text.isEmpty())
            continue;
        box.addItem(text, i);
        box.setItemTicked(i, bitSet(include, i - 1));
    }
    if (n >= 4 && n <= 20)
        addGroups();
    box.updateText();
}

void CalibrateComponent::showRanges()
{
    const qly_project& p = engine.projectImage;
    // For example, with `lenMax` 500 and `earliest` -5, the large-offset window's lower thumb
    // covers -5..300 and its upper thumb -4..500. The other two windows always start their range
    // at -20 ms.
    const double lenMax = p.main.ir_len_max_ms;
    const double earliest = p.ir_earliest_ms;
    windowLengthField.setValue(lenMax);

    showWindow(largeOffsetWindow, earliest, lenMax, earliest, 300.0, earliest + 1.0, lenMax,
               p.timedomain.ir_lio_start_ms, p.timedomain.ir_lio_stop_ms);
    showWindow(frequencyWindow, -20.0, lenMax, -20.0, 300.0, -19.0, lenMax, p.main.ir_start_ms, p.main.ir_stop_ms);
    showWindow(timeDomainWindow, -20.0, lenMax, -20.0, 300.0, -19.0, lenMax, p.timedomain.ir_start_ms,
               p.timedomain.ir_stop_ms);
    showFrequencyRange(distortionFrequencyRange, p.distortion.f_min_Hz, p.distortion.f_max_Hz);
    showFrequencyRange(frequencyRange, p.main.f_min_Hz, p.main.f_max_Hz);

    // The upper limit is at least 90, so the range never ends below its 80 ms start; a `lenMax` of
    // 50 gives 80..90.
    clarityWindowEnd.setRange(80.0, std::max(lenMax, 90.0), 10.0);
    clarityWindowEnd.setValue(p.clarity.ir_stop_ms, juce::dontSendNotification);
}

void CalibrateComponent::updateFromParameters()
{
    qly_project& p = engine.projectImage;

    // 1, 2: the selection boxes.
    fillSelectionBox(speakerBox, true);
    fillSelectionBox(micBox, false);

    // 3: window length, the range controls, the Clarity window end.
    showRanges();

    // 4: levels, normalisation, smoothing.
    levelTopSlider.setValue(p.main.max_dB, juce::dontSendNotification);
    levelRangeSlider.setValue(p.main.range_dB, juce::dontSendNotification);
    decayTopSlider.setValue(p.waterfall.max_dB, juce::dontSendNotification);
    decayRangeSlider.setValue(p.waterfall.range_dB, juce::dontSendNotification);
    distortionTopSlider.setValue(p.distortion.max_dB, juce::dontSendNotification);
    distortionRangeSlider.setValue(p.distortion.range_dB, juce::dontSendNotification);
    timeDomainRangeSlider.setValue(p.timedomain.ir_y_range_dB, juce::dontSendNotification);
    largeOffsetRangeSlider.setValue(p.timedomain.ir_lio_y_range_dB, juce::dontSendNotification);
    clarityRangeSlider.setValue(p.clarity.ir_y_range_dB, juce::dontSendNotification);
    normalizeSlider.setValue(p.main.normalize_dB, juce::dontSendNotification);
    // Stored index plus one, matching the ids the constructor gave the smoothing items.
    smoothingBox.setSelectedId(p.main.smoothing + 1, juce::dontSendNotification);

    // 5: lock and verification.
    if (engineState().measurementBuffer.empty() || engine.numVerificationResponses < 1)
        engine.showVerification = false;
    lockToggle.setToggleState(p.main.lock != 0, juce::dontSendNotification);
    const bool verification = engine.numVerificationResponses > 0;
    verificationToggle.setEnabled(verification);
    verificationLevelSlider.setEnabled(verification);
    verificationToggle.setToggleState(engine.showVerification, juce::dontSendNotification);
    verificationLevelSlider.setValue(engine.verificationOffsetDb, juce::dontSendNotification);

    // 6: the legend of the current view.
    const int tab = getCurrentTab();
    // Tabs without a legend field hide the legend box, and the save button follows it.
    if (int* legend = legendField(tab))
    {
        legendBox.setVisible(true);
        legendBox.setSelectedId(*legend + 1, juce::dontSendNotification);
    }
    else
    {
        legendBox.setVisible(false);
    }
    saveGraphButton.setVisible(legendBox.isVisible());

    // 7: the crossover toggle.
    applyXoToggle.setVisible(p.software_type != 2000);
    // Usable only when the engine reports small loudspeakers or copied channel filters; its state
    // still follows `apply_bm_xo`.
    applyXoToggle.setEnabled(engine.hasSmallSpeakers() || engine.hasCopiedChannelFilters());
    applyXoToggle.setToggleState(p.main.apply_bm_xo != 0, juce::dontSendNotification);

    // 8, 9: the visible view and the tab's controls.
    display->updateCurrentTab();
    // Routes through `delegateChanged` so that a full refresh also shows the current tab's
    // controls.
    delegateChanged(QLYDelegate::resultTabChanged);

    // 10: the lock.
    const bool unlocked = p.main.lock == 0;
    for (juce::Component* c : std::initializer_list<juce::Component*> { &normalizeLabel, &normalizeSlider,
                                                                         &speakersLabel, &micsLabel, &speakerBox,
                                                                         &micBox })
        c->setEnabled(unlocked);
}

void CalibrateComponent::delegateChanged(int changeCode)
{
    // Any other change code is ignored.
    if (changeCode == QLYDelegate::parametersChanged)
        updateFromParameters();
    else if (changeCode == QLYDelegate::resultTabChanged)
        showTabControls();
}

void CalibrateComponent::showTabControls()
{
    const int tab = getCurrentTab();
    const bool overview = tab == DisplayComponent::overviewTab, detail = tab == DisplayComponent::detailTab;
    const bool decay = tab == DisplayComponent::decayTab, timeDomain = tab == DisplayComponent::timeDomainTab;
    const bool clarity = tab == DisplayComponent::clarityTab, distortion = tab == DisplayComponent::distortionTab;
    // On the time-domain tab this chooses between the normal window and range pair and the
    // large-offset pair; only one pair is shown.
    const bool largeOffset = engine.projectImage.timedomain.large_ir_offset != 0;

    frequencyRange.setVisible(overview || detail || decay);
    distortionFrequencyRange.setVisible(distortion);
    distortionTopSlider.setVisible(distortion);
    distortionRangeSlider.setVisible(distortion);
    levelTopSlider.setVisible(overview || detail);
    levelRangeSlider.setVisible(overview || detail);
    decayTopSlider.setVisible(decay);
    decayRangeSlider.setVisible(decay);
    smoothingBox.setVisible(overview || detail || decay || distortion);
    frequencyWindow.setVisible(overview || detail);
    timeDomainWindow.setVisible(timeDomain && !largeOffset);
    timeDomainRangeSlider.setVisible(timeDomain && !largeOffset);
    largeOffsetWindow.setVisible(timeDomain && largeOffset);
    largeOffsetRangeSlider.setVisible(timeDomain && largeOffset);
    clarityWindowEnd.setVisible(clarity);
    clarityRangeSlider.setVisible(clarity);
    verificationToggle.setVisible(overview || timeDomain);
    verificationLevelSlider.setVisible(overview || timeDomain);
}

// Returns a pointer into `projectImage` so the caller can write the legend and then send its
// section with `commitLegendField`; tabs without a legend give null.
int* CalibrateComponent::legendField(int tab)
{
    qly_project& p = engine.projectImage;
    switch (tab)
    {
        case DisplayComponent::overviewTab: return &p.overview.legend;
        case DisplayComponent::detailTab: return &p.detail.legend;
        case DisplayComponent::decayTab: return &p.waterfall.legend;
        case DisplayComponent::timeDomainTab: return &p.timedomain.legend;
        case DisplayComponent::clarityTab: return &p.clarity.legend;
        case DisplayComponent::distortionTab: return &p.distortion.legend;
        default: return nullptr;
    }
}

// ---- Layout ------------------------------------------------------------------------------

void CalibrateComponent::paint(juce::Graphics& g) { g.fillAll(juce::Colour(pageColour)); }

void CalibrateComponent::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // `r` is the width of the bottom-row range controls, for example 330 for a width of 1000. The
    // windows end 145 px from the right edge, leaving room for the 140 px legend box, and the
    // frequency ranges start at x 100, right of the 96 px smoothing box.
    const int r = static_cast<int>(std::lround(0.3297 * w));

    for (DoubleSlider* window : { &largeOffsetWindow, &frequencyWindow, &timeDomainWindow })
        window->setBounds(w - r - 145, h - 24, r, 24);
    clarityWindowEnd.setBounds(w - r - 145, h - 24, r, 24);
    distortionFrequencyRange.setBounds(100, h - 24, r, 24);
    frequencyRange.setBounds(100, h - 24, r, 24);
    // Range sliders fill h-200..h-28 and top sliders h-378..h-206 in the 45 px column on the
    // right, which the display leaves free by ending 44 px short of the edge.
    for (juce::Slider* s : { &decayRangeSlider, &distortionRangeSlider, &levelRangeSlider, &timeDomainRangeSlider,
                             &largeOffsetRangeSlider, &clarityRangeSlider })
        s->setBounds(w - 45, h - 200, 45, 172);
    for (juce::Slider* s : { &levelTopSlider, &distortionTopSlider, &decayTopSlider })
        s->setBounds(w - 45, h - 378, 45, 172);

    speakersLabel.setBounds(8, 8, 96, 24);
    micsLabel.setBounds(8, 36, 96, 24);
    display->setBounds(0, 99, w - 44, h - 126);
    speakerBox.setBounds(108, 8, w - 316, 24);
    micBox.setBounds(108, 36, w - 316, 24);
    verificationToggle.setBounds(w - 379, 196, 132, 24);
    smoothingBox.setBounds(0, h - 24, 96, 24);
    windowLengthLabel.setBounds(w - 213, 101, 100, 24);
    windowLengthField.setBounds(w - 109, 101, 65, 24);
    legendBox.setBounds(w - 140, h - 24, 140, 24);
    saveGraphButton.setBounds(275, 66, 70, 20);
    verificationLevelSlider.setBounds(w - 247, 196, 200, 24);
    normalizeSlider.setBounds(108, 64, 160, 24);
    normalizeLabel.setBounds(8, 64, 96, 24);
    // These toggles keep fixed x positions whatever the page width.
    applyXoToggle.setBounds(589, 63, 130, 24);
    splToggle.setBounds(493, 63, 88, 24);
    lockToggle.setBounds(435, 63, 54, 24);
    selectionsButton.setBounds(w - 196, 24, 150, 22);
}

// ---- Selection boxes -------------------------------------------------------------------------

uint64_t CalibrateComponent::propagateLinks(uint64_t mask, uint64_t previous, int linkMode,
                                            const int (&links)[QLY_PROJECT_PRESETS][QLY_PROJECT_SPKS], int count)
{
    // A link mode of 0 or beyond the preset table means no linking. Otherwise row entry i is
    // loudspeaker i's link group, with 0 meaning unlinked.
    if (linkMode < 1 || linkMode > QLY_PROJECT_PRESETS)
        return mask;
    const int* row = links[linkMode - 1];
    count = std::clamp(count, 0, QLY_PROJECT_SPKS);
    uint64_t result = mask;
    // Each loudspeaker whose tick changed against `previous` passes its new state to every other
    // loudspeaker in the same nonzero link group. For example, with row {1,1,0,2}, previous 0 and
    // mask 0b0001, loudspeaker 1 shares group 1 and the result is 0b0011. Changes are read from
    // `mask` but written to `result`, so a propagated loudspeaker does not propagate again. If two
    // changed loudspeakers in one group disagree, the higher index decides.
    for (int i = 0; i < count; ++i)
    {
        const bool on = bitSet(mask, i);
        if (on == bitSet(previous, i) || row[i] == 0)
            continue;
        for (int j = 0; j < count; ++j)
        {
            if (j == i || row[j] != row[i])
                continue;
            if (on)
                result |= uint64_t { 1 } << j;
            else
                result &= ~(uint64_t { 1 } << j);
        }
    }
    return result;
}

void CalibrateComponent::multiselectComboBoxChanged(MultiselectComboBox* box)
{
    const bool speakers = box == &speakerBox;
    if (!speakers && box != &micBox)
        return;

    qly_main_settings& main = engine.projectImage.main;
    const int n = std::clamp(speakers ? engine.projectImage.measurement.nchan_spk
                                      : engine.projectImage.measurement.nchan_mic,
                             0, speakers ? QLY_PROJECT_SPKS : QLY_PROJECT_MICS);
    const uint64_t previous = speakers ? main.spk_include : main.mic_include;

    uint64_t mask = 0;
    // Only the channel items, ids 1..n, build the mask; group and editor ids lie above n.
    for (int i = 1; i <= n; ++i)
        if (box->isItemTicked(i))
            mask |= uint64_t { 1 } << (i - 1);
    if (speakers)
        mask = propagateLinks(mask, previous, main.spk_auto_link_on, main.spk_auto_link, n);

    // A group entry replaces the ticks by the group's loudspeakers or
    // positions that exist; a group with none of them changes nothing.
    const uint64_t* groups = speakers ? main.spk_group : main.mic_group;
    // The first ticked group in table order replaces the channel ticks and link results;
    // `channelMask(n)` drops members beyond the measured channels.
    for (int g = 0; g < numGroups; ++g)
    {
        if (!box->isItemTicked(n + g + 1))
            continue;
        const uint64_t members = groups[g] & channelMask(n);
        mask = members != 0 ? members : previous;
        break;
    }
    const bool editGroups = box->isItemTicked(n + editGroupsOffset);

    // For loudspeakers the new mask is stored before the group editor opens; for microphones it is
    // stored after the editor returns.
    if (speakers)
    {
        main.spk_include = mask;
        if (editGroups)
            engine.editSpeakerGroups();
    }
    else
    {
        if (editGroups)
            engine.editMicGroups();
        main.mic_include = mask;
    }
    engine.setMainSettings(main);
}

// ---- Sliders, ranges -------------------------------------------------------------------------

void CalibrateComponent::limitWindow(double s0, double& start, double& stop, double limit)
{
    // If the window exceeds `limit`, the thumb that moved is kept. A start that differs from the
    // stored one pulls the stop to start+limit; otherwise the stop moved and the start becomes
    // stop-limit. For example, limit 500, stored start 0, start 0 and stop 700 give start 200.
    if (stop - start <= limit)
        return;
    if (start != s0)
        stop = start + limit;
    else
        start = stop - limit;
}

void CalibrateComponent::commitWindow(DoubleSlider& control)
{
    qly_project& p = engine.projectImage;
    double start = control.slider->getMinValue();
    double stop = control.slider->getMaxValue();

    // Frequency ranges are stored as they are, without a length limit.
    if (&control == &frequencyRange)
    {
        p.main.f_min_Hz = static_cast<float>(start);
        p.main.f_max_Hz = static_cast<float>(stop);
        engine.setMainSettings(p.main);
        return;
    }
    if (&control == &distortionFrequencyRange)
    {
        p.distortion.f_min_Hz = static_cast<float>(start);
        p.distortion.f_max_Hz = static_cast<float>(stop);
        engine.setDistortionSettings(p.distortion);
        return;
    }

    float* startField = nullptr;
    float* stopField = nullptr;
    double limit = p.main.ir_len_max_ms;
    if (&control == &frequencyWindow)
    {
        startField = &p.main.ir_start_ms;
        stopField = &p.main.ir_stop_ms;
    }
    else if (&control == &timeDomainWindow)
    {
        startField = &p.timedomain.ir_start_ms;
        stopField = &p.timedomain.ir_stop_ms;
    }
    else if (&control == &largeOffsetWindow)
    {
        startField = &p.timedomain.ir_lio_start_ms;
        stopField = &p.timedomain.ir_lio_stop_ms;
        const float rate = p.measurement.sfreq_Hz;
        // At 48000 Hz this gives 4000 ms; a rate of zero or less falls back to the maximum IR
        // length.
        limit = rate > 0.0f ? 192000000.0 / rate : p.main.ir_len_max_ms;
    }
    else
    {
        return;
    }

    limitWindow(*startField, start, stop, limit);
    *startField = static_cast<float>(start);
    *stopField = static_cast<float>(stop);
    // Puts the possibly shortened window back on the control so that its thumbs match what was
    // stored.
    control.setMinAndMaxValues(*startField, *stopField);
    if (&control == &frequencyWindow)
        engine.setMainSettings(p.main);
    else
        engine.setTimeDomainSettings(p.timedomain);
}

void CalibrateComponent::sliderValueChanged(juce::Slider* slider)
{
    // A two-value control commits at once when its values change without a
    // drag (typed into its number fields); plain sliders wait for the drag end.
    for (DoubleSlider* control : { &largeOffsetWindow, &frequencyWindow, &timeDomainWindow,
                                   &distortionFrequencyRange, &frequencyRange })
        if (control->isInnerSlider(slider) && control->getThumbBeingDragged() < 0)
            commitWindow(*control);
}

void CalibrateComponent::sliderDragEnded(juce::Slider* slider)
{
    // Range controls commit their window at drag end. A plain slider then writes its one field,
    // chosen by a conditional lvalue, and sends that section to the engine.
    for (DoubleSlider* control : { &largeOffsetWindow, &frequencyWindow, &timeDomainWindow,
                                   &distortionFrequencyRange, &frequencyRange })
        if (control->isInnerSlider(slider))
        {
            commitWindow(*control);
            return;
        }

    qly_project& p = engine.projectImage;
    const auto value = static_cast<float>(slider->getValue());
    if (slider == &decayRangeSlider || slider == &decayTopSlider)
    {
        (slider == &decayRangeSlider ? p.waterfall.range_dB : p.waterfall.max_dB) = value;
        engine.setWaterfallSettings(p.waterfall);
    }
    else if (slider == &distortionRangeSlider || slider == &distortionTopSlider)
    {
        (slider == &distortionRangeSlider ? p.distortion.range_dB : p.distortion.max_dB) = value;
        engine.setDistortionSettings(p.distortion);
    }
    else if (slider == &levelRangeSlider || slider == &levelTopSlider || slider == &normalizeSlider)
    {
        (slider == &levelRangeSlider ? p.main.range_dB
                                     : slider == &levelTopSlider ? p.main.max_dB : p.main.normalize_dB) = value;
        engine.setMainSettings(p.main);
    }
    else if (slider == &timeDomainRangeSlider || slider == &largeOffsetRangeSlider)
    {
        (slider == &timeDomainRangeSlider ? p.timedomain.ir_y_range_dB : p.timedomain.ir_lio_y_range_dB) = value;
        engine.setTimeDomainSettings(p.timedomain);
    }
    else if (slider == &clarityRangeSlider || slider == &clarityWindowEnd)
    {
        (slider == &clarityRangeSlider ? p.clarity.ir_y_range_dB : p.clarity.ir_stop_ms) = value;
        engine.setClaritySettings(p.clarity, false);
    }
    else if (slider == &verificationLevelSlider)
    {
        // The verification offset lives on the engine rather than in the project, so a
        // `parametersChanged` broadcast is what refreshes the listeners, this page included.
        engine.verificationOffsetDb = value;
        engine.notifyListeners(QLYDelegate::parametersChanged);
    }
}

// ---- Window length ----------------------------------------------------------------------------

void CalibrateComponent::labelTextChanged(juce::Label* label)
{
    if (label != &windowLengthField)
        return;
    qly_project& p = engine.projectImage;
    // The typed text is snapped by the field, whose range and 1 ms step the constructor set.
    const auto length = static_cast<float>(windowLengthField.snapValue(windowLengthField.getValue()));
    p.main.ir_len_max_ms = length;
    // The frequency window's stop moves to the new length, capped at 4000 ms; a length of 2500
    // sets the stop to 2500.
    p.main.ir_stop_ms = std::min(length, 4000.0f);
    engine.setMainSettings(p.main);
    // With a measurement held the analysis is set up anew, which refreshes the
    // image from the working project and can shorten the window to what the
    // excitation holds: the views' ends are cut against what is held now.
    const float held = p.main.ir_len_max_ms;
    p.timedomain.ir_stop_ms = std::min(p.timedomain.ir_stop_ms, held);
    p.waterfall.ds_stop_ms = std::min(p.waterfall.ds_stop_ms, held);
    p.clarity.ir_stop_ms = std::min(p.clarity.ir_stop_ms, held);
    engine.setTimeDomainSettings(p.timedomain);
    engine.setWaterfallSettings(p.waterfall);
    engine.setClaritySettings(p.clarity, false);
}

// ---- Boxes and buttons --------------------------------------------------------------------------

void CalibrateComponent::commitLegendField(int tab)
{
    qly_project& p = engine.projectImage;
    // Sends the whole section of the tab whose legend was just written; other tabs send nothing.
    switch (tab)
    {
        case DisplayComponent::overviewTab: engine.setOverviewSettings(p.overview); break;
        case DisplayComponent::detailTab: engine.setDetailSettings(p.detail); break;
        case DisplayComponent::decayTab: engine.setWaterfallSettings(p.waterfall); break;
        case DisplayComponent::timeDomainTab: engine.setTimeDomainSettings(p.timedomain); break;
        case DisplayComponent::clarityTab: engine.setClaritySettings(p.clarity, false); break;
        case DisplayComponent::distortionTab: engine.setDistortionSettings(p.distortion); break;
        default: break;
    }
}

void CalibrateComponent::comboBoxChanged(juce::ComboBox* box)
{
    if (box == &smoothingBox)
    {
        const int id = smoothingBox.getSelectedId();
        // Id 0 means nothing is selected and leaves the smoothing unchanged.
        if (id < 1)
            return;
        engine.projectImage.main.smoothing = id - 1;
        engine.setMainSettings(engine.projectImage.main);
    }
    else if (box == &legendBox)
    {
        const int id = legendBox.getSelectedId();
        const int tab = getCurrentTab();
        int* legend = legendField(tab);
        // A missing selection, or a tab without a legend field, writes nothing.
        if (id < 1 || legend == nullptr)
            return;
        *legend = id - 1;
        commitLegendField(tab);
    }
}

void CalibrateComponent::buttonClicked(juce::Button* button)
{
    qly_main_settings& main = engine.projectImage.main;
    // Read for every button but used only by the toggles; the save and selections buttons ignore
    // it.
    const int state = button->getToggleState() ? 1 : 0;
    if (button == &verificationToggle)
    {
        engine.setShowVerification(state != 0);
    }
    else if (button == &applyXoToggle || button == &splToggle || button == &lockToggle)
    {
        (button == &applyXoToggle ? main.apply_bm_xo : button == &splToggle ? main.spl : main.lock) = state;
        engine.setMainSettings(main);
    }
    else if (button == &saveGraphButton)
    {
        display->saveGraphImage();
    }
    else if (button == &selectionsButton)
    {
        showSelectionsMenu();
    }
}

// ---- Stored selections --------------------------------------------------------------------------

void CalibrateComponent::showSelectionsMenu()
{
    const qly_main_settings& main = engine.projectImage.main;
    std::vector<zor::ui::MenuItem> items;
    // Only stored selections that are switched on are listed, each with id r+1. The edit and
    // cancel items use their own ids, and any other result only refreshes the page.
    for (int r = 0; r < QLY_PROJECT_SELECTIONS; ++r)
        if (main.gui_preset_on[r] != 0)
            items.push_back(zor::ui::MenuItem::item(r + 1, name_slot::read(main.gui_preset_name[r]).toStdString()));
    items.push_back(zor::ui::MenuItem::item(editSelectionsItem, "Edit Selections..."));
    items.push_back(zor::ui::MenuItem::item(cancelSelectionsItem, "Cancel"));

    const int chosen = engine.ui.showMenu(items);
    if (chosen == editSelectionsItem)
    {
        engine.editSpkMicSelections();
        // The selections editor may change `main`, so the whole section is sent again afterwards.
        engine.setMainSettings(engine.projectImage.main);
    }
    else if (chosen >= 1 && chosen <= QLY_PROJECT_SELECTIONS)
    {
        applySelection(chosen - 1);
    }
    // Refreshes in every case so that the boxes show the includes as they are now.
    updateFromParameters();
}

void CalibrateComponent::applySelection(int r)
{
    qly_project& p = engine.projectImage;
    qly_main_settings& main = p.main;

    uint64_t speakers = 0;
    int used = 0;
    // Speaker groups flagged in the selection are joined in index order, at most eight; for
    // example, bits 0 and 2 give `spk_group[0] | spk_group[2]`. No flagged group leaves
    // `spk_include` at 0.
    for (int g = 0; g < numGroups && used < maxSelectionGroups; ++g)
        if (bitSet(main.gui_preset_spk_groups[r], g))
        {
            speakers |= main.spk_group[g];
            ++used;
        }
    main.spk_include = speakers;

    // A microphone group outside the table, or one without any of the
    // measured positions, leaves the included positions as they are.
    const int micGroup = main.gui_preset_mic_group[r];
    // Within bounds and sharing a measured position, the whole group mask is stored, including
    // bits past the measured count.
    if (micGroup >= 0 && micGroup < numGroups
        && (main.mic_group[micGroup] & channelMask(p.measurement.nchan_mic)) != 0)
        main.mic_include = main.mic_group[micGroup];
    engine.setMainSettings(main);

    // A reference position the measurement does not have counts as none.
    int ref = main.gui_preset_ref[r];
    if (ref >= p.measurement.nchan_mic)
        ref = -1;
    if (ref >= 0)
    {
        p.timedomain.mic = ref;
        engine.setTimeDomainSettings(p.timedomain);
    }
    // A mean selection sets the overview position to `nchan_mic`, one past the last position
    // index. Otherwise a valid reference is used, and without one the overview position stays as
    // it was.
    if (main.gui_preset_mean[r] != 0)
        p.overview.mic = p.measurement.nchan_mic;
    else if (ref >= 0)
        p.overview.mic = ref;
    engine.setOverviewSettings(p.overview);
}
