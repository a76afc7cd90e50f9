// The "Measurement" tab on the engine with the simulated device, sound card
// and room: names, count fields, layouts, device boxes, the questions before
// a measurement is dropped, microphone calibration files, the guide, the peak
// read-outs and a test sweep and measurement worked from the page.
#include "gui_test_util.h"
#include "measure_fixture.h"

#include "calibration/pages/MeasurementComponent.h"
#include "calibration/tuning/NameSlot.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using measure_test::MeasureTest;
using Strings = std::vector<std::string>;

// Builds a MeasurementComponent over the MeasureTest engine and drives it. Tests set fields of the
// engine's project image, call the page's handlers or click its buttons, then check both the
// widgets and project(). The ui helper holds a queue of expected boxes, tasks and file choosers.
// Each expectation must be queued before the action that raises it, and expectAllAnswered confirms
// the queue was used up. SetUp copies project() into the engine's projectImage, so tests that
// bypass the page write both copies to keep them in step. Small helpers turn name slots, combo
// items and slider values into vectors so whole lists compare in one check.
class MeasurementPage : public MeasureTest
{
protected:
    void SetUp() override
    {
        // The base fixture has to run first because it creates the engine that the image copy and
        // the page both use.
        MeasureTest::SetUp();
        // Syncs the working image with the project before the page exists, so the page starts from
        // the settings the tests compare against.
        engine->projectImage = project();
        page = std::make_unique<MeasurementComponent>(engine.get());
        // The width matters: the test-sweep button's expected x of 1300 - 125 = 1175 in
        // HiddenControlsAndTheRoomBox depends on it.
        page->setSize(1300, 700);
        // On screen, so that the number fields can take the keyboard focus.
        page->setVisible(true);
        // A temporary window keeps the page on the desktop without it being treated as a normal
        // application window.
        page->addToDesktop(juce::ComponentPeer::windowIsTemporary);
    }

    void TearDown() override
    {
        // The page keeps the raw engine pointer it was built with, so it is destroyed before the
        // base fixture tears the engine down.
        page.reset();
        MeasureTest::TearDown();
    }

    // The engine's working copy of the measurement settings, which is separate from
    // project().measurement.
    qly_measurement_settings& image() { return engine->projectImage.measurement; }

    // Custom positions: the count field and names editor are shown.
    void useCustomPositions()
    {
        // Preset 0 is "Custom": the layout box selects id preset + 1, and id 1 stores preset 0.
        // Both copies are written so whichever one the page reads shows custom.
        project().measurement.mic_pos_preset = 0;
        image().mic_pos_preset = 0;
        page->updateFromParameters();
        // An ASSERT in a helper only leaves the helper, so a failure here is reported but the
        // calling test keeps running.
        ASSERT_TRUE(page->micCountField.isShowing());
    }

    // A recorded measurement as far as the page can tell.
    static void pretendMeasured() { engineState().measurementBuffer.assign(16, 0.0f); }

    // Types into a number field as a user does: open the editor, type, close it.
    static void typeInto(LabelValue& field, const juce::String& text)
    {
        // The editor only opens on a showing component, which is why SetUp puts the page on the
        // desktop.
        field.showEditor();
        ASSERT_NE(field.getCurrentTextEditor(), nullptr);
        // No change notification here; the typed text is committed only when the editor closes.
        field.getCurrentTextEditor()->setText(text, false);
        // Passing false keeps the typed contents, so closing the editor commits the text and runs
        // the field's change handling as a user's Return would.
        field.hideEditor(false);
    }

    // Reads the first count slots through name_slot::read so tests can compare the stored names as
    // one vector.
    static Strings names(const qly_name* slots, int count)
    {
        Strings out;
        for (int i = 0; i < count; ++i)
            out.push_back(name_slot::read(slots[i]).toStdString());
        return out;
    }

    // Lists every combo item in index order, which is also display order.
    static Strings items(juce::ComboBox& box)
    {
        Strings out;
        for (int i = 0; i < box.getNumItems(); ++i)
            out.push_back(box.getItemText(i).toStdString());
        return out;
    }

    // The eight sliders that a discarding change writes, in their field order.
    std::vector<double> sliderValues()
    {
        // Pressing "Cancel" must restore exactly these eight values, so they are captured together
        // and compared as a whole.
        return { page->sweepLengthSlider.getValue(), page->sweepPadSlider.getValue(), page->waitSlider.getValue(),
                 page->subOverheadSlider.getValue(),  page->lowCutSlider.getValue(),   page->speakerGainSlider.getValue(),
                 page->outGainSlider.getValue(),      page->sweepGainSlider.getValue() };
    }

    // Owned by the fixture and reset in TearDown, or earlier by a test that needs the page gone.
    std::unique_ptr<MeasurementComponent> page;
};

// ---- Names ------------------------------------------------------------------------------

