// Start-up against the device or offline, the release of the device, the
// project derivations from the loudspeaker set-up, EQ link reconstruction,
// selections, tab state and the device records of the settings-file export.
#include "QLYDelegate.h"

#include "analysis/kv_iir.h"
#include "device/zor_params.h"
#include "device/zor_transfer.h"
#include "spatial/midi_tracker.h"
#include "widgets/ZorLoudspeakerSetupDialogFull.h"
#include "widgets/ZorLoudspeakerSetupDialogList.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Tests bit i of a 64-bit mask. Indices outside 0..63 read as unset, which also keeps the shift
// inside the width of the type.
bool inMask(uint64_t mask, int i)
{
    return i >= 0 && i < 64 && ((mask >> i) & 1u) != 0;
}

// Packs the major and minor firmware numbers into one comparable integer: firmware 4.1 gives 4 *
// 1000 + 1 = 4001, and 2.7 gives 2007.
int firmwareNumber(const zor_device& d)
{
    return d.info.fw_major * 1000 + d.info.fw_minor;
}

// Maps a device model code to the class number that qly_project_defaults receives. ZOR_MODEL_D and
// ZOR_MODEL_UNIT share 16000, and an unknown code gives 0, which connectToZor replaces.
int classOfModel(int code)
{
    switch (code) {
    case ZOR_MODEL_A: return 2000;
    case ZOR_MODEL_B: return 4000;
    case ZOR_MODEL_C: return 8000;
    case ZOR_MODEL_D:
    case ZOR_MODEL_UNIT: return 16000;
    default: return 0;
    }
}

// Writes at most capacity - 1 characters and always terminates the buffer, so a long name is cut
// rather than overrunning. A null source becomes an empty name.
void copyName(char* dst, int capacity, const char* src)
{
    std::snprintf(dst, static_cast<size_t>(capacity), "%s", src != nullptr ? src : "");
}

// The mixer of the working project, which getSetup reads for the clarity values.
const qly_mixer& workingMixer()
{
    return engineState().project.mixer;
}

}  // namespace

// ---- Start-up ------------------------------------------------------------------

