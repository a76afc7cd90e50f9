// The engine object: construction from the preferences, the change broadcast,
// the page slots, the setters of whole blocks and the plot hooks.
#include "engine_fixture.h"

#include "analysis/qly_clarity.h"
#include "device/zor_params.h"

#include <cstdlib>
#include <cstring>

namespace {

using engine_test::EngineTest;
using engine_test::RecordingListener;
using Strings = std::vector<std::string>;

// ---- Construction -------------------------------------------------------------

TEST_F(EngineTest, StartsEmptyWithTheDefaultOscEndpoints)
{
    // A freshly built engine holds port 8001 for sending and 9001 for receiving on the first
    // endpoint, and 8002/9002 on the second. Its address stays empty and no page, listener or
    // device is attached yet.
    EXPECT_EQ(engine->oscSendPort, 8001);
    EXPECT_EQ(engine->oscReceivePort, 9001);
    EXPECT_EQ(engine->oscSendPort2, 8002);
    EXPECT_EQ(engine->oscReceivePort2, 9002);
    EXPECT_TRUE(engine->oscAddress.isEmpty());
    EXPECT_EQ(engine->mainComponent, nullptr);
    EXPECT_EQ(engine->noiseComponent, nullptr);
    EXPECT_TRUE(engine->listeners.isEmpty());
    // Every comparison, saved-state, verification and playback flag starts off, so no command
    // behaves as if a previous session were still running.
    EXPECT_FALSE(engine->beforeActive || engine->hasSavedState || engine->showVerification);
    EXPECT_FALSE(engine->noisePlaying || engine->demoPlaying);
    for (bool dirty : engine->viewDirty)
        EXPECT_FALSE(dirty);
    // No unit is opened during construction, and the connection state starts at 0.
    EXPECT_EQ(engineState().device, nullptr);
    EXPECT_EQ(engineState().connectionState, 0);
}

TEST_F(EngineTest, OscPortsAreReadAsPlainDecimals)
{
    // The preferences must be written before the second engine is built, because the ports are
    // read only at construction. Traced cases: "7000" gives 7000, "port" gives 0, " 42" gives 42
    // (the leading space is accepted) and an empty string gives 0.
    prefs.setValue("lastIPAddress", "127.0.0.1");
    prefs.setValue("lastSendPort", "7000");
    prefs.setValue("lastReceivePort", "port");
    prefs.setValue("lastIPAddress2", "10.1.2.3");
    prefs.setValue("lastSendPort2", " 42");
    prefs.setValue("lastReceivePort2", "");
    QLYDelegate other(prefs, ui);
    EXPECT_EQ(other.oscAddress, "127.0.0.1");
    EXPECT_EQ(other.oscSendPort, 7000);
    EXPECT_EQ(other.oscReceivePort, 0);
    EXPECT_EQ(other.oscAddress2, "10.1.2.3");
    EXPECT_EQ(other.oscSendPort2, 42);
    EXPECT_EQ(other.oscReceivePort2, 0);
}

TEST_F(EngineTest, DestroyingOfflineFreesBothAudioContexts)
{
    // engineState() is still read after engine.reset(), so it outlives the engine object. The
    // buffers come from malloc and calloc because destroying the engine releases both contexts'
    // buffers and clears the pointers to null.
    EngineState& s = engineState();
    s.measurementContext.play_buffer = static_cast<float*>(std::malloc(64));
    s.demoContext.rec_buffer = static_cast<float*>(std::calloc(16, sizeof(float)));
    engine.reset();
    EXPECT_EQ(s.measurementContext.play_buffer, nullptr);
    EXPECT_EQ(s.demoContext.rec_buffer, nullptr);
    EXPECT_EQ(s.device, nullptr);
}

class EngineOnDevice : public engine_test::SimEngineTest
{
};

TEST_F(EngineOnDevice, DestroyingTheEngineLeavesCalibrationModeAndClosesTheDevice)
{
    // The log is cleared after calibration mode is switched on, so only the traffic caused by
    // destruction is checked.
    openDevice();
    ASSERT_EQ(zor_set_calibration_active(engineState().device, 1), ZOR_OK);
    zorsim::clear_log();
    engine.reset();
    const auto log = zorsim::log();
    ASSERT_FALSE(log.empty());
    // The last transaction before the handle closes must be a write of a single zero byte to group
    // 2, index 20. After it no device pointer or open handle may remain.
    EXPECT_TRUE(log.back().write);
    EXPECT_EQ(log.back().group, 2);
    EXPECT_EQ(log.back().index, 20);
    EXPECT_EQ(log.back().payload, (std::vector<uint8_t> {0}));
    EXPECT_EQ(engineState().device, nullptr);
    EXPECT_EQ(zorsim::open_handles(), 0);
}

class EngineOnOldFirmware : public engine_test::SimEngineTest
{
protected:
    // The simulated unit reports firmware 3.0, the boundary the next test checks.
    zorsim::Config config() override
    {
        zorsim::Config c;
        c.fw_major = 3;
        c.fw_minor = 0;
        return c;
    }
};

TEST_F(EngineOnOldFirmware, FirmwareUpTo30IsClosedWithoutAWrite)
{
    openDevice();
    zorsim::clear_log();
    engine.reset();
    // With this firmware, destruction may read from the unit but must not write to it. describe()
    // prints any transaction that breaks the rule.
    for (const auto& t : zorsim::log())
        EXPECT_FALSE(t.write) << zorsim::describe(t);
    EXPECT_EQ(zorsim::open_handles(), 0);
}

// ---- Observers ---------------------------------------------------------------------

TEST_F(EngineTest, BroadcastGoesFromTheLastListenerToTheFirst)
{
    Strings log;
    RecordingListener a("a", log), b("b", log), c("c", log);
    // Broadcasting to an empty list is a no-op and must not fail.
    engine->notifyListeners(QLYDelegate::parametersChanged);  // nobody listens: nothing happens
    engine->addListener(&a);
    engine->addListener(&b);
    engine->addListener(&a);
    engine->addListener(nullptr);
    engine->addListener(&c);
    // Adding a listener that is already present, or a null pointer, is ignored: five calls leave
    // a, b and c. Notification then runs from the last added to the first, so eqChanged is logged
    // as c:4, b:4, a:4.
    EXPECT_EQ(engine->listeners.size(), 3);
    engine->notifyListeners(QLYDelegate::eqChanged);
    EXPECT_EQ(log, (Strings {"c:4", "b:4", "a:4"}));
}

// A listener that removes itself inside its callback must not cause b or a to be skipped. Because
// the walk goes from the end towards the start, removing the current entry leaves the entries
// still to be visited in place.
TEST_F(EngineTest, ABroadcastSurvivesAListenerListThatShrinks)
{
    Strings log;
    struct Leaving : QLYDelegate::Listener
    {
        QLYDelegate* engine;
        Strings* log;
        void delegateChanged(int) override
        {
            log->push_back("leaving");
            engine->listeners.removeFirstMatchingValue(this);
        }
    } leaving;
    leaving.engine = engine.get();
    leaving.log = &log;
    RecordingListener a("a", log), b("b", log);
    engine->addListener(&a);
    engine->addListener(&b);
    engine->addListener(&leaving);
    engine->notifyListeners(QLYDelegate::processingChanged);
    EXPECT_EQ(log, (Strings {"leaving", "b:3", "a:3"}));
}

// ---- Page slots ---------------------------------------------------------------------------

struct Measurement : MeasurementSlot
{
    void updateFromParameters() override {}
    void showPeakLevel(float, int) override {}
};
struct Demo : DemoSlot
{
    // Demo counts refreshes and records the last song it was asked to load. loaded starts at -1,
    // meaning no song has been loaded.
    void updateFromParameters() override { ++refreshes; }
    void loadSong(int song) override { loaded = song; }
    int getSelectedSong() override { return selected; }
    int getLoadedSong() override { return loaded; }
    int selected = 0, loaded = -1, refreshes = 0;
};
struct Ylmo : YlmoSlot
{
    void updateFromParameters() override {}
};
struct Calibrate : CalibrateSlot
{
    void updateFromParameters() override {}
    // Calibrate reports six result tabs and always sits on the first one.
    int getNumResultTabs() override { return 6; }
    int getCurrentResultTab() override { return 0; }
    void setCurrentResultTab(int) override {}
};
struct Audio : AudioSlot
{
    // Audio counts how often the engine asks it to refresh from the parameters.
    void updateFromParameters() override { ++refreshes; }
    int getNumTabs() override { return 2; }
    int getCurrentTab() override { return 0; }
    void setCurrentTab(int) override {}
    int refreshes = 0;
};
struct EqPane : EqPaneSlot
{
    void updateFromParameters() override {}
};
struct EqPaneSmall : EqPaneSmallSlot
{
    void updateFromParameters() override {}
};
struct Main : MainSlot
{
    int getCurrentTabIndex() override { return tab; }
    void setCurrentTabIndex(int t) override { tab = t; }
    int tab = 0;
};
struct Layout : CalibrateLayoutSlot
{
    bool isPaneMinimised() override { return false; }
    void setPaneMinimised(bool) override {}
    void setPaneTab(int) override {}
    void updateLayout(bool) override {}
    void resized() override {}
};
struct Noise : NoiseSlot
{
};
struct Unknown : EnginePage
{
};
// A page that implements two slots lands in the first one tested.
struct DemoAndMeasurement : Demo, Measurement
{
    // This override resolves the clash between the two updateFromParameters overrides it inherits.
    void updateFromParameters() override {}
};

TEST_F(EngineTest, EachPageLandsInTheSlotOfItsClass)
{
    Measurement measurement;
    Demo demo;
    Ylmo ylmo;
    Calibrate calibrate;
    Audio audio;
    EqPane pane;
    EqPaneSmall small;
    Main main;
    Layout layout;
    Noise noise;
    Unknown unknown;
    // An Unknown page and a null pointer are handed in with the ten real pages. Neither may take
    // or clear a slot.
    for (EnginePage* page : std::initializer_list<EnginePage*> {
             static_cast<MeasurementSlot*>(&measurement), static_cast<DemoSlot*>(&demo),
             static_cast<YlmoSlot*>(&ylmo), static_cast<CalibrateSlot*>(&calibrate),
             static_cast<AudioSlot*>(&audio), static_cast<EqPaneSlot*>(&pane),
             static_cast<EqPaneSmallSlot*>(&small), static_cast<MainSlot*>(&main),
             static_cast<CalibrateLayoutSlot*>(&layout), static_cast<NoiseSlot*>(&noise), &unknown, nullptr})
        engine->registerComponent(page);
    EXPECT_EQ(engine->measurementComponent, &measurement);
    EXPECT_EQ(engine->demoComponent, &demo);
    EXPECT_EQ(engine->ylmoComponent, &ylmo);
    EXPECT_EQ(engine->calibrateComponent, &calibrate);
    EXPECT_EQ(engine->audioComponent, &audio);
    EXPECT_EQ(engine->eqPaneComponent, &pane);
    EXPECT_EQ(engine->eqPaneComponentSmall, &small);
    EXPECT_EQ(engine->mainComponent, &main);
    EXPECT_EQ(engine->calibrateLayoutComponent, &layout);
    EXPECT_EQ(engine->noiseComponent, &noise);

    // Registering a second page of a class that already has one replaces the earlier page in its
    // slot.
    Main second;
    engine->registerComponent(&second);
    EXPECT_EQ(engine->mainComponent, &second);
}

TEST_F(EngineTest, AnUnknownPageChangesNothingAndTheOrderDecidesBetweenSlots)
{
    Unknown unknown;
    engine->registerComponent(&unknown);
    EXPECT_EQ(engine->measurementComponent, nullptr);
    EXPECT_EQ(engine->noiseComponent, nullptr);

    DemoAndMeasurement both;
    // Handed in through its measurement base, the page fills only the measurement slot. The demo
    // slot stays empty.
    engine->registerComponent(static_cast<MeasurementSlot*>(&both));
    EXPECT_EQ(engine->measurementComponent, static_cast<MeasurementSlot*>(&both));
    EXPECT_EQ(engine->demoComponent, nullptr);
}

// ---- setMainSettings -------------------------------------------------------------------------

class Setters : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // Each setter test starts from the defaults with one recording listener attached, so log
        // holds every broadcast code the engine sends.
        useDefaults();
        engine->addListener(&listener);
    }
    // log is declared before listener, so it already exists when listener is built with a
    // reference to it.
    Strings log;
    RecordingListener listener {"l", log};
};