TEST_F(MeasurementPage, TypedNamesGoIntoTheSlotsCutAtAWholeCharacter)
{
    // One typed input, the slot count it is parsed against, and the expected slots and editor
    // text.
    struct Case
    {
        const char* what;
        int count;
        const char* typed;
        Strings stored;     // slots 0..count-1 afterwards
        const char* shown;  // the editor afterwards
    };
    // Slots keep at most 23 bytes, so 30 'x' characters are stored as 23.
    const std::string thirty(30, 'x');
    // This string is 25 bytes long. The 22 'a' fill bytes 0 to 21, and the two-byte character
    // would need bytes 22 and 23. Only one byte fits, so the character and the 'z' after it are
    // dropped, leaving 22 'a'.
    const std::string accented = std::string(22, 'a') + "\xc3\xa9" + "z";   // the 2-byte character crosses byte 23
    // Examples: with 4 slots, "P, Q" overwrites slots 0 and 1 and leaves the N2 and N3 preset
    // below. With 2 slots, "A," fills slot 0 only, because the empty tail after the comma is not a
    // name.
    const Case cases[] = {
        { "blanks trimmed", 3, " A ,  B , C ", { "A", "B", "C" }, "A, B, C" },
        { "fewer names keep the rest", 4, "P, Q", { "P", "Q", "N2", "N3" }, "P, Q, N2, N3" },
        { "two commas give an empty name", 3, "A,,C", { "A", "", "C" }, "A, , C" },
        { "a trailing comma adds nothing", 2, "A,", { "A", "N1" }, "A, N1" },
        { "tabs and other control characters trimmed", 2, "\tA\v, \fB\t", { "A", "B" }, "A, B" },
        { "30 ASCII characters keep 23", 1, thirty.c_str(), { std::string(23, 'x') }, nullptr },
        { "a multi-byte character crossing byte 23 is dropped", 1, accented.c_str(), { std::string(22, 'a') },
          nullptr },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The count decides how many comma-separated entries are stored and how many slots are
        // compared.
        image().nchan_mic = c.count;
        // Every slot is first set to "N<i>", so a slot that was left alone is easy to recognise in
        // the result.
        for (int i = 0; i < QLY_PROJECT_MICS; ++i)
            name_slot::write(image().names_mic[i], "N" + juce::String(i));
        // Set without notification, so the names are stored only by the explicit call that
        // follows.
        page->micNamesEditor.setText(juce::String::fromUTF8(c.typed), false);
        page->storeMicrophonePositionNames();
        EXPECT_EQ(names(image().names_mic, c.count), c.stored);
        // The editor is rewritten as the stored names joined by ", ", so blanks and control
        // characters disappear from it too. The long-name cases skip this check.
        if (c.shown != nullptr)
        {
            EXPECT_EQ(page->micNamesEditor.getText().toStdString(), c.shown);
        }
    }

    // A 33rd microphone entry and a 17th loudspeaker entry are ignored.
    juce::StringArray many;
    // Builds entries m1 to m33, one more than the 32 microphone slots.
    for (int i = 1; i <= 33; ++i)
        many.add("m" + juce::String(i));
    // With 32 slots, slot 31 receives m32, and m33 is dropped both from storage and from the
    // rewritten editor text.
    image().nchan_mic = 32;
    page->micNamesEditor.setText(many.joinIntoString(","), false);
    page->storeMicrophonePositionNames();
    EXPECT_EQ(name_slot::read(image().names_mic[31]), "m32");
    EXPECT_FALSE(page->micNamesEditor.getText().contains("m33"));

    // The listener is attached after the microphone names were stored, so only the loudspeaker
    // change below is logged.
    Strings log;
    engine_test::RecordingListener listener("page", log);
    engine->addListener(&listener);
    // Sixteen loudspeaker slots take m1 to m16. The ", " separator checks that spaced input parses
    // like the bare commas above.
    image().nchan_spk = 16;
    page->speakerNamesEditor.setText(many.joinIntoString(", "), false);
    page->storeLoudspeakerPositionNames();
    EXPECT_EQ(name_slot::read(image().names_spk[15]), "m16");
    EXPECT_FALSE(page->speakerNamesEditor.getText().contains("m17"));
    // The loudspeaker names refresh the page and tell the listeners.
    EXPECT_EQ(page->speakerBox.getItemText(15), "m16");
    // Exactly one notification, so storing loudspeaker names notifies the listeners once.
    EXPECT_EQ(log, Strings { "page:5" });
    // The listener lives on the stack, so it must be removed before it goes out of scope.
    engine->removeListener(&listener);
}

TEST_F(MeasurementPage, NamesReachTheEngineWhenTheEditorLosesTheFocus)
{
    // Unlike the direct store above, this path is checked against project(), so losing the focus
    // carries the names through to the engine.
    page->micNamesEditor.setText("Front, Sofa, Back", false);
    page->textEditorFocusLost(page->micNamesEditor);
    EXPECT_EQ(names(project().measurement.names_mic, 3), (Strings { "Front", "Sofa", "Back" }));
    EXPECT_EQ(page->micNamesEditor.getText(), "Front, Sofa, Back");
}

// ---- Fields, summaries, layouts, sub overhead ---------------------------------------------

TEST_F(MeasurementPage, CountFieldsAreLimitedAndTakenByTheEngine)
{
    useCustomPositions();
    // A committed count makes the engine process data, shown as this task.
    ui.expectTask("Processing Data...");
    typeInto(page->micCountField, "40");
    ui.expectAllAnswered();
    // 40 is clamped to the 32-microphone maximum. All 32 bits of mic_include are then set, so
    // every position is included.
    EXPECT_EQ(project().measurement.nchan_mic, 32);
    EXPECT_EQ(page->micCountField.getValue(), 32.0);
    EXPECT_EQ(project().main.mic_include, 0xffffffffu);

    ui.expectTask("Processing Data...");
    // 0 is raised to the minimum of one microphone.
    typeInto(page->micCountField, "0");
    ui.expectAllAnswered();
    EXPECT_EQ(project().measurement.nchan_mic, 1);

    // The input offset only stores its value.
    typeInto(page->inputOffsetField, "4");
    // No task is queued here, so changing the offset must not start processing.
    EXPECT_EQ(project().measurement.input_offset, 4);
}