void QLYDelegate::connectToZor()
{
    // Runs before initFromZor. It ends with either an open device in calibration mode or s.device
    // null, and in both cases sets modelCode, modelClass and the default device records that
    // initFromZor builds on.
    EngineState& s = engineState();

    // 1. The audio library.
    if (playrec_initialized.load() == 0) {
        // The audio library is started only once per process. A failure ends the program, since no
        // measurement can run without it.
        const int err = playrec_init(&s.measurementContext);
        if (err != 0) {
            std::fprintf(stderr, "ERROR (%d) in playrec_init!\n", err);
            std::exit(-1);
        }
    }
    // Cleared here and set again in step 6 from the code of the device or of the offline choice.
    modelClass = 0;

    // 2. Open and identify.
    while (s.device == nullptr) {
        // Each pass of this loop opens and identifies the device once. Retry continues the loop,
        // and Continue Offline breaks out with s.device null.
        if (zor_open(&s.deviceRecord) != ZOR_OK) {
            if (ui.okCancel(zor::ui::Icon::Info, "Can not connect to Zor",
                            "Make sure Zor is connected. Quit Zor Configuration in case it is open.", "Retry",
                            "Continue Offline"))
                continue;
            break;
        }
        // From here s.device points at the engine's own record, and closeDevice is the way back to
        // null.
        s.device = &s.deviceRecord;

        if (zor_read_model_info(s.device) != ZOR_OK) {
            // Closing first means that Retry starts again from zor_open.
            closeDevice();
            if (ui.okCancel(zor::ui::Icon::Info, "Can not read Zor version",
                            "Make sure Zor is connected and powered on.", "Retry", "Continue Offline"))
                continue;
            break;
        }

        // Only the exact firmware number 4001 keeps the device. Any older or newer firmware closes
        // it with a warning, and start-up goes on offline.
        const int v = firmwareNumber(*s.device);
        if (v < 4001) {
            closeDevice();
            ui.alert(zor::ui::Icon::Warning, "WARNING: Zor firmware is too old for this Zor Calibration version!",
                     "Minimum supported version: PIC 4.1.\nPlease update Zor firmware with Zor Configuration and "
                     "try again.\nGoing to offline mode.");
        } else if (v > 4001) {
            closeDevice();
            ui.alert(zor::ui::Icon::Warning, "WARNING: Zor Calibration is too old for Zor's firmware version!",
                     "Maximum supported version: PIC 4.1.\nPlease update Zor Calibration and try again.\n"
                     "Going to offline mode.");
        }
        // Reached after a successful identification or after a version warning; neither case
        // retries.
        break;
    }

    // 3. Power state.
    while (s.device != nullptr) {
        int power = 0;
        if (zor_get_power(s.device, &power) != ZOR_OK) {
            std::fprintf(stderr, "Could not read Zor's power status.\n");
            std::exit(-1);
        }
        // Firmware numbers below 2007 report 1 when on, and later ones report 2. Any other value
        // counts as standby.
        const int expected = firmwareNumber(*s.device) < 2007 ? 1 : 2;
        if (power == expected)
            break;
        // Retry reads the power state again. Continue Offline closes the device, which ends the
        // loop.
        if (!ui.okCancel(zor::ui::Icon::Info, "Zor is currently in standby.", "Please turn it on.", "Retry",
                         "Continue Offline"))
            closeDevice();
    }

    // 4. Calibration mode on.
    int code = 0;
    // Retries until calibration mode is switched on, reporting each failure. The model code is
    // taken from the identified device only on success.
    while (s.device != nullptr) {
        if (zor_set_calibration_active(s.device, 1) == ZOR_OK) {
            code = s.device->info.model_code;
            break;
        }
        showCommunicationError();
    }

    // 5. Offline: the model.
    if (s.device == nullptr) {
        // The record is reset so that no field from a failed connection remains in offline mode.
        s.deviceRecord = zor_device {};
        const int choice = ui.ask(zor::ui::Icon::Info, "Zor model",
                                  "Choose the Zor model for which you want to open a calibration project.",
                                  {{"Zor 2", 1, false}, {"Zor 4", 2, false}, {"Zor 8", 0, false}, {"Zor 16", 3, false}});
        // Answers 1, 2 and 3 select Zor 2, 4 and 16. Answer 0 (Zor 8) and any other value fall
        // back to ZOR_MODEL_C.
        code = choice == 1 ? ZOR_MODEL_A : choice == 2 ? ZOR_MODEL_B : choice == 3 ? ZOR_MODEL_D : ZOR_MODEL_C;
    }

    // 6. Model code and class.
    s.modelCode = code;
    // An unknown code still gets class 2000 so that a project can be built, while modelCode keeps
    // the unknown code.
    modelClass = classOfModel(code);
    if (modelClass == 0) {
        std::fprintf(stderr, "ERROR: unknown Zor model !\n");
        modelClass = 2000;
    }

    // 7. The device records' defaults.
    s.connectionState = 0;
    // These defaults depend on the model code found above, so they must follow step 6. initFromZor
    // starts from them when no device tuning is read.
    zor_control_defaults(&s.deviceControl);
    zor_setup_defaults(&s.deviceSetup, code);
    zor_inputs_defaults(&s.deviceInputs, code);
    zor_presets_defaults(&s.devicePresets);
}