TEST_F(Setters, ANewLoudspeakerSelectionClearsTheCellSelection)
{
    // Both the project and the engine's own image start with cell 3 selected and bypassed. This
    // lets the test show that both are reset.
    project().main.eq_select = 3;
    project().main.eq_select_bypass = 1;
    engine->projectImage.main.eq_select = 3;
    engine->projectImage.main.eq_select_bypass = 1;

    qly_main_settings edited = project().main;
    edited.spk_select = 1;
    edited.eq_select = 4;
    edited.eq_select_bypass = 1;
    // Changing spk_select from its old value to 1 discards the cell selection that was handed in.
    // eq_select becomes -1 and bypass becomes 0 in both copies, the engine broadcasts codes 2 then
    // 3, and every view is marked dirty.
    engine->setMainSettings(edited);
    EXPECT_EQ(project().main.spk_select, 1);
    EXPECT_EQ(project().main.eq_select, -1);
    EXPECT_EQ(project().main.eq_select_bypass, 0);
    EXPECT_EQ(engine->projectImage.main.eq_select, -1);
    EXPECT_EQ(engine->projectImage.main.eq_select_bypass, 0);
    EXPECT_EQ(log, (Strings {"l:2", "l:3"}));
    for (bool dirty : engine->viewDirty)
        EXPECT_TRUE(dirty);

    // The same loudspeaker keeps the cell selection handed in.
    edited = project().main;
    // This time spk_select is unchanged, so cell 2 and its bypass are stored exactly as given.
    edited.eq_select = 2;
    edited.eq_select_bypass = 1;
    engine->setMainSettings(edited);
    EXPECT_EQ(project().main.eq_select, 2);
    EXPECT_EQ(project().main.eq_select_bypass, 1);
}

