// A seeded random session of Zor Configuration on the simulated unit, through
// the controller and the pages: edits on every page, settings files of every
// model (damaged ones too), Save / Save As / Revert To Saved, Revert from the
// unit, loudspeaker setups, the unit unplugged, timing out or refusing a value,
// and the firmware update. After every step:
//   - while the program is online, the unit's store equals the program's
//     records section by section (compared as settings-file text, which names
//     the field that differs), the control record too: a control write the
//     unit did not answer is owed to it only until the program next reaches it;
//   - the pages show the records, and the Misc page's menus list every shown
//     input and preset under a text (a cleared name too);
//   - no box comes more than once in one step.
// A failure prints its seed and the shortest step list that still fails.
//
// CI runs a fixed list of seeds. ZOR_STATEFUL_SECONDS=n runs random seeds for
// about n seconds; ZOR_STATEFUL_SEED=s runs the one seed s.
#include "controller/ZorDelegate.h"

#include "KESTROVANLookAndFeel.h"
#include "ZorMainComponent.h"
#include "ZorOpenSettingsDialog.h"
#include "ZorChannelComponent.h"
#include "ZorControlsComponent.h"
#include "ZorOutputsComponent.h"
#include "ZorPresetComponent.h"
#include "ZorSoundSettingsComponent.h"
#include "ZorFirmwareImages.h"

#include "device/zor_file.h"
#include "device/zor_models.h"
#include "device/zor_params.h"
#include "device/zor_transfer.h"
#include "gui_test_util.h"
#include "ui/Clock.h"
#include "ui/UIHost.h"
#include "zor_sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Sleeping advances the simulator's clock instead of blocking, so timeouts and retries cost no
// real time.
void virtualSleepUs(unsigned int us) { zorsim::advance_us(us); }
// Zero or negative waits advance nothing.
void virtualSleepMs(int ms) { zorsim::advance_us(ms > 0 ? static_cast<uint64_t>(ms) * 1000 : 0); }
// Microseconds are truncated to whole milliseconds by integer division.
int64_t virtualNowMs() { return static_cast<int64_t>(zorsim::now_us() / 1000); }

// SessionHost compares box titles with these strings using ==, so they must match the program's
// text exactly, trailing newline included.
const char* const commErrorTitle = "An error occured while communicating with Zor.\n";
const char* const firmwareFailedTitle = "WARNING: Zor firmware update failed!";
const char* const refusedTitle = "Zor did not accept the change";
const char* const notSentTitle = "Zor Configuration did not send the change";
const char* const networkInfoTitle = "Zor did not report its network information";

// ---- Steps ---------------------------------------------------------------------------

enum class Kind
{
    // The order matters: isEdit treats every kind up to presetMode as a page edit, kindName's
    // table follows this order, and count must stay last because it gives the number of kinds.
    volume, inputMenu, presetMenu, mute, miscSetupSlider, adhocSlider, roomName, inputGlobals, input, inputName,
    presetName, limiter, bassSlider, eqGain, crossover, stripGainDelay, eqCell, presetSlider, presetHide, presetMode,
    openFile, save, saveAs, revertToSaved, revertZor, speakerSetup, unplugThen, timeoutThen, refuseThen,
    firmwareUpdate, count
};

const char* kindName(Kind k)
{
    // Indexed directly by the enum value.
    static const char* const names[] = { "volume", "inputMenu", "presetMenu", "mute", "miscSetupSlider",
                                         "adhocSlider", "roomName", "inputGlobals", "input", "inputName",
                                         "presetName", "limiter", "bassSlider", "eqGain", "crossover",
                                         "stripGainDelay", "eqCell", "presetSlider", "presetHide", "presetMode",
                                         "openFile", "save", "saveAs", "revertToSaved", "revertZor", "speakerSetup",
                                         "unplugThen", "timeoutThen", "refuseThen", "firmwareUpdate" };
    // Checks only the number of names; their order must still follow the enum by hand.
    static_assert(sizeof names / sizeof names[0] == static_cast<size_t>(Kind::count), "one name per kind");
    return names[static_cast<int>(k)];
}

struct Step
{
    Kind kind = Kind::volume;
    uint32_t a = 0, b = 0, c = 0; // the step's own choices, read modulo what is there
    Kind then = Kind::volume;      // the edit that follows a fault
};

// Prints, for example, "unplugThen(volume) 1 2 3"; the following edit is shown only for the three
// fault kinds, the only ones that use it.
std::string describe(const Step& s)
{
    std::ostringstream o;
    o << kindName(s.kind);
    if (s.kind == Kind::unplugThen || s.kind == Kind::timeoutThen || s.kind == Kind::refuseThen)
        o << "(" << kindName(s.then) << ")";
    o << " " << s.a << " " << s.b << " " << s.c;
    return o.str();
}

// The kinds that may follow a fault: every direct page edit, plus openFile, revertZor,
// speakerSetup and revertToSaved. save, saveAs, the three faults and firmwareUpdate are excluded,
// so a fault never wraps another fault.
bool isEdit(Kind k) { return k <= Kind::presetMode || k == Kind::openFile || k == Kind::revertZor || k == Kind::speakerSetup || k == Kind::revertToSaved; }