void QLYDelegate::initFromZor(qly_project& target)
{
    // Needs connectToZor first: qly_project_defaults uses modelClass, and the set-up steps use
    // s.modelCode and s.device.
    EngineState& s = engineState();

    // 1. Clear.
    showVerification = false;
    verificationOffsetDb = 0.0f;
    numVerificationResponses = 0;
    headYaw = headPitch = headRoll = 0.0f;
    s.measurementBuffer.clear();
    // shrink_to_fit releases the memory held by the previous measurements, not just their
    // contents.
    s.measurementBuffer.shrink_to_fit();

    // 2, 5, 6. Defaults (model class, format version, gui fields 0).
    qly_project_defaults(&target, modelClass);
    // The working and saved projects both start from the bare defaults. Target is copied into
    // s.project again at step 12, once it has been filled in.
    s.project = target;
    s.savedProject = target;
    // Guards the case where target is projectImage itself, so the image is never assigned to
    // itself.
    if (&target != &projectImage)
        projectImage = target;

    // 3, 4. Sound devices and the chosen ones.
    playrec_device_list inputs {}, outputs {};
    // A failed listing is treated as having no sound devices, which leaves every selection at -1.
    if (playrec_list_devices(&inputs, &outputs) != 0)
        inputs.count = outputs.count = 0;
    const auto fillNames = [](const playrec_device_list& list, char names[][QLY_SOUND_NAME_SIZE]) {
        // At most QLY_SOUND_DEVICES names are kept. An entry without info keeps an empty name.
        const int n = std::clamp(list.count, 0, QLY_SOUND_DEVICES);
        for (int i = 0; i < n; ++i)
            copyName(names[i], QLY_SOUND_NAME_SIZE,
                     list.entries[i].info != nullptr ? list.entries[i].info->name : "");
        return n;
    };
    target.num_sound_inputs = fillNames(inputs, target.sound_input_names);
    target.num_sound_outputs = fillNames(outputs, target.sound_output_names);

    // Chooses a position in the list. It first looks for the entry whose stored name equals the
    // preferred name, then for the entry whose device index is the library default, and otherwise
    // returns -1. For example, with no preference and default_device 7, the position whose
    // entries[i].index is 7 is chosen.
    const auto chooseEntry = [](const playrec_device_list& list, int count, char names[][QLY_SOUND_NAME_SIZE],
                                const juce::String& wanted) {
        for (int i = 0; i < count; ++i)
            if (wanted.isNotEmpty() && wanted == juce::String::fromUTF8(names[i]))
                return i;
        for (int i = 0; i < count; ++i)
            if (list.default_device >= 0 && list.entries[i].index == list.default_device)
                return i;
        return -1;
    };
    qly_measurement_settings& meas = target.measurement;
    meas.input_device_entry =
        chooseEntry(inputs, target.num_sound_inputs, target.sound_input_names, preferences.getSoundInputKey());
    meas.output_device_entry =
        chooseEntry(outputs, target.num_sound_outputs, target.sound_output_names, preferences.getSoundOutputKey());
    meas.hp_output_device_entry = chooseEntry(outputs, target.num_sound_outputs, target.sound_output_names,
                                              preferences.getSoundOutputHpKey());
    // The *_entry fields hold positions in the lists above. The device fields hold the library's
    // device index at that position, or -1 when nothing was chosen.
    meas.input_device = meas.input_device_entry >= 0 ? inputs.entries[meas.input_device_entry].index : -1;
    meas.output_device = meas.output_device_entry >= 0 ? outputs.entries[meas.output_device_entry].index : -1;
    meas.hp_output_device =
        meas.hp_output_device_entry >= 0 ? outputs.entries[meas.hp_output_device_entry].index : -1;

    // 6. Clarity levels of the default rooms.
    s.project.mixer = target.mixer;
    // The working project takes the default mixer and the chosen sample rate before
    // updateRoomClarityLevels runs.
    s.project.measurement.sfreq_Hz = meas.sfreq_Hz;
    updateRoomClarityLevels();

    // 7. The loudspeaker set-up.
    zor_speaker_setup setup = s.deviceSetup.speaker_setup;
    // Runs once, except that a failed read from the device is reported and retried through
    // continue.
    for (;;) {
        if (s.device != nullptr) {
            if (zor_read_speaker_setup(s.device, &setup) != ZOR_OK) {
                showCommunicationError();
                continue;
            }
        } else if (s.modelCode == ZOR_MODEL_A) {
            // Offline, Zor 2 gets a fixed set-up without a dialog, with only the front left and
            // front right maps set.
            setup = zor_speaker_setup {};
            setup.fl_map = 1;
            setup.fr_map = 2;
        } else {
            zor::ui::DialogWindow window;
            window.icon = zor::ui::Icon::Info;
            window.title = "Choose Loudspeaker Setup";
            window.message = "See Chapter 6 of the Owner's Manual";
            window.buttons = {{"Continue", 1, false}};
            // Zor 4 uses the list dialog and the other models use the full dialog. Both start from
            // the set-up in the default device record.
            if (s.modelCode == ZOR_MODEL_B) {
                ZorLoudspeakerSetupDialogList dialog(s.modelCode, setup);
                ui.showDialog(window, dialog);
                dialog.getSetup(setup);
            } else {
                ZorLoudspeakerSetupDialogFull dialog(s.modelCode, setup);
                ui.showDialog(window, dialog);
                dialog.getSetup(setup);
            }
        }
        break;
    }
    // A set-up read from the device and a chosen set-up are both normalised before the project
    // stores them. applySpeakerSetup then derives the loudspeakers from the stored set-up.
    zor_normalize_speaker_setup(&setup, &setup, s.modelCode);
    target.speaker_setup = setup;

    // 8. Loudspeakers.
    applySpeakerSetup(target);

    // 9. Rooms.
    zor_room_groups groups {};
    // Each room group gives a mask of device outputs. A loudspeaker joins a room when its output
    // channel (chmap_spk) has a bit in that mask, so mask 0b101 puts the loudspeakers on outputs 0
    // and 2 into the room.
    zor_room_output_groups(&groups, &setup, s.modelCode);
    // At least one room is always kept, even when no groups are reported.
    meas.nrooms = std::clamp(groups.count, 1, QLY_PROJECT_ROOMS);
    for (int r = 0; r < QLY_PROJECT_ROOMS; ++r) {
        meas.rooms[r] = 0;
        if (r >= groups.count)
            continue;
        for (int f = 0; f < meas.nchan_spk; ++f)
            if (inMask(static_cast<uint64_t>(static_cast<unsigned>(groups.mask[r])), meas.chmap_spk[f]))
                meas.rooms[r] |= uint64_t {1} << f;
    }
    // With no room groups, room 0 holds every included loudspeaker of the set-up.
    if (groups.count <= 0)
        meas.rooms[0] = target.main.spk_include;

    // 10. The centre loudspeaker.
    meas.fc_spk = -1;
    // The last loudspeaker named "FC" becomes the centre. The value stays -1 when the set-up has
    // none.
    for (int f = 0; f < meas.nchan_spk; ++f)
        if (std::strcmp(meas.names_spk[f], "FC") == 0)
            meas.fc_spk = f;

    // 11. Testing mode, measurement flags, presets (the defaults hold the rest).
    target.noise.mode = 0;
    meas.mic_each_position = 0;
    meas.spk_each_position = 1;
    target.main.preset = -1;

    // 12. The working project.
    s.project = target;
    // The excitation filters read the working project, so the working project must hold the final
    // loudspeakers first.
    updateExcitationFilters();

    // 13. The tuning.
    if (s.device != nullptr) {
        // If connectionState is still 0 after readFromZor, the tuning counts as not read, and the
        // defaults branch below runs.
        readFromZor();
        if (s.connectionState != 0) {
            s.project.measurement.sub_overhead_dB = s.project.mixer.sub_overhead_dB;
            target.measurement.sub_overhead_dB = s.project.mixer.sub_overhead_dB;
            const int neq = s.deviceCalibration.num_eq;
            s.project.mixer.neq = neq;
            target.mixer.neq = neq;
            // The project's EQ tables are built for exactly QLY_DEVICE_EQS cells per loudspeaker.
            // Any other count from the device ends the program.
            if (neq != QLY_DEVICE_EQS) {
                std::fprintf(stderr, "But, NEQ is wrong!\n");
                std::exit(-1);
            }
            // Sends the project back to the device right after the read.
            sendToZor(false);
        }
    }
    if (s.connectionState == 0) {
        // Without a device tuning, the device calibration and set-up restart from the model's
        // defaults. The mixer and clarity that revertMixerToZor leaves in the working project are
        // then copied into target.
        zor_calibration_defaults(&s.deviceCalibration, s.modelCode);
        zor_setup_defaults(&s.deviceSetup, s.modelCode);
        revertMixerToZor(false);
        target.mixer = s.project.mixer;
        target.clarity = s.project.clarity;
    }

    // 14.
    updateSavedState();
}

