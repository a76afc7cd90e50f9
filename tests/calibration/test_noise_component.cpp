// The Auralization tab: its children, the refresh, the control states and the
// user's edits, against the engine on the simulated device and sound card.
#include "noise_tab_fixture.h"

#include "calibration/engine/PlaybackState.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using noise_test::NoiseTabTest;

// ---- Construction -------------------------------------------------------------------------

enum Kind { Combo, Toggle, Text, Value, Plain, EndPoints, Window };

// One expected child of the tab, in the order it was created.
struct ChildRow
{
    const char* name;
    Kind kind;
    const char* text;   // label text, button text, value field's text ("" for sliders and combos)
    // Expected bounds relative to the tab.
    int x, y, w, h;
    // Whether the child is visible straight after construction.
    bool shown;
};

// Every child in the order of creation.
const ChildRow kChildren[] = {
    {"mic L combo box", Combo, "", 155, 61, 80, 24, true},
    {"reference toggle button", Toggle, "Stereo Reference", 31, 141, 140, 24, true},
    {"mic L label", Text, "Ear Pos L", 71, 61, 80, 24, true},
    {"reference gain slider", Plain, "", 183, 143, 225, 24, true},
    {"mic R combo box", Combo, "", 275, 61, 80, 24, true},
    {"mic R label", Text, "R", 243, 61, 20, 24, true},
    {"hrtf bypass toggle button", Toggle, "Bypass", 477, 65, 68, 20, true},
    {"mic R delay label", Text, "Mic R delay", 223, 93, 80, 24, true},
    {"auralization combo box", Combo, "", 77, 21, 308, 24, true},
    {"hrtf eq toggle button", Toggle, "Front/Back/Top/Bottom EQ", 477, 85, 196, 20, true},
    {"mic LR distance label", Text, "Mic LR dist", 55, 93, 96, 24, true},
    {"tracking toggle button", Toggle, "Head Tracking", 33, 245, 123, 24, true},
    {"range slider", Plain, "", 203, 245, 200, 24, true},
    {"preset label", Text, "Preset", 25, 21, 50, 24, true},
    {"hrtf label", Text, "HRTF", 425, 62, 50, 24, true},
    {"tuning label", Text, "Tuning", 147, 273, 56, 23, true},
    {"tuning slider", Plain, "", 203, 273, 200, 23, true},
    {"com port", Text, "COM port", 59, 303, 72, 19, true},
    {"tracking port", Value, "6", 135, 303, 32, 19, true},
    {"text Tracker 1", Text, "0", 195, 303, 40, 19, false},
    {"text Tracker 2", Text, "0", 243, 303, 40, 19, false},
    {"text Tracker 3", Text, "0", 291, 303, 40, 19, false},
    {"Min/Max Freq", Window, "", 513, 20, 240, 24, true},
    {"label", Text, "RIR Window", 425, 20, 84, 24, true},
    {"label", Text, "LS", 167, 188, 30, 20, true},
    {"value", Value, "-6.2 dB", 208, 188, 60, 20, true},
    {"value", Value, "105 Hz", 272, 188, 60, 20, true},
    {"label", Text, "HS", 167, 212, 30, 20, true},
    {"value", Value, "2.1 dB", 208, 212, 60, 20, true},
    {"value", Value, "2500 Hz", 272, 212, 60, 20, true},
    {"value", Value, "200 mm", 155, 93, 60, 24, true},
    {"value", Value, "-1.3 ms", 307, 93, 60, 24, true},
    {"toggle button", Toggle, "Headphones EQ", 31, 186, 128, 24, true},
    {"range label", Text, "Range", 155, 245, 48, 24, true},
    {"toggle button", Toggle, "LR Swap", 477, 105, 80, 20, false},
    {"toggle button", Toggle, "BRIR", 477, 125, 60, 20, false},
    {"toggle button", Toggle, "BRIR adv nrm", 477, 145, 116, 20, false},
    {"tracking toggle button", Toggle, "Subwoofer", 431, 174, 100, 24, false},
    {"slider", EndPoints, "", 499, 197, 200, 24, false},
    {"label", Text, "Gain", 439, 196, 60, 24, false},
    {"label", Text, "Lowpass", 471, 245, 80, 24, false},
    {"label", Text, "Compr Ratio", 471, 297, 80, 20, false},
    {"value", Value, "3.0", 567, 297, 50, 20, false},
    {"label", Text, "Compr Thr", 471, 273, 80, 20, false},
    {"value", Value, "-20 dB", 559, 273, 50, 20, false},
    {"label", Text, "Limiter Thr", 470, 321, 80, 20, false},
    {"value", Value, "-20 dB", 558, 321, 60, 20, false},
    {"value", Value, "60 Hz", 563, 247, 50, 20, false},
    {"tracking toggle button", Toggle, "2nd Subwoofer", 728, 174, 145, 24, false},
    {"slider", EndPoints, "", 795, 197, 200, 24, false},
    {"label", Text, "Gain", 735, 196, 60, 24, false},
    {"label", Text, "Lowpass", 767, 245, 80, 24, false},
    {"label", Text, "Compr Ratio", 767, 297, 80, 20, false},
    {"value", Value, "3.0", 863, 297, 50, 20, false},
    {"label", Text, "Compr Thr", 767, 273, 80, 20, false},
    {"value", Value, "-20 dB", 855, 273, 50, 20, false},
    {"label", Text, "Limiter Thr", 766, 321, 80, 20, false},
    {"value", Value, "-20 dB", 854, 321, 60, 20, false},
    {"value", Value, "60 Hz", 859, 247, 50, 20, false},
    {"slider", EndPoints, "", 499, 345, 200, 24, false},
    {"label", Text, "Roadnoise", 436, 344, 68, 28, false},
    {"slider", EndPoints, "", 799, 345, 200, 24, false},
    {"label", Text, "Roadnoise", 736, 342, 68, 28, false},
    {"new label", Text, "pitch", 751, 108, 40, 20, true},
    {"new label", Text, "yaw", 751, 87, 40, 20, true},
    {"new label", Text, "roll", 751, 128, 40, 20, true},
    {"volume slider", Plain, "", 788, 90, 200, 20, true},
    {"volume slider", Plain, "", 788, 110, 200, 20, true},
    {"volume slider", Plain, "", 788, 130, 200, 20, true},
    {"toggle button", Toggle, "Rotation", 728, 62, 100, 24, true},
    {"label", Text, "Peak: 0 dB", 536, 174, 96, 24, true},
    {"label", Text, "Peak: 0 dB", 861, 175, 96, 24, true},
    {"label", Text, "Gain: 0 dB", 616, 270, 96, 24, true},
    {"label", Text, "Gain: 0 dB", 916, 270, 96, 24, true},
    {"label", Text, "Gain: 0 dB", 616, 294, 96, 24, true},
    {"label", Text, "Gain: 0 dB", 916, 294, 96, 24, true},
    {"slider", EndPoints, "", 499, 221, 200, 24, false},
    {"label", Text, "Delay", 439, 220, 60, 24, false},
    {"slider", EndPoints, "", 795, 221, 200, 24, false},
    {"label", Text, "Delay", 735, 220, 60, 24, false},
    {"text Tracker 4", Text, "0", 336, 303, 40, 19, false},
    {"tuning label", Text, "yaw        pitch        roll        rate", 172, 320, 208, 23, false},
};