// Deterministic: the same seed and length always give the same steps, because std::mt19937's
// output sequence is fixed by the standard.
std::vector<Step> generate(uint32_t seed, int length)
{
    std::mt19937 rng(seed);
    std::vector<Step> steps;
    // Rejection sampling: keeps drawing kinds until an edit comes up.
    const auto pickEdit = [&rng]() {
        for (;;)
        {
            const Kind k = static_cast<Kind>(rng() % static_cast<unsigned>(Kind::count));
            if (isEdit(k))
                return k;
        }
    };
    for (int i = 0; i < length; ++i)
    {
        Step s;
        // Out of 100: 2 firmware updates, 7 unplugs, 5 timeouts and 7 refusals; the remaining 79
        // draw uniformly among the other kinds, saves and file steps included.
        const unsigned r = rng() % 100;
        if (r < 2)
            s.kind = Kind::firmwareUpdate;
        else if (r < 9)
            s.kind = Kind::unplugThen;
        else if (r < 14)
            s.kind = Kind::timeoutThen;
        else if (r < 21)
            s.kind = Kind::refuseThen;
        else
        {
            // Redraws until the kind is none of the four chosen by percentage above.
            do
                s.kind = static_cast<Kind>(rng() % static_cast<unsigned>(Kind::count));
            while (s.kind == Kind::firmwareUpdate || s.kind == Kind::unplugThen || s.kind == Kind::timeoutThen
                   || s.kind == Kind::refuseThen);
        }
        // then is drawn for every step, although only the fault steps use it.
        s.then = pickEdit();
        // Full 32-bit values; each use reduces them modulo the number of choices there are at that
        // moment.
        s.a = rng();
        s.b = rng();
        s.c = rng();
        steps.push_back(s);
    }
    return steps;
}

// ---- A host that answers as a user would --------------------------------------------

class SessionHost : public zor::ui::UIHost
{
public:
    // Never reports progress and never asks the body to stop, so runTask runs a task to its end on
    // the calling thread.
    struct SyncTask : zor::ui::Task
    {
        void setProgress(double) override {}
        void setStatusMessage(const std::string&) override {}
        bool threadShouldExit() override { return false; }
    };

    // Session reseeds this from each step's c, so the answers within one step depend only on that
    // step.
    std::mt19937 rng;
    // Cleared before each step; checkBoxes fails when any title counts above one.
    std::map<std::string, int> boxes;  // titles shown in the current step
    // Titles the host has no answer for; checkBoxes reports the first of them and clears the rest.
    std::vector<std::string> unexpected;
    std::vector<std::string> files;    // settings files the user may open
    std::string saveFolder;
    // Only ever grows; chooseFile takes it modulo 3 to name the save file.
    int saves = 0;
    // Once set it stays set for the run, because each run builds a new host; online() is false
    // from then on.
    bool wentOffline = false;
    // The answer to the box titled "Zor Configuration"; a firmwareUpdate step sets it to 1 and it
    // stays 1 for the rest of the run.
    int aboutChoice = 0;

    bool chance(int percent) { return static_cast<int>(rng() % 100) < percent; }

    int showBox(const zor::ui::Box& box) override
    {
        ++boxes[box.title];
        const std::string& t = box.title;
        // Answers 1 (retry) 85% of the time, after clearing the simulator's faults and plugging
        // the unit back in; otherwise 0, and the session counts as offline.
        if (t == commErrorTitle || t == firmwareFailedTitle)
        {
            // The user plugs the unit back in and retries, or works offline.
            if (chance(85))
            {
                zorsim::clear_faults();
                zorsim::set_present(true);
                return 1;
            }
            wentOffline = true;
            return 0;
        }
        // Accepts the version warning 30% of the time.
        if (t == "WARNING: Zor Configuration is newer than Zor's firmware version!")
            return chance(30) ? 1 : 0;
        if (t == "Zor Configuration")
            return aboutChoice;
        if (t == "Notice")
            return chance(50) ? 1 : 0;
        // Informational boxes are dismissed with 0.
        if (t == refusedTitle || t == notSentTitle || t == networkInfoTitle || t == "Error" || t == "Warning"
            || t == "Settings from older Zor firmware:")
            return 0;
        // Any other title is recorded as unexpected and answered with the box's escape result.
        unexpected.push_back(t + " / " + box.message);
        return zor::ui::escapeResult(box.buttons);
    }

    zor::ui::ComboChoice showComboWindow(const zor::ui::ComboWindow& w) override
    {
        // No combo window is expected in a session, so each one is recorded as unexpected and
        // answered with 0, -1.
        ++boxes[w.title];
        unexpected.push_back(w.title);
        return { 0, -1 };
    }

    int showDialog(const zor::ui::DialogWindow& w, juce::Component& body) override
    {
        ++boxes[w.title];
        if (auto* d = dynamic_cast<ZorOpenSettingsDialog*>(&body))
        {
            // Each enabled section toggle of the open-settings dialog flips with a 30% chance; the
            // dialog is then confirmed 90% of the time.
            for (juce::ToggleButton* t : { &d->soundSettings, &d->inputs, &d->outputs, &d->loudspeakerSetup,
                                           &d->controls })
                if (t->isEnabled() && chance(30))
                    t->setToggleState(!t->getToggleState(), juce::dontSendNotification);
            return chance(90) ? 1 : 0;
        }
        return 0; // the loudspeaker dialog: the steps set setups themselves
    }

    std::string chooseFile(const zor::ui::FileRequest& request) override
    {
        ++boxes[request.title];
        // 5% of requests are cancelled with an empty path.
        if (chance(5))
            return {};
        if (request.mode == zor::ui::FileMode::Open)
            return files.empty() ? std::string() : files[rng() % files.size()];
        // Save names cycle through saved-0, saved-1 and saved-2, so the fourth save (saves = 3)
        // overwrites saved-0.
        return saveFolder + "/saved-" + std::to_string(saves++ % 3) + ".zor";
    }

    bool runTask(const zor::ui::TaskOptions&, const std::function<void(zor::ui::Task&)>& body) override
    {
        // Runs the task synchronously and always reports success.
        SyncTask task;
        body(task);
        return true;
    }

    // Every menu is answered with 0.
    int showMenu(const std::vector<zor::ui::MenuItem>&) override { return 0; }
};

// ---- Records as text -------------------------------------------------------------------