// ---- Device ---------------------------------------------------------------------

void QLYDelegate::closeDevice()
{
    EngineState& s = engineState();
    // A device with firmware above 3000 leaves calibration mode before closing. Each failure is
    // reported and retried, so the loop ends only on success or once s.device is null.
    while (s.device != nullptr && firmwareNumber(*s.device) > 3000) {
        if (zor_set_calibration_active(s.device, 0) == ZOR_OK)
            break;
        showCommunicationError();
    }
    // Also handles a call when no device is open.
    if (s.device != nullptr)
        zor_close(s.device);
    s.device = nullptr;
}

void QLYDelegate::releaseDevice()
{
    EngineState& s = engineState();
    if (s.device == nullptr)
        return;
    // Unlike closeDevice, this tries at most three times without reporting errors, and closes the
    // device whatever the result.
    if (firmwareNumber(*s.device) > 3000)
        for (int attempt = 0; attempt < 3; ++attempt)
            if (zor_set_calibration_active(s.device, 0) == ZOR_OK)
                break;
    zor_close(s.device);
    s.device = nullptr;
}

bool QLYDelegate::ensureDevice()
{
    EngineState& s = engineState();
    if (s.device != nullptr)
        return true;
    // Reopens the device record without identification, power check or calibration mode. A failure
    // leaves s.device null.
    if (zor_open(&s.deviceRecord) != ZOR_OK)
        return false;
    s.device = &s.deviceRecord;
    return true;
}

int QLYDelegate::getModelCode() const
{
    const EngineState& s = engineState();
    // With a device, the code comes from its identification. Offline, it is rebuilt from
    // modelClass, so class 16000 gives ZOR_MODEL_D and never ZOR_MODEL_UNIT.
    if (s.device != nullptr)
        return s.device->info.model_code;
    switch (modelClass) {
    case 2000: return ZOR_MODEL_A;
    case 4000: return ZOR_MODEL_B;
    case 8000: return ZOR_MODEL_C;
    case 16000: return ZOR_MODEL_D;
    default: return 0;
    }
}

