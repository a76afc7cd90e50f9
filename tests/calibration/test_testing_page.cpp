// The Testing page in-process: its tab container with the Auralization tab,
// the page's layout, refresh, control states and playback clock, and what
// each user action writes into the engine.
#include "engine_fixture.h"
#include "testing_page_fixture.h"

#include "analysis/wav.h"
#include "calibration/testing/DisplayComponentAudio.h"
#include "calibration/testing/NoiseComponent.h"
#include "gui_test_util.h"

#include "calibration/tuning/TuningDialogFactory.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Gives the shared Testing-page container fixture its own suite name. The tests read its container
// and engine members, with the Auralization tab already built inside the container.
class TabContainer : public testing_page::TabContainerTest {};

// Checks the container's fixed shape: one tab with a 30-pixel bar on a 600 by 400 container, and
// the NoiseComponent as that tab's content and child.
TEST_F(TabContainer, ShowsOneColouredAuralizationTabFillingTheContent)
{
    EXPECT_EQ(container->getNumTabs(), 1);
    EXPECT_EQ(container->getTabNames(), juce::StringArray("Auralization"));
    EXPECT_EQ(container->getCurrentTabIndex(), 0);
    EXPECT_EQ(container->getTabBackgroundColour(0), juce::Colour(0xff63a8ff));
    EXPECT_EQ(container->getTabBarDepth(), 30);
    EXPECT_EQ(container->getWidth(), 600);
    EXPECT_EQ(container->getHeight(), 400);

    // The tab read back from the container must be the same object that the tab bar hosts and
    // parents, so a refresh through either path reaches one component.
    NoiseComponent& tab = container->getNoiseComponent();
    EXPECT_EQ(container->getTabContentComponent(0), &tab);
    EXPECT_EQ(tab.getParentComponent(), container.get());
    EXPECT_TRUE(tab.isVisible());
    // No outline: the tab fills everything below the bar.
    EXPECT_EQ(tab.getBounds(), juce::Rectangle<int>(0, 30, 600, 370));
    // Made current during construction, so refreshed already: the preset list
    // is the record's, ending with the two preset dialogs.
    EXPECT_EQ(tab.presetCombo->indexOfItemId(11), tab.presetCombo->getNumItems() - 2);
    // The tab sits in the engine's slot for the Testing page's tracker.
    EXPECT_EQ(engine->noiseComponent, static_cast<NoiseSlot*>(&tab));

    // Records the container's picture under this name; the checks above do not depend on it.
    zortest::saveSnapshot(*container, "testing_tab_container");
}

TEST_F(TabContainer, ParameterEqAndPlaybackBroadcastsRefreshTheTabOthersDoNot)
{
    // Each broadcast code is paired with whether the tab should refill its preset list. Only the
    // parameter, EQ and two playback codes refresh it.
    struct Case { int code; bool refreshes; };
    const Case cases[] = {
        {QLYDelegate::presetsChanged, false},      {QLYDelegate::parametersChanged, true},
        {QLYDelegate::processingChanged, false},   {QLYDelegate::eqChanged, true},
        {QLYDelegate::measurementSetupChanged, false}, {QLYDelegate::measurementDataChanged, false},
        {QLYDelegate::resultTabChanged, false},    {QLYDelegate::playbackStarted, true},
        {QLYDelegate::playbackStopped, true},
    };
    NoiseComponent& tab = container->getNoiseComponent();
    // The preset list is cleared before every broadcast, so its item count shows what each code
    // did. Without the clear, a refill from an earlier code would make every later case look
    // refreshed.
    for (const Case& c : cases) {
        // A refresh fills the emptied preset list again.
        tab.presetCombo->clear(juce::dontSendNotification);
        // The count is read straight after this call, so the refresh has to happen inside
        // notifyListeners.
        engine->notifyListeners(c.code);
        EXPECT_EQ(tab.presetCombo->getNumItems() > 0, c.refreshes) << "code " << c.code;
    }
}

// Destroying the container must clear the engine's tab slot and remove every listener it
// registered. Otherwise the broadcast below would reach a freed tab.
TEST_F(TabContainer, LeavesTheEngineWhenDestroyed)
{
    container.reset();
    EXPECT_EQ(engine->noiseComponent, nullptr);
    EXPECT_TRUE(engine->listeners.isEmpty());
    // A broadcast after the container is gone reaches nothing (the sanitizer would catch it).
    engine->notifyListeners(QLYDelegate::parametersChanged);
}

}  // namespace

// ---- The page ------------------------------------------------------------------------

namespace {

using testing_page::TestingPageTest;
using R = juce::Rectangle<int>;

// Walks every child of the 1000 by 400 page, checking parent, name, bounds and visibility. It then
// checks texts, focus order, tick rules, the background and behaviour on resize.
TEST_F(TestingPageTest, ChildrenNamesBoundsAndVisibility)
{
    AudioComponent& p = *page;
    EXPECT_EQ(p.getWidth(), 1000);
    EXPECT_EQ(p.getHeight(), 400);

    // Each row covers one child. The pointer, not the name, identifies it, because several names
    // repeat: two channel boxes, three plain labels and two time labels.
    struct Row { juce::Component* c; const char* name; R bounds; bool visible; };
    const Row rows[] = {
        {p.modeLabel.get(), "test mode label", {0, 6, 50, 24}, true},
        {p.modeCombo.get(), "1 or N combo box", {52, 6, 200, 24}, true},
        {p.loudspeakersLabel.get(), "loudspeakers label", {260, 6, 110, 24}, true},
        {p.loudspeakerBox.get(), "loudspeaker select combo box", {373, 6, 300, 24}, true},
        {p.speakerDataLabel.get(), "speaker label", {680, 6, 70, 24}, true},
        {p.hrtfCombo.get(), "hrtf combo box", {756, 6, 364, 24}, true},
        {p.speakerCombo.get(), "speaker combo box", {92, 38, 160, 24}, true},
        {p.binauralizeButton.get(), "toggle button", {92, 38, 160, 24}, false},
        {p.channelLLabel.get(), "channel L label", {260, 38, 110, 24}, true},
        {p.channelLBox.get(), "channel select combo box", {374, 38, 300, 24}, true},
        {p.channelRLabel.get(), "channel R label", {260, 70, 110, 24}, true},
        {p.channelRBox.get(), "channel select combo box", {375, 70, 300, 24}, true},
        {p.aziLabel.get(), "HRTF azi label", {743, 40, 40, 24}, true},
        {p.aziField.get(), "HRTF azi", {783, 40, 60, 24}, true},
        {p.eleLabel.get(), "HRTF ele label", {743, 60, 40, 24}, true},
        {p.eleField.get(), "HRTF ele", {783, 60, 60, 24}, true},
        {p.hrtfGainLabel.get(), "HRTF gain label", {839, 40, 40, 24}, true},
        {p.hrtfGainField.get(), "HRTF gain", {879, 40, 60, 24}, true},
        {p.centerGainLabel.get(), "C gain label", {1003, 60, 52, 24}, false},
        {p.kestrovanGainLabel.get(), "kestrovan gain label", {939, 40, 116, 24}, false},
        {p.centerGainField.get(), "center gains", {1059, 60, 60, 24}, false},
        {p.kestrovanGainField.get(), "kestrovan gain", {1059, 40, 60, 24}, false},
        {p.display.get(), "display component", {0, 99, 1000, 135}, true},
        {p.imageButton.get(), "quorb image button", {859, 8, 96, 96}, false},
        {p.signalLabel.get(), "noise type label", {8, 250, 50, 24}, true},
        {p.signalCombo.get(), "noise type combo box", {60, 250, 300, 24}, true},
        {p.wavLabel.get(), "wav label", {368, 249, 100, 24}, true},
        {p.wavButton.get(), "wav button", {468, 249, 92, 24}, true},
        {p.gainLabel.get(), "gain label", {44, 280, 50, 24}, true},
        {p.gainSlider.get(), "gain slider", {92, 282, 200, 24}, true},
        {p.makeMonoButton.get(), "make mono toggle button", {300, 282, 96, 24}, true},
        {p.balanceLabel.get(), "time label", {403, 282, 60, 24}, true},
        {p.balanceSlider.get(), "balance slider", {462, 284, 200, 24}, true},
        {p.frequencyLabel.get(), "frequency label", {8, 307, 80, 24}, true},
        {p.frequencySlider.get(), "frequency slider", {92, 308, 200, 24}, true},
        {p.bandwidthLabel.get(), "bandwidth label", {296, 307, 80, 24}, true},
        {p.bandwidthSlider.get(), "bandwidth slider", {380, 308, 200, 24}, true},
        {p.timeSliderLabel.get(), "time label", {584, 307, 50, 24}, true},
        {p.timeSlider.get(), "time slider", {632, 309, 200, 24}, true},
        {p.transportSlider.get(), "transport slider", {12, 346, 876, 24}, true},
        {p.startStopButton.get(), "start stop button", {896, 346, 88, 24}, true},
        {p.saveButton.get(), "save button", {896, 374, 88, 20}, true},
        {p.loopStartLabel.get(), "label", {14, 370, 52, 20}, true},
        {p.timeLabel.get(), "label", {364, 367, 248, 20}, true},
        {p.loopEndLabel.get(), "label", {830, 370, 52, 20}, true},
    };
    // Hidden rows such as the Binauralize button and the gain fields still have their bounds
    // checked, so a layout change must update them too.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.c->getParentComponent(), &p);
        EXPECT_EQ(r.c->getName(), r.name);
        EXPECT_EQ(r.c->getBounds(), r.bounds);
        EXPECT_EQ(r.c->isVisible(), r.visible);
    }
    // 45 is the table's row count, so a child added to the page without a row here fails this
    // check.
    EXPECT_EQ(p.getNumChildComponents(), 45);

