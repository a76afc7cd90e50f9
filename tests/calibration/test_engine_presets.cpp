// Whole tuning configurations in the engine: preset switching and copying,
// the copy and reset windows, revert to saved and to the device, applyMixer,
// the results page's two predicates and the About box.
#include "engine_fixture.h"

#include "analysis/qly_clarity.h"
#include "calibration/tuning/PresetChoiceDialog.h"
#include "calibration/tuning/TuningDialogFactory.h"
#include "device/zor_params.h"
#include "dialog_test_util.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using engine_test::EngineTest;
using engine_test::RecordingListener;
using Strings = std::vector<std::string>;

// Byte-wise equality: two mixers compare equal only when their whole object representations match,
// padding bytes included, so any field the engine touches shows up as a difference.
bool same(const qly_mixer& a, const qly_mixer& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A reset body with its two choices set by the test.
class TestResetBody : public ResetMixerDialogBody
{
public:
    TestResetBody(bool g, bool e) : gainDelay(g), equalizer(e) {}
    bool resetGainDelay() const override { return gainDelay; }
    bool resetEqualizer() const override { return equalizer; }
    bool gainDelay, equalizer;
};

class TestDialogs : public TuningDialogFactory
{
public:
    // Each call builds a fresh body from the two flags as they stand at that moment, so a test
    // that changes `resetGainDelay` or `resetEqualizer` between calls steers the next reset
    // window.
    std::unique_ptr<ResetMixerDialogBody> createResetMixerDialog(QLYDelegate&) override
    {
        return std::make_unique<TestResetBody>(resetGainDelay, resetEqualizer);
    }
    bool resetGainDelay = false, resetEqualizer = false;
};

// The results page: counts its refreshes.
class FakeResults : public CalibrateSlot
{
public:
    // Only the refresh count is observed; the tab accessors report six tabs with tab 0 current,
    // and selecting a tab is ignored.
    void updateFromParameters() override { ++refreshes; }
    int getNumResultTabs() override { return 6; }
    int getCurrentResultTab() override { return 0; }
    void setCurrentResultTab(int) override {}
    int refreshes = 0;
};

// Four loudspeakers; presets 0, 1 and 3 active, each with its own gain on
// loudspeaker 0 and its own tone control.
class Presets : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        useDefaults();
        project().measurement.nchan_spk = 4;
        project().main.spk_include = 0xf;
        // Gives every preset distinguishable values: preset p gets gain -1-p on loudspeaker 0, so
        // preset 0 holds -1, preset 1 holds -2 and preset 3 holds -4; its cell [2][0] gets
        // frequency 100*(p+1) and group p+1.
        for (int p = 0; p < QLY_PROJECT_PRESETS; ++p) {
            qly_mixer& m = project().presets[p];
            m.gain_trim[0] = -1.0f - static_cast<float>(p);
            m.bass_gain = static_cast<float>(p);
            m.eq[2][0] = qly_eq_cell {5, 100.0f * (p + 1), 1.0f, 1.0f};
            m.groups[2][0] = p + 1;
        }
        // Preset 2 stays inactive, so the copies below can be checked to skip it while it keeps
        // its -3.
        for (int p : {0, 1, 3})
            project().main.preset_on[p] = 1;
        // The default configuration's gain of 2.0 tells it apart from every preset after a switch.
        project().mixer.gain_trim[0] = 2.0f;
        // The engine's image is refreshed only after all edits, so it starts equal to the project.
        engine->projectImage = project();
        engine->dialogs = &factory;
        engine->addListener(&listener);
    }

    static qly_mixer& mixer() { return project().mixer; }
    static qly_mixer& preset(int p) { return project().presets[p]; }

    TestDialogs factory;
    Strings log;
    RecordingListener listener {"l", log};
};