TEST_F(Setters, LockDrivesTheBeforeComparison)
{
    qly_main_settings s = project().main;
    // Setting lock turns the "Before" comparison on, a repeated lock keeps it on, and clearing
    // lock turns it off.
    s.lock = 1;
    engine->setMainSettings(s);
    EXPECT_TRUE(engine->beforeActive);
    engine->setMainSettings(s);
    EXPECT_TRUE(engine->beforeActive);
    s.lock = 0;
    engine->setMainSettings(s);
    EXPECT_FALSE(engine->beforeActive);

    // Without lock before or now, "Before" stays as the command left it.
    engine->beforeActive = true;
    engine->setMainSettings(s);
    EXPECT_TRUE(engine->beforeActive);
}

// ---- setMixer -----------------------------------------------------------------------------------

TEST_F(Setters, AFullMixerMarksTheViewsAndPredictsTheRooms)
{
    qly_mixer m = project().mixer;
    m.gain_trim[2] = -4.5f;
    m.er_ms[1] = 25.0f;
    m.r_gain_dB[1] = -10.0f;
    m.r_rt60_ms[1] = 350.0f;

    // Without notification the whole mixer is stored byte for byte, but nothing is broadcast and
    // the overview view stays clean.
    engine->setMixer(m, false);
    EXPECT_EQ(std::memcmp(&project().mixer, &m, sizeof m), 0);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(engine->viewDirty[QLYDelegate::viewOverview]);

    // With notification the engine broadcasts codes 2 then 3 and marks every view dirty except the
    // distortion view.
    engine->setMixer(m, true);
    EXPECT_EQ(log, (Strings {"l:2", "l:3"}));
    for (int v = 0; v < QLYDelegate::numViews; ++v)
        EXPECT_EQ(engine->viewDirty[v], v != QLYDelegate::viewDistortion) << "view " << v;
    // Each of the four rooms' clarity level must equal kv_clarity_energy_db for that room's
    // early-reflection time, reverb gain and RT60, at the rate and length passed here. Room 1 was
    // edited, so its level must differ from room 0's.
    for (int r = 0; r < 4; ++r)
        EXPECT_FLOAT_EQ(engine->roomClarityLevelDb[r],
                        kv_clarity_energy_db(48000.0f, 512.0f, m.er_ms[r], m.r_gain_dB[r], m.r_rt60_ms[r]))
            << "room " << r;
    EXPECT_NE(engine->roomClarityLevelDb[1], engine->roomClarityLevelDb[0]);
}

