// Settings transfer of the configuration controller, checked on what the
// simulated device received: one write sequence per edit, the retry convention,
// the output channel list and the Revert command.
#include "controller_fixture.h"

#include "device/zor_transfer.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Byte-for-byte comparison, padding included, for records that have no operator==.
template <typename T> bool sameBytes(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Builds the log text of an indexed write, e.g. at("2,10", 3) gives "2,10/3", so it can be
// compared with the entries of writes().
std::string at(const char* address, unsigned sub)
{
    return std::string(address) + "/" + std::to_string(sub);
}

// Runs fn with stderr captured and returns what it printed.
template <typename Fn> std::string stderrOf(Fn fn)
{
    // Captures stderr so that expected error messages stay out of the test output and can be
    // checked. Captures must not be nested.
    testing::internal::CaptureStderr();
    fn();
    return testing::internal::GetCapturedStderr();
}

} // namespace

class TransferTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        // Every test in this class starts from a connected controller whose start-up read has
        // already run.
        ControllerTest::SetUp();
        startOnline();
    }

    // The preset that the current input selects.
    unsigned currentPreset() const
    {
        // The preset index comes from the current input's entry in inputs.input, chosen by
        // control.input; it is not bounds-checked here.
        const auto& r = controller->state.current;
        return (unsigned) r.inputs.input[r.control.input].preset;
    }
};

TEST_F(TransferTest, PresetEditSendsOnlyTheChangedFieldsInOrderAndAppliesTheCurrentInputsPreset)
{
    // Each field is flipped to a value different from the stored one, so each field produces
    // exactly one write.
    const unsigned cur = currentPreset();
    zor_preset p = controller->state.current.presets.preset[cur];
    p.eq = !p.eq;
    p.center = p.center == 0.5f ? 0.25f : 0.5f;
    p.treble_gain_dB = p.treble_gain_dB == 3.0f ? 2.0f : 3.0f;
    p.mode = (p.mode + 1) % 5;
    controller->setPreset(p, cur);
    // The expected order of the writes is the controller's own, not the order in which the fields
    // were changed above. The name write (2,11) comes last, then the apply (2,14), because cur is
    // the current input's preset.
    EXPECT_EQ(writes(), (std::vector<std::string> { at("2,10", cur), at("2,4", cur), at("2,8", cur), at("2,16", cur),
                                                     at("2,11", cur), "2,14" }))
        << logText();
    EXPECT_TRUE(sameBytes(controller->state.current.presets.preset[cur], p));
    float treble = 0;
    ASSERT_EQ(zor_get_preset_treble_gain(controller->getHandle(), &treble, cur), 0);
    EXPECT_EQ(treble, p.treble_gain_dB);

    // Another input's preset is not applied.
    const unsigned other = cur == 0 ? 1 : 0;
    // A preset that no current input selects gets its field and name writes but no apply.
    zor_preset q = controller->state.current.presets.preset[other];
    q.bass_gain_dB = q.bass_gain_dB == 4.0f ? 5.0f : 4.0f;
    zorsim::clear_log();
    controller->setPreset(q, other);
    EXPECT_EQ(writes(), (std::vector<std::string> { at("2,6", other), at("2,11", other) })) << logText();

    // An unchanged copy sends its name; the stored preset itself sends nothing but the apply.
    const zor_preset copy = controller->state.current.presets.preset[cur];
    zorsim::clear_log();
    controller->setPreset(copy, cur);
    EXPECT_EQ(writes(), (std::vector<std::string> { at("2,11", cur), "2,14" })) << logText();
    zorsim::clear_log();
    controller->setPreset(controller->state.current.presets.preset[cur], cur);
    EXPECT_EQ(writes(), std::vector<std::string> { "2,14" }) << logText();
}