TEST_F(MeasurementPage, LoudspeakerSummaries)
{
    // A low cut and a gain go in; the expected box text comes out.
    struct Case { float lowCut, gain; const char* text; };
    // One setting gives a long label and both give the short "lc ... g" form, with three spaces
    // after the name. Values are printed truncated toward zero, so 85.7 gives 85 and -2.6 gives
    // -2. Values that round to 0 count as unset.
    const Case cases[] = {
        { 80.0f, 0.0f, "FL   low cut 80 Hz" },
        { 80.0f, -3.0f, "FL   lc 80 Hz, g -3 dB" },
        { 0.0f, -3.0f, "FL   gain -3 dB" },
        { 0.0f, 0.0f, "FL" },
        { 0.4f, 0.3f, "FL" },                     // both round to 0
        { 85.7f, -2.6f, "FL   lc 85 Hz, g -2 dB" }, // printed truncated
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeasurementComponent::speakerSummary("FL", c.lowCut, c.gain), c.text) << c.lowCut << " " << c.gain;

    // Loudspeaker 1 gets only a low cut and loudspeaker 2 only a gain, so each item shows one kind
    // of summary and loudspeaker 0 shows its bare name.
    image().low_cut_spk_Hz[1] = 80.0f;
    image().gain_spk_dB[2] = -3.0f;
    page->updateFromParameters();
    const Strings expected = { name_slot::read(image().names_spk[0]).toStdString(),
                               name_slot::read(image().names_spk[1]).toStdString() + "   low cut 80 Hz",
                               name_slot::read(image().names_spk[2]).toStdString() + "   gain -3 dB" };
    EXPECT_EQ(items(page->speakerBox), expected);
}

TEST_F(MeasurementPage, LayoutsShowTheirPictureOrTheCustomNames)
{
    // "Custom" first: names editor and count shown, no picture.
    ui.expectTask("Processing Data...");
    // Combo ids are preset + 1, so id 1 is "Custom" and stores preset 0.
    page->positionsBox.setSelectedId(1, juce::sendNotificationSync);
    ui.expectAllAnswered();
    EXPECT_EQ(project().measurement.mic_pos_preset, 0);
    EXPECT_FALSE(page->positionsImage.isVisible());
    EXPECT_TRUE(page->micNamesEditor.isVisible());
    EXPECT_TRUE(page->micCountField.isVisible());

    // "Standard": the first picture, then "Custom" shows the layout's nine names.
    ui.expectTask("Processing Data...");
    // Id 2 is the first named layout. The image size below identifies which picture was loaded.
    page->positionsBox.setSelectedId(2, juce::sendNotificationSync);
    ui.expectAllAnswered();
    EXPECT_TRUE(page->positionsImage.isVisible());
    EXPECT_FALSE(page->micNamesEditor.isVisible());
    EXPECT_FALSE(page->micCountField.isVisible());
    EXPECT_EQ(page->positionsImage.getNormalImage().getWidth(), 3006);
    EXPECT_EQ(page->positionsImage.getNormalImage().getHeight(), 1928);
    // Saves an image of the page for visual comparison; it checks nothing here.
    zortest::saveSnapshot(*page, "measurement_page_standard");

    ui.expectTask("Processing Data...");
    // Going back to "Custom" keeps the layout's positions, so the editor opens with its nine names
    // and the count reads 9.
    page->positionsBox.setSelectedId(1, juce::sendNotificationSync);
    ui.expectAllAnswered();
    EXPECT_EQ(page->micCountField.getText(), "9");
    EXPECT_EQ(page->micNamesEditor.getText(), "S, SL, SR, L, R, FL, FR, RL, RR");
    zortest::saveSnapshot(*page, "measurement_page_custom");

    // The open layouts: 11 positions ending "O1", "O2", wider pictures.
    for (int id = 4; id <= 7; ++id)
    {
        SCOPED_TRACE(id);
        ui.expectTask("Processing Data...");
        page->positionsBox.setSelectedId(id, juce::sendNotificationSync);
        ui.expectAllAnswered();
        // Each open layout stores 11 positions, with "O1" in slot 9 and "O2" in slot 10.
        EXPECT_EQ(project().measurement.nchan_mic, 11);
        EXPECT_EQ(names(image().names_mic, 11).back(), "O2");
        EXPECT_EQ(name_slot::read(image().names_mic[9]), "O1");
        EXPECT_EQ(page->positionsImage.getNormalImage().getWidth(), 4018);
        EXPECT_EQ(page->positionsImage.getNormalImage().getHeight(), 1962);
    }
}

TEST_F(MeasurementPage, SubOverheadIsShownOnlyForASubwooferInUse)
{
    // subs is a loudspeaker bitmask; 0x4 marks one subwoofer in use and 0 marks none.
    struct Case { uint64_t subs; float overhead; bool shown; double value; };
    // Values up to 96 show the control, and 96 itself is clamped to the slider's end of 20. 96.5
    // hides it, and the slider then reads 0. With no subwoofer the control is hidden whatever the
    // value.
    const Case cases[] = {
        { 0x4, 96.0f, true, 20.0 },   // shown; the slider holds its range's end
        { 0x4, -3.5f, true, -3.5 },
        { 0x4, 96.5f, false, 0.0 },
        { 0x0, -3.5f, false, 0.0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.overhead);
        image().subs = c.subs;
        image().sub_overhead_dB = c.overhead;
        page->updateFromParameters();
        EXPECT_EQ(page->subOverheadSlider.isVisible(), c.shown);
        EXPECT_EQ(page->subOverheadLabel.isVisible(), c.shown);
        EXPECT_EQ(page->subOverheadSlider.getValue(), c.value);
    }
}