// ---- setNoiseSettings -------------------------------------------------------------------------------

TEST_F(Setters, NoActiveAuralizationPresetActivatesTheFirst)
{
    qly_noise_settings n = project().noise;
    // With every auralization preset off and selection 6, setNoiseSettings rewrites the caller's
    // struct: it turns preset 0 on and selects it. The stored block then equals the adjusted copy,
    // including the untouched volume of -12 dB.
    for (int& on : n.auralization_on)
        on = 0;
    n.auralization_select = 6;
    n.volume_dB = -12.0f;
    engine->setNoiseSettings(n);
    EXPECT_EQ(n.auralization_on[0], 1);
    EXPECT_EQ(n.auralization_select, 0);
    EXPECT_EQ(std::memcmp(&n, &project().noise, sizeof n), 0);
    EXPECT_EQ(project().noise.volume_dB, -12.0f);
}

TEST_F(Setters, AnInactiveOrInvalidSelectionMovesToTheFirstActivePreset)
{
    struct Case { int select; int expected; };
    // Only presets 2 and 4 are active. An active selection (4) is kept; an inactive one (0 or 9)
    // or an out-of-range one (-1 or 12) moves to 2, the first active preset. Preset 0 is not
    // forced on, because an active preset already exists.
    const Case cases[] = {{4, 4}, {0, 2}, {9, 2}, {-1, 2}, {12, 2}};
    for (const Case& c : cases) {
        qly_noise_settings n = project().noise;
        for (int& on : n.auralization_on)
            on = 0;
        n.auralization_on[2] = n.auralization_on[4] = 1;
        n.auralization_select = c.select;
        engine->setNoiseSettings(n);
        EXPECT_EQ(n.auralization_select, c.expected) << "selected " << c.select;
        EXPECT_EQ(project().noise.auralization_select, c.expected);
        EXPECT_EQ(n.auralization_on[0], 0);
    }
}