TEST_F(TransferTest, AFailedPresetEditRepeatsTheWholeSequenceAfterRetryAndIsKeptOffline)
{
    const unsigned other = currentPreset() == 0 ? 1 : 0;
    zor_preset p = controller->state.current.presets.preset[other];
    p.width = p.width == 0.5f ? 0.25f : 0.5f;
    p.gain_dB = p.gain_dB == 2.0f ? 1.0f : 2.0f;
    // These are the writes expected for a width and gain change followed by the name.
    const std::vector<std::string> sequence { at("2,24", other), at("2,21", other), at("2,11", other) };

    // The second write fails: after Retry the whole sequence goes again.
    zorsim::inject(zorsim::Fault::WriteError, 1, zorsim::transaction_count() + 2);
    expectCommunicationError().press("Retry");
    controller->setPreset(p, other);
    // The failed write never reached the device; the first one did, then everything again.
    std::vector<std::string> expected { sequence[0] };
    // Four writes are expected: the first write from the failed attempt, then all three from the
    // retry.
    expected.insert(expected.end(), sequence.begin(), sequence.end());
    EXPECT_EQ(writes(), expected) << logText();
    EXPECT_TRUE(controller->isConnected());

    // Go to Offline Mode: stored, title offline, nothing more sent.
    p.gain_dB += 1.0f;
    zorsim::inject(zorsim::Fault::WriteError, 1, zorsim::transaction_count() + 1);
    expectCommunicationError().press("Go to Offline Mode");
    zorsim::clear_log();
    controller->setPreset(p, other);
    EXPECT_FALSE(controller->isConnected());
    EXPECT_EQ(titles, std::vector<bool> { false });
    EXPECT_TRUE(sameBytes(controller->state.current.presets.preset[other], p));
    // The log is cleared so that any write made once offline would show.
    zorsim::clear_log();
    p.gain_dB -= 1.0f;
    controller->setPreset(p, other);
    EXPECT_TRUE(zorsim::log().empty());
    EXPECT_TRUE(sameBytes(controller->state.current.presets.preset[other], p));
}

TEST_F(TransferTest, ControlIsWrittenOnceWithTheVolumeRiseLimitAndNoDialog)
{
    // A rise is limited per call only when limit is set. From -40, a target of -30 sends -39 while
    // -39.5 passes unchanged, and falling to -50 is never limited.
    struct Case { float from, to; bool limit; float sent; };
    const Case cases[] = {
        { -40, -30, true, -39 },
        { -40, -39.5f, true, -39.5f },
        { -40, -50, true, -50 },
        { -40, -30, false, -30 },
    };
    for (const Case& k : cases)
    {
        zor_control c = controller->state.current.control;
        c.volume_dB = k.from;
        // This first call, without the limit, sets the starting volume.
        controller->setControl(c, false);
        c.volume_dB = k.to;
        controller->setControl(c, k.limit);
        EXPECT_EQ(controller->state.current.control.volume_dB, k.sent) << k.to;
        float onDevice = 0;
        ASSERT_EQ(zor_get_volume(controller->getHandle(), &onDevice), 0);
        EXPECT_EQ(onDevice, k.sent) << k.to;
    }

    // A failed write is not retried and shows nothing; the program keeps the value.
    zor_control c = controller->state.current.control;
    c.mute = !c.mute;
    // The next transaction fails. No box is queued, so a box would fail the test; the only trace
    // is a stderr line naming the control record.
    zorsim::inject(zorsim::Fault::WriteError, 1, zorsim::transaction_count() + 1);
    const std::string err = stderrOf([&] { controller->setControl(c, true); });
    EXPECT_NE(err.find("control"), std::string::npos) << err;
    // The program keeps the new value although the unit did not take it.
    EXPECT_EQ(controller->state.current.control.mute, c.mute);
    EXPECT_TRUE(controller->isConnected());
}