TEST_F(MeasurementPage, DeviceBoxesStoreTheChoiceUnlessPlaybackRuns)
{
    // A different output can only be picked when there are at least two, and the headphone box
    // lists the same outputs.
    ASSERT_GE(page->inputDeviceBox.getNumItems(), 1);
    ASSERT_GE(page->outputDeviceBox.getNumItems(), 2);
    EXPECT_EQ(page->outputDeviceBox.getNumItems(), page->headphoneDeviceBox.getNumItems());
    // Releasing the mouse over a box rescans the sound card.
    const juce::MouseEvent release(juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                   0.0f, &page->outputDeviceBox, &page->outputDeviceBox, juce::Time::getCurrentTime(),
                                   {}, juce::Time::getCurrentTime(), 1, false);
    // Clearing the count makes a rescan visible: after mouseUp the count is refilled and matches
    // the box.
    engineState().outputDevices.count = 0;
    page->mouseUp(release);
    EXPECT_EQ(engineState().outputDevices.count, page->outputDeviceBox.getNumItems());
    const int before = image().output_device_entry;
    // Picks an entry that differs from the stored one: 0 when the stored entry is 1, otherwise 1.
    const int other = before == 1 ? 0 : 1;

    // While noise is playing, a new selection is rejected and the box goes back to the stored
    // entry (id = entry + 1).
    engine->noisePlaying = true;
    page->outputDeviceBox.setSelectedId(other + 1, juce::sendNotificationSync);
    EXPECT_EQ(page->outputDeviceBox.getSelectedId(), before + 1);
    EXPECT_EQ(image().output_device_entry, before);
    engine->noisePlaying = false;

    // A reading is put in the label first, so that a device change can be seen resetting it to
    // peakNone.
    page->sweepPeakLabel.setText("Peak: -9.0 dBfs", juce::dontSendNotification);
    page->outputDeviceBox.setSelectedId(other + 1, juce::sendNotificationSync);
    EXPECT_EQ(image().output_device_entry, other);
    EXPECT_EQ(project().measurement.output_device_entry, other);
    // The chosen output is remembered in the preferences by its item text.
    EXPECT_EQ(prefs.getSoundOutputKey(), page->outputDeviceBox.getItemText(other));
    EXPECT_EQ(page->sweepPeakLabel.getText(), MeasurementComponent::peakNone);
}

TEST_F(MeasurementPage, HiddenControlsAndTheRoomBox)
{
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &page->speakerNamesEditor, &page->speakerCountField, &page->micsPerPositionBox,
             &page->referenceSpeakerBox, &page->outGainSlider, &page->sweepGainSlider, &page->speakerSetupBox,
             &page->splCalibrateButton, &page->micGainSlider, &page->referenceSplSlider,
             &page->calculateGainsButton, &page->asioToggle })
        EXPECT_FALSE(c->isVisible()) << c->getName();
    EXPECT_TRUE(page->loadMicCalibrationButton.isVisible());
    // The x position is the page width of 1300 minus 125, so this bound depends on the size set in
    // SetUp.
    EXPECT_EQ(page->testSweepButton.getBounds(), juce::Rectangle<int>(1300 - 125, 429, 104, 24));
    EXPECT_EQ(page->helpText.getBounds(), juce::Rectangle<int>(232, 20, 644, 128));

    // One room: a single item and disabled; two rooms: the loudspeakers of each.
    EXPECT_EQ(items(page->roomBox), Strings { "Room 1" });
    EXPECT_FALSE(page->roomBox.isEnabled());
    // Room masks are loudspeaker bitmasks: 0x3 holds loudspeakers 0 and 1, and 0x4 holds
    // loudspeaker 2. Room index 1 is selected, which is combo id 2.
    image().nrooms = 2;
    image().rooms[0] = 0x3;
    image().rooms[1] = 0x4;
    image().room = 1;
    page->updateFromParameters();
    const juce::String a = name_slot::read(image().names_spk[0]), b = name_slot::read(image().names_spk[1]),
                       c = name_slot::read(image().names_spk[2]);
    // Each room's item joins the names of its loudspeakers with ", ".
    EXPECT_EQ(items(page->roomBox), (Strings { (a + ", " + b).toStdString(), c.toStdString() }));
    EXPECT_EQ(page->roomBox.getSelectedId(), 2);
    EXPECT_TRUE(page->roomBox.isEnabled());
}

// ---- Questions -------------------------------------------------------------------------------

TEST_F(MeasurementPage, DiscardingChangesAskFirst)
{
    useCustomPositions();
    pretendMeasured();
    // The values before any edit, which "Cancel" must restore.
    const std::vector<double> stored = sliderValues();
    const qly_measurement_settings before = project().measurement;

    // "Cancel" puts every slider back and changes nothing.
    page->sweepLengthSlider.setValue(5.0, juce::dontSendNotification);
    page->waitSlider.setValue(7.0, juce::dontSendNotification);
    page->lowCutSlider.setValue(300.0, juce::dontSendNotification);
    ui.expectBox("Measuring", "Are you sure you want to delete existing measurement?").press("Cancel");
    // Ending a drag on one slider is enough to raise the question, and the answer then applies to
    // all eight sliders.
    page->sliderDragEnded(&page->sweepLengthSlider);
    ui.expectAllAnswered();
    EXPECT_EQ(sliderValues(), stored);
    EXPECT_EQ(project().measurement.sweep_len_s, before.sweep_len_s);
    EXPECT_FALSE(engineState().measurementBuffer.empty());

    // The count field asks too; "Cancel" puts it back.
    ui.expectBox("Measuring", "Are you sure you want to delete existing measurement?").press("Cancel");
    typeInto(page->micCountField, "5");
    ui.expectAllAnswered();
    // "Cancel" puts the field back to the stored count of 3, and the engine keeps 3.
    EXPECT_EQ(page->micCountField.getValue(), 3.0);
    EXPECT_EQ(project().measurement.nchan_mic, 3);

    // The layout box re-selects the stored layout.
    ui.expectBox("Measuring", "Are you sure you want to delete existing measurement?").press("Cancel");
    page->positionsBox.setSelectedId(3, juce::sendNotificationSync);
    ui.expectAllAnswered();
    // Id 3 is refused, so the box shows the stored preset again as preset + 1.
    EXPECT_EQ(page->positionsBox.getSelectedId(), before.mic_pos_preset + 1);

    // "Continue" writes the sliders and drops the measurement.
    page->sweepLengthSlider.setValue(3.0, juce::dontSendNotification);
    // "Continue" is followed by processing, in that order, so both are queued in that order.
    ui.expectBox("Measuring", "Are you sure you want to delete existing measurement?").press("Continue");
    ui.expectTask("Processing Data...");
    page->sliderDragEnded(&page->sweepLengthSlider);
    ui.expectAllAnswered();
    EXPECT_EQ(project().measurement.sweep_len_s, 3.0f);
    // Continuing empties the measurement buffer, which is what stops the question from coming back
    // below.
    EXPECT_TRUE(engineState().measurementBuffer.empty());

    // Without a measurement the count changes at once.
    ui.expectTask("Processing Data...");
    // The buffer is now empty, so no question is queued and the count is taken at once.
    typeInto(page->micCountField, "5");
    ui.expectAllAnswered();
    EXPECT_EQ(project().measurement.nchan_mic, 5);
}