template <typename Writer> std::string asText(Writer write)
{
    // Renders a writer's output into a string through the POSIX open_memstream, so two records can
    // be compared as settings-file text.
    char* buffer = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buffer, &size);
    if (f == nullptr)
        return "(no memory stream)";
    // A writer's error code is kept in the text, so a failure on only one side makes the two texts
    // differ.
    const int rc = write(f);
    std::fclose(f);
    // After fclose the buffer holds size bytes; the null check covers a writer that wrote nothing.
    std::string text(buffer != nullptr ? buffer : "", size);
    std::free(buffer);
    // A value that is zero but for rounding noise prints as -0.00: the same setting.
    text = std::regex_replace(text, std::regex("-(0(\\.0+)?)(?![0-9.])"), "+$1");
    if (rc != 0)
        text += "\n(writer failed " + std::to_string(rc) + ")";
    return text;
}

// The first line that differs, for the failure message.
std::string firstDifference(const std::string& unit, const std::string& program)
{
    // Reads both texts one line at a time; "(end)" stands for the side that ran out first, and an
    // empty string means no line differs.
    std::istringstream u(unit), p(program);
    std::string a, b;
    while (true)
    {
        const bool ra = static_cast<bool>(std::getline(u, a));
        const bool rb = static_cast<bool>(std::getline(p, b));
        if (!ra && !rb)
            return {};
        if (!ra || !rb || a != b)
            return "unit: '" + (ra ? a : std::string("(end)")) + "' program: '" + (rb ? b : std::string("(end)")) + "'";
    }
}

// ---- One session -------------------------------------------------------------------------

class Session
{
public:
    // dir holds the prepared settings files and the files the host saves.
    explicit Session(const std::string& folder) : dir(folder) {}

    // Runs the steps on a fresh unit; returns the first failure, or "" when every check held.
    std::string run(uint32_t seed, const std::vector<Step>& steps)
    {
        // A run that passes reports the step count, so the shrinker's resize to failedAt + 1
        // leaves its list whole.
        failedAt = steps.size();
        zorsim::Config cfg;
        // The model is seed % 4, bit 2 of the seed sets the options, and seed % 7 == 3 lowers
        // dsp_minor; seed 10, for example, gives ZOR_MODEL_C, options 0 and dsp_minor 0.
        const int models[] = { ZOR_MODEL_A, ZOR_MODEL_B, ZOR_MODEL_C, ZOR_MODEL_D };
        cfg.model_code = static_cast<uint16_t>(models[seed % 4]);
        cfg.options = (seed & 4) != 0 ? 0x80 : 0;
        cfg.dsp_minor = (seed % 7 == 3) ? 0 : 1; // some units start below the carried firmware
        zorsim::reset(cfg);
        // Stages the versions the firmware images carry; a unit with dsp_minor 0 starts below
        // them.
        stageCarriedVersions();
        host = std::make_unique<SessionHost>();
        // Seeded with the run's seed for the start-up boxes; each step reseeds it later.
        host->rng.seed(seed);
        host->saveFolder = dir;
        // makeFiles must run before run, or the host has nothing to open.
        host->files = files;
        controller = std::make_unique<ZorDelegate>(*host);
        // Start-up runs before any page exists, so its boxes are checked separately under the name
        // "start-up".
        controller->startUp();
        std::string failure = checkBoxes("start-up");
        // Set before the main component is built, so every page uses this look and feel.
        juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
        main = std::make_unique<ZorMainComponent>(*controller, 1600, 862);
        controller->setMainComponent(main.get());
        // Reset because shrinking reuses this Session for many runs.
        controlOwed = false;

        for (size_t i = 0; i < steps.size() && failure.empty(); ++i)
        {
            host->boxes.clear();
            // Reseeding from the step's own c keeps a step's answers the same when the shrinker
            // drops other steps.
            host->rng.seed(steps[i].c);
            // Clearing the log leaves noteControlWrites only this step's transactions.
            zorsim::clear_log();
            perform(steps[i]);
            settle();
            noteControlWrites();
            // Boxes, then pages, then the unit; the first failure ends the run.
            failure = checkBoxes(describe(steps[i]));
            if (failure.empty())
                failure = checkPages();
            if (failure.empty())
                failure = checkUnit();
            if (!failure.empty())
            {
                failedAt = i;
                failure = "step " + std::to_string(i) + " " + describe(steps[i]) + ": " + failure;
            }
        }
        // Detach and destroy the pages before the controller they refer to, then clear the default
        // look and feel before this Session's own copy can go, and leave the simulator healthy for
        // the next run.
        controller->setMainComponent(nullptr);
        main.reset();
        controller.reset();
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        zorsim::clear_faults();
        zorsim::set_present(true);
        return failure;
    }