TEST_F(Presets, SelectingSwitchesBetweenDefaultConfigurationAndPresets)
{
    // Selecting preset 3 loads its -4 into the working mixer and its image, while the default
    // configuration's 2.0 is set aside in `defaultMixer`.
    engine->selectPreset(3);
    EXPECT_EQ(project().main.preset, 3);
    EXPECT_FLOAT_EQ(mixer().gain_trim[0], -4.0f);
    EXPECT_FLOAT_EQ(engine->projectImage.mixer.gain_trim[0], -4.0f);
    EXPECT_FLOAT_EQ(engineState().defaultMixer.gain_trim[0], 2.0f);
    EXPECT_EQ(log, (Strings {"l:2", "l:3"}));

    // An edit, then the current preset again: nothing changes.
    qly_mixer edited = mixer();
    edited.gain_trim[0] = -7.5f;
    engine->setMixer(edited, false);
    log.clear();
    const qly_project before = project();
    engine->selectPreset(3);
    // Re-selecting the current preset must leave every byte of the project as it was and send no
    // notification.
    EXPECT_EQ(0, std::memcmp(&before, &project(), sizeof before));
    EXPECT_TRUE(log.empty());

    // Leaving it keeps the edit in the preset and brings the default configuration back.
    engine->selectPreset(-1);
    // The -7.5 edit made while preset 3 was current is written back into its slot on leaving, and
    // selecting -1 restores the set-aside 2.0.
    EXPECT_FLOAT_EQ(preset(3).gain_trim[0], -7.5f);
    EXPECT_FLOAT_EQ(mixer().gain_trim[0], 2.0f);
    EXPECT_FLOAT_EQ(engine->projectImage.mixer.gain_trim[0], 2.0f);
    EXPECT_EQ(engine->projectImage.main.preset, -1);

    // From one preset straight to another.
    engine->selectPreset(0);
    // Switching from preset 0 to preset 1 loads -2 and leaves the set-aside default at 2.0.
    engine->selectPreset(1);
    EXPECT_FLOAT_EQ(mixer().gain_trim[0], -2.0f);
    EXPECT_FLOAT_EQ(engineState().defaultMixer.gain_trim[0], 2.0f);
}

TEST_F(Presets, CalibrationCopyToAllPresetsTouchesOnlyActivePresetsCalibration)
{
    qly_mixer& src = preset(0);
    src.apply_eq_gain = -3.0f;
    src.ch2_uses_ch1_del = 1;
    src.delay_trim[3] = 1.25f;
    src.polarity[1] = 1;
    src.apply_tc = 1;
    src.spk_size[1] = 2;
    src.depth = 0.75f;
    const qly_mixer inactive = preset(2), defaultBefore = mixer();

    // As the checks below show, destination 1000 reaches active presets 1 and 3 but neither
    // inactive preset 2 nor the default configuration, and mode 1 copies only calibration fields
    // from preset 0.
    engine->copyPresets(0, 1000, 1);

    for (int p : {1, 3}) {
        SCOPED_TRACE(p);
        // -1, frequency 100 and group 1 are preset 0's own values, now in each target.
        EXPECT_FLOAT_EQ(preset(p).gain_trim[0], -1.0f);
        EXPECT_FLOAT_EQ(preset(p).apply_eq_gain, -3.0f);
        EXPECT_EQ(preset(p).ch2_uses_ch1_del, 1);
        EXPECT_FLOAT_EQ(preset(p).delay_trim[3], 1.25f);
        EXPECT_EQ(preset(p).polarity[1], 1);
        EXPECT_FLOAT_EQ(preset(p).eq[2][0].freq, 100.0f);
        EXPECT_EQ(preset(p).groups[2][0], 1);
        // Not calibration: kept.
        EXPECT_FLOAT_EQ(preset(p).bass_gain, static_cast<float>(p));
        EXPECT_EQ(preset(p).apply_tc, 0);
        EXPECT_EQ(preset(p).spk_size[1], 0);
        EXPECT_NE(preset(p).depth, 0.75f);
    }
    EXPECT_TRUE(same(preset(2), inactive));
    EXPECT_TRUE(same(mixer(), defaultBefore));
    EXPECT_TRUE(same(engine->projectImage.mixer, defaultBefore));
}