TEST_F(MeasurementPage, LoudspeakerGainWarnsWhileAllGainsAreZero)
{
    // Id 2 selects loudspeaker index 1 for the test sweep, and the gain slider then edits
    // gain_spk_dB[1].
    page->speakerBox.setSelectedId(2, juce::sendNotificationSync);
    ASSERT_EQ(image().spk_test_sweep, 1);

    // "Cancel" on the warning puts the gain back; the sliders are taken all the same.
    page->speakerGainSlider.setValue(-4.0, juce::dontSendNotification);
    // "Cancel" on the warning resets this gain to 0, but processing still runs because the other
    // sliders are still stored.
    ui.expectBox("Individual Loudspeaker Gains", "This expert function should usually not be used.").press("Cancel");
    ui.expectTask("Processing Data...");
    page->sliderDragEnded(&page->speakerGainSlider);
    ui.expectAllAnswered();
    EXPECT_EQ(project().measurement.gain_spk_dB[1], 0.0f);

    // With a measurement, the warning and then the question.
    pretendMeasured();
    page->speakerGainSlider.setValue(-4.0, juce::dontSendNotification);
    ui.expectBox("Individual Loudspeaker Gains", "This expert function should usually not be used.").press("Continue");
    ui.expectBox("Measuring", "Are you sure you want to delete existing measurement?").press("Continue");
    ui.expectTask("Processing Data...");
    page->sliderDragEnded(&page->speakerGainSlider);
    ui.expectAllAnswered();
    EXPECT_EQ(project().measurement.gain_spk_dB[1], -4.0f);
    // The box item shows the new gain right away.
    EXPECT_EQ(page->speakerBox.getItemText(1),
              name_slot::read(image().names_spk[1]) + "   gain -4 dB");

    // Once a gain is set, no warning.
    page->speakerGainSlider.setValue(-2.0, juce::dontSendNotification);
    ui.expectTask("Processing Data...");
    page->sliderDragEnded(&page->speakerGainSlider);
    ui.expectAllAnswered();
    EXPECT_EQ(project().measurement.gain_spk_dB[1], -2.0f);
}

TEST_F(MeasurementPage, MicrophoneCalibrationFiles)
{
    // Ticking without data.
    ui.expectBox("INFO", "No microphone calibration data loaded.").press("OK");
    // Without loaded data the tick is refused with an info box, and the toggle goes back to off.
    page->useMicCalibrationToggle.setToggleState(true, juce::sendNotificationSync);
    ui.expectAllAnswered();
    EXPECT_FALSE(page->useMicCalibrationToggle.getToggleState());
    EXPECT_EQ(project().measurement.mic_cal_on, 0);

    // A fresh, unused folder under the temp directory, so the folder remembered after loading can
    // be checked exactly.
    const juce::File dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                               .getNonexistentChildFile("mic-cal", "", false);
    ASSERT_TRUE(dir.createDirectory());
    const juce::File good = dir.getChildFile("mic.txt");
    // After a quoted header line, each line holds a frequency and a value. The first value is 1.5,
    // which is what mic_cal_dB[0] is checked against.
    ASSERT_TRUE(good.replaceWithText("\"Sens -40 dB\"\n20 1.5\n1000 0\n20000 -2\n"));
    // Recorded so the test can show that a cancelled chooser leaves the remembered folder alone.
    const juce::String startFolder = prefs.getLastDataFileDirectory();

    // A cancelled chooser changes nothing.
    ui.expectFile(zor::ui::FileMode::Open, "Please select microphone data file...").answer("");
    page->loadMicCalibrationButton.triggerClick();
    // The button's handling completes through the message loop, so messages are pumped before
    // checking.
    zortest::pumpMessages(20);
    ui.expectAllAnswered();
    EXPECT_EQ(prefs.getLastDataFileDirectory(), startFolder);
    EXPECT_EQ(project().measurement.mic_cal_loaded, 0);

    // A good file loads; the folder is remembered; ticking then turns it on.
    ui.expectFile(zor::ui::FileMode::Open, "Please select microphone data file...").answer(good.getFullPathName().toStdString());
    page->loadMicCalibrationButton.triggerClick();
    zortest::pumpMessages(20);
    ui.expectAllAnswered();
    const auto prompts = ui.prompts();
    ASSERT_FALSE(prompts.empty());
    // The chooser filters on .txt files and opens in the folder remembered beforehand.
    EXPECT_EQ(prompts.back().file.patterns, "*.txt");
    EXPECT_EQ(prompts.back().file.initial, startFolder.toStdString());
    EXPECT_EQ(project().measurement.mic_cal_loaded, 1);
    EXPECT_FLOAT_EQ(project().measurement.mic_cal_dB[0], 1.5f);
    // After a successful load, the remembered folder becomes the folder the file came from.
    EXPECT_EQ(prefs.getLastDataFileDirectory(), dir.getFullPathName());
    ui.expectTask("Processing Data...");
    // Now that data is loaded, ticking is accepted and processing runs.
    page->useMicCalibrationToggle.setToggleState(true, juce::sendNotificationSync);
    ui.expectAllAnswered();
    EXPECT_EQ(project().measurement.mic_cal_on, 1);

    // A file that cannot be read is reported; the toggle ends unticked.
    const std::string missing = dir.getChildFile("gone.txt").getFullPathName().toStdString();
    // A path to a file that does not exist: the failure box and then processing are expected. Both
    // the loaded flag and the on flag end at 0.
    ui.expectFile(zor::ui::FileMode::Open, "Please select microphone data file...").answer(missing);
    ui.expectBox("Microphone Calibration", "Could not read the microphone calibration file.\n" + missing).press("OK");
    ui.expectTask("Processing Data...");
    page->loadMicCalibrationButton.triggerClick();
    zortest::pumpMessages(20);
    ui.expectAllAnswered();
    EXPECT_EQ(project().measurement.mic_cal_loaded, 0);
    EXPECT_EQ(project().measurement.mic_cal_on, 0);
    EXPECT_FALSE(page->useMicCalibrationToggle.getToggleState());
    // Removes the temporary folder and the calibration file in it.
    dir.deleteRecursively();
}