    // Settings files of every model, each with a limiter, a damaged copy of each and one of no model.
    void makeFiles(uint32_t seed)
    {
        // Its own stream, so the files never use the step generator's numbers.
        std::mt19937 rng(seed ^ 0x5eed);
        files.clear();
        const int models[] = { ZOR_MODEL_A, ZOR_MODEL_B, ZOR_MODEL_C, ZOR_MODEL_D };
        for (int model : models)
        {
            zor_control control {};
            zor_setup setup {};
            zor_inputs inputs {};
            zor_presets presets {};
            zor_calibration cal {};
            // Starts from each record's defaults, then varies the limiter (0 to 2 on model A, 1 or
            // 2 otherwise), the sub overhead (-10 to 10 dB), one preset's gain (-6 to 6 dB), the
            // volume (-20 to -59 dB) and save_off.
            zor_control_defaults(&control);
            zor_setup_defaults(&setup, model);
            // Validates the setup in place against the model before it is saved.
            zor_validate_setup(&setup, &setup, model);
            zor_inputs_defaults(&inputs, model);
            zor_presets_defaults(&presets);
            zor_calibration_defaults(&cal, model);
            cal.limiter = model == ZOR_MODEL_A ? static_cast<int>(rng() % 3) : 1 + static_cast<int>(rng() % 2);
            cal.sub_overhead_dB = static_cast<float>(static_cast<int>(rng() % 21) - 10);
            presets.preset[rng() % ZOR_NUM_PRESETS].gain_dB = static_cast<float>(static_cast<int>(rng() % 13) - 6);
            control.volume_dB = -static_cast<float>(20 + rng() % 40);
            setup.save_off = static_cast<int>(rng() % 2);
            const std::string path = dir + "/model-" + std::to_string(model) + ".zor";
            // A file that fails to save is skipped together with its damaged copy.
            if (zor_save_settings_file(path.c_str(), model, &control, &setup, &inputs, &presets, &cal) != 0)
                continue;
            files.push_back(path);
            // A damaged copy: cut short, with a few bytes changed.
            juce::String text = juce::File(path).loadFileAsString();
            // Cut to a random length from 0 to length - 1; jmax keeps the modulus at least 1 when
            // the text is empty.
            text = text.substring(0, static_cast<int>(rng() % static_cast<unsigned>(juce::jmax(1, text.length()))));
            for (int k = 0; k < 3 && text.isNotEmpty(); ++k)
            {
                const int at = static_cast<int>(rng() % static_cast<unsigned>(text.length()));
                // Three single characters are replaced with printable ASCII from '!' (33) to 'z'
                // (122).
                text = text.replaceSection(at, 1, juce::String::charToString(static_cast<juce::juce_wchar>('!' + rng() % 90)));
            }
            const std::string damaged = dir + "/damaged-" + std::to_string(model) + ".zor";
            juce::File(damaged).replaceWithText(text);
            files.push_back(damaged);
        }
        const std::string empty = dir + "/empty.zor";
        // A file with no text at all, so no model.
        juce::File(empty).replaceWithText("");
        files.push_back(empty);
    }

private:
    // Called after zorsim::reset, before the controller starts.
    static void stageCarriedVersions()
    {
        zorsim::ImageVersions v;
        v.fw_major = 4;
        v.fw_minor = 1;
        v.fw_patch = 0;
        v.dsp_major = 6;
        v.dsp_minor = 1;
        zorsim::set_image_versions(v);
    }

    // Connected, and the user has not chosen to work offline after an error.
    bool online() const { return controller->isConnected() && !host->wentOffline; }

    // n counts the grid points from min to max inclusive; -10 to 20 in steps of 0.5, for example,
    // gives floor(60.5) + 1 = 61 values, and r % 61 picks one. Adding 0.5 before the floor absorbs
    // floating-point error in the division.
    static float pick(uint32_t r, double min, double max, double step)
    {
        const int n = static_cast<int>(std::floor((max - min) / step + 0.5)) + 1;
        return static_cast<float>(min + step * static_cast<double>(r % static_cast<uint32_t>(n)));
    }

    // A continuous slider, with interval 0, gets a grid of a hundredth of its range, which is 101
    // values.
    void setSlider(juce::Slider& s, uint32_t r)
    {
        const double step = s.getInterval() > 0 ? s.getInterval() : (s.getMaximum() - s.getMinimum()) / 100.0;
        s.setValue(pick(r, s.getMinimum(), s.getMaximum(), step), juce::sendNotificationSync);
    }

    void perform(const Step& s)
    {
        switch (s.kind)
        {
            case Kind::unplugThen:
            case Kind::timeoutThen:
            case Kind::refuseThen:
            {
                // Sets the fault up first; the follow-up edit then runs against it, and settle()
                // clears it afterwards.
                if (s.kind == Kind::unplugThen)
                    zorsim::set_present(false);
                else if (s.kind == Kind::timeoutThen)
                    zorsim::inject(zorsim::Fault::NoReply, 8);
                else
                    zorsim::inject(zorsim::Fault::Refused, 1);
                Step edit = s;
                edit.kind = s.then;
                performEdit(edit);
                return;
            }
            case Kind::firmwareUpdate:
                // Skipped when disconnected; otherwise the host answers the about box with 1 and
                // showAbout acts on that answer.
                if (!controller->isConnected())
                    return;
                host->aboutChoice = 1;
                controller->showAbout();
                return;
            default:
                performEdit(s);
                return;
        }
    }

    // One of the unit's inputs as the controller holds it, chosen by r; false when there is none.
    bool pickInput(uint32_t r, unsigned& index, zor_input& in)
    {
        // Filled by getInputs; the index is r modulo the input count.
        zor_inputs inputs;
        controller->getInputs(inputs);
        if (inputs.num_inputs <= 0)
            return false;
        index = r % static_cast<unsigned>(inputs.num_inputs);
        in = inputs.input[index];
        return true;
    }