// The control record is written once without the dialog (a volume drag writes
// it at every step). A write lost on the link is sent again after the next call
// that reaches Zor, whatever that call is, so that Zor ends where the page shows.
TEST_F(TransferTest, AControlWriteLostOnTheLinkIsSentAgainAfterTheNextCallThatReachesZor)
{
    struct Case
    {
        const char* name;
        // Otherwise the writes fail while the handle stays open.
        bool unplugged; // the unit leaves the bus (the handle dies) rather than its writes failing
        std::function<void()> next;
    };
    const Case cases[] = {
        { "unplugged, then an edit answered with Retry", true,
          [this]() {
              expectCommunicationError().press("Retry");
              controller->setBass(45.0f, 2.0f, -3.0f, 1.0f, 2);
          } },
        { "unplugged, then a read answered with Retry", true,
          [this]() {
              expectCommunicationError().press("Retry");
              zor_network_info info;
              controller->getNetworkInfo(info);
          } },
        { "unplugged, then whole records answered with Retry", true,
          [this]() {
              const zor_presets presets = controller->state.current.presets;
              ui.expectTask("Sending data to Zor...");
              expectCommunicationError().press("Retry");
              ui.expectTask("Sending data to Zor...");
              controller->setPresetsInputsOutputs(&presets, nullptr, nullptr);
          } },
        { "writes failing through the drag, then an input edit", false,
          [this]() {
              zor_input in = controller->state.current.inputs.input[2];
              in.gain_dB = in.gain_dB == 4.0f ? 5.0f : 4.0f;
              controller->setInput(in, 2);
          } },
    };
    // The parameters a control write sends, to tell them in the log.
    zorsim::clear_log();
    controller->setControl(controller->state.current.control, false);
    const std::vector<std::string> controlParams = writes();
    ASSERT_FALSE(controlParams.empty());
    const auto controlWrites = [&controlParams]() {
        int n = 0;
        for (const std::string& w : writes())
            n += std::find(controlParams.begin(), controlParams.end(), w) != controlParams.end();
        return n;
    };

    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        const zor_inputs& inputs = controller->state.current.inputs;
        zor_control c = controller->state.current.control;
        // Input and mute are changed as well, so a resend of the volume alone would not match the
        // page. Adding 7 modulo the count moves to another input whenever the count does not
        // divide 7.
        c.input = (c.input + 7) % inputs.num_inputs;
        c.mute = !c.mute;
        if (k.unplugged)
            zorsim::set_present(false);
        else
            zorsim::inject(zorsim::Fault::WriteError, 100, zorsim::transaction_count() + 1);
        // Three steps of a drag while the link is down: no box for any of them.
        stderrOf([&] {
            for (int step = 0; step < 3; ++step)
            {
                c.volume_dB -= 1.0f;
                controller->setControl(c, true);
            }
        });
        ui.expectAllAnswered();
        EXPECT_TRUE(sameBytes(controller->state.current.control, c));
        // The link is restored before the next call, which must then send the pending control
        // record.
        zorsim::set_present(true);
        zorsim::clear_faults();

        stderrOf([&] { k.next(); });
        ui.expectAllAnswered();
        ASSERT_TRUE(controller->isConnected());
        zor_control unit {};
        // The unit itself must end at the page's values, not only the controller's cache.
        ASSERT_EQ(zor_read_control(controller->getHandle(), &unit), 0);
        EXPECT_TRUE(sameBytes(unit, c)) << "unit input " << unit.input << " mute " << unit.mute << " volume "
                                        << unit.volume_dB << "; page input " << c.input << " mute " << c.mute
                                        << " volume " << c.volume_dB;
        EXPECT_TRUE(sameBytes(controller->state.current.control, c));

        // Sent once: the call after that sends no control record.
        zorsim::clear_log();
        // A further edit must not send the control record again.
        zor_input in = controller->state.current.inputs.input[1];
        in.delay_ms = in.delay_ms == 10.0f ? 11.0f : 10.0f;
        controller->setInput(in, 1);
        EXPECT_EQ(controlWrites(), 0) << logText();
        // Stops at the first failing case, because later cases start from its state.
        if (HasFailure())
            return;
    }
}

TEST_F(TransferTest, InputAndInputWideValuesAreSentWhole)
{
    zor_input in = controller->state.current.inputs.input[2];
    in.gain_dB = in.gain_dB == 3.0f ? 4.0f : 3.0f;
    in.delay_ms = 12.0f;
    // The whole input is written, so both changed fields appear on the unit.
    controller->setInput(in, 2);
    zor_input onDevice;
    ASSERT_EQ(zor_read_input(controller->getHandle(), &onDevice, 2), 0);
    EXPECT_EQ(onDevice.gain_dB, in.gain_dB);
    EXPECT_EQ(onDevice.delay_ms, 12.0f);

    zor_inputs globals = controller->state.current.inputs;
    globals.usb_audio_class = !globals.usb_audio_class;
    std::strcpy(globals.dlna_name, "LIVING ROOM");
    zorsim::clear_log();
    controller->setInputGlobals(globals);
    const auto sent = writes();
    // Four writes are expected; the second one is not checked.
    ASSERT_EQ(sent.size(), 4u) << logText();
    EXPECT_EQ(sent[0], "3,8");
    EXPECT_EQ(sent[2], "3,9");
    EXPECT_EQ(sent[3], "3,10");
    // "LIVING ROOM" with its terminator fits the 16 bytes.
    char name[16] = {};
    ASSERT_EQ(zor_get_dlna_name(controller->getHandle(), name), 0);
    EXPECT_STREQ(name, "LIVING ROOM");
    EXPECT_STREQ(controller->state.current.inputs.dlna_name, "LIVING ROOM");
}

