// The verification and reset option dialogs as the engine shows them: the
// verification measurement on the simulated room with the chosen options, and
// the mixer reset on the simulated unit.
#include "measure_fixture.h"
#include "panel_fixture.h"

#include "calibration/tuning/ResetMixerDialog.h"
#include "calibration/tuning/TuningDialogFactory.h"
#include "calibration/tuning/VerificationMeasurementDialog.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// "text:id" of every item of a combo box.
std::vector<std::string> items(const juce::ComboBox& box)
{
    // Items are read by index, and each index is paired with its own id, so a box whose ids do not
    // follow the item order still shows both, as in "Front:1".
    std::vector<std::string> out;
    for (int i = 0; i < box.getNumItems(); ++i)
        out.push_back((box.getItemText(i) + ":" + juce::String(box.getItemId(i))).toStdString());
    return out;
}

// ---- Verification measurement -----------------------------------------------------------

class VerificationDialog : public measure_test::MeasureTest
{
protected:
    // Hands the fixture this test's own factory, so the dialogs the engine shows are the real
    // bodies that asDialog below casts to; the factory is a member and lives as long as the test.
    EngineDialogs* dialogFactory() override { return &factory; }

    // Writes the same four flags into the project's mixer and into the engine's image of it, so
    // both copies agree before the dialog opens; the order trim, eq, bm, tc matches the
    // gain/delay, equalizer, bass management and tone control toggles.
    void setFlags(int trim, int eq, int bm, int tc)
    {
        for (qly_mixer* m : {&project().mixer, &engine->projectImage.mixer}) {
            m->apply_trim = trim;
            m->apply_eq = eq;
            m->apply_bm = bm;
            m->apply_tc = tc;
        }
    }
    static VerificationMeasurementDialog& asDialog(juce::Component& body)
    {
        // A reference dynamic_cast throws std::bad_cast when the body is some other component, so
        // a wrong dialog ends the test instead of being read as the wrong type.
        return dynamic_cast<VerificationMeasurementDialog&>(body);
    }

    TuningDialogFactory factory;
};

TEST_F(VerificationDialog, OpensWithTheTuningsFlagsAndMeasuresTheChoice)
{
    // After this the dialog is expected to offer the two positions "Front" and "Middle".
    measure(2);
    setFlags(0, 1, 1, 0);
    zorsim::audio::set_all_microphone_positions(1);
    // Counting the runs first lets the check below insist on exactly one more stream, the
    // verification's own.
    const size_t runsBefore = zorsim::audio::runs().size();
    // The answer is queued before testMeasurement shows the dialog: the edit runs on the body,
    // then "Measure" is pressed.
    ui.expectDialog("Verification Measurement", "")
        .edit([](juce::Component& body) {
            auto& d = asDialog(body);
            EXPECT_EQ(d.getWidth(), 520);
            EXPECT_EQ(d.getHeight(), 156);
            // The four toggles mirror setFlags(0, 1, 1, 0): only equalizer and bass management
            // start ticked.
            EXPECT_FALSE(d.gainDelayToggle.getToggleState());
            EXPECT_TRUE(d.eqToggle.getToggleState());
            EXPECT_TRUE(d.bassManagementToggle.getToggleState());
            EXPECT_FALSE(d.toneControlToggle.getToggleState());
            EXPECT_EQ(items(d.micCombo), (std::vector<std::string> {"Front:1", "Middle:2"}));
            EXPECT_EQ(d.micCombo.getSelectedId(), 1);
            // The user's choices.
            d.gainDelayToggle.setToggleState(true, juce::sendNotificationSync);
            d.bassManagementToggle.setToggleState(false, juce::sendNotificationSync);
            d.toneControlToggle.setToggleState(true, juce::sendNotificationSync);
            // Choosing id 2 ("Middle") is expected to come back as mic 1, so the combo ids run one
            // above the position index.
            d.micCombo.setSelectedId(2, juce::sendNotificationSync);
        })
        .press("Measure");
    ui.expectTask("Measuring...");
    ASSERT_TRUE(engine->testMeasurement());
    ui.expectAllAnswered();

    // One verification response per loudspeaker of the fixture.
    EXPECT_EQ(engine->numVerificationResponses, measure_test::kSpeakers);
    EXPECT_EQ(zorsim::audio::runs().size(), runsBefore + 1);
    const VerificationOptions& o = engine->verificationOptions;
    EXPECT_TRUE(o.applyTrim && o.applyEq && !o.applyBm && o.applyTc);
    EXPECT_EQ(o.mic, 1);
    // The choices are written back into the project's mixer flags, not only into the options.
    EXPECT_EQ(project().mixer.apply_trim, 1);
    EXPECT_EQ(project().mixer.apply_eq, 1);
    EXPECT_EQ(project().mixer.apply_bm, 0);
    EXPECT_EQ(project().mixer.apply_tc, 1);
    EXPECT_EQ(project().overview.mic, 1);

    // The next dialog starts from the tuning's flags again, not from these choices.
    setFlags(0, 0, 1, 0);
    ui.expectDialog("Verification Measurement", "")
        .edit([](juce::Component& body) {
            auto& d = asDialog(body);
            EXPECT_FALSE(d.gainDelayToggle.getToggleState());
            EXPECT_FALSE(d.eqToggle.getToggleState());
            EXPECT_TRUE(d.bassManagementToggle.getToggleState());
            EXPECT_FALSE(d.toneControlToggle.getToggleState());
            // The position is back at id 1 and does not remember the "Middle" chosen before.
            EXPECT_EQ(d.micCombo.getSelectedId(), 1);
        })
        .press("Cancel");
    EXPECT_FALSE(engine->testMeasurement());
    // Cancel writes nothing back: bass management keeps the 1 that setFlags just set.
    EXPECT_EQ(project().mixer.apply_bm, 1);
}