    // Edits go through page widgets with synchronous notifications, or through the controller call
    // a page would make, so the controller handles each one before checks run.
    void performEdit(const Step& s)
    {
        ZorControlsComponent& misc = *main->controls;
        ZorOutputsComponent& outs = *main->outputs;
        auto& columns = main->soundSettings->presetContainer.columns;
        switch (s.kind)
        {
            case Kind::volume: setSlider(misc.volumeSlider, s.a); break;
            case Kind::inputMenu:
            case Kind::presetMenu:
            {
                // Any input or preset by number, as far as the menu lists it.
                zor_inputs inputs;
                zor_presets presets;
                controller->getInputs(inputs);
                controller->getPresets(presets);
                const bool input = s.kind == Kind::inputMenu;
                juce::ComboBox& menu = input ? misc.inputCombo : misc.presetCombo;
                const int n = input ? inputs.num_inputs : presets.num_presets;
                // For example n = 6 and a = 10 give id 5; the id is selected only when the menu
                // lists it, which a hidden entry may not be.
                const int id = n > 0 ? 1 + static_cast<int>(s.a % static_cast<unsigned>(n)) : 0;
                if (menu.indexOfItemId(id) >= 0)
                    menu.setSelectedId(id, juce::sendNotificationSync);
                break;
            }
            // Flips whatever Mute shows now.
            case Kind::mute: misc.muteToggle.setToggleState(!misc.muteToggle.getToggleState(), juce::sendNotificationSync); break;
            case Kind::miscSetupSlider:
            {
                // Brightness and standby, then four sliders per room; a picks among them all.
                std::vector<juce::Slider*> sliders { &misc.brightnessSlider, &misc.standbySlider };
                for (size_t r = 0; r < ZOR_NUM_ROOMS; ++r)
                    for (juce::Slider* x : { &misc.erSliders[r], &misc.reverbSliders[r], &misc.rt60Sliders[r],
                                             &misc.roomGainSliders[r] })
                        sliders.push_back(x);
                setSlider(*sliders[s.a % sliders.size()], s.b);
                break;
            }
            case Kind::adhocSlider:
            {
                juce::Slider* sliders[] = { &misc.balanceSlider, &misc.centerSlider, &misc.subSlider };
                setSlider(*sliders[s.a % 3], s.b);
                break;
            }
            case Kind::roomName:
            {
                zor_setup setup;
                controller->getSetup(setup);
                static const char* const names[] = { "LIVING", "KITCHEN 2", "A", "DEN-1", "" };
                char* name = setup.room_name[s.a % ZOR_NUM_ROOMS];
                // Cleared first, and copied with one byte to spare, so the name always ends in a
                // zero byte; the empty entry clears the name.
                std::memset(name, 0, ZOR_ROOM_NAME_SIZE);
                std::strncpy(name, names[s.b % 5], ZOR_ROOM_NAME_SIZE - 1);
                controller->setSetupNoSpkFmt(setup);
                break;
            }
            case Kind::inputGlobals:
            {
                zor_inputs inputs;
                controller->getInputs(inputs);
                inputs.phono_type = static_cast<int>(s.a % 2);
                inputs.usb_audio_class = static_cast<int>(s.b % 2);
                static const char* const names[] = { "ZOR", "LIVING ROOM", "NET 7" };
                std::memset(inputs.dlna_name, 0, sizeof inputs.dlna_name);
                std::strncpy(inputs.dlna_name, names[s.c % 3], ZOR_NAME_MAX);
                controller->setInputGlobals(inputs);
                break;
            }
            case Kind::input:
            {
                unsigned i = 0;
                zor_input in;
                if (!pickInput(s.a, i, in))
                    break;
                // The parity of c picks gain (-10 to 20 dB in 0.5 dB steps) or delay (0 to 250 ms
                // in 1 ms steps).
                if (s.c % 2 == 0)
                    in.gain_dB = pick(s.b, -10.0, 20.0, 0.5);
                else
                    in.delay_ms = pick(s.b, 0.0, 250.0, 1.0);
                controller->setInput(in, i);
                break;
            }
            case Kind::inputName:
            case Kind::presetName:
            {
                // The empty and all-blank names exercise the menus' rule that every listed entry
                // shows a text.
                static const char* const names[] = { "", "TV", "VINYL 2", "  " };
                const char* name = names[s.b % 4];
                if (s.kind == Kind::presetName)
                {
                    // Typed into the Sound Settings page's name field.
                    if (!columns.empty())
                        columns[s.a % columns.size()]->nameField.setText(name, juce::sendNotificationSync);
                    break;
                }
                // As the Inputs page's name cell sends it.
                unsigned i = 0;
                zor_input in;
                if (!pickInput(s.a, i, in))
                    break;
                std::memset(in.name, 0, sizeof in.name);
                std::strncpy(in.name, name, ZOR_NAME_MAX);
                controller->setInput(in, i);
                break;
            }
            case Kind::limiter:
            {
                const int n = outs.limiterMenu.getNumItems();
                if (n > 0)
                    outs.limiterMenu.setSelectedId(outs.limiterMenu.getItemId(static_cast<int>(s.a % static_cast<unsigned>(n))),
                                                   juce::sendNotificationSync);
                break;
            }
            case Kind::bassSlider:
            {
                juce::Slider* sliders[] = { &outs.subsonicSlider, &outs.lfeSlider, &outs.subOverheadSlider,
                                            &outs.bassGainSlider };
                setSlider(*sliders[s.a % 4], s.b);
                break;
            }
            case Kind::eqGain: setSlider(outs.eqGainSlider, s.a); break;
            case Kind::crossover:
            {
                auto& x = outs.crossovers[s.a % ZOR_NUM_XOVERS];
                if (s.c % 2 == 0)
                    setSlider(x.frequencySlider, s.b);
                else
                    x.orderMenu.setSelectedId(1 + static_cast<int>(s.b % 5), juce::sendNotificationSync);
                break;
            }
            case Kind::stripGainDelay:
            {
                const int n = outs.stripRow.getNumStrips();
                if (n == 0)
                    break;
                ZorChannelComponent* strip = outs.stripRow.getStrip(static_cast<int>(s.a % static_cast<unsigned>(n)));
                // The parity of c picks the strip's gain or delay slider.
                setSlider(s.c % 2 == 0 ? static_cast<juce::Slider&>(strip->gainSlider) : strip->delaySlider, s.b);
                break;
            }
            case Kind::eqCell:
            {
                const int n = outs.stripRow.getNumStrips();
                zor_calibration cal;
                controller->getCalibration(cal);
                if (n == 0 || cal.num_eq <= 0)
                    break;
                ZorChannelComponent* strip = outs.stripRow.getStrip(static_cast<int>(s.a % static_cast<unsigned>(n)));
                // The cell comes from the bits of c above the low four, while c % 3 picks the
                // field.
                ZorEQComponent& cell = strip->eqCells[(s.c >> 4) % static_cast<unsigned>(cal.num_eq)];
                if (s.c % 3 == 0)
                    cell.typeMenu.setSelectedId(1 + static_cast<int>(s.b % 4), juce::sendNotificationSync);
                else if (s.c % 3 == 1)
                    setSlider(cell.gainSlider, s.b);
                else
                    setSlider(cell.frequencySlider, s.b);
                break;
            }
            case Kind::presetSlider:
            {
                if (columns.empty())
                    break;
                ZorPresetComponent& col = *columns[s.a % columns.size()];
                juce::Slider* sliders[] = { &col.gainSlider, &col.bassGainSlider, &col.trebleFreqSlider,
                                            &col.depthSlider, &col.lowcutSlider };
                juce::Slider* x = sliders[s.c % 5];
                // A disabled slider is left alone, as a user could not move it.
                if (x->isEnabled())
                    setSlider(*x, s.b);
                break;
            }
            case Kind::presetHide:
                if (!columns.empty())
                    columns[s.a % columns.size()]->hideToggle.setToggleState(s.b % 2 == 0, juce::sendNotificationSync);
                break;
            case Kind::presetMode:
                if (!columns.empty())
                {
                    ZorPresetComponent& col = *columns[s.a % columns.size()];
                    // Only when the menu is enabled and lists items; the id is 1 to the item
                    // count.
                    if (col.modeMenu.isEnabled() && col.modeMenu.getNumItems() > 0)
                        col.modeMenu.setSelectedId(1 + static_cast<int>(s.b % static_cast<unsigned>(col.modeMenu.getNumItems())),
                                                   juce::sendNotificationSync);
                }
                break;
            case Kind::openFile: controller->openSettings(); break;
            case Kind::save: controller->saveSettings(); break;
            case Kind::saveAs: controller->saveSettingsAs(); break;
            case Kind::revertToSaved:
                // Runs only when something has been saved in this session.
                if (controller->state.saved.anySaved())
                    controller->revertToSaved();
                break;
            case Kind::revertZor: controller->revertZor(); break;
            case Kind::speakerSetup:
            {
                const int model = controller->getModel();
                zor_speaker_setup setup;
                zor_setup current;
                controller->getSetup(current);
                setup = current.speaker_setup;
                // Model A gets only its current setup sent back through changeLoudspeakerSetup.
                if (model == ZOR_MODEL_A)
                {
                    controller->changeLoudspeakerSetup(setup);
                    break;
                }
                std::vector<int> formats;
                for (int f = 0; f < ZOR_NUM_SPEAKER_FORMATS; ++f)
                    if (zor_speaker_format_supported(f, model))
                        formats.push_back(f);
                if (formats.empty())
                    break;
                setup.speaker_fmt = formats[s.a % formats.size()];
                setup.sub = static_cast<int>(s.b % 2);
                zor_speaker_setup normalised;
                // Normalised for the model before it is sent, so the controller receives a setup
                // in the form the library produces.
                zor_normalize_speaker_setup(&normalised, &setup, model);
                controller->setSpeakerSetup(normalised);
                break;
            }
            // Kinds handled in perform, together with save-type kinds outside this switch, do
            // nothing here.
            default: break;
        }
    }