// ---- Head orientation and plot hooks ---------------------------------------------------------------------

TEST_F(EngineTest, HeadOrientationIsKeptAndZeroWithoutATracker)
{
    // The setter stores the three angles as given. getHeadOrientation still overwrites every field
    // of a struct prefilled with 1 to 4, and the four fields must sum to zero afterwards.
    engine->setHeadOrientation(30.0f, -10.0f, 5.0f);
    EXPECT_EQ(engine->headYaw, 30.0f);
    EXPECT_EQ(engine->headPitch, -10.0f);
    EXPECT_EQ(engine->headRoll, 5.0f);
    QLYDelegate::HeadOrientation o {1.0f, 2.0f, 3.0f, 4.0f};
    engine->getHeadOrientation(o);
    EXPECT_EQ(o.yaw + o.pitch + o.roll + o.rate, 0.0f);
}

TEST_F(Setters, PlotHooksReadTheLevelsAndTheSelectedChannelsCells)
{
    engine->plotLevelDb[0] = 1.5f;
    engine->plotLevelDb[2] = -3.0f;
    // The offset for index i is plotLevelDb[i]. Index 3, which was never set, and index -1 both
    // give 0.
    EXPECT_EQ(engine->getEqPlotOffset(0), 1.5f);
    EXPECT_EQ(engine->getEqPlotOffset(2), -3.0f);
    EXPECT_EQ(engine->getEqPlotOffset(3), 0.0f);
    EXPECT_EQ(engine->getEqPlotOffset(-1), 0.0f);

    qly_mixer& m = project().mixer;
    // On loudspeaker 1, cells 0, 3 and 6 hold bands, so three markers come back in cell order.
    // Cell 3 has a group, so it is marked linked; cell 6 is eq_select, so it is marked current.
    // Cell 12 lies beyond neq, and loudspeaker 0's band belongs to another loudspeaker, so neither
    // is counted.
    m.eq[1][0].type = 5;
    m.eq[1][3].type = 5;
    m.groups[1][3] = 2;
    m.eq[1][6].type = 9;
    m.eq[1][12].type = 5;   // beyond neq
    m.eq[0][1].type = 5;    // another loudspeaker
    project().main.spk_select = 1;
    project().main.eq_select = 6;

    PlotEngine::EqMarker markers[8];
    ASSERT_EQ(engine->getEqMarkers(markers, 8), 3);
    EXPECT_FALSE(markers[0].linked || markers[0].current);
    EXPECT_TRUE(markers[1].linked);
    EXPECT_FALSE(markers[1].current);
    EXPECT_TRUE(markers[2].current);
    // A capacity of 2 caps the count at 2, and with no loudspeaker selected (-1) no markers are
    // returned.
    EXPECT_EQ(engine->getEqMarkers(markers, 2), 2);

    project().main.spk_select = -1;
    EXPECT_EQ(engine->getEqMarkers(markers, 8), 0);
}

}  // namespace