TEST_F(Presets, IncludedLoudspeakersCopyKeepsTheSharedDelayFlag)
{
    // Mask 0xc has bits 2 and 3 set, so only those loudspeakers take part in the copy.
    project().main.spk_include = 0xc;   // loudspeakers 2 and 3
    preset(0).ch2_uses_ch1_del = 1;
    preset(0).gain_trim[2] = -6.0f;
    preset(0).delay_trim[3] = 2.0f;
    preset(0).eq[3][4] = qly_eq_cell {3, 90.0f, 4.0f, 1.0f};
    preset(1).ch2_uses_ch1_del = 0;
    // Copies from preset 0 to preset 1 alone, in mode 2.
    engine->copyPresets(0, 1, 2);
    // The shared-delay flag is kept at preset 1's 0 even though the source has it set.
    EXPECT_EQ(preset(1).ch2_uses_ch1_del, 0);
    EXPECT_FLOAT_EQ(preset(1).gain_trim[0], -2.0f);   // loudspeaker 0 not included
    EXPECT_FLOAT_EQ(preset(1).gain_trim[2], -6.0f);
    EXPECT_FLOAT_EQ(preset(1).delay_trim[3], 2.0f);
    EXPECT_EQ(preset(1).eq[3][4].type, 3);
    // 100 is preset 0's frequency; preset 1 had 200, so loudspeaker 2's equalizer was copied
    // because bit 2 is included.
    EXPECT_FLOAT_EQ(preset(1).eq[2][0].freq, 100.0f);
    EXPECT_EQ(preset(3).gain_trim[2], 0.0f);   // another preset: untouched
}

TEST_F(Presets, WholeCopyReloadsTheWorkingMixer)
{
    // While preset 3 is current its edits are stored before the copy, and the
    // working mixer is reloaded from the (overwritten) slot afterwards.
    engine->selectPreset(3);
    qly_mixer edited = mixer();
    edited.gain_trim[1] = 5.0f;
    engine->setMixer(edited, false);
    // Destination 2000 reaches the default configuration and every active preset, here from preset
    // 3 after its pending edit of 5.0 was stored.
    engine->copyPresets(3, 2000, 0);
    EXPECT_FLOAT_EQ(engineState().defaultMixer.gain_trim[1], 5.0f);
    EXPECT_FLOAT_EQ(preset(0).gain_trim[1], 5.0f);
    // -4 is preset 3's gain, copied into preset 1; inactive preset 2 keeps -3.
    EXPECT_FLOAT_EQ(preset(1).gain_trim[0], -4.0f);
    EXPECT_FLOAT_EQ(preset(2).gain_trim[0], -3.0f);   // inactive
    EXPECT_TRUE(same(mixer(), preset(3)));

    // Copying back into the current preset 3 reloads the working mixer from the overwritten slot.
    engine->copyPresets(1, 3, 0);
    EXPECT_FLOAT_EQ(mixer().gain_trim[0], -4.0f);   // preset 1 holds preset 3's copy by now
    EXPECT_TRUE(same(engine->projectImage.mixer, mixer()));
}

// ---- The "Copy Presets:" window ------------------------------------------------------------

PresetChoiceDialog& asCopyDialog(juce::Component& body)
{
    // Throws instead of returning null, so an edit script run on the wrong body fails loudly.
    auto* d = dynamic_cast<PresetChoiceDialog*>(&body);
    if (d == nullptr)
        throw std::runtime_error("the body is no preset choice dialog");
    return *d;
}

TEST_F(Presets, CopyWindowCopiesWhatTheUserChose)
{
    ui.expectDialog("Copy Presets:", "\n\n").edit([](juce::Component& body) {
        auto& d = asCopyDialog(body);
        // Combo id 3 stands for preset 1, whose -2 then shows up in presets 0 and 3.
        d.sourceCombo.setSelectedId(3);                                     // preset 1
        d.destinationCombo.setSelectedId(PresetChoiceDialog::allPresetsId);
        d.copyModeCombo.setSelectedItemIndex(0);
    }).press("Continue");
    engine->copyPresetsDialog();
    for (int p : {0, 3})
        EXPECT_FLOAT_EQ(preset(p).gain_trim[0], -2.0f) << p;
    EXPECT_FLOAT_EQ(preset(2).gain_trim[0], -3.0f);
    const auto prompts = ui.prompts();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].icon, zor::ui::Icon::Info);
    ASSERT_EQ(prompts[0].buttons.size(), 2u);
    EXPECT_EQ(prompts[0].buttons[0].text, "Continue");
    EXPECT_EQ(prompts[0].buttons[1].text, "Cancel");
    // Escape maps to Cancel, the second of the two buttons.
    EXPECT_TRUE(prompts[0].buttons[1].escapeKey);

    const qly_project before = project();
    ui.expectDialog("Copy Presets:", "\n\n").edit([](juce::Component& body) {
        auto& d = asCopyDialog(body);
        d.sourceCombo.setSelectedId(1);
        d.destinationCombo.setSelectedId(PresetChoiceDialog::defaultAndAllPresetsId);
    }).press("Cancel");
    engine->copyPresetsDialog();
    // Cancel leaves the whole project byte for byte, even with another source and destination
    // chosen.
    EXPECT_EQ(0, std::memcmp(&before, &project(), sizeof before));
}