TEST_F(TransferTest, IndexesAtOrAboveTheCountAreRefusedWithTheirMessage)
{
    auto& r = controller->state.current;
    const ZorRecords before = r;
    zor_eq eq { ZOR_EQ_BELL, 1000.0f, 3.0f, 1.0f };
    const unsigned numEq = (unsigned) r.calibration.num_eq;
    const unsigned numInputs = (unsigned) r.inputs.num_inputs;
    const unsigned numPresets = (unsigned) r.presets.num_presets;
    EXPECT_EQ(stderrOf([&] { controller->setEq(eq, 0, numEq); }),
              "Error: invalid EQ index (" + std::to_string(numEq) + " >= " + std::to_string(numEq) + ")\n");
    EXPECT_EQ(stderrOf([&] { controller->setInput(r.inputs.input[0], numInputs); }),
              "Error: invalid input index (" + std::to_string(numInputs) + " >= " + std::to_string(numInputs) + ")\n");
    EXPECT_EQ(stderrOf([&] { controller->setPreset(r.presets.preset[0], numPresets); }),
              "Error: invalid preset index (" + std::to_string(numPresets) + " >= " + std::to_string(numPresets)
                  + ")\n");
    // The refused calls changed no record and sent nothing.
    EXPECT_TRUE(sameBytes(before, r));
    EXPECT_TRUE(writes().empty()) << logText();
}

TEST_F(TransferTest, EqGoesToTheConnectorOfTheShownChannel)
{
    juce::StringArray names;
    std::vector<int> flags;
    controller->getOutputChannels(names, flags);
    ASSERT_GE(controller->getNumOutputChannels(), 2);
    // Shown channel 1 maps to a connector, and the EQ is stored and sent under that connector.
    const int connector = controller->getOutputConnector(1);
    const zor_eq eq { ZOR_EQ_BELL, 1000.0f, 3.0f, 2.0f };
    controller->setEq(eq, 1, 4);
    EXPECT_TRUE(sameBytes(controller->state.current.calibration.channels[connector].eq[4], eq));
    zor_eq onDevice {};
    ASSERT_EQ(zor_get_eq(controller->getHandle(), &onDevice, (unsigned) connector, 4), 0);
    EXPECT_TRUE(sameBytes(onDevice, eq));
    zor_calibration view;
    controller->getCalibration(view);
    // The view presented by getCalibration is indexed by shown channel, so the same EQ appears at
    // channel 1 there.
    EXPECT_TRUE(sameBytes(view.channels[1].eq[4], eq));
}

TEST_F(TransferTest, BassStoresLfeBelowMinusTenAsOffAndShowsOffAsMinusTenAndAHalf)
{
    // -10.5 is below -10, so it is stored as -96 (off), and off is shown back as -10.5.
    controller->setBass(30.0f, 2.0f, -10.5f, 1.0f, 2);
    const auto& cal = controller->state.current.calibration;
    EXPECT_EQ(cal.lfe_gain_dB, -96.0f);
    EXPECT_EQ(cal.subsonic_freq_Hz, 30.0f);
    EXPECT_EQ(cal.limiter, 2);
    EXPECT_EQ(writes(), (std::vector<std::string> { "4,2", "4,6", "5,4", "5,5", "5,6" })) << logText();
    zor_calibration view;
    controller->getCalibration(view);
    EXPECT_EQ(view.lfe_gain_dB, -10.5f);

    // -10 itself is kept as given both in storage and in the view.
    controller->setBass(30.0f, 2.0f, -10.0f, 1.0f, 2);
    EXPECT_EQ(cal.lfe_gain_dB, -10.0f);
    controller->getCalibration(view);
    EXPECT_EQ(view.lfe_gain_dB, -10.0f);
}