// ---- Edit Presets ------------------------------------------------------------------------------------------

namespace {

// Stands in for the name editor: the test edits `names` and `on`; apply()
// writes them into the engine's image and applies them as the editor does.
class FakeNamesBody : public PresetNamesDialogBody
{
public:
    // Construction increments the shared counter and destruction decrements it, so dialogs.alive
    // shows how many bodies the engine has not yet destroyed.
    FakeNamesBody(QLYDelegate& e, int k, int& alive) : engine(e), kind(k), aliveCount(alive) { ++aliveCount; }
    ~FakeNamesBody() override { --aliveCount; }

    void apply() override
    {
        // Rows with an empty name are skipped. kind 0 writes auralization names and their on
        // flags, kind 1 writes auto-link names and their show flags, and any other kind writes
        // preset names and their on flags. The edited block then goes through setNoiseSettings or
        // setMainSettings, so that setter's rules and broadcasts apply.
        qly_project& image = engine.projectImage;
        for (int i = 0; i < 10; ++i) {
            if (names[i].empty())
                continue;
            char* dst = kind == 0 ? image.noise.auralization_name[i]
                                  : (kind == 1 ? image.main.spk_auto_link_name[i] : image.main.preset_name[i]);
            qly_set_name(dst, names[i].c_str());
            (kind == 0 ? image.noise.auralization_on[i]
                       : (kind == 1 ? image.main.spk_auto_link_show[i] : image.main.preset_on[i])) = on[i];
        }
        if (kind == 0)
            engine.setNoiseSettings(image.noise);
        else
            engine.setMainSettings(image.main);
    }

    std::string names[10];
    int on[10] {};

private:
    QLYDelegate& engine;
    int kind;
    int& aliveCount;
};

class FakeDialogs : public EngineDialogs
{
public:
    std::unique_ptr<PresetNamesDialogBody> createAuralizationDialog(QLYDelegate& e, int kind) override
    {
        // Every requested kind is recorded, including requests made while no body is available.
        kinds.push_back(kind);
        if (!available)
            return nullptr;
        return std::make_unique<FakeNamesBody>(e, kind, alive);
    }
    bool available = true;
    int alive = 0;
    std::vector<int> kinds;
};

class EditPresets : public Setters
{
protected:
    void SetUp() override
    {
        Setters::SetUp();
        // A second engine is built with a shell and this factory, starting from the current
        // project, so its dialogs apply edits on top of the real settings.
        withDialogs = std::make_unique<QLYDelegate>(prefs, ui, &shell, &dialogs);
        withDialogs->projectImage = project();
        withDialogs->addListener(&listener);
    }
    void TearDown() override
    {
        // The engine that owns the dialogs is destroyed before the base teardown runs.
        withDialogs.reset();
        Setters::TearDown();
    }