// ---- Project derivations ------------------------------------------------------------

void QLYDelegate::applySpeakerSetup(qly_project& record)
{
    EngineState& s = engineState();
    qly_measurement_settings& meas = record.measurement;
    const int model = s.modelCode;

    // Works on a normalised copy, so record.speaker_setup itself stays as passed.
    zor_speaker_setup setup = record.speaker_setup;
    zor_normalize_speaker_setup(&setup, &setup, model);
    // The sub and copy-group fields are rebuilt from scratch below.
    meas.subs = 0;
    for (int g = 0; g < QLY_PROJECT_COPY_GROUPS; ++g) {
        meas.ch_cp_src[g] = 0;
        meas.ch_cp[g] = 0;
    }

    int subOutputs = 0;
    // used has one bit per device output in use, and subOutputs has one bit per output that drives
    // a sub.
    const int used = zor_speaker_setup_outputs(&setup, model, nullptr, &subOutputs, nullptr);
    const int maps[QLY_PROJECT_COPY_GROUPS] = {setup.fl_map, setup.fr_map, setup.fc_map, setup.rl_map, setup.rr_map};
    // Zor 2 has no copy groups, Zor 4 has the first two maps, and the other models have all five.
    const int groupsInUse = model == ZOR_MODEL_A ? 0 : (model == ZOR_MODEL_B ? 2 : QLY_PROJECT_COPY_GROUPS);

    int f = 0;
    // f counts loudspeakers, and each used output i becomes loudspeaker f. For example, outputs 0,
    // 1 and 4 in use give loudspeakers 0, 1 and 2 with chmap 0, 1 and 4.
    for (int i = 0; i < ZOR_MAX_OUTPUTS && f < QLY_PROJECT_SPKS; ++i) {
        if ((used & (1 << i)) == 0)
            continue;
        char name[16] {};
        zor_output_channel_name(name, &setup, model, i);
        qly_set_name(meas.names_spk[f], name);
        meas.chmap_spk[f] = i;

        const int azi = zor_output_azimuth(&setup, model, i);
        const int ele = zor_output_elevation(&setup, model, i);
        // Every preset starts with the output's azimuth and elevation as the loudspeaker's
        // position.
        for (int p = 0; p < QLY_PROJECT_PRESETS; ++p) {
            record.noise.spk_azi[f][p] = static_cast<float>(azi);
            record.noise.spk_ele[f][p] = static_cast<float>(ele);
        }
        s.spkAzimuth[f] = azi;
        s.spkElevation[f] = ele;

        bool copied = false;
        for (int g = 0; g < groupsInUse; ++g) {
            // A map with no bit above its own output (a value of at most 1 << g) copies to nothing
            // and is skipped. With fl_map 0b1001 and g = 0, output 0 becomes the group's source,
            // and the loudspeakers on outputs 0 and 3 both get bits in ch_cp[0].
            if (maps[g] <= (1 << g))
                continue;
            if (i == g)
                meas.ch_cp_src[g] = f;
            if ((maps[g] & (1 << i)) != 0) {
                meas.ch_cp[g] |= uint64_t {1} << f;
                copied = true;
            }
        }
        // A sub output counts as a sub only when no copy group feeds it.
        if ((subOutputs & (1 << i)) != 0 && !copied)
            meas.subs |= uint64_t {1} << f;
        ++f;
    }

    meas.nchan_spk = f;
    // Every loudspeaker of the new set-up is included, so 3 loudspeakers give 0b111.
    record.main.spk_include = (uint64_t {1} << meas.nchan_spk) - 1;
}

void QLYDelegate::setMicPositionPreset(qly_measurement_settings& settings, int preset)
{
    qly_mic_position_preset(&settings, preset);
}

void QLYDelegate::updateExcitationFilters()
{
    EngineState& s = engineState();
    const qly_measurement_settings& m = s.project.measurement;
    // The count is clamped so that a bad nchan_spk cannot index past the filter table.
    const int n = std::clamp(m.nchan_spk, 0, QLY_PROJECT_SPKS);
    for (int i = 0; i < n; ++i) {
        // Linear gain from the sum of the sweep and loudspeaker gains in dB. For example, -6 dB +
        // 0 dB gives 10^(-6/20) ≈ 0.501.
        const float g = std::pow(10.0f, (m.gain_sweep_dB + m.gain_spk_dB[i]) / 20.0f);
        float* f = s.spkExcitationFilters[i];
        // Above 20 Hz, a second-order Butterworth high-pass at the loudspeaker's low cut is built.
        // The five slots hold its three numerator coefficients scaled by the gain, followed by
        // den[0] and den[1].
        if (m.low_cut_spk_Hz[i] > 20.0f) {
            kv_iir_poly hp {};
            kv_iir_butterworth_hp(&hp, 2, m.low_cut_spk_Hz[i], m.sfreq_Hz);
            f[0] = hp.num[0] * g;
            f[1] = hp.num[1] * g;
            f[2] = hp.num[2] * g;
            f[3] = hp.den[0];
            f[4] = hp.den[1];
        } else {
            // At 20 Hz or below, the filter is the gain alone, with every other coefficient 0.
            f[0] = g;
            f[1] = f[2] = f[3] = f[4] = 0.0f;
        }
    }
}