TEST_F(TransferTest, AdhocReappliesTheCurrentPresetOnlyWhenTheBalanceChanges)
{
    zor_adhoc a = controller->state.current.adhoc;
    a.sub_gain_dB += 2.0f;
    controller->setAdhoc(a);
    // Changing only the sub gain writes three ad-hoc parameters and no apply.
    EXPECT_EQ(writes(), (std::vector<std::string> { "1,11", "1,10", "1,9" })) << logText();

    a.balance += 0.5f;
    zorsim::clear_log();
    controller->setAdhoc(a);
    // A balance change adds the apply of the current preset (2,14).
    EXPECT_EQ(writes(), (std::vector<std::string> { "1,11", "1,10", "1,9", "2,14" })) << logText();
    EXPECT_TRUE(sameBytes(controller->state.current.adhoc, a));
}

TEST_F(TransferTest, SetupWithoutSpeakerFormatKeepsAndSendsTheCurrentLoudspeakerSetup)
{
    const zor_speaker_setup current = controller->state.current.setup.speaker_setup;
    zor_setup s = controller->state.current.setup;
    s.display_sleep = !s.display_sleep;
    // A different speaker format and map are passed, and both must be ignored.
    s.speaker_setup.speaker_fmt = current.speaker_fmt == 0 ? 4 : 0;
    s.speaker_setup.fl_map = 0x3;
    controller->setSetupNoSpkFmt(s);
    EXPECT_EQ(controller->state.current.setup.display_sleep, s.display_sleep);
    EXPECT_TRUE(sameBytes(controller->state.current.setup.speaker_setup, current));
    zor_speaker_setup onDevice;
    ASSERT_EQ(zor_read_speaker_setup(controller->getHandle(), &onDevice), 0);
    EXPECT_TRUE(sameBytes(onDevice, current));
    const auto sent = writes();
    ASSERT_FALSE(sent.empty());
    // The setup edit ends with the apply of the current preset.
    EXPECT_EQ(sent.back(), "2,14");
}

TEST_F(TransferTest, SwitchingSaveOffOnRunsThePermanentSaveInAProgressWindow)
{
    zor_setup s = controller->state.current.setup;
    ASSERT_EQ(s.save_off, 0);
    s.save_off = 1;
    // Only the change of save_off from 0 to 1 runs the permanent save as a task with a window.
    ui.expectTask("Saving Zor settings permanently...");
    controller->setSetupNoSpkFmt(s);
    ui.expectAllAnswered();
    int saveOff = 0;
    ASSERT_EQ(zor_get_save_off(controller->getHandle(), &saveOff), 0);
    EXPECT_EQ(saveOff, 1);

    // On again, or off: no window (an unexpected task would fail the test).
    controller->setSetupNoSpkFmt(s);
    s.save_off = 0;
    controller->setSetupNoSpkFmt(s);
    EXPECT_EQ(controller->state.current.setup.save_off, 0);
}

TEST_F(TransferTest, WholeRecordTransferSendsTheGivenRecordsInATaskAndRetries)
{
    zor_presets presets = controller->state.current.presets;
    presets.preset[3].bass_gain_dB = 6.0f;
    zor_calibration cal = controller->state.current.calibration;
    cal.channels[0].gain_dB = -3.0f;

    // The write error lands 30 transactions into the transfer. Retry then sends the given records
    // again inside a new task.
    zorsim::inject(zorsim::Fault::WriteError, 1, zorsim::transaction_count() + 30);
    ui.expectTask("Sending data to Zor...");
    expectCommunicationError().press("Retry");
    ui.expectTask("Sending data to Zor...");
    controller->setPresetsInputsOutputs(&presets, nullptr, &cal);
    ui.expectAllAnswered();

    zor_device* dev = controller->getHandle();
    ASSERT_NE(dev, nullptr);
    float v = 0;
    ASSERT_EQ(zor_get_preset_bass_gain(dev, &v, 3), 0);
    EXPECT_EQ(v, 6.0f);
    ASSERT_EQ(zor_get_output_gain(dev, &v, 0), 0);
    EXPECT_EQ(v, -3.0f);
    // Inputs were passed as null, so no inputs write (group 3) may appear.
    for (const auto& t : zorsim::log())
        EXPECT_FALSE(t.write && t.group == 3) << "inputs were not given: " << t.text;
}