    static void rename(juce::Component& body, int row, const char* name, int on)
    {
        // The reference dynamic_cast throws std::bad_cast if the dialog body is not a
        // FakeNamesBody.
        auto& b = dynamic_cast<FakeNamesBody&>(body);
        b.names[row] = name;
        b.on[row] = on;
    }

    FakeDialogs dialogs;
    std::unique_ptr<QLYDelegate> withDialogs;
};

TEST_F(EditPresets, OkAppliesTheEditedAuralizationNames)
{
    ui.expectDialog("Edit Presets", "")
        .edit([](juce::Component& body) { rename(body, 3, "Rear seats", 1); })
        .press("OK");
    // After OK exactly one kind-0 body has been requested and destroyed, and row 3's name and on
    // flag are stored in the project. Row 0 stays on.
    withDialogs->editPresetNames(0);
    EXPECT_EQ(dialogs.kinds, (std::vector<int> {0}));
    EXPECT_EQ(dialogs.alive, 0);
    EXPECT_STREQ(project().noise.auralization_name[3], "Rear seats");
    EXPECT_EQ(project().noise.auralization_on[3], 1);
    EXPECT_EQ(project().noise.auralization_on[0], 1);

    // Exactly one prompt appears, with the Info icon: OK returns 1, and Cancel returns 0 and is
    // also bound to Escape.
    const auto prompts = ui.prompts();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].icon, zor::ui::Icon::Info);
    ASSERT_EQ(prompts[0].buttons.size(), 2u);
    EXPECT_EQ(prompts[0].buttons[0].text, "OK");
    EXPECT_EQ(prompts[0].buttons[0].result, 1);
    EXPECT_FALSE(prompts[0].buttons[0].escapeKey);
    EXPECT_EQ(prompts[0].buttons[1].text, "Cancel");
    EXPECT_EQ(prompts[0].buttons[1].result, 0);
    EXPECT_TRUE(prompts[0].buttons[1].escapeKey);
}

TEST_F(EditPresets, MixerPresetNamesGoThroughTheMainSettings)
{
    ui.expectDialog("Edit Presets", "")
        .edit([](juce::Component& body) { rename(body, 0, "Night", 1); })
        .press("OK");
    // Kind 2 edits preset names and goes through setMainSettings, so the usual pair of broadcasts,
    // codes 2 then 3, follows.
    withDialogs->editPresetNames(2);
    EXPECT_STREQ(project().main.preset_name[0], "Night");
    EXPECT_EQ(project().main.preset_on[0], 1);
    EXPECT_EQ(log, (Strings {"l:2", "l:3"}));
}

TEST_F(EditPresets, CancelOrEscapeChangesNothing)
{
    const qly_project before = project();
    ui.expectDialog("Edit Presets", "")
        .edit([](juce::Component& body) { rename(body, 1, "Changed", 1); })
        .press("Cancel");
    ui.expectDialog("Edit Presets", "")
        .edit([](juce::Component& body) { rename(body, 1, "Changed", 1); })
        .escape();
    // One dialog is cancelled and the other escaped. The project stays byte-identical, both bodies
    // are destroyed and no broadcast is sent.
    withDialogs->editPresetNames(1);
    withDialogs->editPresetNames(1);
    EXPECT_EQ(std::memcmp(&project(), &before, sizeof before), 0);
    EXPECT_EQ(dialogs.alive, 0);
    EXPECT_TRUE(log.empty());
}

TEST_F(EditPresets, WithoutABodyNoWindowOpens)
{
    dialogs.available = false;
    // With a null body no prompt opens. The engine built without a factory requests nothing, so
    // only one kind is recorded.
    withDialogs->editPresetNames(0);
    engine->editPresetNames(0);   // no factory at all
    EXPECT_EQ(dialogs.kinds, (std::vector<int> {0}));
    EXPECT_TRUE(ui.prompts().empty());
}

}  // namespace