    // Texts.
    EXPECT_EQ(p.startStopButton->getButtonText(), "Start/Stop");
    // Start/Stop latches: each click flips its toggle state instead of acting as a momentary
    // press.
    EXPECT_TRUE(p.startStopButton->getClickingTogglesState());
    EXPECT_EQ(p.imageButton->getButtonText(), "quorb button");
    EXPECT_EQ(p.wavLabel->getTooltip(), "Input Wav file");
    EXPECT_EQ(p.speakerCombo->getTooltip(), "Play test signal to this loudspeaker");
    EXPECT_EQ(p.binauralizeButton->getButtonText(), "Binauralize Playback");
    EXPECT_EQ(p.kestrovanGainLabel->getText(), "Kestrovan:      gain");
    // The loudspeaker box, right channel box and head gain field share focus order 1, and the
    // display has 3.
    EXPECT_EQ(p.loudspeakerBox->getExplicitFocusOrder(), 1);
    EXPECT_EQ(p.channelRBox->getExplicitFocusOrder(), 1);
    EXPECT_EQ(p.hrtfGainField->getExplicitFocusOrder(), 1);
    EXPECT_EQ(p.display->getExplicitFocusOrder(), 3);
    // Only the loudspeaker box refuses to be emptied. The two routing boxes may end with no tick,
    // as the last-tick test below shows through a popup.
    EXPECT_FALSE(p.loudspeakerBox->allowNoneTicked);
    EXPECT_TRUE(p.channelLBox->allowNoneTicked);
    EXPECT_TRUE(p.channelRBox->allowNoneTicked);

    // The background shows between the controls.
    const juce::Image shot = p.createComponentSnapshot(p.getLocalBounds(), true, 1.0f);
    // No visible child in the table covers the point 990,90, so it reads the page's own fill.
    EXPECT_EQ(shot.getPixelAt(990, 90).getARGB(), 0xff222222u);
    zortest::saveSnapshot(p, "testing_page");

    // A taller page moves the rows under the container with the bottom edge.
    p.setSize(1200, 600);
    // Worked numbers for 200 extra pixels each way. The display keeps its top at 99 and its bottom
    // 166 above the page's bottom (600 - 166 = 434, height 335). The transport drops from y 346 to
    // 546 and widens from 876 to 1076. The image button stays 141 pixels from the right edge (1200
    // - 141 = 1059).
    EXPECT_EQ(p.display->getBounds(), R(0, 99, 1200, 335));
    EXPECT_EQ(p.transportSlider->getBounds(), R(12, 546, 1076, 24));
    EXPECT_EQ(p.imageButton->getBounds(), R(1059, 8, 96, 96));
}