    void settle()
    {
        // Refreshes that the controller leaves for after the event, then the unit back on the bus.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
        zorsim::clear_faults();
        // Plugging the unit back in and clearing faults lets checkUnit read a healthy unit.
        zorsim::set_present(true);
    }

    std::string checkBoxes(const std::string& what)
    {
        if (!host->unexpected.empty())
        {
            std::string s = "unexpected box: " + host->unexpected.front();
            host->unexpected.clear();
            return s;
        }
        // std::map orders titles, so the alphabetically first duplicate is reported.
        for (const auto& [title, n] : host->boxes)
            if (n > 1)
                return "box '" + title + "' came " + std::to_string(n) + " times in " + what;
        return {};
    }

    std::string checkPages()
    {
        zor_calibration view;
        controller->getCalibration(view);
        ZorOutputsComponent& outs = *main->outputs;
        // Menu ids are the limiter value plus one.
        if (outs.limiterMenu.getSelectedId() != view.limiter + 1)
            return "limiter menu shows id " + std::to_string(outs.limiterMenu.getSelectedId()) + ", record holds "
                   + std::to_string(view.limiter);
        // Each slider is compared with its record within a small tolerance for the slider's grid.
        if (std::fabs(outs.subOverheadSlider.getValue() - view.sub_overhead_dB) > 0.26)
            return "sub overhead slider " + std::to_string(outs.subOverheadSlider.getValue()) + " record "
                   + std::to_string(view.sub_overhead_dB);
        if (std::fabs(outs.bassGainSlider.getValue() - view.bass_trim_dB) > 0.051)
            return "bass gain slider differs from the record";
        if (std::fabs(outs.eqGainSlider.getValue() - view.eq_on_gain_dB) > 0.051)
            return "EQ gain slider differs from the record";
        // Bounded by both the strip count and the record's channel array.
        for (int k = 0; k < outs.stripRow.getNumStrips() && k < ZOR_NUM_CHANNELS; ++k)
            if (std::fabs(outs.stripRow.getStrip(k)->delaySlider.getValue() - view.channels[k].delay_ms) > 0.011)
                return "strip " + std::to_string(k) + " delay differs from the record";

        zor_control control;
        controller->getControl(control);
        if (std::fabs(main->controls->volumeSlider.getValue() - control.volume_dB) > 0.51)
            return "volume slider " + std::to_string(main->controls->volumeSlider.getValue()) + " record "
                   + std::to_string(control.volume_dB);
        zor_adhoc adhoc;
        controller->getAdhoc(adhoc);
        if (std::fabs(main->controls->subSlider.getValue() - adhoc.sub_gain_dB) > 0.051)
            return "sub gain slider differs from the record";

        zor_presets presets;
        controller->getPresets(presets);
        zor_inputs inputs;
        controller->getInputs(inputs);
        if (std::string menus = checkMenus(inputs, control, presets); !menus.empty())
            return menus;
        auto& columns = main->soundSettings->presetContainer.columns;
        // Bounded by both the column count and the record's preset count.
        for (size_t i = 0; i < columns.size() && i < static_cast<size_t>(presets.num_presets); ++i)
        {
            const zor_preset& p = presets.preset[i];
            if (std::fabs(columns[i]->gainSlider.getValue() - p.gain_dB) > 0.051)
                return "preset " + std::to_string(i) + " gain slider differs from the record";
            if (columns[i]->hideToggle.getToggleState() != (p.hide != 0))
                return "preset " + std::to_string(i) + " Hide differs from the record";
            if (columns[i]->modeMenu.getSelectedId() != p.mode + 1)
                return "preset " + std::to_string(i) + " mode differs from the record";
        }
        return {};
    }