// ---- Peak read-outs ------------------------------------------------------------------------------

TEST_F(MeasurementPage, PeakVerdicts)
{
    // A level and a kind go in; the expected sweep and measurement labels come out. A null measure
    // entry means that label must stay as it was.
    struct Case { float level; int kind; const char* sweep; const char* measure; };
    const char* none = MeasurementComponent::peakNone;
    // Kind 0: below -60 gives NO SIGNAL, -60 is low, the range up to -4 is normal, and above that
    // is high up to 96. From just above 96 to 110 the label shows peakNone, and above 110 it
    // reports a sound-card issue. Kind 1 skips the low check. Kinds 10 and 11 write the
    // measurement label instead, and kind 10 flags values below -40 or above -2.
    const Case cases[] = {
        { -61.0f, 0, "NO SIGNAL !", nullptr },
        { -60.0f, 0, "LOW MIC LEVEL ! (-60.0 dBfs)", nullptr },
        { -20.0f, 0, "Peak: -20.0 dBfs", nullptr },
        { -4.0f, 0, "Peak: -4.0 dBfs", nullptr },
        { -3.9f, 0, "HIGH MIC LEVEL ! (-3.9 dBfs)", nullptr },
        { 5.0f, 0, "HIGH MIC LEVEL ! ( 5.0 dBfs)", nullptr },
        { 96.0f, 0, "HIGH MIC LEVEL ! (96.0 dBfs)", nullptr },
        { 96.1f, 0, none, nullptr },
        { 110.0f, 0, none, nullptr },
        { 110.5f, 0, "SOUND CARD ISSUE !", nullptr },
        { -70.0f, 1, "Peak: -70.0 dBfs", nullptr },
        { -3.9f, 1, "HIGH MIC LEVEL ! (-3.9 dBfs)", nullptr },
        { 100.0f, 1, none, nullptr },
        { -70.0f, 2, "Peak: -70.0 dBfs", nullptr },
        { -40.0f, 10, none, "Peak: -40.0 dBfs" },
        { -40.1f, 10, none, "Peak: low level (-40.1 dBfs)" },
        { -2.0f, 10, none, "Peak: -2.0 dBfs" },
        { -1.9f, 10, none, "Peak: high level (-1.9 dBfs)" },
        { 100.0f, 10, none, none },
        { 100.0f, 11, none, "Peak: 100.0 dBfs" },
        { -45.0f, 11, none, "Peak: -45.0 dBfs" },
        { -1.0f, 11, none, "Peak: -1.0 dBfs" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.level) + " kind " + std::to_string(c.kind));
        // Both labels are set to "old" first, so a label that showPeakLevel did not touch can be
        // told apart.
        page->sweepPeakLabel.setText("old", juce::dontSendNotification);
        page->measurePeakLabel.setText("old", juce::dontSendNotification);
        page->showPeakLevel(c.level, c.kind);
        EXPECT_EQ(page->sweepPeakLabel.getText(), c.sweep);
        EXPECT_EQ(page->measurePeakLabel.getText(), c.measure != nullptr ? c.measure : "old");
    }
}

// ---- Guide ------------------------------------------------------------------------------------------