TEST_F(Presets, CopyWindowLeftAsItOpenedCopiesNoPreset)
{
    const qly_project before = project();
    // Pressing Continue on the untouched selections copies nothing into any preset or the working
    // mixer.
    ui.expectDialog("Copy Presets:", "\n\n").press("Continue");
    engine->copyPresetsDialog();
    for (int p = 0; p < QLY_PROJECT_PRESETS; ++p)
        EXPECT_EQ(0, std::memcmp(&before.presets[p], &project().presets[p], sizeof before.presets[p])) << p;
    EXPECT_EQ(0, std::memcmp(&before.mixer, &project().mixer, sizeof before.mixer));
}

// ---- Reset and revert ----------------------------------------------------------------------

TEST_F(Presets, ResetWithOnlyTheEqualizerTickedClearsEveryCell)
{
    mixer().gain_trim[1] = -4.0f;
    mixer().delay_trim[1] = 3.0f;
    mixer().eq[0][3] = qly_eq_cell {5, 700.0f, 2.0f, 3.0f};
    mixer().groups[0][3] = 2;
    mixer().eq[15][21] = qly_eq_cell {5, 70.0f, 2.0f, 3.0f};
    // Only the equalizer box is ticked, so gains and delays must survive.
    factory.resetEqualizer = true;
    ui.expectDialog("Reset Mixer", "\n\n").press("Continue");
    ASSERT_TRUE(engine->perform(juce::ApplicationCommandTarget::InvocationInfo(QLYDelegate::cmdResetMixer)));
    EXPECT_FLOAT_EQ(mixer().gain_trim[1], -4.0f);
    EXPECT_FLOAT_EQ(mixer().delay_trim[1], 3.0f);
    for (int i = 0; i < QLY_PROJECT_SPKS; ++i)
        for (int k = 0; k < QLY_PROJECT_EQS; ++k) {
            const qly_eq_cell& c = mixer().eq[i][k];
            // A cleared cell is type 0 at 2000 Hz with gain 0 and Q 1, and its link group is 0,
            // across all loudspeakers and cells.
            ASSERT_TRUE(c.type == 0 && c.freq == 2000.0f && c.gain == 0.0f && c.qfct == 1.0f) << i << " " << k;
            ASSERT_EQ(mixer().groups[i][k], 0);
        }
    EXPECT_TRUE(same(engine->projectImage.mixer, mixer()));
    // The reset notifies in the order 3 then 2, the reverse of a mixer edit.
    EXPECT_EQ(log, (Strings {"l:3", "l:2"}));

    // Gains and delays only; then nothing ticked, Cancel and "Before" change nothing.
    factory.resetEqualizer = false;
    factory.resetGainDelay = true;
    mixer().polarity[2] = 1;
    ui.expectDialog("Reset Mixer", "\n\n").press("Continue");
    // With gains and delays ticked, polarity is cleared along with them.
    engine->resetMixer();
    EXPECT_FLOAT_EQ(mixer().gain_trim[1], 0.0f);
    EXPECT_FLOAT_EQ(mixer().delay_trim[1], 0.0f);
    EXPECT_EQ(mixer().polarity[2], 0);

    mixer().gain_trim[1] = -4.0f;
    const qly_mixer before = mixer();
    ui.expectDialog("Reset Mixer", "\n\n").press("Cancel");
    engine->resetMixer();
    factory.resetGainDelay = false;
    ui.expectDialog("Reset Mixer", "\n\n").press("Continue");
    engine->resetMixer();
    // With Before active the reset shows no window at all, which is why no dialog is scripted for
    // this call.
    engine->beforeActive = true;
    factory.resetGainDelay = true;
    engine->resetMixer();   // no window at all
    EXPECT_TRUE(same(mixer(), before));
}