// Text and Plain reject LabelValue and SliderWithEndPoints, so a child of either of those types
// passes only as Value or EndPoints.
bool isKind(juce::Component* c, Kind kind)
{
    switch (kind) {
    case Combo: return dynamic_cast<juce::ComboBox*>(c) != nullptr;
    case Toggle: return dynamic_cast<juce::ToggleButton*>(c) != nullptr;
    case Text: return dynamic_cast<juce::Label*>(c) != nullptr && dynamic_cast<LabelValue*>(c) == nullptr;
    case Value: return dynamic_cast<LabelValue*>(c) != nullptr;
    case Plain: return dynamic_cast<juce::Slider*>(c) != nullptr && dynamic_cast<SliderWithEndPoints*>(c) == nullptr;
    case EndPoints: return dynamic_cast<SliderWithEndPoints*>(c) != nullptr;
    case Window: return dynamic_cast<DoubleSlider*>(c) != nullptr;
    }
    // Reached only for a value outside the enumeration.
    return false;
}

// The label's or the button's text; empty for combos and sliders, which the table does not check.
juce::String textOf(juce::Component* c)
{
    if (auto* l = dynamic_cast<juce::Label*>(c))
        return l->getText();
    if (auto* b = dynamic_cast<juce::Button*>(c))
        return b->getButtonText();
    return {};
}

TEST_F(NoiseTabTest, ChildrenAreCreatedInOrderWithTheirNamesBoundsTextsAndVisibility)
{
    // Both the child count and the table size must equal numChildren, so index i is valid for both
    // in the loop.
    ASSERT_EQ(tab->getNumChildComponents(), NoiseComponent::numChildren);
    ASSERT_EQ(std::size(kChildren), size_t(NoiseComponent::numChildren));
    for (int i = 0; i < NoiseComponent::numChildren; ++i) {
        const ChildRow& row = kChildren[i];
        juce::Component* c = tab->getChildComponent(i);
        // Every failure names the index, name and text of the row.
        SCOPED_TRACE(std::to_string(i) + " " + row.name + " " + row.text);
        EXPECT_EQ(c->getName(), juce::String(row.name));
        EXPECT_TRUE(isKind(c, row.kind));
        EXPECT_EQ(c->getBounds(), juce::Rectangle<int>(row.x, row.y, row.w, row.h));
        EXPECT_EQ(c->isVisible(), row.shown);
        // Only rows of these kinds carry text; combo and slider rows hold "".
        if (row.kind == Text || row.kind == Toggle || row.kind == Value) {
            EXPECT_EQ(textOf(c), juce::String::fromUTF8(row.text));
        }
        if (auto* l = dynamic_cast<juce::Label*>(c)) {
            // Opaque black text on a fully transparent background while editing.
            EXPECT_EQ(l->findColour(juce::Label::textWhenEditingColourId), juce::Colour(0xff000000));
            EXPECT_EQ(l->findColour(juce::Label::backgroundWhenEditingColourId), juce::Colour(0x00000000));
            // Only value fields edit on a single click.
            EXPECT_EQ(l->isEditableOnSingleClick(), row.kind == Value);
        }
        if (auto* s = dynamic_cast<juce::Slider*>(c)) {
            EXPECT_EQ(s->getSliderStyle(), juce::Slider::LinearHorizontal);
            EXPECT_EQ(s->getTextBoxPosition(), juce::Slider::TextBoxRight);
            // The volume sliders have 55-pixel text boxes; every other slider has 60.
            EXPECT_EQ(s->getTextBoxWidth(), std::string(row.name) == "volume slider" ? 55 : 60);
            EXPECT_EQ(s->getTextBoxHeight(), 20);
            EXPECT_TRUE(s->isTextBoxEditable());
        }
        if (row.kind == Value || row.kind == Window) {
            // Value fields and the response window all have focus order 1.
            EXPECT_EQ(c->getExplicitFocusOrder(), 1);
        }
    }
    EXPECT_EQ(tab->getWidth(), 1200);
    EXPECT_EQ(tab->getHeight(), 500);
    EXPECT_EQ(tab->presetCombo->getTooltip(), "Select auralization preset");
    EXPECT_EQ(tab->micLLabel->getFont().getHeight(), 15.0f);
    EXPECT_EQ(tab->tuningLabel->getFont().getHeight(), 13.0f);
    EXPECT_EQ(tab->presetLabel->getJustificationType(), juce::Justification::centredLeft);
    EXPECT_EQ(tab->micLLabel->getJustificationType(), juce::Justification::centredRight);
    EXPECT_EQ(tab->trackerHeading->getJustificationType(), juce::Justification::centred);
    EXPECT_EQ(tab->micLCombo->getTextWhenNoChoicesAvailable(), "(no choices)");
    EXPECT_EQ(tab->getTrackerState(), 0);
    EXPECT_FALSE(tab->isRepaintPending());
    EXPECT_EQ(engine->noiseComponent, tab.get());

    // Before the first refresh: the four placeholder presets.
    ASSERT_EQ(tab->presetCombo->getNumItems(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tab->presetCombo->getItemText(i), "Auralization " + juce::String(i + 1));
        EXPECT_EQ(tab->presetCombo->getItemId(i), i + 1);
    }
}