TEST_F(VerificationDialog, WithoutANamedPositionNothingIsMeasured)
{
    measure(2);
    const int before = engine->numVerificationResponses;
    // Blanks every microphone name in both copies; the loop variable is a reference to the whole
    // char array, so sizeof name clears all of it.
    for (qly_project* p : {&project(), &engine->projectImage})
        for (auto& name : p->measurement.names_mic)
            std::memset(name, 0, sizeof name);
    const size_t runsBefore = zorsim::audio::runs().size();
    ui.expectDialog("Verification Measurement", "")
        .edit([](juce::Component& body) {
            auto& d = asDialog(body);
            EXPECT_EQ(d.micCombo.getNumItems(), 0);
            // With no items the combo selects nothing, which reads as id 0.
            EXPECT_EQ(d.micCombo.getSelectedId(), 0);
            VerificationOptions o;
            // getOptions reports -1 and sets mic to -1 when no position can be chosen.
            EXPECT_EQ(d.getOptions(o), -1);
            EXPECT_EQ(o.mic, -1);
        })
        .press("Measure");
    // Measure is still pressed; the engine answers with this alert and then refuses the
    // measurement.
    ui.expectBox("Alert", "No microphone position to measure.").press("OK");
    EXPECT_FALSE(engine->testMeasurement());
    ui.expectAllAnswered();
    // Nothing reached the card or the device: no new run, no new responses, the simulated unit
    // back in mode 0, and the chosen position left at 0.
    EXPECT_EQ(zorsim::audio::runs().size(), runsBefore);
    EXPECT_EQ(engine->numVerificationResponses, before);
    EXPECT_EQ(zor_sim_measurement_mode(), 0);
    EXPECT_EQ(project().overview.mic, 0);
}

// ---- Mixer reset ------------------------------------------------------------------------

class ResetDialog : public panel_test::PanelTest
{
protected:
    qly_mixer& mixer() { return project().mixer; }
    // Gains, delays, polarity and a linked band on loudspeakers 0 and 1, on the unit too.
    void useTuning()
    {
        // The tuning goes into the engine's image and is sent to the unit; clearing the log and
        // the pane's codes afterwards leaves only what the reset itself writes for the checks
        // below.
        qly_mixer& m = engine->projectImage.mixer;
        for (int k = 0; k < 2; ++k) {
            // Loudspeaker 0 gets -3 dB and 1.5 ms, loudspeaker 1 gets -4 dB and 2.5 ms.
            m.gain_trim[k] = -3.0f - k;
            m.delay_trim[k] = 1.5f + k;
            m.polarity[k] = 1;
            m.eq[k][0] = qly_eq_cell {5, 700.0f, 2.0f, 3.0f};
            m.groups[k][0] = 4;
        }
        // A cell far from the first two loudspeakers, so the equalizer check also covers the end
        // of the table.
        m.eq[15][21] = qly_eq_cell {5, 70.0f, -2.0f, 3.0f};
        engine->applyMixer(m, false);
        zorsim::clear_log();
        pane.codes.clear();
    }
    static zor_eq deviceCell(int spk, int cell)
    {
        zor_eq eq {};
        EXPECT_EQ(zor_get_eq(engineState().device, &eq, static_cast<unsigned>(connector(spk)),
                             static_cast<unsigned>(cell)),
                  ZOR_OK);
        return eq;
    }
    static float deviceDelay(int spk)
    {
        // The 99 ms start value turns a failed read into a visible mismatch instead of a lucky 0;
        // gain and polarity use 99 and -1 the same way.
        float ms = 99.0f;
        EXPECT_EQ(zor_get_output_delay(engineState().device, &ms, static_cast<unsigned>(connector(spk))), ZOR_OK);
        return ms;
    }
    static int devicePolarity(int spk)
    {
        int inverted = -1;
        EXPECT_EQ(zor_get_output_polarity(engineState().device, &inverted, static_cast<unsigned>(connector(spk))),
                  ZOR_OK);
        return inverted;
    }
    static float deviceGain(int spk)
    {
        float g = 99.0f;
        EXPECT_EQ(zor_get_output_gain(engineState().device, &g, static_cast<unsigned>(connector(spk))), ZOR_OK);
        return g;
    }
};