    // The Misc page's menus list every input and preset that is not hidden, and
    // the current one, each under a text, with the current one selected.
    std::string checkMenus(const zor_inputs& inputs, const zor_control& control, const zor_presets& presets)
    {
        // For each entry: it must be listed exactly when it is not hidden or is the current one, a
        // listed entry must have a non-blank text, and the current entry must be selected.
        const auto check = [](juce::ComboBox& menu, const char* what, int count, int current,
                              const std::function<bool(int)>& hidden) -> std::string {
            for (int i = 0; i < count; ++i)
            {
                const int at = menu.indexOfItemId(i + 1);
                const bool listed = at >= 0;
                // A hidden input that is the current one must still be listed.
                if (listed != (!hidden(i) || i == current))
                    return std::string(what) + " menu " + (listed ? "lists hidden " : "leaves out ")
                           + std::to_string(i + 1);
                if (listed && menu.getItemText(at).trim().isEmpty())
                    return std::string(what) + " menu lists " + std::to_string(i + 1) + " without a text";
            }
            if (current >= 0 && current < count && menu.getSelectedId() != current + 1)
                return std::string(what) + " menu selects id " + std::to_string(menu.getSelectedId()) + ", record holds "
                       + std::to_string(current);
            return {};
        };
        ZorControlsComponent& misc = *main->controls;
        // Clamped, so a record with a count outside the array never indexes past it.
        const int numInputs = std::clamp(inputs.num_inputs, 0, ZOR_NUM_INPUTS);
        const int numPresets = std::clamp(presets.num_presets, 0, ZOR_NUM_PRESETS);
        std::string failure = check(misc.inputCombo, "input", numInputs, control.input,
                                    [&inputs](int i) { return inputs.input[i].hide != 0; });
        // The preset menu is checked only for a valid current input; its current entry is that
        // input's preset.
        if (failure.empty() && control.input >= 0 && control.input < numInputs)
            failure = check(misc.presetCombo, "preset", numPresets, inputs.input[control.input].preset,
                            [&presets](int j) { return presets.preset[j].hide != 0; });
        return failure;
    }

    // The control record is written once without the dialog. A write of it
    // that the unit did not answer is owed to the unit until the program next
    // reaches it: from then on the unit must hold the control record again.
    void noteControlWrites()
    {
        // A write counts as answered when it wrote bytes, got a non-empty reply and was hit by
        // neither no-reply nor short-reply.
        const auto answered = [](const zorsim::Transaction& t) {
            const auto lost = [&t](const char* fault) {
                return std::find(t.faults.begin(), t.faults.end(), fault) != t.faults.end();
            };
            return t.write_result > 0 && !t.reply.empty() && !lost("no-reply") && !lost("short-reply");
        };
        for (const zorsim::Transaction& t : zorsim::log())
        {
            const bool controlWrite = t.write && t.group == 1 && (t.index == 1 || t.index == 2 || t.index == 5);
            if (controlWrite)
                controlOwed = !answered(t);
            else if (answered(t))
                controlOwed = false;
        }
    }

    std::string checkUnit()
    {
        // While offline, the unit is not compared.
        if (!online())
            return {};
        zor_device* dev = controller->getHandle();
        ZorRecords unit {};
        // The chain stops at the first failed read.
        int rc = zor_read_control(dev, &unit.control);
        if (rc == 0) rc = zor_read_setup(dev, &unit.setup);
        if (rc == 0) rc = zor_read_inputs(dev, &unit.inputs);
        if (rc == 0) rc = zor_read_presets(dev, &unit.presets);
        if (rc == 0) rc = zor_read_calibration(dev, &unit.calibration);
        if (rc == 0) rc = zor_read_adhoc(dev, &unit.adhoc);
        if (rc != 0)
            return {}; // the link died at the end of the step: the program finds out at its next call
        const int model = controller->getModel();
        // The unit's records go through the validate functions in place before they are printed.
        zor_validate_control(&unit.control, &unit.control);
        zor_validate_setup(&unit.setup, &unit.setup, model);
        zor_validate_inputs(&unit.inputs, &unit.inputs, ZOR_NUM_PRESETS);
        zor_validate_presets(&unit.presets, &unit.presets);
        zor_validate_calibration(&unit.calibration, &unit.calibration);
        const ZorRecords& prog = controller->state.current;

        struct Section { const char* name; std::string unit, program; };
        std::vector<Section> sections;
        // Always built, but compared only when no control write is owed.
        Section control { "control", asText([&](FILE* f) { return zor_save_control(&unit.control, f); }),
                          asText([&](FILE* f) { return zor_save_control(&prog.control, f); }) };
        if (!controlOwed)
            sections.push_back(control);
        sections.push_back({ "setup", asText([&](FILE* f) { return zor_save_setup(&unit.setup, f, model); }),
                             asText([&](FILE* f) { return zor_save_setup(&prog.setup, f, model); }) });
        sections.push_back({ "inputs", asText([&](FILE* f) { return zor_save_inputs(&unit.inputs, f, model); }),
                             asText([&](FILE* f) { return zor_save_inputs(&prog.inputs, f, model); }) });
        sections.push_back({ "presets", asText([&](FILE* f) { return zor_save_presets(&unit.presets, f); }),
                             asText([&](FILE* f) { return zor_save_presets(&prog.presets, f); }) });
        sections.push_back({ "calibration", asText([&](FILE* f) { return zor_save_calibration(&unit.calibration, f); }),
                             asText([&](FILE* f) { return zor_save_calibration(&prog.calibration, f); }) });
        // Sections are compared in order (control, setup, inputs, presets, calibration), and only
        // the first difference is reported.
        for (const Section& s : sections)
            if (s.unit != s.program)
                return std::string("unit and program differ in ") + s.name + ": " + firstDifference(s.unit, s.program);
        // Ad-hoc values are compared field by field: balance exactly, the two gains within 0.051
        // dB.
        if (unit.adhoc.balance != prog.adhoc.balance || std::fabs(unit.adhoc.sub_gain_dB - prog.adhoc.sub_gain_dB) > 0.051
            || std::fabs(unit.adhoc.center_gain_dB - prog.adhoc.center_gain_dB) > 0.051)
            return "unit and program differ in the ad-hoc values";
        return {};
    }