TEST_F(MeasurementPage, GuideStepsEnableOneGroupEach)
{
    // The text shown while the guide is off, including the embedded newline.
    const juce::String off
        = "Help gives you step-by-step guide through the process of making a \nmulti-point measurement.";
    EXPECT_EQ(page->helpText.getText(), off);
    EXPECT_EQ(page->measurePeakLabel.getText(), MeasurementComponent::peakInitial);
    EXPECT_EQ(page->sweepPeakLabel.getText(), MeasurementComponent::peakNone);

    struct Step { const char* start; bool positions, devices, sweep, measure; };
    // Each step enables exactly one group: the layout box, the devices, the test sweep controls or
    // the measure button.
    const Step steps[] = {
        { "Step 1:\nChoose the measurement microphone positions. \n", true, false, false, false },
        { "Step 2:\nChoose the soundcard input with the microphone connected \n", false, true, false, false },
        { "Step 3:\nUse test sweep to determine Zor volume setting and soundcard gains.\n", false, false, true, false },
        { "Step 4:\nMake sure your measurement microphone is set up vertically (pointing \n", false, false, false,
          true },
    };
    // The guide's text and controls change through the message loop, so messages are pumped after
    // each click.
    page->helpButton.triggerClick();
    zortest::pumpMessages(20);
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i + 1);
        const Step& s = steps[i];
        EXPECT_EQ(page->getHelpStep(), i + 1);
        EXPECT_TRUE(page->helpText.getText().startsWith(s.start)) << page->helpText.getText();
        // Help stays disabled for the whole guide, so it cannot be restarted partway through.
        EXPECT_FALSE(page->helpButton.isEnabled());
        EXPECT_TRUE(page->nextButton.isVisible());
        EXPECT_TRUE(page->cancelButton.isVisible());
        EXPECT_EQ(page->positionsBox.isEnabled(), s.positions);
        EXPECT_EQ(page->inputDeviceBox.isEnabled(), s.devices);
        EXPECT_EQ(page->sweepLengthSlider.isEnabled(), s.sweep);
        EXPECT_EQ(page->testSweepButton.isEnabled(), s.sweep);
        EXPECT_EQ(page->measureButton.isEnabled(), s.measure);
        // Outside the groups: never disabled.
        EXPECT_TRUE(page->headphoneDeviceBox.isEnabled());
        EXPECT_TRUE(page->loadMicCalibrationButton.isEnabled());
        EXPECT_TRUE(page->measurePeakLabel.isEnabled());
        zortest::saveSnapshot(*page, "measurement_page_guide_step_" + juce::String(i + 1));
        // Next on step 4 leaves the guide and returns it to step 0.
        page->nextButton.triggerClick();
        zortest::pumpMessages(20);
    }
    // Back to off with every group enabled.
    EXPECT_EQ(page->getHelpStep(), 0);
    EXPECT_EQ(page->helpText.getText(), off);
    EXPECT_TRUE(page->helpButton.isEnabled());
    EXPECT_FALSE(page->nextButton.isVisible());
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &page->positionsBox, &page->inputDeviceBox, &page->sweepLengthSlider, &page->measureButton })
        EXPECT_TRUE(c->isEnabled()) << c->getName();

    // Step 3 tells of the sub overhead only with a subwoofer.
    const juce::String subSentence = "If the subwoofer is clearly too loud\nrelative to the other loudspeakers, "
                                     "increase sub overhead.";
    // Help followed by two Next clicks lands on step 3.
    page->helpButton.triggerClick();
    page->nextButton.triggerClick();
    page->nextButton.triggerClick();
    zortest::pumpMessages(20);
    ASSERT_EQ(page->getHelpStep(), 3);
    EXPECT_FALSE(page->helpText.getText().contains(subSentence));
    EXPECT_TRUE(page->helpText.getText().endsWith("can not handle low frequencies."));
    // Adding a subwoofer and refreshing rebuilds the step 3 text with the extra sentence.
    image().subs = 0x4;
    page->updateFromParameters();
    // The sentence follows the last one after a blank, on the same line.
    EXPECT_EQ(page->helpText.getText(),
              "Step 3:\nUse test sweep to determine Zor volume setting and soundcard gains.\nLow cut is only used in "
              "the special case when a loudspeaker driver\ncan not handle low frequencies. If the subwoofer is clearly "
              "too loud\nrelative to the other loudspeakers, increase sub overhead.");
    EXPECT_TRUE(page->helpText.getText().endsWith("can not handle low frequencies. " + subSentence));

    // "Measure" (step 4) and "Cancel" end the guide.
    page->nextButton.triggerClick();
    zortest::pumpMessages(20);
    ASSERT_EQ(page->getHelpStep(), 4);
    // Clicking "Measure" on step 4 ends the guide as well.
    page->measureButton.triggerClick();
    zortest::pumpMessages(20);
    EXPECT_EQ(page->getHelpStep(), 0);
    page->helpButton.triggerClick();
    page->cancelButton.triggerClick();
    zortest::pumpMessages(20);
    EXPECT_EQ(page->getHelpStep(), 0);

    // With a measurement: no guide, greyed text, controls enabled.
    pretendMeasured();
    page->updateFromParameters();
    EXPECT_FALSE(page->helpButton.isEnabled());
    EXPECT_FALSE(page->helpText.isEnabled());
    EXPECT_TRUE(page->positionsBox.isEnabled());
    EXPECT_TRUE(page->measureButton.isEnabled());
}

// The two buttons are bound to the engine's commands through the framework's
// command manager, as in the program: the manager enables a bound button again
// whenever its command's status is asked for (on every focus change), so the
// guide holds only when the engine reports the command disabled too.
TEST_F(MeasurementPage, GuideKeepsTheTestSweepAndMeasureCommandsOffThroughTheCommandManager)
{
    juce::ApplicationCommandManager manager;
    // The engine is the only command target, so every status query and invocation below goes to
    // it.
    manager.registerAllCommandsForTarget(engine.get());
    manager.setFirstCommandTarget(engine.get());
    // The third argument asks the button to build its tooltip from the command.
    page->testSweepButton.setCommandToTrigger(&manager, QLYDelegate::cmdTestSweep, true);
    page->measureButton.setCommandToTrigger(&manager, QLYDelegate::cmdMeasure, true);
    // commandStatusChanged makes the manager ask every target for the status of its commands. The
    // buttons refresh through the message loop, hence the pump.
    const auto statusAsked = [&] {
        manager.commandStatusChanged();
        zortest::pumpMessages(30);
    };
    // A command counts as active when the manager finds a target for it and the target does not
    // mark it disabled.
    const auto active = [&](juce::CommandID id) {
        juce::ApplicationCommandInfo current(id);
        return manager.getTargetForCommand(id, current) != nullptr
               && (current.flags & juce::ApplicationCommandInfo::isDisabled) == 0;
    };
    const auto click = [](juce::Button& button) {
        button.triggerClick();
        zortest::pumpMessages(20);
    };

    statusAsked();
    EXPECT_TRUE(page->testSweepButton.isEnabled());
    EXPECT_TRUE(page->measureButton.isEnabled());

    struct Step { bool sweep, measure; };
    // The test sweep is allowed only on step 3 and measuring only on step 4.
    const Step steps[] = { { false, false }, { false, false }, { true, false }, { false, true } };
    click(page->helpButton);
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i + 1);
        ASSERT_EQ(page->getHelpStep(), i + 1);
        statusAsked();
        EXPECT_EQ(page->testSweepButton.isEnabled(), steps[i].sweep);
        EXPECT_EQ(page->measureButton.isEnabled(), steps[i].measure);
        EXPECT_EQ(active(QLYDelegate::cmdTestSweep), steps[i].sweep);
        EXPECT_EQ(active(QLYDelegate::cmdMeasure), steps[i].measure);
        // Nor do the key and the menu run them (no prompt is expected).
        if (!steps[i].sweep)
        {
            // A disabled command is refused by invokeDirectly. No prompt is queued, so a command
            // that ran would also fail expectAllAnswered.
            EXPECT_FALSE(manager.invokeDirectly(QLYDelegate::cmdTestSweep, false));
        }
        if (!steps[i].measure)
        {
            EXPECT_FALSE(manager.invokeDirectly(QLYDelegate::cmdMeasure, false));
        }
        click(page->nextButton);
    }
    ui.expectAllAnswered();

    // Guide off: both commands and buttons are back.
    ASSERT_EQ(page->getHelpStep(), 0);
    statusAsked();
    EXPECT_TRUE(page->testSweepButton.isEnabled());
    EXPECT_TRUE(page->measureButton.isEnabled());
    EXPECT_TRUE(active(QLYDelegate::cmdTestSweep));
    EXPECT_TRUE(active(QLYDelegate::cmdMeasure));

    // "Cancel" ends the guide at once; a page that goes leaves the commands free.
    click(page->helpButton);
    statusAsked();
    EXPECT_FALSE(page->measureButton.isEnabled());
    click(page->cancelButton);
    statusAsked();
    EXPECT_TRUE(page->measureButton.isEnabled());
    click(page->helpButton);
    EXPECT_FALSE(active(QLYDelegate::cmdMeasure));
    // Once the page is destroyed, the engine reports both commands enabled, even though the guide
    // was left running.
    page.reset();
    EXPECT_TRUE(active(QLYDelegate::cmdTestSweep));
    EXPECT_TRUE(active(QLYDelegate::cmdMeasure));
}