TEST_F(NoiseTabTest, SlidersAndFieldsHaveTheirRangesStepsAndSuffixes)
{
    struct SliderCase
    {
        juce::Slider* slider;
        double min, max, interval;
        const char* suffix;
    };
    // The two subwoofer strips; strip 1's controls sit in the second column of the layout.
    const NoiseComponent::Strip& s1 = tab->strips[0];
    const NoiseComponent::Strip& s2 = tab->strips[1];
    const SliderCase sliders[] = {
        {tab->referenceGainSlider, -30, 10, 0.5, " dB"}, {tab->rangeSlider, 0, 180, 1, " deg"},
        {tab->tuningSlider, 0, 1, 0.1, ""},               {s1.gain, -21, 12, 1, " dB"},
        {s2.gain, -21, 12, 1, " dB"},                     {s1.road, -13, 12, 1, " dB"},
        {s2.road, -13, 12, 1, " dB"},                     {s1.delay, -400, 0, 1, " ms"},
        {s2.delay, -400, 0, 1, " ms"},                    {tab->yawSlider, -180, 180, 1, "\xcb\x9a"},
        {tab->pitchSlider, -180, 180, 1, "\xcb\x9a"},     {tab->rollSlider, -180, 180, 1, "\xcb\x9a"},
    };
    for (const SliderCase& c : sliders) {
        SCOPED_TRACE(c.slider->getName() + " " + juce::String(c.min));
        EXPECT_EQ(c.slider->getMinimum(), c.min);
        EXPECT_EQ(c.slider->getMaximum(), c.max);
        EXPECT_EQ(c.slider->getInterval(), c.interval);
        // The suffix literals are UTF-8 bytes, so they are converted with fromUTF8 before
        // comparing.
        EXPECT_EQ(c.slider->getTextValueSuffix(), juce::String::fromUTF8(c.suffix));
    }
    // "Off" at the bottom of the gain and road-noise sliders, none on the delays.
    for (juce::Slider* s : {s1.gain, s2.gain, s1.road, s2.road})
        EXPECT_EQ(s->getTextFromValue(s->getMinimum()), "Off");
    // The delay minimum shows as a number.
    EXPECT_EQ(s1.delay->getTextFromValue(-400.0), "-400 ms");

    struct FieldCase
    {
        LabelValue* field;
        double min, max, interval;
        const char* suffix;
    };
    const FieldCase fields[] = {
        {tab->comPortField, 0, 65, 1, ""},      {tab->lsGainField, -12, 12, 0.1, " dB"},
        {tab->lsFreqField, 40, 500, 1, " Hz"},  {tab->hsGainField, -12, 12, 0.1, " dB"},
        {tab->hsFreqField, 1000, 10000, 10, " Hz"}, {tab->micDistField, 0, 400, 1, " mm"},
        {tab->micDelayField, -10, 10, 0.1, " ms"}, {s1.ratio, 1, 9, 0.1, ""},
        {s1.cthr, -80, 0, 1, " dB"},            {s1.lthr, -80, 0, 1, " dB"},
        {s1.lowpass, 20, 200, 1, " Hz"},        {s2.ratio, 1, 9, 0.1, ""},
        {s2.cthr, -80, 0, 1, " dB"},            {s2.lthr, -80, 0, 1, " dB"},
        {s2.lowpass, 20, 200, 1, " Hz"},
    };
    for (const FieldCase& c : fields) {
        SCOPED_TRACE(c.field->getText());
        // Huge inputs clamp to the ends. min + 0.6 × interval rounds up one step; for example, on
        // the treble frequency field 1006 snaps to 1010.
        EXPECT_DOUBLE_EQ(c.field->snapValue(-1e9), c.min);
        EXPECT_DOUBLE_EQ(c.field->snapValue(1e9), c.max);
        EXPECT_NEAR(c.field->snapValue(c.min + 0.6 * c.interval), c.min + c.interval, 1e-9);
        EXPECT_EQ(c.field->getSuffix(), juce::String(c.suffix));
    }
    // A distance of 0 shows as "?".
    EXPECT_EQ(tab->micDistField->getTextFromValue(0.0), "?");

    // The response window reaches to the longest response.
    const float irMax = image().main.ir_len_max_ms;
    const DoubleSlider& w = *tab->rirWindow;
    // The window runs from −20 ms to the longest response. The start thumb stops at the smaller of
    // 300 ms and that length, and the end thumb starts at −19, one minimum distance above −20.
    EXPECT_EQ(w.slider->getMinimum(), -20.0);
    EXPECT_EQ(w.slider->getMaximum(), irMax);
    EXPECT_EQ(w.getMinValueRange().lower, -20.0);
    EXPECT_EQ(w.getMinValueRange().upper, std::min(300.0, double(irMax)));
    EXPECT_EQ(w.getMaxValueRange().lower, -19.0);
    EXPECT_EQ(w.getMaxValueRange().upper, irMax);
    EXPECT_EQ(w.getMaxValueRange().interval, 0.1);
    EXPECT_EQ(w.getMinimumDistance(), 1.0);
    EXPECT_EQ(w.minLabel->getSuffix(), " ms");
    EXPECT_EQ(w.maxLabel->getSuffix(), " ms");
}