    std::string dir;
    std::vector<std::string> files;
    std::unique_ptr<SessionHost> host;
    std::unique_ptr<ZorDelegate> controller;
    KESTROVANLookAndFeel lookAndFeel;
    std::unique_ptr<ZorMainComponent> main;
    bool controlOwed = false; // see noteControlWrites

public:
    size_t failedAt = 0; // the step at which the last run failed (the step count when it did not)
};

class StatefulSession : public ::testing::Test
{
protected:
    // Routes the library's sleep and the UI clock to the simulator's virtual time, and turns a
    // unique temporary path into the folder for this test's files.
    void SetUp() override
    {
        zorsim::set_virtual_time(true);
        zor_set_sleep_hook(&virtualSleepUs);
        zor::ui::setClock(&virtualSleepMs, &virtualNowMs);
        folder = juce::File::createTempFile("zor-stateful");
        folder.createDirectory();
    }
    // Undoes SetUp in the reverse order.
    void TearDown() override
    {
        folder.deleteRecursively();
        zor::ui::setClock(nullptr, nullptr);
        zor_set_sleep_hook(nullptr);
        zorsim::clear_faults();
        zorsim::set_virtual_time(false);
    }

    // Runs one seed; on failure shrinks the steps (dropping steps while it still fails) and reports.
    bool runSeed(uint32_t seed, int length)
    {
        // One Session with one set of files serves the run and every shrinking rerun.
        Session session(folder.getFullPathName().toStdString());
        session.makeFiles(seed);
        std::vector<Step> steps = generate(seed, length);
        std::string failure;
        const auto start = std::chrono::steady_clock::now();
        testing::internal::CaptureStdout(); // the firmware writers' progress lines
        testing::internal::CaptureStderr();
        failure = session.run(seed, steps);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (!failure.empty())
        {
            // Nothing after the failing step matters; then drop runs of steps,
            // halving their length, while the sequence still fails.
            steps.resize(std::min(steps.size(), session.failedAt + 1));
            // Chunk sizes halve until they reach 1: with 13 steps they are 6, 3 and 1.
            for (size_t chunk = std::max<size_t>(1, steps.size() / 2);; chunk /= 2)
            {
                for (bool shrunk = true; shrunk;)
                {
                    shrunk = false;
                    // At each position the shrinker tries removing a chunk; if the run still
                    // fails, it keeps the shorter list, cut after its new failing step, and
                    // retries the same position, and otherwise moves on. Passes repeat at one
                    // chunk size until a pass removes nothing.
                    for (size_t i = 0; i + chunk <= steps.size();)
                    {
                        std::vector<Step> fewer = steps;
                        fewer.erase(fewer.begin() + static_cast<long>(i), fewer.begin() + static_cast<long>(i + chunk));
                        // Each trial is a full rerun on a fresh unit.
                        const std::string f = session.run(seed, fewer);
                        if (!f.empty())
                        {
                            fewer.resize(std::min(fewer.size(), session.failedAt + 1));
                            steps = fewer;
                            failure = f;
                            shrunk = true;
                        }
                        else
                            i += chunk;
                    }
                }
                // After the pass with chunk size 1, no single step can be dropped and shrinking
                // ends.
                if (chunk == 1)
                    break;
            }
        }
        // The captured output is discarded.
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        if (std::getenv("ZOR_STATEFUL_VERBOSE") != nullptr)
            std::printf("seed %u: %d steps, %lld ms\n", seed, length, static_cast<long long>(took.count()));
        if (failure.empty())
            return true;
        std::ostringstream o;
        o << "seed " << seed << " fails: " << failure << "\nshortest sequence (" << steps.size() << " steps):\n";
        for (const Step& s : steps)
            o << "  " << describe(s) << "\n";
        ADD_FAILURE() << o.str();
        return false;
    }

    juce::File folder;
};

TEST_F(StatefulSession, FixedSeeds)
{
    if (const char* one = std::getenv("ZOR_STATEFUL_SEED"))
    {
        // Only the given seed, with 60 steps.
        runSeed(static_cast<uint32_t>(std::strtoul(one, nullptr, 10)), 60);
        return;
    }
    // Through seed % 4 these seeds start units of models B, C, A and C; the test stops at the
    // first seed that fails.
    const uint32_t seeds[] = { 1, 2, 4, 10 };
    for (uint32_t seed : seeds)
        if (!runSeed(seed, 40))
            return;
}

TEST_F(StatefulSession, RandomSeedsForLonger)
{
    const char* seconds = std::getenv("ZOR_STATEFUL_SECONDS");
    if (seconds == nullptr)
        GTEST_SKIP() << "set ZOR_STATEFUL_SECONDS to run random seeds for that long";
    // A value strtol cannot read counts as 0 seconds, so no seed runs.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::strtol(seconds, nullptr, 10));
    std::random_device device;
    int runs = 0, failures = 0;
    while (std::chrono::steady_clock::now() < end)
    {
        // Seeds come from std::random_device; runSeed prints any seed that fails so it can be
        // rerun with ZOR_STATEFUL_SEED.
        const uint32_t seed = device();
        ++runs;
        if (!runSeed(seed, 60))
            ++failures;
        // Stops after five failing seeds.
        if (failures >= 5)
            break;
    }
    std::printf("stateful session: %d seeds run, %d failed\n", runs, failures);
}

} // namespace