TEST_F(TransferTest, NetworkInfoIsReadOnlineAndZeroOffline)
{
    zor_network_info info;
    // A non-zero fill shows whether the call writes every byte of the record.
    std::memset(&info, 0x5a, sizeof info);
    controller->getNetworkInfo(info);
    // Online, the info comes from a single read transaction.
    EXPECT_EQ(zorsim::log().size(), 1u) << logText();

    zorsim::inject(zorsim::Fault::WriteError, 1, zorsim::transaction_count() + 1);
    expectCommunicationError().press("Go to Offline Mode");
    controller->getNetworkInfo(info);
    // Once offline, the record is filled with zeros and nothing is read.
    const zor_network_info zero {};
    std::memset(&info, 0x5a, sizeof info);
    controller->getNetworkInfo(info);
    EXPECT_TRUE(sameBytes(info, zero));
}

// A read that Zor refuses changed nothing: it is said as a read, nothing is
// read back, and the record stays zero.
TEST_F(TransferTest, ARefusedNetworkInfoReadIsSaidAsSuchAndLeavesTheRecordZero)
{
    // The unit refuses the next transaction, which is the info read.
    zorsim::inject(zorsim::Fault::Refused, 1, zorsim::transaction_count() + 1);
    ui.expectBox("Zor did not report its network information",
                 "Zor refused the request for its IP and MAC addresses.\nZor Configuration shows them as zero.");
    zor_network_info info;
    std::memset(&info, 0x5a, sizeof info);
    stderrOf([&] { controller->getNetworkInfo(info); });
    ui.expectAllAnswered();
    const zor_network_info zero {};
    EXPECT_TRUE(sameBytes(info, zero));
    EXPECT_TRUE(controller->isConnected());
    EXPECT_TRUE(titles.empty());
    // Only the refused read is logged; nothing is read back afterwards.
    EXPECT_EQ(zorsim::log().size(), 1u) << logText();
}