TEST_F(Presets, RevertToSavedTakesTheSavedMixerOrCurrentPreset)
{
    engineState().savedProject = project();
    engineState().savedProject.mixer.gain_trim[0] = 9.0f;
    engineState().savedProject.presets[3].gain_trim[0] = 8.0f;
    mixer().gain_trim[0] = 1.0f;

    // Before active blocks the revert, so the 1.0 stays.
    engine->beforeActive = true;
    engine->revertMixerToSaved();
    EXPECT_FLOAT_EQ(mixer().gain_trim[0], 1.0f);
    engine->beforeActive = false;

    ASSERT_TRUE(engine->perform(juce::ApplicationCommandTarget::InvocationInfo(QLYDelegate::cmdRevertMixerToSaved)));
    EXPECT_FLOAT_EQ(mixer().gain_trim[0], 9.0f);
    EXPECT_FLOAT_EQ(engine->projectImage.mixer.gain_trim[0], 9.0f);
    EXPECT_EQ(log, (Strings {"l:2", "l:3", "l:3", "l:2"}));   // setMixer's, then the command's

    engine->selectPreset(3);
    mixer().gain_trim[0] = 0.5f;
    preset(0).gain_trim[0] = 0.25f;
    engine->revertMixerToSaved();
    // With preset 3 current the revert takes the saved preset's 8.0, not the saved mixer's 9.0,
    // and stores it in slot 3 and the image too.
    EXPECT_FLOAT_EQ(mixer().gain_trim[0], 8.0f);
    EXPECT_FLOAT_EQ(preset(3).gain_trim[0], 8.0f);
    EXPECT_FLOAT_EQ(engine->projectImage.presets[3].gain_trim[0], 8.0f);
    EXPECT_FLOAT_EQ(preset(0).gain_trim[0], 0.25f);   // other presets stay
    // 9.0 is the value the earlier revert loaded, set aside when preset 3 was selected.
    EXPECT_FLOAT_EQ(engineState().defaultMixer.gain_trim[0], 9.0f);
}

TEST_F(Presets, RevertToZorMapsTheOffGainAndTheSubwooferConnector)
{
    EngineState& s = engineState();
    zor_calibration_defaults(&s.deviceCalibration, ZOR_MODEL_D);
    // Loudspeaker 0 reads device channel 3 and loudspeaker 1 reads device channel 15.
    project().measurement.chmap_spk[0] = 3;
    project().measurement.chmap_spk[1] = 15;
    s.deviceCalibration.channels[3].gain_dB = ZOR_OUTPUT_OFF_DB;
    s.deviceCalibration.channels[3].spk_size = 1;
    s.deviceCalibration.channels[15].gain_dB = -2.5f;
    s.deviceCalibration.channels[15].spk_size = 2;
    engine->revertMixerToZor(false);
    // The device's off level arrives as -120 dB; channel 15's size 2 arrives as 0 while channel
    // 3's size 1 is kept.
    EXPECT_FLOAT_EQ(mixer().gain_trim[0], -120.0f);
    EXPECT_FLOAT_EQ(mixer().gain_trim[1], -2.5f);
    EXPECT_EQ(mixer().spk_size[0], 1);
    EXPECT_EQ(mixer().spk_size[1], 0);
    EXPECT_TRUE(same(engine->projectImage.mixer, mixer()));
}

// ---- applyMixer, predicates, About --------------------------------------------------------