// ---- Test sweep and measurement on the simulated room ------------------------------------------------

float channelPeakDb(const zorsim::audio::Run& run)
{
    // Reads channel 0 of the interleaved input, taking every input_channels-th sample, and keeps
    // the largest absolute value.
    float peak = 0.0f;
    for (size_t f = 0; f * static_cast<size_t>(run.input_channels) < run.input.size(); ++f)
        peak = std::max(peak, std::fabs(run.input[f * static_cast<size_t>(run.input_channels)]));
    // The tiny offset keeps log10 away from zero, so a silent recording gives about -400 dB
    // instead of minus infinity.
    return 20.0f * std::log10(peak + 1e-20f);
}

// Extracts the first number in a read-out; for example "Peak: -20.0 dBfs" keeps " -20.0 " and
// parses -20.0.
float shownLevel(const juce::String& text)
{
    // Returned when nothing parses. It lies far outside every range checked, so a missing number
    // fails the test.
    float level = 1000.0f;
    std::sscanf(text.retainCharacters("-.0123456789 ").trim().toRawUTF8(), "%f", &level);
    return level;
}

TEST_F(MeasurementPage, TestSweepAndMeasureShowTheRoomsLevel)
{
    // A 0.05 s wait in both copies of the settings.
    image().wait_test_sweep = 0.05f;
    project().measurement.wait_test_sweep = 0.05f;

    ui.expectTask("Test Sweep...");
    ASSERT_TRUE(engine->perform(juce::ApplicationCommandTarget::InvocationInfo(QLYDelegate::cmdTestSweep)));
    ui.expectAllAnswered();
    // The test sweep must have produced exactly one recorded audio run.
    auto runs = zorsim::audio::runs();
    ASSERT_EQ(runs.size(), 1u);
    const juce::String sweepText = page->sweepPeakLabel.getText();
    EXPECT_TRUE(sweepText.startsWith("Peak: ")) << sweepText;
    // The shown peak must lie within 0.5 dB of the channel-0 peak computed from the recorded
    // input.
    EXPECT_NEAR(shownLevel(sweepText), channelPeakDb(runs[0]), 0.5);

    // Measuring: each position's read-out, then the whole recording's.
    expectRun(3);
    ASSERT_TRUE(engine->perform(juce::ApplicationCommandTarget::InvocationInfo(QLYDelegate::cmdMeasure)));
    ui.expectAllAnswered();
    ASSERT_FALSE(engineState().measurementBuffer.empty());
    const juce::String measured = page->measurePeakLabel.getText();
    EXPECT_TRUE(measured.startsWith("Peak: ")) << measured;
    const float level = shownLevel(measured);
    // The level must sit in the normal band of the kind-10 read-out, from -40 to -2, where no low
    // or high wording is added.
    EXPECT_LT(level, -2.0f);
    EXPECT_GT(level, -40.0f);
    // After a measurement the sweep label is back to peakNone and the guide is unavailable.
    EXPECT_EQ(page->sweepPeakLabel.getText(), MeasurementComponent::peakNone);
    EXPECT_FALSE(page->helpButton.isEnabled());
    zortest::saveSnapshot(*page, "measurement_page_measured");

    // A room made too loud: the test sweep warns.
    zorsim::audio::Room room = measure_test::testRoom();
    // Multiplying every path gain by 8 raises the level by about 18 dB, which is enough to pass
    // the -4 dBfs warning line.
    for (auto& path : room.paths)
        path.gain *= 8.0;
    // set_room returns 0 when the new room is accepted.
    ASSERT_EQ(zorsim::audio::set_room(room), 0);
    ui.expectTask("Test Sweep...");
    engine->perform(juce::ApplicationCommandTarget::InvocationInfo(QLYDelegate::cmdTestSweep));
    ui.expectAllAnswered();
    EXPECT_TRUE(page->sweepPeakLabel.getText().startsWith("HIGH MIC LEVEL !")) << page->sweepPeakLabel.getText();
}

}  // namespace