void QLYDelegate::relinkEqCells(int index)
{
    EngineState& s = engineState();
    // Index 0 is the working mixer and 1..QLY_PROJECT_PRESETS are the stored presets. Any other
    // value changes nothing.
    if (index < 0 || index > QLY_PROJECT_PRESETS)
        return;
    qly_mixer& m = index == 0 ? s.project.mixer : s.project.presets[index - 1];
    const int neq = std::clamp(m.neq, 0, QLY_PROJECT_EQS);
    const int nspk = std::clamp(s.project.measurement.nchan_spk, 0, QLY_PROJECT_SPKS);

    // All link ids are rebuilt from the cell values, so an earlier link whose cells no longer
    // match is lost.
    for (auto& row : m.groups)
        for (int& g : row)
            g = 0;

    // Cells are compared by type: types 3–4 and 8–17 compare frequency and gain, types 5, 35 and
    // 36 also compare Q, types 6 and 34 compare frequency and Q, and all others compare frequency
    // alone. Every comparison is exact float equality.
    const auto matches = [](const qly_eq_cell& a, const qly_eq_cell& b) {
        const int t = a.type;
        if ((t >= 3 && t <= 4) || (t >= 8 && t <= 17))
            return a.freq == b.freq && a.gain == b.gain;
        if (t == 5 || t == 35 || t == 36)
            return a.freq == b.freq && a.gain == b.gain && a.qfct == b.qfct;
        if (t == 6 || t == 34)
            return a.freq == b.freq && a.qfct == b.qfct;
        return a.freq == b.freq;
    };

    int next = 1;
    // Each active cell without an id is compared only with cells of later loudspeakers, so two
    // cells on one loudspeaker never share an id. Each later loudspeaker contributes at most its
    // first matching free cell. For example, a type 5 cell at 1 kHz, +3 dB, Q 2 on loudspeakers 0
    // and 2 gives both cells id 1.
    for (int c = 0; c < nspk; ++c) {
        for (int j = 0; j < neq; ++j) {
            const qly_eq_cell& cell = m.eq[c][j];
            if (cell.type == 0 || m.groups[c][j] != 0)
                continue;
            bool any = false;
            for (int c2 = c + 1; c2 < nspk; ++c2) {
                for (int j2 = 0; j2 < neq; ++j2) {
                    const qly_eq_cell& other = m.eq[c2][j2];
                    if (m.groups[c2][j2] == 0 && other.type == cell.type && matches(cell, other)) {
                        m.groups[c2][j2] = next;
                        any = true;
                        break;
                    }
                }
            }
            // An id is used only when at least one copy matched, so unmatched cells stay at 0 and
            // ids stay consecutive from 1.
            if (any)
                m.groups[c][j] = next++;
        }
    }
}