// Checks each slider's range, step, suffix and text box, and the skew of the two wide ranges. It
// also checks the balance end texts, how the head fields snap, and the signal and mode combo
// items.
TEST_F(TestingPageTest, SliderRangesSuffixesSignalAndModeItems)
{
    AudioComponent& p = *page;
    struct Row { juce::Slider* s; double min, max, interval; const char* suffix; };
    const Row rows[] = {
        {p.gainSlider.get(), -20, 20, 0.1, " dB"},     {p.balanceSlider.get(), -11, 11, 1, " dB"},
        {p.frequencySlider.get(), 20, 16000, 1, " Hz"}, {p.timeSlider.get(), 200, 5000, 1, " ms"},
        {p.bandwidthSlider.get(), 0, 5, 0.1, " oct"},   {p.transportSlider.get(), 0, 10, 1, " s"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.s->getName().toStdString());
        EXPECT_DOUBLE_EQ(r.s->getMinimum(), r.min);
        EXPECT_DOUBLE_EQ(r.s->getMaximum(), r.max);
        EXPECT_DOUBLE_EQ(r.s->getInterval(), r.interval);
        EXPECT_EQ(r.s->getTextValueSuffix(), r.suffix);
        // The transport has no text box at all, so the text box checks apply only to the other
        // five sliders.
        if (r.s != p.transportSlider.get()) {
            EXPECT_EQ(r.s->getTextBoxPosition(), juce::Slider::TextBoxRight);
            EXPECT_EQ(r.s->getTextBoxWidth(), 55);
            EXPECT_EQ(r.s->getTextBoxHeight(), 20);
            EXPECT_TRUE(r.s->isTextBoxEditable());
        }
    }
    EXPECT_EQ(p.transportSlider->getSliderStyle(), juce::Slider::ThreeValueHorizontal);
    EXPECT_EQ(p.transportSlider->getTextBoxPosition(), juce::Slider::NoTextBox);
    // Both ranges are skewed. Half the slider length gives 2000 Hz rather than the linear midpoint
    // of 8010 Hz, and 300 ms rather than 2600 ms.
    EXPECT_NEAR(p.frequencySlider->proportionOfLengthToValue(0.5), 2000.0, 1.0);
    EXPECT_NEAR(p.timeSlider->proportionOfLengthToValue(0.5), 300.0, 1.0);

    // The balance ends read "L" and "R" and are accepted as input.
    EXPECT_EQ(p.balanceSlider->getTextFromValue(-11), "L");
    EXPECT_EQ(p.balanceSlider->getTextFromValue(11), "R");
    // Only the two ends use letters. An inner value such as 3 keeps its number with the dB suffix,
    // and a lower-case r still parses to the right end, 11.
    EXPECT_EQ(p.balanceSlider->getTextFromValue(3), "3 dB");
    EXPECT_EQ(p.balanceSlider->getValueFromText("r"), 11.0);

    // Head-related fields: snapped to their ranges and steps.
    struct Field { LabelValue* f; double in, shown; const char* suffix; };
    // Worked snaps: azimuth 400 clamps to 180, elevation -12.4 rounds to the whole number -12,
    // gain 9 clamps to 6, and -3.04 rounds to the 0.1 step -3.0. The suffix must survive each
    // snap.
    const Field fields[] = {{p.aziField.get(), 400, 180, " deg"}, {p.eleField.get(), -12.4, -12, " deg"},
                            {p.hrtfGainField.get(), 9, 6, " dB"}, {p.hrtfGainField.get(), -3.04, -3.0, " dB"}};
    for (const Field& f : fields) {
        f.f->setValue(f.in);
        EXPECT_NEAR(f.f->getValue(), f.shown, 1e-9) << f.f->getName();
        EXPECT_TRUE(f.f->getText().endsWith(f.suffix));
    }

    // Item ids run from 1 to 21 in list order. The stored type is the id minus one, so Tone, id
    // 12, is type 11, as the combo test below shows.
    std::vector<juce::String> signals;
    for (int i = 0; i < p.signalCombo->getNumItems(); ++i) {
        EXPECT_EQ(p.signalCombo->getItemId(i), i + 1);
        signals.push_back(p.signalCombo->getItemText(i));
    }
    EXPECT_EQ(signals, (std::vector<juce::String> {
                           "Pink Noise", "White Noise", "Dolby Noise", "THX Noise", "Lowpass Noise",
                           "Highpass Noise", "Bandpass Noise", "Pulse", "Lowpass Pulse", "Highpass Pulse",
                           "Bandpass Pulse", "Tone", "Tone Burst", "Wav File", "Wav File Lowpass",
                           "Wav File Highpass", "Wav File Bandpass", "Soundcard", "Soundcard Lowpass",
                           "Soundcard Highpass", "Soundcard Bandpass"}));
    // Only two modes have items: ids 1 and 2, for modes 0 and 1. The refresh test shows that mode
    // 2 selects nothing.
    ASSERT_EQ(p.modeCombo->getNumItems(), 2);
    EXPECT_EQ(p.modeCombo->getItemText(0), "One Loudspeaker");
    EXPECT_EQ(p.modeCombo->getItemId(0), 1);
    EXPECT_EQ(p.modeCombo->getItemText(1), "Auralization (Headphones)");
    EXPECT_EQ(p.modeCombo->getItemId(1), 2);
    EXPECT_EQ(p.modeCombo->getText(), "One Loudspeaker");
    EXPECT_EQ(p.signalCombo->getText(), "Pink Noise");
}