TEST_F(ResetDialog, TheTogglesChooseWhatIsResetAndSent)
{
    struct Case
    {
        bool gainDelay, equalizer;
    };
    // All four combinations of the two toggles, each on a fresh tuning.
    for (const Case& c : {Case {true, true}, Case {true, false}, Case {false, true}, Case {false, false}}) {
        // The trace reads e.g. "10" for gain/delay ticked and equalizer not.
        SCOPED_TRACE(std::to_string(c.gainDelay) + std::to_string(c.equalizer));
        // Each round starts from the tuning again, since the round before may have reset it.
        useTuning();
        const qly_mixer before = mixer();
        ui.expectDialog("Reset Mixer", "\n\n")
            .edit([&](juce::Component& body) {
                auto& d = dynamic_cast<ResetMixerDialog&>(body);
                EXPECT_EQ(d.getWidth(), 248);
                EXPECT_EQ(d.getHeight(), 48);
                // Both toggles open ticked.
                EXPECT_TRUE(d.getGainDelay());
                EXPECT_TRUE(d.getEqualizer());
                d.gainDelayToggle.setToggleState(c.gainDelay, juce::sendNotificationSync);
                d.equalizerToggle.setToggleState(c.equalizer, juce::sendNotificationSync);
            })
            .press("Continue");
        // The sending task appears only when something is to be reset.
        if (c.gainDelay || c.equalizer)
            ui.expectTask("Sending data to Zor...");
        engine->resetMixer();
        ui.expectAllAnswered();

        for (int k = 0; k < QLY_PROJECT_SPKS; ++k) {
            EXPECT_EQ(mixer().gain_trim[k], c.gainDelay ? 0.0f : before.gain_trim[k]) << k;
            EXPECT_EQ(mixer().delay_trim[k], c.gainDelay ? 0.0f : before.delay_trim[k]) << k;
            EXPECT_EQ(mixer().polarity[k], c.gainDelay ? 0 : before.polarity[k]) << k;
        }
        int changedCells = 0;
        for (int k = 0; k < QLY_PROJECT_SPKS; ++k)
            for (int e = 0; e < QLY_PROJECT_EQS; ++e) {
                const qly_eq_cell& cell = mixer().eq[k][e];
                if (c.equalizer) {
                    // A reset cell is type 0 at 2000 Hz, 0 dB, Q 1, in no group; ASSERT stops at
                    // the first bad cell instead of reporting every one.
                    ASSERT_TRUE(cell.type == 0 && cell.freq == 2000.0f && cell.gain == 0.0f && cell.qfct == 1.0f)
                        << k << "/" << e;
                    ASSERT_EQ(mixer().groups[k][e], 0);
                }
                // Counts cells that differ byte for byte from the tuning; with the equalizer
                // unticked this must stay 0.
                changedCells += std::memcmp(&cell, &before.eq[k][e], sizeof cell) != 0 ? 1 : 0;
            }
        if (!c.equalizer) {
            EXPECT_EQ(changedCells, 0);
        }
        // After the reset the engine's image and the project hold the same mixer, byte for byte.
        EXPECT_EQ(0, std::memcmp(&engine->projectImage.mixer, &mixer(), sizeof(qly_mixer)));

        // The unit holds the reset values; nothing is sent when nothing was ticked.
        if (c.gainDelay || c.equalizer) {
            // Only loudspeakers 0 and 1 carry tuned values, so only they can show a difference on
            // the unit.
            for (int k = 0; k < 2; ++k) {
                EXPECT_EQ(deviceGain(k), c.gainDelay ? 0.0f : before.gain_trim[k]) << k;
                EXPECT_EQ(deviceDelay(k), c.gainDelay ? 0.0f : before.delay_trim[k]) << k;
                EXPECT_EQ(devicePolarity(k), c.gainDelay ? 0 : 1) << k;
                // Cell 0 is back to type 0 only when the equalizer was reset; the tuning had set
                // type 5.
                EXPECT_EQ(deviceCell(k, 0).type == 0, c.equalizer) << k;
            }
        } else {
            EXPECT_TRUE(writes().empty());
            EXPECT_EQ(0, std::memcmp(&before, &mixer(), sizeof before));
        }
    }
}

}  // namespace