// A value Zor answers and refuses, or one the library will not send, is no
// lost connection: one box saying which, no Retry, and the program's record
// read back to what Zor holds.
TEST_F(TransferTest, ARefusedEditIsSaidOnceAndTheRecordIsReadBackFromZor)
{
    struct Case
    {
        const char* name;
        uint64_t refusedAt; // the refused transaction, counted from the edit's first (0: none injected)
        std::function<void(ZorDelegate&)> edit;
        std::function<bool(ZorDelegate&, zor_device*)> sameAsUnit;
        bool task = false;
        bool byLibrary = false; // the library refuses the value and sends nothing
    };
    // Each check reads the record from the unit and compares it with the controller's current
    // copy.
    const auto sameControl = [](ZorDelegate& c, zor_device* dev) {
        zor_control unit {};
        return zor_read_control(dev, &unit) == 0 && sameBytes(unit, c.state.current.control);
    };
    const auto sameCalibration = [](ZorDelegate& c, zor_device* dev) {
        zor_calibration unit {};
        return zor_read_calibration(dev, &unit) == 0 && sameBytes(unit, c.state.current.calibration);
    };
    const auto samePresets = [](ZorDelegate& c, zor_device* dev) {
        zor_presets unit {};
        return zor_read_presets(dev, &unit) == 0 && sameBytes(unit, c.state.current.presets);
    };
    // For cases with refusedAt 0, nothing is injected: a limiter of -1 and a NaN volume are
    // expected to be refused before sending, and only the NaN case says so in its box.
    const Case cases[] = {
        { "bass, first write refused", 1,
          [](ZorDelegate& c) { c.setBass(40.0f, 3.0f, -4.0f, 2.0f, 0); }, sameCalibration },
        { "bass, limiter the unit cannot take", 0,
          [](ZorDelegate& c) { c.setBass(40.0f, 3.0f, -4.0f, 2.0f, -1); }, sameCalibration },
        { "preset, second field refused after the first was taken", 2,
          [](ZorDelegate& c) {
              zor_preset p = c.state.current.presets.preset[5];
              p.width = p.width == 0.5f ? 0.25f : 0.5f;
              p.gain_dB = p.gain_dB == 2.0f ? 1.0f : 2.0f;
              c.setPreset(p, 5);
          },
          samePresets },
        { "input", 1,
          [](ZorDelegate& c) {
              zor_input in = c.state.current.inputs.input[2];
              in.gain_dB = in.gain_dB == 4.0f ? 5.0f : 4.0f;
              c.setInput(in, 2);
          },
          [](ZorDelegate& c, zor_device* dev) {
              zor_inputs unit {};
              return zor_read_inputs(dev, &unit) == 0 && sameBytes(unit, c.state.current.inputs);
          } },
        { "control, written once without the connection dialog", 1,
          [](ZorDelegate& c) {
              zor_control control = c.state.current.control;
              control.volume_dB -= 6.0f;
              c.setControl(control, true);
          },
          sameControl },
        { "control, a volume the library will not send", 0,
          [](ZorDelegate& c) {
              zor_control control = c.state.current.control;
              control.volume_dB = std::numeric_limits<float>::quiet_NaN();
              c.setControl(control, true);
          },
          sameControl, false, true },
        { "whole records in a task", 40,
          [](ZorDelegate& c) {
              zor_presets presets = c.state.current.presets;
              presets.preset[3].bass_gain_dB = presets.preset[3].bass_gain_dB == 6.0f ? 5.0f : 6.0f;
              zor_calibration cal = c.state.current.calibration;
              cal.channels[0].gain_dB = cal.channels[0].gain_dB == -3.0f ? -2.0f : -3.0f;
              c.setPresetsInputsOutputs(&presets, nullptr, &cal);
          },
          [=](ZorDelegate& c, zor_device* dev) { return samePresets(c, dev) && sameCalibration(c, dev); }, true },
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        // The refusal is placed refusedAt transactions after the current count, so 1 means the
        // edit's first transaction.
        if (k.refusedAt != 0)
            zorsim::inject(zorsim::Fault::Refused, 1, zorsim::transaction_count() + k.refusedAt);
        if (k.task)
            ui.expectTask("Sending data to Zor...");
        if (!k.byLibrary)
            ui.expectBox("Zor did not accept the change",
                         "Zor refused a setting sent to it and kept its own.\n"
                         "Zor Configuration now shows the settings Zor holds.");
        else
            ui.expectBox("Zor Configuration did not send the change",
                         "A setting was outside the range Zor takes and was not sent.\n"
                         "Zor Configuration now shows the settings Zor holds.");
        // After the box, the program re-reads from the unit in a task, so its record matches what
        // the unit holds.
        ui.expectTask("Reading data from Zor...");
        stderrOf([&] { k.edit(*controller); });
        ui.expectAllAnswered();
        zorsim::clear_faults();
        EXPECT_TRUE(controller->isConnected());
        EXPECT_TRUE(titles.empty());
        EXPECT_TRUE(k.sameAsUnit(*controller, controller->getHandle()));
        // Refused by the unit once (by the library: never sent), and not tried again.
        int refusals = 0;
        for (const auto& t : zorsim::log())
            refusals += t.refused;
        // A refused transaction is never retried. The library case sends nothing, so no refusal is
        // logged.
        EXPECT_EQ(refusals, k.byLibrary ? 0 : 1) << logText();
        zorsim::clear_log();
        if (HasFailure())
            return;
    }
}

TEST_F(TransferTest, ATimedOutLinkStillOffersRetry)
{
    // One no-reply more than ZOR_DEFAULT_RETRIES makes the transaction fail as a whole, and the
    // box still offers Retry.
    zorsim::inject(zorsim::Fault::NoReply, ZOR_DEFAULT_RETRIES + 1, zorsim::transaction_count() + 1);
    expectCommunicationError().press("Retry");
    controller->setBass(45.0f, 2.0f, -3.0f, 1.0f, 2);
    ui.expectAllAnswered();
    EXPECT_TRUE(controller->isConnected());
    zor_calibration unit {};
    ASSERT_EQ(zor_read_calibration(controller->getHandle(), &unit), 0);
    // After Retry the bass edit reached the unit.
    EXPECT_EQ(unit.subsonic_freq_Hz, 45.0f);
    EXPECT_TRUE(sameBytes(unit, controller->state.current.calibration));
}