void QLYDelegate::normalizeSelections()
{
    qly_project& p = engineState().project;
    const int nmic = p.measurement.nchan_mic;
    const uint64_t mics = p.main.mic_include;
    // An empty microphone set leaves no valid choice, and lowestMic then stays 0.
    jassert(mics != 0);

    int lowestMic = 0;
    for (int i = 0; i < QLY_PROJECT_MICS; ++i)
        if (inMask(mics, i)) {
            lowestMic = i;
            break;
        }

    const auto keepMic = [&](int& mic) {
        // For these three views, a value equal to nchan_mic passes unchanged. Any other microphone
        // outside the set moves to the lowest included one. The time-domain view below has no such
        // exception.
        if (mic != nmic && !inMask(mics, mic))
            mic = lowestMic;
    };
    keepMic(p.overview.mic);
    keepMic(p.waterfall.mic);
    keepMic(p.clarity.mic);
    if (!inMask(mics, p.timedomain.mic))
        p.timedomain.mic = lowestMic;

    // Plotted microphones are cut down to the included ones. If none remain and no mean is
    // plotted, the lowest included microphone is shown.
    p.detail.mic_plot &= mics;
    if (p.detail.mic_plot == 0 && p.detail.mic_mean_plot == 0)
        p.detail.mic_plot = uint64_t {1} << lowestMic;

    const int nspk = std::clamp(p.measurement.nchan_spk, 0, QLY_PROJECT_SPKS);
    // Mask of the loudspeakers of the set-up, so 5 loudspeakers give 0b11111. The 64 case avoids
    // an out-of-range shift.
    const uint64_t spkMask = nspk >= 64 ? ~uint64_t {0} : (uint64_t {1} << nspk) - 1;
    if ((p.main.spk_include & spkMask) == 0)
        p.main.spk_include = 1;
    // A selected loudspeaker outside the included set moves to the lowest included one.
    if (!inMask(p.main.spk_include, p.main.spk_select))
        for (int i = 0; i < 64; ++i)
            if (inMask(p.main.spk_include, i)) {
                p.main.spk_select = i;
                break;
            }

    // The editing copy gets the same corrected selections as the project.
    projectImage.overview.mic = p.overview.mic;
    projectImage.waterfall.mic = p.waterfall.mic;
    projectImage.clarity.mic = p.clarity.mic;
    projectImage.timedomain.mic = p.timedomain.mic;
    projectImage.detail.mic_plot = p.detail.mic_plot;
    projectImage.main.spk_include = p.main.spk_include;
    projectImage.main.spk_select = p.main.spk_select;
}

// ---- Tab state -------------------------------------------------------------------------

void QLYDelegate::updateGuiState()
{
    qly_project& p = engineState().project;
    if (mainComponent != nullptr) {
        // Only indices in the valid range are stored. An out-of-range tab leaves the saved value
        // unchanged.
        const int tab = mainComponent->getCurrentTabIndex();
        if (tab >= 0 && tab <= 2)
            p.selected_tab_1 = tab;
    }
    if (calibrateComponent != nullptr) {
        const int tab = calibrateComponent->getCurrentResultTab();
        if (tab >= 0 && tab <= 5)
            p.selected_tab_2 = tab;
    }
    // The testing tab is recorded as 5 only when the audio component shows tab 0. Any other tab
    // leaves selected_tab_3 as it was.
    if (audioComponent != nullptr && audioComponent->getCurrentTab() == 0)
        p.selected_tab_3 = 5;
    if (calibrateLayoutComponent != nullptr)
        p.eq_pane_minimized = calibrateLayoutComponent->isPaneMinimised() ? 1 : 0;
}

void QLYDelegate::selectTabs(int mainTab, int resultTab, int testing)
{
    // Each tab is set only when its component exists and the stored index is in range. A result
    // tab also needs that many result tabs to exist.
    if (mainComponent != nullptr && mainTab >= 0 && mainTab <= 2)
        mainComponent->setCurrentTabIndex(mainTab);
    if (calibrateComponent != nullptr && resultTab >= 0 && resultTab <= 5
        && calibrateComponent->getNumResultTabs() > resultTab)
        calibrateComponent->setCurrentResultTab(resultTab);
    // 5 is the only testing value that changes a tab, matching the value updateGuiState stores.
    if (audioComponent != nullptr && testing == 5)
        audioComponent->setCurrentTab(0);
}

void QLYDelegate::restoreGuiState()
{
    const qly_project& p = engineState().project;
    selectTabs(p.selected_tab_1, p.selected_tab_2, p.selected_tab_3);
    // The pane is set minimised first, then its tab (1 when minimised), then the layout is rebuilt
    // and resized, in that order.
    if (calibrateLayoutComponent != nullptr) {
        const bool minimised = p.eq_pane_minimized != 0;
        calibrateLayoutComponent->setPaneMinimised(minimised);
        calibrateLayoutComponent->setPaneTab(minimised ? 1 : 0);
        calibrateLayoutComponent->updateLayout(minimised);
        calibrateLayoutComponent->resized();
    }
}

// ---- Export records -----------------------------------------------------------------------