// ---- Refresh ------------------------------------------------------------------------------

std::vector<std::pair<int, juce::String>> itemsOf(const juce::ComboBox& box)
{
    // Pairs of id and text, in list order.
    std::vector<std::pair<int, juce::String>> items;
    for (int i = 0; i < box.getNumItems(); ++i)
        items.emplace_back(box.getItemId(i), box.getItemText(i));
    return items;
}

TEST_F(NoiseTabTest, RefreshListsNamedPresetsAndMicrophonesAndShowsTheRecord)
{
    // Zeroing microphone 1's name leaves it out, so the list keeps ids 1, 3 and 4 (index + 1).
    std::memset(image().measurement.names_mic[1], 0, QLY_NAME_SIZE);   // an unnamed microphone is left out
    noise().auralization_on[3] = 1;
    noise().auralization_on[5] = 1;
    // Active but without a name, so it is left out of the list.
    std::memset(noise().auralization_name[5], 0, QLY_NAME_SIZE);   // active but unnamed
    noise().auralization_on[7] = 1;
    std::snprintf(noise().auralization_name[7], QLY_NAME_SIZE, "Car");
    noise().auralization_select = 7;
    // Indices 2 and 3 select ids 3 and 4.
    noise().mic_L[7] = 2;
    noise().mic_R[7] = 3;
    noise().mic_R_delay[7] = 0.4f;
    noise().mic_LR_dist[7] = 180.0f;
    noise().tracking_range_deg[7] = 90.0f;
    noise().tracking_tuning[7] = 0.3f;
    noise().reference_gain_dB = -4.5f;
    noise().auralization_ir_start_ms = -5.0f;
    noise().auralization_ir_stop_ms = 150.0f;
    noise().hp_eq_ls_dB = -3.1f;
    noise().hp_eq_hs_Hz = 4000.0f;
    noise().tracker_com_port = 12;
    noise().binaural_sub2_Cratio = 4.5f;
    // −120 dB stored shows as the slider's minimum, −21, which reads "Off".
    noise().binaural_sub_dB = -120.0f;
    noise().bin_LR_swap[7] = 1;
    noise().tracking = 1;
    // The yaw slider shows the engine's head yaw, not a value from the record.
    engine->headYaw = 25.0f;

    tab->updateFromParameters();

    using Items = std::vector<std::pair<int, juce::String>>;
    EXPECT_EQ(itemsOf(*tab->micLCombo), (Items {{1, "Mic 1"}, {3, "Mic 3"}, {4, "Mic 4"}}));
    EXPECT_EQ(itemsOf(*tab->micRCombo), itemsOf(*tab->micLCombo));
    EXPECT_EQ(tab->micLCombo->getSelectedId(), 3);
    EXPECT_EQ(tab->micRCombo->getSelectedId(), 4);
    // Preset ids are index + 1; ids 11 and 12 are the two dialog entries added after the presets.
    EXPECT_EQ(itemsOf(*tab->presetCombo),
              (Items {{1, "Auralization 1"}, {4, "Auralization 4"}, {8, "Car"}, {11, "Edit Presets..."},
                      {12, "Copy Presets..."}}));
    EXPECT_EQ(tab->presetCombo->getSelectedId(), 8);
    EXPECT_EQ(tab->presetCombo->getText(), "Car");
    EXPECT_EQ(tab->micDelayField->getText(), "0.4 ms");
    EXPECT_EQ(tab->micDistField->getText(), "180 mm");
    EXPECT_EQ(tab->rangeSlider->getValue(), 90.0);
    EXPECT_NEAR(tab->tuningSlider->getValue(), 0.3, 1e-6);
    EXPECT_EQ(tab->referenceGainSlider->getValue(), -4.5);
    EXPECT_EQ(tab->rirWindow->slider->getMinValue(), -5.0);
    EXPECT_EQ(tab->rirWindow->slider->getMaxValue(), 150.0);
    EXPECT_EQ(tab->lsGainField->getText(), "-3.1 dB");
    EXPECT_EQ(tab->hsFreqField->getText(), "4000 Hz");
    EXPECT_EQ(tab->comPortField->getText(), "12");
    EXPECT_EQ(tab->strips[1].ratio->getText(), "4.5");
    EXPECT_EQ(tab->strips[0].gain->getValue(), -21.0);
    EXPECT_EQ(tab->strips[0].gain->getTextFromValue(tab->strips[0].gain->getValue()), "Off");
    EXPECT_TRUE(tab->lrSwapToggle->getToggleState());
    EXPECT_TRUE(tab->trackingToggle->getToggleState());
    EXPECT_TRUE(tab->hpEqToggle->getToggleState());
    EXPECT_FALSE(tab->referenceToggle->getToggleState());
    EXPECT_EQ(tab->yawSlider->getValue(), 25.0);
    // The never-shown controls keep their values but stay hidden; the meters
    // and read-outs are hidden while the engine does not play.
    EXPECT_FALSE(tab->lrSwapToggle->isVisible());
    EXPECT_FALSE(tab->strips[1].ratio->isVisible());
    for (juce::Component* c : {tab->strips[0].peak, tab->strips[1].gain2, tab->trackerText[0], tab->trackerHeading})
        EXPECT_FALSE(c->isVisible());
    EXPECT_EQ(tab->strips[0].peak->getText(), "Peak: 0 dB");
    // The meter timer is not started while nothing plays.
    EXPECT_FALSE(tab->isTimerRunning(NoiseComponent::meterTimer));
}