TEST_F(Presets, ApplyMixerFollowsWithClarityLevelsAndTheResultsPage)
{
    FakeResults results;
    engine->registerComponent(&results);
    mixer().r_gain_dB[2] = -9.0f;
    mixer().r_rt60_ms[2] = 700.0f;
    // The 123 sentinel proves that every room's level is recomputed by `applyMixer`.
    for (float& level : engine->roomClarityLevelDb)
        level = 123.0f;
    for (bool& d : engine->viewDirty)
        d = false;

    // Applying the working mixer itself with false refreshes the results page once and leaves the
    // clarity view clean.
    engine->applyMixer(mixer(), false);   // the working mixer itself
    const qly_project& p = project();
    for (int r = 0; r < 4; ++r)
        EXPECT_FLOAT_EQ(engine->roomClarityLevelDb[r],
                        kv_clarity_energy_db(p.measurement.sfreq_Hz, 512.0f, p.mixer.er_ms[r], p.mixer.r_gain_dB[r],
                                             p.mixer.r_rt60_ms[r]));
    EXPECT_EQ(results.refreshes, 1);
    EXPECT_FALSE(engine->viewDirty[QLYDelegate::viewClarity]);

    qly_mixer other = mixer();
    other.gain_trim[3] = -6.0f;
    // With true, the other mixer becomes the working one and the clarity view is marked dirty.
    engine->applyMixer(other, true);
    EXPECT_FLOAT_EQ(mixer().gain_trim[3], -6.0f);
    EXPECT_TRUE(engine->viewDirty[QLYDelegate::viewClarity]);
    EXPECT_EQ(results.refreshes, 2);
    engine->unregisterComponent(&results);
}

TEST_F(Presets, ResultsPagePredicates)
{
    struct Case
    {
        const char* name;
        void (*setup)(qly_project&);
        bool small, copiedFilters;
    };
    // Per the cases, a small size counts only on a main loudspeaker within `nchan_spk`, and copied
    // filters count only for the listed cell types on a copied channel.
    const Case cases[] = {
        {"all large", [](qly_project&) {}, false, false},
        {"a small subwoofer", [](qly_project& p) { p.measurement.subs = 0x8; p.mixer.spk_size[3] = 1; }, false, false},
        {"a small main", [](qly_project& p) { p.mixer.spk_size[1] = 2; }, true, false},
        {"small beyond the loudspeakers", [](qly_project& p) { p.mixer.spk_size[5] = 1; }, false, false},
        {"copy with a high pass", [](qly_project& p) { p.measurement.ch_cp[2] = 0x4; p.mixer.eq[1][9].type = 30; },
         false, true},
        {"copy with a shelf", [](qly_project& p) { p.measurement.ch_cp[0] = 0x4; p.mixer.eq[1][0].type = 3; },
         false, false},
        {"high pass without copies", [](qly_project& p) { p.mixer.eq[1][0].type = 2; }, false, false},
        {"copy, low pass in cell 11", [](qly_project& p) {
             p.measurement.ch_cp[0] = 0x4; p.mixer.neq = 12; p.mixer.eq[1][11].type = 18; }, false, false},
    };
    const qly_project start = project();
    for (const Case& c : cases) {
        // Each case starts from the same project, so setups cannot leak into one another.
        project() = start;
        c.setup(project());
        EXPECT_EQ(engine->hasSmallSpeakers(), c.small) << c.name;
        EXPECT_EQ(engine->hasCopiedChannelFilters(), c.copiedFilters) << c.name;
    }
}

TEST_F(Presets, AboutShowsTheVersion)
{
    ui.expectBox("Zor Calibration", zor::ui::Match::where(
                                        [](const std::string& t) {
                                            const std::string end = "Version 9.1.0";
                                            // Demands text before the version, so a message made
                                            // of the version alone fails.
                                            return t.size() > end.size()
                                                   && t.compare(t.size() - end.size(), end.size(), end) == 0;
                                        },
                                        "a text ending in \"Version 9.1.0\""));
    ASSERT_TRUE(engine->perform(juce::ApplicationCommandTarget::InvocationInfo(QLYDelegate::cmdShowAbout)));
    const auto prompts = ui.prompts();
    ASSERT_EQ(prompts.size(), 1u);
    // The About box has no icon and a single Close button.
    EXPECT_EQ(prompts[0].icon, zor::ui::Icon::None);
    ASSERT_EQ(prompts[0].buttons.size(), 1u);
    EXPECT_EQ(prompts[0].buttons[0].text, "Close");
}

}  // namespace