void QLYDelegate::getCalibration(zor_calibration& out) const
{
    const EngineState& s = engineState();
    const qly_project& p = s.project;
    const qly_mixer& m = p.mixer;
    // Starts from the model's defaults, so device channels that no loudspeaker maps to keep their
    // default values.
    zor_calibration_defaults(&out, getModelCode());

    // The project reader and the editors keep these counts inside the device's.
    jassert(p.measurement.nchan_spk <= ZOR_NUM_CHANNELS);
    jassert(m.neq <= ZOR_NUM_EQ);
    // The clamps keep the loops inside the device tables even when the assertions are compiled
    // out.
    const int nspk = std::clamp(p.measurement.nchan_spk, 0, ZOR_NUM_CHANNELS);
    const int neq = std::clamp(m.neq, 0, ZOR_NUM_EQ);

    out.limiter = m.limiter;
    out.eq_on_gain_dB = m.apply_eq_gain;
    out.xover[0] = zor_xover {m.cross_over_1_order, m.cross_over_1_f_Hz, m.cross_over_1_lp_inv,
                              m.cross_over_1_f_overlap, m.cross_over_1_lp_off, m.cross_over_1_hp_off};
    out.xover[1] = zor_xover {m.cross_over_2_order, m.cross_over_2_f_Hz, m.cross_over_2_lp_inv,
                              m.cross_over_2_f_overlap, m.cross_over_2_lp_off, m.cross_over_2_hp_off};
    out.subsonic_freq_Hz = m.bass_hp_Hz;
    out.sub_overhead_dB = m.sub_overhead_dB;
    out.bass_trim_dB = m.bass_gain_dB;
    // The LFE gain is not part of the mixer and comes from the last device calibration record.
    out.lfe_gain_dB = s.deviceCalibration.lfe_gain_dB;

    for (int i = 0; i < nspk; ++i) {
        // Loudspeaker i writes device channel chmap_spk[i]. A mapping outside the device's
        // channels is skipped.
        const int c = p.measurement.chmap_spk[i];
        if (c < 0 || c >= ZOR_NUM_CHANNELS)
            continue;
        zor_channel& ch = out.channels[c];
        ch.gain_dB = m.gain_trim[i];
        // When ch2_uses_ch1_del is set, loudspeaker 1 gets loudspeaker 0's delay.
        ch.delay_ms = i == 1 && m.ch2_uses_ch1_del ? m.delay_trim[0] : m.delay_trim[i];
        ch.polarity = m.polarity[i] != 0 ? 1 : 0;
        ch.spk_size = m.spk_size[i];
        for (int j = 0; j < neq; ++j) {
            const qly_eq_cell& cell = m.eq[i][j];
            // EQ types are converted to the device's numbering, and only the first neq cells of
            // each channel are written.
            ch.eq[j].type = qlyLibEqTypeToZor(cell.type);
            ch.eq[j].frequency = cell.freq;
            ch.eq[j].gain = cell.gain;
            ch.eq[j].Q = cell.qfct;
        }
    }
}

void QLYDelegate::getPresets(zor_presets& out) const
{
    // Copies the record as the engine state holds it, without accessing the device. The input and
    // control getters below work the same way.
    out = engineState().devicePresets;
}

void QLYDelegate::getInputs(zor_inputs& out) const
{
    out = engineState().deviceInputs;
}

void QLYDelegate::getControl(zor_control& out) const
{
    out = engineState().deviceControl;
}

void QLYDelegate::getSetup(zor_setup& out) const
{
    EngineState& s = engineState();
    const qly_mixer& m = workingMixer();
    // The working mixer's clarity values are written into the shared device set-up record first,
    // so later reads of s.deviceSetup see them too.
    for (int r = 0; r < ZOR_NUM_ROOMS; ++r) {
        s.deviceSetup.clarity_er_ms[r] = m.er_ms[r];
        s.deviceSetup.clarity_r_gain_dB[r] = m.r_gain_dB[r];
        s.deviceSetup.clarity_rt60_ms[r] = m.r_rt60_ms[r];
    }
    s.deviceSetup.clarity_tuning = m.clarity_tuning;
    out = s.deviceSetup;
    // The loudspeaker set-up comes from the project, not from the device record.
    out.speaker_setup = s.project.speaker_setup;
}

// ---- Head tracker ---------------------------------------------------------------------------

bool QLYDelegate::connectHeadTracker()
{
    Midi::TrackerDriver* driver = noiseComponent != nullptr ? noiseComponent->getTrackerDriver() : nullptr;
    // Without a noise component or driver, or when connect fails, nothing is sent and false is
    // returned.
    if (driver == nullptr || !driver->connect())
        return false;
    // After connecting, the configuration, a setting and a request are sent in this order.
    driver->sendConfiguration();
    driver->sendSetting4();
    driver->sendRequest();
    return true;
}

void QLYDelegate::disconnectHeadTracker()
{
    if (Midi::TrackerDriver* driver = noiseComponent != nullptr ? noiseComponent->getTrackerDriver() : nullptr)
        driver->disconnect();
}

bool QLYDelegate::isHeadTrackerConnected() const
{
    const Midi::TrackerDriver* driver = noiseComponent != nullptr ? noiseComponent->getTrackerDriver() : nullptr;
    // Driver states 2 and above count as connected.
    return driver != nullptr && driver->getState() >= 2;
}