TEST_F(NoiseTabTest, SelectionsOutsideTheListsShowNothing)
{
    struct Case
    {
        const char* name;
        int select, micL, micR;
        int presetId, micLId, micRId;
    };
    // Each case gives the stored selections and the ids expected. A microphone past the list or
    // negative selects id 0, an inactive preset selects no preset but still shows its microphones,
    // and −1 marks cases where only the left combo's text is checked.
    const Case cases[] = {
        {"microphones beyond the list", 0, 4, 31, 1, 0, 0},
        {"negative microphone", 0, -1, 0, 1, 0, 1},
        {"preset 10 would be Edit Presets", 10, 0, 0, 0, -1, -1},
        {"negative preset", -1, 0, 0, 0, -1, -1},
        {"inactive preset", 2, 1, 1, 0, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        noise().auralization_select = c.select;
        // Microphones are written only for an index from 0 to 9, which keeps the array access in
        // range.
        if (c.select >= 0 && c.select < 10) {
            noise().mic_L[c.select] = c.micL;
            noise().mic_R[c.select] = c.micR;
        }
        tab->updateFromParameters();
        EXPECT_EQ(tab->presetCombo->getSelectedId(), c.presetId);
        if (c.micLId >= 0) {
            EXPECT_EQ(tab->micLCombo->getSelectedId(), c.micLId);
            EXPECT_EQ(tab->micRCombo->getSelectedId(), c.micRId);
        } else {
            EXPECT_EQ(tab->micLCombo->getText(), "");
        }
        if (c.presetId == 0) {
            // With no preset selected, the combo shows no text.
            EXPECT_EQ(tab->presetCombo->getText(), "");
        }
    }
}

// ---- Control states ------------------------------------------------------------------------

std::set<juce::Component*> enabledChildren(NoiseComponent& tab)
{
    // Pointers to the tab's enabled children, so whole states compare as sets.
    std::set<juce::Component*> on;
    for (int i = 0; i < tab.getNumChildComponents(); ++i)
        if (tab.getChildComponent(i)->isEnabled())
            on.insert(tab.getChildComponent(i));
    return on;
}

TEST_F(NoiseTabTest, ModeZeroAndStereoWithoutBinauralLeaveOnlyTheSerialPort)
{
    for (int mode : {0, 2}) {
        SCOPED_TRACE(mode);
        // A refresh in mode 1 comes first, so the second refresh has to switch controls off rather
        // than find them off already.
        noise().mode = 1;
        tab->updateFromParameters();
        noise().mode = mode;
        noise().save_binaural = 0;
        noise().binaural_sub_on = noise().binaural_sub2_on = 1;
        tab->updateFromParameters();
        // Only the serial port's label and field stay enabled, even with both subwoofer strips on.
        EXPECT_EQ(enabledChildren(*tab), (std::set<juce::Component*> {tab->comPortLabel, tab->comPortField}));
    }
}

TEST_F(NoiseTabTest, HeadphoneModesEnableTheAuralizationGroup)
{
    const NoiseComponent::Strip& s1 = tab->strips[0];
    const NoiseComponent::Strip& s2 = tab->strips[1];
    struct Case
    {
        const char* name;
        // Edits the settings into the state under test.
        std::function<void(qly_noise_settings&)> arrange;
        // Controls that must be enabled and controls that must be disabled.
        std::vector<juce::Component*> on, off;
    };
    const std::vector<Case> cases = {
        {"mode 1, tracking", [](qly_noise_settings& n) { n.mode = 1; n.tracking = 1; },
         {tab->presetCombo, tab->micLCombo, tab->micDelayField, tab->micDistLabel, tab->rirWindow, tab->lsGainField,
          tab->trackingToggle, tab->rangeSlider, tab->tuningSlider, tab->trackerText[3], tab->trackerHeading,
          tab->lrSwapToggle, tab->brirNrmToggle},
         {tab->rotationToggle, tab->yawSlider, tab->rollLabel}},
        {"mode 1, rotation", [](qly_noise_settings& n) { n.mode = 1; n.rotation = 1; },
         {tab->rotationToggle, tab->yawSlider, tab->pitchLabel},
         {tab->trackingToggle, tab->rangeSlider, tab->rangeLabel, tab->tuningSlider, tab->trackerText[0]}},
        {"same microphone for both ears",
         [](qly_noise_settings& n) { n.mode = 1; n.mic_R[0] = n.mic_L[0]; },
         {tab->micLCombo, tab->micRCombo},
         {tab->micDelayLabel, tab->micDelayField, tab->micDistLabel, tab->micDistField}},
        {"headphone equaliser off", [](qly_noise_settings& n) { n.mode = 1; n.hp_eq = 0; },
         {tab->hpEqToggle},
         {tab->lsLabel, tab->hsLabel, tab->lsGainField, tab->lsFreqField, tab->hsGainField, tab->hsFreqField}},
        {"mode 2 binaural, tracking, first strip",
         [](qly_noise_settings& n) { n.mode = 2; n.save_binaural = 1; n.tracking = 1; n.binaural_sub_on = 1; },
         {tab->presetCombo, tab->micRCombo, tab->rirWindow, tab->trackerText[1], s1.toggle, s1.gain, s1.road,
          s1.lthrLabel, s1.peak, s1.gain2, s2.toggle},
         {tab->rangeSlider, tab->rangeLabel, tab->tuningSlider, tab->tuningLabel, tab->rotationToggle, s2.gain,
          s2.peak, s2.roadLabel}},
        {"mode 2 binaural, second strip only",
         [](qly_noise_settings& n) { n.mode = 2; n.save_binaural = 1; n.binaural_sub2_on = 1; },
         {tab->rotationToggle, tab->yawLabel, s1.toggle, s2.gain, s2.delay, s2.cthr, s2.gain1},
         {s1.gain, s1.peak, s2.toggle, tab->rangeSlider, tab->trackerHeading}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from fresh defaults with four microphones and microphone 1 on the right
        // ear of preset 0.
        resetEngineState();
        useDefaults();
        image().measurement.nchan_mic = 4;
        noise().mic_R[0] = 1;
        c.arrange(noise());
        tab->updateFromParameters();
        for (juce::Component* comp : c.on)
            EXPECT_TRUE(comp->isEnabled()) << comp->getName() << " " << textOf(comp);
        for (juce::Component* comp : c.off)
            EXPECT_FALSE(comp->isEnabled()) << comp->getName() << " " << textOf(comp);
        // Whatever is enabled, the never-shown controls stay hidden.
        for (juce::Component* comp : {static_cast<juce::Component*>(tab->brirToggle), static_cast<juce::Component*>(s1.gain),
                                      static_cast<juce::Component*>(s2.road)})
            EXPECT_FALSE(comp->isVisible());
    }
}

TEST_F(NoiseTabTest, PlayingLocksTheSerialPortAndBeforeLocksThePreset)
{
    noise().mode = 1;
    tab->updateFromParameters();
    // Stopped, the port field can be edited and takes focus.
    EXPECT_TRUE(tab->comPortField->isEditableOnSingleClick());
    EXPECT_TRUE(tab->comPortField->getWantsKeyboardFocus());

    engine->noisePlaying = true;   // the flag only: no stream needed for the states
    // Mode 2 with binaural saving is the binaural stereo state.
    noise().mic_R[0] = 1;
    noise().mode = 2;
    noise().save_binaural = 1;
    tab->updateFromParameters();
    // While playing, the port field stays enabled but cannot be edited or focused.
    EXPECT_FALSE(tab->comPortField->isEditableOnSingleClick());
    EXPECT_FALSE(tab->comPortField->isEditableOnDoubleClick());
    EXPECT_FALSE(tab->comPortField->getWantsKeyboardFocus());
    EXPECT_TRUE(tab->comPortField->isEnabled());
    // The microphone delay locks while playing; the distance does not.
    EXPECT_FALSE(tab->micDelayField->isEnabled());
    EXPECT_FALSE(tab->micDelayLabel->isEnabled());
    EXPECT_TRUE(tab->micDistField->isEnabled());
    // Read-outs and meters show while playing binaural stereo; timer 0 runs.
    EXPECT_TRUE(tab->trackerText[3]->isVisible());
    EXPECT_TRUE(tab->trackerHeading->isVisible());
    EXPECT_TRUE(tab->strips[1].gain2->isVisible());
    EXPECT_TRUE(tab->isTimerRunning(NoiseComponent::meterTimer));
    engine->noisePlaying = false;
    // Stopping hides the read-outs and meters again and stops the timer.
    tab->updateFromParameters();
    EXPECT_FALSE(tab->isTimerRunning(NoiseComponent::meterTimer));
    EXPECT_FALSE(tab->strips[1].gain2->isVisible());
    EXPECT_FALSE(tab->trackerText[3]->isVisible());

    engine->beforeActive = true;
    tab->updateFromParameters();
    // Before disables only the preset combo and its label; the microphones stay usable.
    EXPECT_FALSE(tab->presetCombo->isEnabled());
    EXPECT_FALSE(tab->presetLabel->isEnabled());
    EXPECT_TRUE(tab->micLCombo->isEnabled());
    engine->beforeActive = false;
}

// ---- Edits -----------------------------------------------------------------------------------

TEST_F(NoiseTabTest, PlainEditsReachTheAppliedCopy)
{
    noise().mode = 1;
    noise().auralization_select = 0;
    tab->updateFromParameters();
    // The applied project's settings, which every edit below must reach at once.
    const qly_noise_settings& applied = project().noise;

    click(*tab->referenceToggle);
    EXPECT_EQ(applied.reference, 1);
    click(*tab->lrSwapToggle);
    EXPECT_EQ(applied.bin_LR_swap[0], 1);
    move(*tab->referenceGainSlider, -7.5);
    EXPECT_EQ(applied.reference_gain_dB, -7.5f);
    move(*tab->rangeSlider, 45.0);
    EXPECT_EQ(applied.tracking_range_deg[0], 45.0f);
    type(*tab->micDistField, "175");
    EXPECT_EQ(applied.mic_LR_dist[0], 175.0f);
    // 3.04 snaps to the 0.1 step, giving 3.0 both stored and shown.
    type(*tab->hsGainField, "3.04");
    EXPECT_FLOAT_EQ(applied.hp_eq_hs_dB, 3.0f);
    EXPECT_EQ(tab->hsGainField->getText(), "3.0 dB");
    // Strip 1's limiter threshold is stored in the second subwoofer's field.
    type(*tab->strips[1].lthr, "-30");
    EXPECT_EQ(applied.binaural_sub2_Lthr_dB, -30.0f);

    // "Headphones EQ" off: the equaliser fields follow at once.
    click(*tab->hpEqToggle);
    EXPECT_EQ(applied.hp_eq, 0);
    EXPECT_FALSE(tab->lsGainField->isEnabled());
}

TEST_F(NoiseTabTest, GainAndRoadNoiseBelowTheirLowestStepAreOff)
{
    struct Case
    {
        int strip;
        bool road;
        double value;
        float stored;
    };
    // The lowest step of either slider stores −120 dB (−21 for gain, −13 for road noise); every
    // higher step stores its own value.
    const Case cases[] = {
        {0, false, -21, -120}, {0, false, -20, -20}, {1, false, -21, -120}, {1, false, 5, 5},
        {0, true, -13, -120},  {0, true, -12, -12},  {1, true, -13, -120},  {1, true, -12, -12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.strip) + (c.road ? " road " : " gain ") + std::to_string(c.value));
        NoiseComponent::Strip& s = tab->strips[c.strip];
        juce::Slider& slider = c.road ? *s.road : *s.gain;
        // Moving to 0 first means the move to the case's value is always a change, so the slider
        // reports it even if it already sat there.
        move(slider, 0.0);
        move(slider, c.value);
        const qly_noise_settings& n = project().noise;
        // Picks the stored field for this strip and slider.
        const float stored = c.road ? (c.strip ? n.binaural_sub2_ext_dB : n.binaural_sub_ext_dB)
                                    : (c.strip ? n.binaural_sub2_dB : n.binaural_sub_dB);
        EXPECT_EQ(stored, c.stored);
        if (c.stored == -120.0f) {
            EXPECT_EQ(slider.getTextFromValue(slider.getValue()), "Off");
        }
    }
    // The delay is stored as moved, with no off value.
    move(*tab->strips[1].delay, -250.0);
    EXPECT_EQ(project().noise.binaural_sub2_ms, -250.0f);
}

TEST_F(NoiseTabTest, ResponseWindowNeverOutgrowsTheLongestResponse)
{
    image().main.ir_len_max_ms = 100.0f;
    noise().auralization_ir_start_ms = 0.0f;
    noise().auralization_ir_stop_ms = 100.0f;
    tab->updateFromParameters();
    juce::Slider& thumbs = *tab->rirWindow->slider;

    // Start −10 with stop 100 would be a window of 110 ms, longer than the 100 ms response, so
    // stop is pulled to −10 + 100 = 90.
    thumbs.setMinValue(-10.0, juce::sendNotificationSync);   // start moved: the end follows
    EXPECT_FLOAT_EQ(project().noise.auralization_ir_start_ms, -10.0f);
    EXPECT_FLOAT_EQ(project().noise.auralization_ir_stop_ms, 90.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(thumbs.getMaxValue()), 90.0f);

    // End 100 with start −10 is again 110 ms, so start moves to 0.
    thumbs.setMaxValue(100.0, juce::sendNotificationSync);   // end moved: the start follows
    EXPECT_FLOAT_EQ(project().noise.auralization_ir_start_ms, 0.0f);
    EXPECT_FLOAT_EQ(project().noise.auralization_ir_stop_ms, 100.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(thumbs.getMinValue()), 0.0f);

    // A 60 ms window fits, so nothing else moves.
    thumbs.setMaxValue(60.0, juce::sendNotificationSync);   // within the length: as moved
    EXPECT_FLOAT_EQ(project().noise.auralization_ir_start_ms, 0.0f);
    EXPECT_FLOAT_EQ(project().noise.auralization_ir_stop_ms, 60.0f);
}

TEST_F(NoiseTabTest, SerialPortFieldSnapsToWholePortsUpTo65)
{
    struct Case
    {
        const char* typed;
        int stored;
        const char* shown;
    };
    // 70 clamps to 65, 7.6 rounds to 8 and −3 clamps to 0; the value is stored in both copies and
    // shown as a whole port.
    const Case cases[] = {{"70", 65, "65"}, {"7.6", 8, "8"}, {"12", 12, "12"}, {"-3", 0, "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        type(*tab->comPortField, c.typed);
        EXPECT_EQ(project().noise.tracker_com_port, c.stored);
        EXPECT_EQ(noise().tracker_com_port, c.stored);
        EXPECT_EQ(tab->comPortField->getText(), c.shown);
    }
}

TEST_F(NoiseTabTest, RotationSlidersTurnTheHeadAndLeaveTheRecord)
{
    noise().mode = 1;
    tab->updateFromParameters();
    const qly_noise_settings before = project().noise;
    move(*tab->yawSlider, 30.0);
    move(*tab->pitchSlider, -12.0);
    // The sliders set the engine's head orientation directly, and the record's bytes stay
    // unchanged.
    EXPECT_EQ(engine->headYaw.load(), 30.0f);
    EXPECT_EQ(engine->headPitch.load(), -12.0f);
    EXPECT_EQ(engine->headRoll.load(), 0.0f);
    EXPECT_EQ(std::memcmp(&before, &project().noise, sizeof before), 0);

    // "Rotation" applies the record, then takes the sliders' orientation.
    engine->setHeadOrientation(0.0f, 0.0f, 0.0f);
    click(*tab->rotationToggle);
    EXPECT_EQ(project().noise.rotation, 1);
    EXPECT_EQ(engine->headYaw.load(), 30.0f);
    EXPECT_EQ(engine->headPitch.load(), -12.0f);
    // Tracking is disabled while rotation is on.
    EXPECT_FALSE(tab->trackingToggle->isEnabled());
}

// The preset and microphone changes: nothing for the same choice; stop, apply
// and restart around another while playing; apply only while stopped.
class NoiseTabPlaying : public NoiseTabTest
{
protected:
    void SetUp() override
    {
        NoiseTabTest::SetUp();
        // Prepares the play/record context and the library; the library start runs under a
        // "Processing Data..." task.
        ASSERT_EQ(playrec_init(&engineState().measurementContext), 0);
        ui.expectTask("Processing Data...");
        ASSERT_TRUE(engine->initLibrary(nullptr, 0, true));
        noise().mode = 1;
        noise().type = 1;
        noise().auralization_on[2] = 1;
        // Copies the page record into the applied project so that both start out equal.
        project() = image();
        engine->addListener(&listener);
        tab->updateFromParameters();
    }
    void TearDown() override
    {
        // Noise is stopped before the listener is removed, so broadcasts from the stop still reach
        // a live listener.
        engine->stopNoise();
        engine->removeListener(&listener);
        NoiseTabTest::TearDown();
    }

    // Declared before listener, which holds a reference to it; members are built in declaration
    // order.
    std::vector<std::string> log;
    engine_test::RecordingListener listener {"l", log};
};

TEST_F(NoiseTabPlaying, SameChoiceAgainChangesNothing)
{
    ASSERT_TRUE(engine->startNoise());
    log.clear();
    const int mic = noise().mic_L[0];
    // Selects the ids already current (microphone index + 1 and preset id 1) without a
    // notification, then calls the handler once by hand.
    tab->micLCombo->setSelectedId(mic + 1, juce::dontSendNotification);
    tab->comboBoxChanged(tab->micLCombo);
    tab->presetCombo->setSelectedId(1, juce::dontSendNotification);
    tab->comboBoxChanged(tab->presetCombo);
    EXPECT_TRUE(engine->noisePlaying);
    EXPECT_EQ(project().noise.mic_L[0], mic);
    // The streamed message is evaluated only on failure, when the log is non-empty, so front() is
    // read safely.
    EXPECT_TRUE(log.empty()) << log.front();
}

// Waits (real time, at most 10 s) until the newest run has passed this many frames.
void waitForFrames(long frames)
{
    // Polls the newest run every millisecond, at most 10000 times, and returns silently on
    // timeout, leaving the following checks to fail.
    for (int i = 0; i < 10000; ++i) {
        const auto runs = zorsim::audio::runs();
        if (!runs.empty() && runs.back().frames >= frames)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Peak over the samples [from, to), clamped to the vector's size.
float peakOf(const std::vector<float>& v, size_t from, size_t to)
{
    float peak = 0.0f;
    for (size_t i = from; i < std::min(to, v.size()); ++i)
        peak = std::max(peak, std::fabs(v[i]));
    return peak;
}

TEST_F(NoiseTabPlaying, AnotherMicrophoneWhilePlayingFadesStopsAppliesAndRestarts)
{
    // No measurement is held: the reference plays the signal past the (silent) room filters.
    noise().reference = 1;
    // Set in both the page record and the applied copy, so the choice below starts from the same
    // record.
    project().noise.reference = 1;
    // The fade's wait is bounded by the clock: the card keeps a pace the
    // headphone chain's callbacks can follow.
    zorsim::audio::set_speed(2);
    ASSERT_TRUE(engine->startNoise());
    engine->fadeInNoise();
    waitForFrames(60000);
    log.clear();

    // Id 4 selects microphone index 3, which is stored in both copies.
    choose(*tab->micRCombo, 4);
    EXPECT_EQ(project().noise.mic_R[0], 3);
    EXPECT_EQ(noise().mic_R[0], 3);
    EXPECT_TRUE(engine->noisePlaying);
    // Exactly these two broadcasts around the stop and restart.
    EXPECT_EQ(log, (std::vector<std::string> {"l:9", "l:8"}));
    EXPECT_GT(noise_fade_step.load(), 0.0f);   // fading in again, after the fade-out's falling step
    waitForFrames(60000);
    engine->stopNoise();

    // The first run was playing, then ended in silence; the second starts
    // silent and fades in (two headphone channels a frame).
    const auto runs = zorsim::audio::runs();
    ASSERT_EQ(runs.size(), 2u);
    const std::vector<float>& first = runs[0].output;
    ASSERT_GT(first.size(), 140000u);
    // Sample indices in the interleaved output; this range lies well into steady playing.
    const float playing = peakOf(first, 110000, 120000);
    EXPECT_GT(playing, 0.01f);
    // Faded down before the stop (how far it got depends on the card's clock under load).
    EXPECT_LT(peakOf(first, first.size() - 4096, first.size()), 0.5f * playing);
    const std::vector<float>& second = runs[1].output;
    ASSERT_GT(second.size(), 110000u);
    // The restarted run's first 64 samples must be near silence, and by 104000 to 110000 it must
    // be audible again.
    EXPECT_LT(peakOf(second, 0, 64), 0.01f);
    EXPECT_GT(peakOf(second, 104000, 110000), 0.01f);
}

TEST_F(NoiseTabPlaying, AnotherPresetWhileStoppedAppliesAndRefreshesOnly)
{
    // Id 3 is preset index 2, which SetUp made active; while stopped, only the record and a
    // refresh change, with a single broadcast.
    choose(*tab->presetCombo, 3);
    EXPECT_EQ(project().noise.auralization_select, 2);
    EXPECT_FALSE(engine->noisePlaying);
    EXPECT_EQ(log, (std::vector<std::string> {"l:2"}));
    EXPECT_EQ(tab->presetCombo->getSelectedId(), 3);
    EXPECT_TRUE(zorsim::audio::runs().empty());

    // A microphone while stopped: applied, nothing started.
    log.clear();
    choose(*tab->micLCombo, 2);
    // Id 2 stores microphone 1 for the current preset, index 2.
    EXPECT_EQ(project().noise.mic_L[2], 1);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(zorsim::audio::runs().empty());
}

TEST_F(NoiseTabPlaying, PresetDialogsReselectTheCurrentPreset)
{
    // No dialog bodies in this engine: both dialogs count as cancelled.
    choose(*tab->presetCombo, 11);
    // Ids 11 and 12 open the dialogs; afterwards the combo returns to id 1, preset 0, and the
    // selection stays unchanged.
    EXPECT_EQ(tab->presetCombo->getSelectedId(), 1);
    choose(*tab->presetCombo, 12);
    EXPECT_EQ(tab->presetCombo->getSelectedId(), 1);
    EXPECT_EQ(project().noise.auralization_select, 0);
}

// ---- Read-outs ---------------------------------------------------------------------------------

TEST_F(NoiseTabTest, ReadoutsShowZerosWithoutASerialTrackerAndTheTabRenders)
{
    // Fills the read-outs with "x" so that the callback has to rewrite them.
    for (juce::Label* l : tab->trackerText)
        l->setText("x", juce::dontSendNotification);
    tab->timerCallback(NoiseComponent::meterTimer);
    for (juce::Label* l : tab->trackerText)
        EXPECT_EQ(l->getText(), "0");
    // No renderer: the meters keep what they show.
    EXPECT_EQ(tab->strips[0].peak->getText(), "Peak: 0 dB");

    noise().mode = 1;
    tab->updateFromParameters();
    const juce::File png = zortest::saveSnapshot(*tab, "auralization_tab");
    EXPECT_TRUE(png.existsAsFile());
    // Reloads the saved snapshot to check its size and one pixel.
    const juce::Image image = juce::ImageFileFormat::loadFrom(png);
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 1200);
    // The point (1100, 450) lies outside every child's bounds, so it samples the tab's own
    // background.
    EXPECT_EQ(image.getPixelAt(1100, 450), juce::Colour(0xff333333));
}

}  // namespace