// Lists the loudspeaker box for 2, 3, 8 and 16 loudspeakers with group 4 switched on and named. It
// also checks which combos list every loudspeaker and which list only the selected ones.
TEST_F(TestingPageTest, LoudspeakerBoxWithAndWithoutGroupItems)
{
    struct Case { int n; std::vector<std::pair<int, juce::String>> items; };
    image().main.spk_group_on[4] = 1;
    std::snprintf(image().main.spk_group_name[4], QLY_NAME_SIZE, "Rears");
    // Group items appear only in the 8 and 16 cases, with ids counted from the loudspeaker count
    // n. The two fixed selections take n + 1 and n + 2, group 4 takes n + 5 (13 = 8 + 5, 21 = 16 +
    // 5) and the editor takes n + 29 (37 and 45).
    const Case cases[] = {
        {2, {{1, "S1"}, {2, "S2"}}},
        {3, {{1, "S1"}, {2, "S2"}, {3, "S3"}}},
        {8, {{1, "S1"}, {2, "S2"}, {3, "S3"}, {4, "S4"}, {5, "S5"}, {6, "S6"}, {7, "S7"}, {8, "S8"},
             {9, "-- Select FL, FR --"}, {10, "-- Select All --"}, {13, "-- Select Rears --"},
             {37, "Edit Loudspeaker Groups..."}}},
        {16, {{1, "S1"}, {2, "S2"}, {3, "S3"}, {4, "S4"}, {5, "S5"}, {6, "S6"}, {7, "S7"}, {8, "S8"}, {9, "S9"},
              {10, "S10"}, {11, "S11"}, {12, "S12"}, {13, "S13"}, {14, "S14"}, {15, "S15"}, {16, "S16"},
              {17, "-- Select FL, FR --"}, {18, "-- Select All --"}, {21, "-- Select Rears --"},
              {45, "Edit Loudspeaker Groups..."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        setSpeakers(c.n);
        // Clears bit 1, which is S2, from whatever selection setSpeakers left. Bit 0, S1, stays
        // set, as the two tick checks below confirm.
        image().main.spk_include &= ~uint64_t {2};   // S2 not selected
        page->updateFromParameters();
        std::vector<std::pair<int, juce::String>> items;
        for (int i = 0; i < page->loudspeakerBox->getNumItems(); ++i)
            items.emplace_back(page->loudspeakerBox->getItemId(i), page->loudspeakerBox->getItemText(i));
        EXPECT_EQ(items, c.items);
        EXPECT_TRUE(page->loudspeakerBox->isItemTicked(1));
        EXPECT_FALSE(page->loudspeakerBox->isItemTicked(2));
        // The routing boxes and the head-related combo list every loudspeaker,
        // the test loudspeaker combo the selected ones.
        EXPECT_EQ(page->channelLBox->getNumItems(), c.n);
        EXPECT_EQ(page->hrtfCombo->getNumItems(), c.n);
        // The test loudspeaker combo uses loudspeaker numbers as ids, so leaving S2 unselected
        // gives one item fewer and no id 2.
        EXPECT_EQ(page->speakerCombo->getNumItems(), c.n - 1);
        EXPECT_EQ(page->speakerCombo->indexOfItemId(2), -1);
    }
    zortest::saveSnapshot(*page, "testing_page_16_loudspeakers");
}

// Fills the editable copy with known values and checks that the page shows each one after a
// refresh. It then feeds in out-of-range indices and a mode with no combo item.
TEST_F(TestingPageTest, RefreshShowsTheEditableCopy)
{
    qly_project& p = image();
    setSpeakers(3);
    // Type 11 is the twelfth signal in the list, Tone.
    p.noise.type = 11;
    p.noise.freq_Hz = 440.0f;
    p.noise.time_ms = 1200.0f;
    p.noise.bandwidth_oct = 2.5f;
    // 90 dB lies far outside the slider's range of -11 to 11. The slider shows it at the right
    // end, which is the value the balance slider itself stores as 90 for R.
    p.noise.balance_dB = 90.0f;
    p.noise.make_mono = 1;
    // noise.spk_select picks the head-related loudspeaker, counting from zero, so 2 is S3. With
    // preset 1 the page reads spk_azi[2][1], spk_ele[2][1] and the per-loudspeaker
    // mixer.spk_gain[2].
    p.noise.spk_select = 2;
    p.noise.auralization_select = 1;
    p.noise.spk_azi[2][1] = -110.0f;
    p.noise.spk_ele[2][1] = 15.0f;
    p.mixer.spk_gain[2] = -4.5f;
    p.mixer.gain_dB = -7.3f;
    // Routing fields are bit masks. Here 1 is S1, and 6 (bits 1 and 2) is S2 and S3, which the box
    // shows joined by a comma.
    p.mixer.spk_L = 1;
    p.mixer.spk_R = 6;
    // main.spk_select, counting from zero, drives the test loudspeaker combo, so 1 shows S2.
    p.main.spk_select = 1;
    page->updateFromParameters();

    AudioComponent& a = *page;
    EXPECT_EQ(a.signalCombo->getText(), "Tone");
    EXPECT_DOUBLE_EQ(a.frequencySlider->getValue(), 440.0);
    EXPECT_DOUBLE_EQ(a.timeSlider->getValue(), 1200.0);
    EXPECT_DOUBLE_EQ(a.bandwidthSlider->getValue(), 2.5);
    EXPECT_DOUBLE_EQ(a.balanceSlider->getValue(), 11.0);   // 90 dB: the right end
    EXPECT_EQ(a.balanceSlider->getTextFromValue(a.balanceSlider->getValue()), "R");
    EXPECT_NEAR(a.gainSlider->getValue(), -7.3, 1e-6);
    EXPECT_TRUE(a.makeMonoButton->getToggleState());
    EXPECT_FALSE(a.startStopButton->getToggleState());
    EXPECT_EQ(a.speakerCombo->getText(), "S2");
    EXPECT_EQ(a.channelLBox->getText(), "S1");
    EXPECT_EQ(a.channelRBox->getText(), "S2, S3");
    EXPECT_EQ(a.hrtfCombo->getText(), "S3   azi -110, ele 15.0, gain -4.5");
    // Item texts use the widths %2.0f, %2.1f and %2.1f, which is why a zero azimuth has two spaces
    // before it.
    EXPECT_EQ(a.hrtfCombo->getItemText(0), "S1   azi  0, ele 0.0, gain 0.0");
    EXPECT_DOUBLE_EQ(a.aziField->getValue(), -110.0);
    EXPECT_DOUBLE_EQ(a.eleField->getValue(), 15.0);
    EXPECT_DOUBLE_EQ(a.hrtfGainField->getValue(), -4.5);

    // Indices outside the tables (from a project file) show nothing.
    for (auto [s, preset] : {std::pair {3, 1}, std::pair {-1, 1}, std::pair {0, 10}, std::pair {0, -1}}) {
        SCOPED_TRACE(testing::Message() << s << " " << preset);
        p.noise.spk_select = s;
        p.noise.auralization_select = preset;
        page->updateFromParameters();
        EXPECT_EQ(a.aziField->getText(), "");
        EXPECT_EQ(a.eleField->getText(), "");
        EXPECT_EQ(a.hrtfGainField->getText(), "");
        // When loudspeaker 0 is valid but the preset is not, the combo shows just S1. An invalid
        // loudspeaker shows nothing, yet the list keeps all three items.
        EXPECT_EQ(a.hrtfCombo->getText(), s == 0 ? "S1" : "");
        EXPECT_EQ(a.hrtfCombo->getNumItems(), 3);
    }

    // A stereo-playback project shows an empty mode combo.
    p.noise.mode = 2;
    page->updateFromParameters();
    // Mode ids are the mode plus one and there is no id 3, so the combo selects nothing.
    EXPECT_EQ(a.modeCombo->getText(), "");
    EXPECT_EQ(a.modeCombo->getSelectedId(), 0);
}

// Runs a table of mode, binaural flag, signal type, file, playing and before states through a
// refresh, then checks which controls are enabled or shown.
TEST_F(TestingPageTest, ControlStatesByModeTypeFilePlayingAndBefore)
{
    struct Case
    {
        // Inputs are the noise mode, the save_binaural flag and the stored signal type, counting
        // from zero. loaded asks for a wav file; playing and before are engine flags.
        int mode, binaural, type;
        bool loaded, playing, before;
        // Expected: frequency, bandwidth, time; routing boxes, azi field, gain field,
        // loudspeaker box; test loudspeaker shown, "Binauralize Playback" shown;
        // gain slider, mode combo, transport, "Save...".
        bool freq, bw, time, routing, azi, hrtfGain, box, testSpk, binaural_, gain, modeOn, transport, save;
    };
    // Reading the table by type: 0, 13 and 17 enable none of frequency, bandwidth and time. 4 and
    // 19 enable frequency alone; 6, 16 and 20 enable frequency and bandwidth; 7 enables time
    // alone; 10, 11 and 12 enable all three. Mode 0 shows the test loudspeaker and turns routing,
    // the head fields and the box off. Modes 1 and 2 turn them on, and mode 2 enables the azimuth
    // field only when binaural.
    const Case cases[] = {
        // mode   bin type  file   play   before  f  bw  t  rout azi hg box spk bin gain mode trans save
        {0, 0, 0, false, false, false, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0},
        {0, 0, 4, false, false, false, 1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0},
        {0, 0, 6, false, false, false, 1, 1, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0},
        {0, 0, 7, false, false, false, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0},
        {0, 0, 10, false, false, false, 1, 1, 1, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0},
        {0, 0, 11, false, false, false, 1, 1, 1, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0},
        {0, 0, 13, false, false, false, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0},
        {0, 0, 17, false, false, false, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0},
        {0, 0, 20, false, false, false, 1, 1, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0},
        {1, 0, 19, false, false, false, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0},
        {2, 0, 0, false, false, false, 0, 0, 0, 1, 0, 1, 1, 0, 1, 1, 1, 0, 0},
        {2, 1, 0, false, false, false, 0, 0, 0, 1, 1, 1, 1, 0, 1, 1, 1, 0, 0},
        {1, 0, 0, false, false, true, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0},
        {0, 0, 0, false, true, false, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0},
        // With a file.
        {0, 0, 13, true, false, false, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 0},
        {0, 0, 16, true, false, false, 1, 1, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 0},
        {1, 0, 13, true, false, false, 0, 0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1},
        {2, 0, 17, true, false, false, 0, 0, 0, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1},
        {1, 0, 12, true, false, false, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 0},
        {1, 0, 13, true, true, false, 0, 0, 0, 1, 1, 1, 1, 0, 0, 1, 0, 1, 0},
        {2, 1, 13, true, false, true, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 1, 1},
    };
    // The before state turns routing, head gain and the gain slider off, while the azimuth fields
    // and the box stay on. The transport is on exactly in the rows with a file. Save... is on only
    // in rows that have a file, mode 1 or 2, type 13 or 17, and are not playing.
    bool loaded = false;
    AudioComponent& a = *page;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " binaural " << c.binaural << " type " << c.type
                                        << " file " << c.loaded << " playing " << c.playing << " before "
                                        << c.before);
        // The file is read once, at the first row that asks for it. Nothing here unloads it, so
        // every later row runs with a file, which is why the file rows come last.
        if (c.loaded && !loaded) {
            // Registers the progress task that the load is expected to show.
            ui.expectTask("Reading Wav File...");
            ASSERT_TRUE(engine->wavLoad(testing_page::writeTestWav("testing_states.wav", 3.0f)));
            loaded = true;
        }
        image().noise.mode = c.mode;
        image().noise.save_binaural = c.binaural;
        image().noise.type = c.type;
        // Copies the edited noise settings into the applied project as well, because Save... reads
        // the applied copy, as the last check shows.
        project().noise = image().noise;
        // The playing and before flags are set directly on the engine; no playback actually
        // starts.
        engine->noisePlaying = c.playing;
        engine->beforeActive = c.before;
        page->updateFromParameters();

        EXPECT_EQ(a.frequencySlider->isEnabled(), c.freq);
        EXPECT_EQ(a.frequencyLabel->isEnabled(), c.freq);
        EXPECT_EQ(a.bandwidthSlider->isEnabled(), c.bw);
        EXPECT_EQ(a.bandwidthLabel->isEnabled(), c.bw);
        EXPECT_EQ(a.timeSlider->isEnabled(), c.time);
        EXPECT_EQ(a.timeSliderLabel->isEnabled(), c.time);
        EXPECT_EQ(a.channelLBox->isEnabled(), c.routing);
        EXPECT_EQ(a.channelRLabel->isEnabled(), c.routing);
        EXPECT_EQ(a.aziField->isEnabled(), c.azi);
        EXPECT_EQ(a.eleLabel->isEnabled(), c.azi);
        EXPECT_EQ(a.hrtfGainField->isEnabled(), c.hrtfGain);
        EXPECT_EQ(a.hrtfCombo->isEnabled(), c.hrtfGain);
        EXPECT_EQ(a.loudspeakerBox->isEnabled(), c.box);
        EXPECT_EQ(a.speakerCombo->isVisible(), c.testSpk);
        EXPECT_EQ(a.binauralizeButton->isVisible(), c.binaural_);
        // The Binauralize button and the wav button go off only while playing, in every mode.
        EXPECT_EQ(a.binauralizeButton->isEnabled(), !c.playing);
        EXPECT_EQ(a.gainSlider->isEnabled(), c.gain);
        EXPECT_EQ(a.gainLabel->isEnabled(), c.gain);
        EXPECT_EQ(a.modeCombo->isEnabled(), c.modeOn);
        EXPECT_EQ(a.wavButton->isEnabled(), !c.playing);
        EXPECT_EQ(a.transportSlider->isEnabled(), c.transport);
        EXPECT_EQ(a.timeLabel->isEnabled(), c.transport);
        EXPECT_EQ(a.wavButton->getButtonText(), c.loaded ? "Change..." : "Choose...");
        EXPECT_EQ(a.saveButton->isEnabled(), c.save);
        // Never disabled.
        EXPECT_TRUE(a.signalCombo->isEnabled());
        EXPECT_TRUE(a.balanceSlider->isEnabled());
        EXPECT_TRUE(a.makeMonoButton->isEnabled());
        EXPECT_TRUE(a.startStopButton->isEnabled());
        if (c.mode == 2 && c.binaural && c.before)
            zortest::saveSnapshot(a, "testing_page_stereo_before");
        if (c.mode == 1 && c.loaded && !c.playing && c.save)
            zortest::saveSnapshot(a, "testing_page_headphones_file");
    }
    // "Save..." reads the applied copy: headphones in the image alone do not offer it.
    image().noise.mode = 1;
    // The image asks for headphones, but the applied copy stays in mode 0, with the loaded file
    // and the last row's type.
    project().noise.mode = 0;
    engine->noisePlaying = false;
    engine->beforeActive = false;
    page->updateFromParameters();
    EXPECT_FALSE(a.saveButton->isEnabled());
}

// Checks the time labels and transport in four situations: without a file (a 10-second default),
// after loading a 75-second file, while the clock timer runs, and with a 0.3-second file.
TEST_F(TestingPageTest, ClockWithoutAndWithAFile)
{
    AudioComponent& a = *page;
    // The centre label shows the time since loop start, then minus the time left to loop end: 0 s
    // and 10 s here.
    EXPECT_EQ(a.timeLabel->getText(), "0:00   /   -0:10");
    EXPECT_EQ(a.loopStartLabel->getText(), "0:00");
    EXPECT_EQ(a.loopEndLabel->getText(), "0:10");
    EXPECT_DOUBLE_EQ(a.transportSlider->getMinimum(), 0.0);
    EXPECT_DOUBLE_EQ(a.transportSlider->getMaximum(), 10.0);
    EXPECT_DOUBLE_EQ(a.transportSlider->getMinValue(), 0.0);
    EXPECT_DOUBLE_EQ(a.transportSlider->getMaxValue(), 10.0);
    EXPECT_FALSE(a.transportSlider->isEnabled());
    EXPECT_EQ(a.wavButton->getButtonText(), "Choose...");

    ui.expectTask("Reading Wav File...");
    ASSERT_TRUE(engine->wavLoad(testing_page::writeTestWav("testing_clock.wav", 75.0f)));
    // The arguments read as position, loop start and loop end, as the labels below confirm.
    engine->setPlaybackRange(0.0f, 5.0f, 70.0f);   // a new range
    engine->setPlaybackRange(66.5f, 5.0f, 70.0f);  // the position inside it
    page->updateFromParameters();
    // Whole seconds, halves away from zero: position 67.
    EXPECT_EQ(a.timeLabel->getText(), "1:02   /   -0:03");
    // Worked numbers: 66.5 rounds to 67. Then 67 - 5 = 62 s shows 1:02 elapsed, and 70 - 67 = 3 s
    // shows -0:03. The end at 70 s reads 1:10, and the transport maximum is the file's 75 s.
    EXPECT_EQ(a.loopStartLabel->getText(), "0:05");
    EXPECT_EQ(a.loopEndLabel->getText(), "1:10");
    EXPECT_DOUBLE_EQ(a.transportSlider->getMaximum(), 75.0);
    EXPECT_DOUBLE_EQ(a.transportSlider->getMinValue(), 5.0);
    EXPECT_DOUBLE_EQ(a.transportSlider->getValue(), 67.0);
    EXPECT_DOUBLE_EQ(a.transportSlider->getMaxValue(), 70.0);
    EXPECT_TRUE(a.transportSlider->isEnabled());

    // Moving the position thumb hands the three values to the engine.
    move(*a.transportSlider, 20.0);
    float position = 0.0f, start = 0.0f, end = 0.0f;
    // The null pointers skip the outputs this check does not need.
    engine->getPlaybackTimes(nullptr, &position, &start, &end, nullptr);
    EXPECT_NEAR(position, 20.0f, 0.01f);
    // The same arithmetic applies: 20 - 5 = 15 s elapsed and 70 - 20 = 50 s left.
    EXPECT_EQ(a.timeLabel->getText(), "0:15   /   -0:50");
    zortest::saveSnapshot(a, "testing_page_clock");

    // Timer 0 runs while the engine plays, and follows the position.
    engine->noisePlaying = true;
    page->updateFromParameters();
    EXPECT_TRUE(a.isTimerRunning(AudioComponent::clockTimer));
    EXPECT_EQ(a.getTimerInterval(AudioComponent::clockTimer), 200);
    // A new position leaves the label stale until the clock timer fires. At 30 s the label then
    // shows 25 s elapsed and 40 s left.
    engine->setPlaybackRange(30.0f, 5.0f, 70.0f);
    a.timerCallback(1);   // other timers do nothing
    EXPECT_EQ(a.timeLabel->getText(), "0:15   /   -0:50");
    a.timerCallback(AudioComponent::clockTimer);
    EXPECT_EQ(a.timeLabel->getText(), "0:25   /   -0:40");
    // Stopped without a refresh: the timer keeps running until the next one.
    engine->noisePlaying = false;
    a.timerCallback(AudioComponent::clockTimer);
    EXPECT_TRUE(a.isTimerRunning(AudioComponent::clockTimer));
    page->updateFromParameters();
    EXPECT_FALSE(a.isTimerRunning(AudioComponent::clockTimer));

    // A file shorter than half a second still gets a transport of one second.
    ui.expectTask("Reading Wav File...");
    ASSERT_TRUE(engine->wavLoad(testing_page::writeTestWav("testing_clock_short.wav", 0.3f)));
    page->updateFromParameters();
    EXPECT_DOUBLE_EQ(a.transportSlider->getMinimum(), 0.0);
    EXPECT_DOUBLE_EQ(a.transportSlider->getMaximum(), 1.0);
    // 0.3 s rounds to zero whole seconds, so every label reads 0:00 even though the slider spans
    // one second.
    EXPECT_EQ(a.timeLabel->getText(), "0:00   /   -0:00");
    EXPECT_EQ(a.loopEndLabel->getText(), "0:00");
}

// Checks that the page holds the engine's audio slot and a listener entry, and that only parameter
// changes refresh it. It also checks the single display tab, that the page's refresh reaches the
// Auralization tab, and that destroying the page clears both engine slots.
TEST_F(TestingPageTest, BroadcastsTabsAndLeavingTheEngine)
{
    AudioComponent& a = *page;
    EXPECT_EQ(engine->audioComponent, static_cast<AudioSlot*>(&a));
    EXPECT_TRUE(engine->listeners.contains(&a));

    struct Case { int code; bool refreshes; };
    // Unlike the tab, the page ignores the EQ and playback codes. The mode combo, cleared first,
    // refills only when a refresh happens.
    const Case cases[] = {{QLYDelegate::presetsChanged, false},      {QLYDelegate::parametersChanged, true},
                          {QLYDelegate::processingChanged, false},   {QLYDelegate::eqChanged, false},
                          {QLYDelegate::measurementSetupChanged, false}, {QLYDelegate::measurementDataChanged, false},
                          {QLYDelegate::playbackStarted, false},     {QLYDelegate::playbackStopped, false}};
    for (const Case& c : cases) {
        a.modeCombo->clear(juce::dontSendNotification);
        engine->notifyListeners(c.code);
        EXPECT_EQ(a.modeCombo->getNumItems() > 0, c.refreshes) << "code " << c.code;
    }

    // The Auralization tab is the container's one tab; other indices are ignored.
    EXPECT_EQ(a.getDisplayTab(), 0);
    EXPECT_EQ(engine->audioComponent->getNumTabs(), 1);
    a.setDisplayTab(1);
    a.setDisplayTab(-1);
    EXPECT_EQ(engine->audioComponent->getCurrentTab(), 0);
    // The engine reaches the tabs through its audio slot, and selecting 0 there shows up in the
    // page's own container.
    engine->audioComponent->setCurrentTab(0);
    EXPECT_EQ(a.getDisplay().getCurrentTabIndex(), 0);
    // The page's refresh refreshes the Auralization tab too.
    NoiseComponent& tab = a.getDisplay().getNoiseComponent();
    tab.presetCombo->clear(juce::dontSendNotification);
    a.updateFromParameters();
    EXPECT_GT(tab.presetCombo->getNumItems(), 0);

    // Gone: no slot, no listener; a later broadcast reaches nothing.
    page.reset();
    EXPECT_EQ(engine->audioComponent, nullptr);
    // The page owns the tab container, so destroying the page also empties the tab's slot.
    EXPECT_EQ(engine->noiseComponent, nullptr);
    EXPECT_TRUE(engine->listeners.isEmpty());
    engine->notifyListeners(QLYDelegate::parametersChanged);
}

// ---- Actions ---------------------------------------------------------------------------

TEST_F(TestingPageTest, GroupItemSelectsExactlyThatGroupAndIsUntickedAgain)
{
    // A group item replaces the whole selection with its group and does not stay ticked. The
    // editor item opens the group dialog first.
    setSpeakers(8);
    // Group 4's mask 0x30 sets bits 4 and 5, which are S5 and S6.
    image().main.spk_group[4] = 0x30;   // S5, S6
    image().main.spk_group_on[4] = 1;
    page->updateFromParameters();
    MultiselectComboBox& box = *page->loudspeakerBox;

    struct Case { int groupId; uint64_t mask; };
    // Id 9 is the first fixed item and selects S1 and S2 (0x3). Id 13 is group 4, at 8 + 5.
    for (const Case& c : {Case {9, 0x3}, Case {13, 0x30}}) {
        SCOPED_TRACE(c.groupId);
        // Other ticks in the same change are discarded.
        tick(box, {{3, false}, {7, false}, {c.groupId, true}});
        EXPECT_EQ(image().main.spk_include, c.mask);
        EXPECT_EQ(project().main.spk_include, c.mask);
        EXPECT_FALSE(box.isItemTicked(c.groupId));
        // The loudspeaker ticks follow the mask bit by bit, with item i + 1 matching bit i.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(box.isItemTicked(i + 1), ((c.mask >> i) & 1) != 0) << i;
    }

    // The group editor item opens the editor; after it (here cancelled) the
    // loudspeaker ticks of the same change are stored.
    TuningDialogFactory dialogs;
    // The engine gets a local dialog factory for the editor. The pointer is cleared at the end,
    // before the factory goes out of scope.
    engine->dialogs = &dialogs;
    image().main.spk_include = 0xff;
    page->updateFromParameters();
    // The dialog's answer is arranged before the tick that opens it, so the modal editor closes by
    // itself.
    ui.expectDialog("Edit Loudspeaker Groups", zor::ui::Match::any()).press("Cancel");
    tick(box, {{8, false}, {37, true}});
    // Worked: 0xff with S8 (bit 7) unticked gives 0x7f.
    EXPECT_EQ(project().main.spk_include, 0x7fu);
    EXPECT_FALSE(box.isItemTicked(37));
    engine->dialogs = nullptr;
}

// Ticking or unticking a loudspeaker also moves every loudspeaker that shares its nonzero link id
// under the active link preset.
TEST_F(TestingPageTest, LinkPresetsTickAndUntickPartnersTogether)
{
    setSpeakers(4);
    qly_main_settings& main = image().main;
    main.spk_auto_link[2][0] = 5;   // S1 and S2 linked in link preset 3
    main.spk_auto_link[2][1] = 5;
    main.spk_auto_link[2][3] = 0;
    main.spk_auto_link[0][0] = 1;   // and S1, S3 in preset 1
    main.spk_auto_link[0][2] = 1;

    struct Case { int linkOn; uint64_t afterTickS1, afterUntickS1; };
    // spk_auto_link_on counts presets from 1, so 3 reads row 2 and 1 reads row 0, while 0, 11 and
    // -1 link nothing. Worked: starting from S4 alone (0x8), ticking S1 adds S2 under preset 3
    // (0xb) and S3 under preset 1 (0xd), and nothing else otherwise (0x9).
    const Case cases[] = {{3, 0xb, 0x8}, {1, 0xd, 0x8}, {0, 0x9, 0x8}, {11, 0x9, 0x8}, {-1, 0x9, 0x8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.linkOn);
        main.spk_auto_link_on = c.linkOn;
        main.spk_include = 0x8;   // S4 alone
        page->updateFromParameters();
        tick(*page->loudspeakerBox, {{1, true}});
        EXPECT_EQ(project().main.spk_include, c.afterTickS1);
        // S4 (link id 0) changes alone.
        tick(*page->loudspeakerBox, {{4, false}});
        EXPECT_EQ(project().main.spk_include, c.afterTickS1 & ~uint64_t {8});
        // Re-ticks S4 and unticks S1 in one change, so S4 returns while S1 and its partners leave,
        // giving 0x8.
        tick(*page->loudspeakerBox, {{4, true}, {1, false}});
        EXPECT_EQ(project().main.spk_include, c.afterUntickS1);
    }
}

// Covers three behaviours: the loudspeaker box refuses to lose its last tick, the routing boxes
// may end empty, and a nameless loudspeaker is left out of a routing box yet keeps its routing
// bit.
TEST_F(TestingPageTest, TheLastLoudspeakerStaysTickedARoutingBoxMayEndEmpty)
{
    image().main.spk_include = 1;
    image().mixer.spk_L = 1;
    image().mixer.spk_R = 2;
    applyImage();
    MultiselectComboBox& box = *page->loudspeakerBox;

    // Through the popup, as the user does.
    box.showPopup();
    ASSERT_TRUE(zortest::chooseInPopup(0));   // S1, the only tick: kept
    // Pumping messages lets the popup's choice reach the box before the checks.
    zortest::pumpMessages(30);
    EXPECT_TRUE(box.isItemTicked(1));
    EXPECT_EQ(project().main.spk_include, 1u);
    box.showPopup();
    ASSERT_TRUE(zortest::chooseInPopup(1));   // S2
    zortest::pumpMessages(30);
    EXPECT_EQ(project().main.spk_include, 3u);

    page->channelLBox->showPopup();
    ASSERT_TRUE(zortest::chooseInPopup(0));   // S1 off: nothing left on the left
    zortest::pumpMessages(30);
    // The left routing mask can reach 0 because its box allows no tick.
    EXPECT_EQ(project().mixer.spk_L, 0u);
    EXPECT_EQ(page->channelLBox->getText(), "");
    tick(*page->channelRBox, {{1, true}});
    // S1 joins S2 on the right (2 | 1 = 3), written to both copies.
    EXPECT_EQ(project().mixer.spk_R, 3u);
    EXPECT_EQ(image().mixer.spk_R, 3u);

    // A loudspeaker without a name has no item and keeps its bit.
    image().measurement.names_spk[1][0] = '\0';
    image().mixer.spk_L = 2;
    page->updateFromParameters();
    // With S2 nameless only S1 is listed, yet spk_L's bit 1 survives every tick of S1: 2 | 1 = 3,
    // then back to 2.
    EXPECT_EQ(page->channelLBox->getNumItems(), 1);
    tick(*page->channelLBox, {{1, true}});
    EXPECT_EQ(project().mixer.spk_L, 3u);
    tick(*page->channelLBox, {{1, false}});
    EXPECT_EQ(project().mixer.spk_L, 2u);
}

// Each slider writes its own field in both copies. The balance ends, -11 and 11, store -90 and 90
// dB, and each inner step stores its own value.
TEST_F(TestingPageTest, SlidersWriteTheirFieldsAndBalanceEndsMeanOneSide)
{
    AudioComponent& a = *page;
    struct Case { double value; float stored; };
    for (const Case& c : {Case {-11, -90.0f}, Case {-10, -10.0f}, Case {0, 0.0f}, Case {10, 10.0f}, Case {11, 90.0f}}) {
        move(*a.balanceSlider, c.value);
        EXPECT_EQ(project().noise.balance_dB, c.stored) << c.value;
        EXPECT_EQ(image().noise.balance_dB, c.stored) << c.value;
    }
    move(*a.frequencySlider, 3150.0);
    move(*a.timeSlider, 800.0);
    move(*a.bandwidthSlider, 0.3);
    move(*a.gainSlider, -12.5);
    EXPECT_EQ(project().noise.freq_Hz, 3150.0f);
    EXPECT_EQ(project().noise.time_ms, 800.0f);
    // 0.3 has no exact float, so this one is compared with a float tolerance.
    EXPECT_FLOAT_EQ(project().noise.bandwidth_oct, 0.3f);
    EXPECT_FLOAT_EQ(project().mixer.gain_dB, -12.5f);

    // No slider refreshes the page.
    a.modeCombo->clear(juce::dontSendNotification);
    move(*a.gainSlider, -3.0);
    move(*a.frequencySlider, 100.0);
    // A refresh would refill the cleared mode combo, so its empty list shows that no refresh
    // happened.
    EXPECT_EQ(a.modeCombo->getNumItems(), 0);
}

// Typed head-related values go to the chosen loudspeaker and preset. Azimuth and elevation go to
// spk_azi and spk_ele at [loudspeaker][preset], and gain goes to that loudspeaker's
// mixer.spk_gain.
TEST_F(TestingPageTest, HeadRelatedFieldsReachNoiseSettingsAndTheMixer)
{
    setSpeakers(3);
    image().noise.spk_select = 1;
    image().noise.auralization_on[2] = 1;
    // Selects S2 under preset 2, so edits land in [1][2] and in mixer.spk_gain[1].
    image().noise.auralization_select = 2;
    applyImage();
    AudioComponent& a = *page;

    struct Case { LabelValue* field; const char* text; float azi, ele, gain; };
    // Each typed text is parsed and snapped: a trailing deg is accepted, -12.6 rounds to -13,
    // -3.33 to -3.3, 400 clamps to 180 and 9 to 6. Values typed earlier persist into later rows.
    const Case cases[] = {
        {a.aziField.get(), "45", 45.0f, 0.0f, 0.0f},
        {a.eleField.get(), "-12.6 deg", 45.0f, -13.0f, 0.0f},
        {a.hrtfGainField.get(), "-3.33", 45.0f, -13.0f, -3.3f},
        {a.aziField.get(), "400", 180.0f, -13.0f, -3.3f},
        {a.hrtfGainField.get(), "9", 180.0f, -13.0f, 6.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        type(*c.field, c.text);
        EXPECT_FLOAT_EQ(project().noise.spk_azi[1][2], c.azi);
        EXPECT_FLOAT_EQ(project().noise.spk_ele[1][2], c.ele);
        EXPECT_FLOAT_EQ(project().mixer.spk_gain[1], c.gain);
        // The combo text is rebuilt after each edit with the same %2.0f and %2.1f widths.
        EXPECT_EQ(a.hrtfCombo->getText(), juce::String::formatted("S2   azi %2.0f, ele %2.1f, gain %2.1f",
                                                                  c.azi, c.ele, c.gain));
    }
    // Other loudspeakers and presets are untouched.
    EXPECT_EQ(project().noise.spk_azi[1][0], 0.0f);
    EXPECT_EQ(project().noise.spk_azi[0][2], 0.0f);
    EXPECT_EQ(project().mixer.spk_gain[0], 0.0f);

    // The head-related combo shows the chosen loudspeaker's values and keeps it.
    image().noise.spk_azi[2][2] = -30.0f;
    image().noise.spk_ele[2][2] = 8.0f;
    image().mixer.spk_gain[2] = -1.5f;
    // Choosing id 3 stores spk_select 2 and reloads the fields from S3's preset 2 values and its
    // mixer gain.
    choose(*a.hrtfCombo, 3);
    EXPECT_EQ(project().noise.spk_select, 2);
    EXPECT_DOUBLE_EQ(a.aziField->getValue(), -30.0);
    EXPECT_DOUBLE_EQ(a.eleField->getValue(), 8.0);
    EXPECT_DOUBLE_EQ(a.hrtfGainField->getValue(), -1.5);

    // A loudspeaker or preset outside the tables: an edit writes nothing.
    for (auto [s, preset] : {std::pair {3, 2}, std::pair {1, 10}})
        for (LabelValue* field : {a.aziField.get(), a.eleField.get(), a.hrtfGainField.get()}) {
        image().noise.spk_select = s;
        image().noise.auralization_select = preset;
        page->updateFromParameters();
        // A full copy taken before the edit lets all three tables be compared byte for byte. Index
        // 3 is past the three loudspeakers, and preset 10 is past the presets.
        const qly_project before = image();
        type(*field, "5");
        EXPECT_EQ(std::memcmp(image().noise.spk_azi, before.noise.spk_azi, sizeof before.noise.spk_azi), 0);
        EXPECT_EQ(std::memcmp(image().noise.spk_ele, before.noise.spk_ele, sizeof before.noise.spk_ele), 0);
        EXPECT_EQ(std::memcmp(image().mixer.spk_gain, before.mixer.spk_gain, sizeof before.mixer.spk_gain), 0);
    }
}

// A loudspeaker without a name still gets its head-related item: id 2, with an empty name before
// its values. The routing boxes, by contrast, leave it out.
TEST_F(TestingPageTest, ANamelessLoudspeakerKeepsItsSpkDataItemAndCanBeEdited)
{
    setSpeakers(3);
    image().measurement.names_spk[1][0] = '\0';
    image().noise.mode = 1;
    // S1 under preset 0 is selected at first, while the values are set on S2.
    image().noise.spk_select = 0;
    image().noise.auralization_select = 0;
    image().noise.spk_azi[1][0] = -30.0f;
    image().noise.spk_ele[1][0] = 5.0f;
    image().mixer.spk_gain[1] = -2.0f;
    applyImage();
    AudioComponent& a = *page;

    // One item per loudspeaker, in loudspeaker order; the nameless one's text
    // still carries its values.
    ASSERT_EQ(a.hrtfCombo->getNumItems(), 3);
    EXPECT_EQ(a.hrtfCombo->getItemId(1), 2);
    EXPECT_EQ(a.hrtfCombo->getItemText(1), "   azi -30, ele 5.0, gain -2.0");
    EXPECT_EQ(a.hrtfCombo->getItemText(2), "S3   azi  0, ele 0.0, gain 0.0");
    EXPECT_TRUE(a.hrtfCombo->isEnabled());

    // Chosen, it shows and edits that loudspeaker's direction and gain.
    choose(*a.hrtfCombo, 2);
    EXPECT_EQ(project().noise.spk_select, 1);
    EXPECT_EQ(a.hrtfCombo->getText(), "   azi -30, ele 5.0, gain -2.0");
    EXPECT_DOUBLE_EQ(a.aziField->getValue(), -30.0);
    type(*a.aziField, "60");
    type(*a.hrtfGainField, "-4");
    // The edits land in S2's preset 0 entries, and S1's entries stay at zero.
    EXPECT_FLOAT_EQ(project().noise.spk_azi[1][0], 60.0f);
    EXPECT_FLOAT_EQ(project().mixer.spk_gain[1], -4.0f);
    EXPECT_EQ(a.hrtfCombo->getText(), "   azi 60, ele 5.0, gain -4.0");
    EXPECT_EQ(project().noise.spk_azi[0][0], 0.0f);
}

// Each combo and toggle writes its field. The signal and mode choices also update the enabled
// controls at once, with no broadcast.
TEST_F(TestingPageTest, CombosAndTogglesWriteTheirFields)
{
    setSpeakers(3);
    AudioComponent& a = *page;
    // Id 12 is Tone, stored as type 11, and Tone enables the time slider.
    choose(*a.signalCombo, 12);
    EXPECT_EQ(project().noise.type, 11);
    EXPECT_TRUE(a.timeSlider->isEnabled());
    // Id 3, S3, is stored as 2 (counting from zero) in both copies.
    choose(*a.speakerCombo, 3);
    EXPECT_EQ(project().main.spk_select, 2);
    EXPECT_EQ(image().main.spk_select, 2);

    image().mixer.gain_dB = -6.0f;   // the mode change applies the page's mixer too
    // Mode id 2 stores mode 1, which hides the test loudspeaker combo and enables the azimuth
    // field.
    choose(*a.modeCombo, 2);
    EXPECT_EQ(project().noise.mode, 1);
    EXPECT_EQ(project().mixer.gain_dB, -6.0f);
    EXPECT_FALSE(a.speakerCombo->isVisible());
    EXPECT_TRUE(a.aziField->isEnabled());

    click(*a.makeMonoButton);
    EXPECT_EQ(project().noise.make_mono, 1);
    click(*a.makeMonoButton);
    EXPECT_EQ(project().noise.make_mono, 0);

    // In mode 2 the azimuth field stays off until Binauralize is clicked, which stores
    // save_binaural 1.
    image().noise.mode = 2;
    page->updateFromParameters();
    EXPECT_FALSE(a.aziField->isEnabled());
    click(*a.binauralizeButton);
    EXPECT_EQ(project().noise.save_binaural, 1);
    EXPECT_TRUE(a.aziField->isEnabled());
    EXPECT_TRUE(a.binauralizeButton->isVisible());
    // The button takes the test loudspeaker combo's place; both sit at 92, 38 with size 160 by 24.
    EXPECT_EQ(a.binauralizeButton->getBounds(), R(92, 38, 160, 24));
    zortest::saveSnapshot(a, "testing_page_stereo_binaural");
}

}  // namespace
