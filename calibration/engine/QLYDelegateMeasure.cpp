// Measurements: the sound-card devices, the measurement page's set-up and the
// measurement run over the microphone positions while the device switches
// the loudspeakers. A run records into a buffer of its own; the measurement
// the engine held before is replaced only when the run succeeds.
#include "QLYDelegate.h"

#include "analysis/kv_iir.h"
#include "device/zor_params.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Values above this mark the measurement sub overhead as unused; setMeasurementSettings writes
// 1000 to keep that mark.
constexpr float kSubOverheadUnused = 96.0f;   // above: the sub overhead is not in use

const PaDeviceInfo* deviceInfo(int index)
{
    // An index outside PortAudio's device count gives null instead of a device query.
    if (index < 0 || index >= Pa_GetDeviceCount())
        return nullptr;
    return Pa_GetDeviceInfo(index);
}

// The low-pass and high-pass cell types that measuring turns off.
bool isPassFilterType(int type)
{
    // Types 1 and 2 and the range 18 to 34 count as pass filters here.
    return type == 1 || type == 2 || (type >= 18 && type <= 34);
}

int lowestBit(uint64_t mask)
{
    // An empty mask also gives 0, so an empty selection falls back to index 0.
    for (int i = 0; i < 64; ++i)
        if ((mask >> i) & 1u)
            return i;
    return 0;
}

uint64_t lowBits(int n)
{
    n = std::clamp(n, 0, 64);
    // For example, 3 gives 0b111. A count of 64 is handled apart, because shifting a 64-bit value
    // by 64 is undefined.
    return n >= 64 ? ~uint64_t {0} : (uint64_t {1} << n) - 1;
}

void copySoundName(char* dst, const char* src)
{
    // A null name becomes empty, and a long name is cut to the buffer size less one.
    std::snprintf(dst, QLY_SOUND_NAME_SIZE, "%s", src != nullptr ? src : "");
    dst[QLY_SOUND_NAME_SIZE - 1] = '\0';
}

// Filters the excitation with a loudspeaker's section from a cleared state.
void shapeExcitation(const float section[5], const float* in, float* out, int length)
{
    const kv_biquad bq {section[0], section[1], section[2], section[3], section[4]};
    // Each call starts from a cleared state, so no loudspeaker's sweep carries the filter memory
    // of another.
    kv_biquad_state state[4] {};
    kv_iir_filter2f(&bq, state, in, out, length);
}

}  // namespace

// ---- Sound-card devices ---------------------------------------------------------

void QLYDelegate::scanAudioDevices(qly_project& target)
{
    // The device list is not rescanned while the test signal plays.
    if (noisePlaying)
        return;
    EngineState& s = engineState();
    playrec_restart();
    s.inputDevices = playrec_device_list {};
    s.outputDevices = playrec_device_list {};
    // A failed listing leaves both lists empty, not partly filled.
    if (playrec_list_devices(&s.inputDevices, &s.outputDevices) != 0) {
        s.inputDevices.count = 0;
        s.outputDevices.count = 0;
    }
    const auto copyList = [](const playrec_device_list& list, char names[][QLY_SOUND_NAME_SIZE]) {
        // The count is clamped to both the library's list size and the project's name arrays.
        const int n = std::clamp(list.count, 0, std::min<int>(PLAYREC_MAX_DEVICES, QLY_SOUND_DEVICES));
        for (int i = 0; i < n; ++i)
            copySoundName(names[i], list.entries[i].info != nullptr ? list.entries[i].info->name : "");
        return n;
    };
    target.num_sound_inputs = copyList(s.inputDevices, target.sound_input_names);
    target.num_sound_outputs = copyList(s.outputDevices, target.sound_output_names);
}

// Stores the chosen list entries, maps each valid entry to its PortAudio device index and
// remembers the device's name in the preferences. An invalid entry is stored, but the device index
// it would set keeps its old value.
void QLYDelegate::setAudioDevices(const qly_measurement_settings& settings)
{
    EngineState& s = engineState();
    qly_project& p = s.project;
    qly_measurement_settings& meas = p.measurement;
    meas.input_device_entry = settings.input_device_entry;
    meas.output_device_entry = settings.output_device_entry;
    meas.hp_output_device_entry = settings.hp_output_device_entry;

    // An entry must lie inside both the scanned list and the project's count of names.
    const auto inList = [](const playrec_device_list& list, int entry, int names) {
        return entry >= 0 && entry < list.count && entry < names;
    };
    const auto name = [](const char* text) {
        // strnlen bounds the length even when a name fills its buffer with no terminator.
        return juce::String::fromUTF8(text, static_cast<int>(strnlen(text, QLY_SOUND_NAME_SIZE)));
    };
    if (inList(s.inputDevices, meas.input_device_entry, p.num_sound_inputs)) {
        meas.input_device = s.inputDevices.entries[meas.input_device_entry].index;
        preferences.setValue("soundInputKey", name(p.sound_input_names[meas.input_device_entry]));
    }
    if (inList(s.outputDevices, meas.output_device_entry, p.num_sound_outputs)) {
        meas.output_device = s.outputDevices.entries[meas.output_device_entry].index;
        preferences.setValue("soundOutputKey", name(p.sound_output_names[meas.output_device_entry]));
    }
    if (inList(s.outputDevices, meas.hp_output_device_entry, p.num_sound_outputs)) {
        meas.hp_output_device = s.outputDevices.entries[meas.hp_output_device_entry].index;
        preferences.setValue("soundOutputHpKey", name(p.sound_output_names[meas.hp_output_device_entry]));
    }

    // The image takes the same device fields as the project, so these settings match in both.
    qly_measurement_settings& image = projectImage.measurement;
    image.input_device = meas.input_device;
    image.output_device = meas.output_device;
    image.hp_output_device = meas.hp_output_device;
    image.input_device_entry = meas.input_device_entry;
    image.output_device_entry = meas.output_device_entry;
    image.hp_output_device_entry = meas.hp_output_device_entry;
    if (measurementComponent != nullptr)
        measurementComponent->updateFromParameters();
}

// ---- The measurement page's set-up -----------------------------------------------

void QLYDelegate::setMeasurementSettings(qly_measurement_settings& settings)
{
    EngineState& s = engineState();
    qly_project& p = s.project;

    // 1. Microphone gains and calibrator levels beyond the microphones recorded per pass.
    const int m = settings.mic_each_position;
    const int nmic = std::clamp(settings.nchan_mic, 0, QLY_PROJECT_MICS);
    // With one microphone per pass or a single channel, every microphone gain is 0 and every
    // calibrator after the first reads -120.
    if (m == 0 || settings.nchan_mic == 1) {
        std::fill(std::begin(settings.gain_mic_dB), std::end(settings.gain_mic_dB), 0.0f);
        std::fill(std::begin(settings.mic_calibrator) + 1, std::end(settings.mic_calibrator), -120.0f);
        settings.gain_mic_idx = 0;
    } else if (m > 1) {
        // Positions beyond the microphones of a pass repeat their gains cyclically. For example,
        // with m = 2 and 5 channels, microphones 2, 3 and 4 take the gains of 0, 1 and 0.
        if (m < nmic)
            for (int i = m; i < nmic; ++i)
                settings.gain_mic_dB[i] = settings.gain_mic_dB[i % m];
        if (settings.gain_mic_idx >= m)
            settings.gain_mic_idx = 0;
        // Calibrators beyond the microphones of a pass are cleared.
        for (int i = std::min(m, QLY_PROJECT_MICS); i < QLY_PROJECT_MICS; ++i)
            settings.mic_calibrator[i] = -120.0f;
    }

    // The page may hand in projectImage's own block: work on a copy from here.
    qly_measurement_settings in = settings;
    // The settings as they were before the call, used to detect what changed.
    const qly_measurement_settings old = p.measurement;
    // What a set-up the analysis refuses puts back ("The previous settings
    // are kept."): the blocks this call changes, in the project and its image.
    struct Kept
    {
        qly_main_settings main;
        qly_view_overview overview;
        qly_view_timedomain timedomain;
        qly_view_detail detail;
        qly_measurement_settings measurement;
    };
    // Both snapshots are taken before anything below is changed.
    const auto keep = [](const qly_project& from) {
        return Kept {from.main, from.overview, from.timedomain, from.detail, from.measurement};
    };
    const auto putBack = [](qly_project& to, const Kept& k) {
        to.main = k.main;
        to.overview = k.overview;
        to.timedomain = k.timedomain;
        to.detail = k.detail;
        to.measurement = k.measurement;
    };
    const auto keptProject = std::make_unique<Kept>(keep(p));
    const auto keptImage = std::make_unique<Kept>(keep(projectImage));

    // 2.
    if (in.mic_calibrator[0] < -30.0f) {
        // A first calibrator level below -30 dB turns the SPL display off, in the project and in
        // the image.
        p.main.spl = 0;
        projectImage.main.spl = 0;
    }

    // 3. What changed.
    bool setupChanged = in.mic_pos_preset != old.mic_pos_preset || in.nchan_spk != old.nchan_spk
        || in.nchan_mic != old.nchan_mic || in.sweep_len_s != old.sweep_len_s || in.sweep_pad_s != old.sweep_pad_s
        || in.wait != old.wait || in.mic_each_position != old.mic_each_position
        || in.spk_each_position != old.spk_each_position || in.sub_overhead_dB != old.sub_overhead_dB
        || in.gain_out_dB != old.gain_out_dB || in.gain_sweep_dB != old.gain_sweep_dB;
    // Only the loudspeakers of the old count are compared.
    for (int i = 0; i < std::clamp(old.nchan_spk, 0, QLY_PROJECT_SPKS); ++i)
        if (in.low_cut_spk_Hz[i] != old.low_cut_spk_Hz[i] || in.gain_spk_dB[i] != old.gain_spk_dB[i])
            setupChanged = true;
    const bool micCorrectionChanged = in.mic_cal_on != old.mic_cal_on;

    // 4. New counts select everything anew.
    if (in.nchan_spk != old.nchan_spk || in.nchan_mic != old.nchan_mic) {
        // The project and its image get the same fresh selection: every loudspeaker and microphone
        // included, and the lowest of each selected.
        for (qly_project* target : {&p, &projectImage}) {
            target->main.spk_include = lowBits(in.nchan_spk);
            target->main.mic_include = lowBits(in.nchan_mic);
            const int mic = lowestBit(target->main.mic_include);
            target->overview.mic = mic;
            target->timedomain.mic = mic;
            target->detail.mic_plot = uint64_t {1} << mic;
            const int spk = lowestBit(target->main.spk_include);
            // The EQ selection and its bypass are cleared only when the selected loudspeaker
            // changes.
            if (spk != target->main.spk_select) {
                target->main.eq_select = -1;
                target->main.eq_select_bypass = 0;
            }
            target->main.spk_select = spk;
        }
    }

    // 5. A new position preset rewrites the count and names of the positions.
    if (in.mic_pos_preset != old.mic_pos_preset) {
        // The preset is applied to the incoming copy, the image and the project alike.
        setMicPositionPreset(in, in.mic_pos_preset);
        setMicPositionPreset(projectImage.measurement, in.mic_pos_preset);
        setMicPositionPreset(p.measurement, in.mic_pos_preset);
    }

    // 6.
    p.measurement = in;
    // An overhead that was unused before stays marked unused in both blocks.
    if (old.sub_overhead_dB > kSubOverheadUnused) {
        p.measurement.sub_overhead_dB = 1000.0f;
        projectImage.measurement.sub_overhead_dB = 1000.0f;
    }

    // 7. (A new analysis ends a "Before" comparison: the kept mixer comes back below.)
    const bool comparing = beforeActive && p.main.lock == 0;
    bool refused = false;
    // A change of set-up, or of microphone correction with no recording, sets the library up anew
    // and discards the measurement.
    if (setupChanged || (micCorrectionChanged && s.measurementBuffer.empty())) {
        updateExcitationFilters();
        // Only a refusal of the parameters counts here; a failure of memory or set-up keeps the
        // new settings.
        refused = !initLibrary(nullptr, 0, true) && initRefused;
        if (!refused) {
            hasSavedState = false;
            measurementWavWritten = false;
        }
    } else if (micCorrectionChanged) {
        // With a recording held, the library is set up again with the current excitation and the
        // recording is kept.
        refused = !initLibrary(s.excitationBuffer.data(), static_cast<int>(s.excitationBuffer.size()), false)
            && initRefused;
    }
    if (refused) {
        // The project, the image and the page's block all get the old settings back, and the
        // excitation filters are rebuilt from them.
        putBack(p, *keptProject);
        putBack(projectImage, *keptImage);
        settings = p.measurement;
        updateExcitationFilters();
    } else if (comparing && !beforeActive) {
        // The flag is set again so that endBeforeComparison finds the comparison running.
        beforeActive = true;
        endBeforeComparison();
    }

    // Loudspeakers that a larger count brings back get the working tuning.
    if (p.measurement.nchan_spk != old.nchan_spk)
        sendToZor(false);

    // 8.
    notifyListeners(measurementSetupChanged);
    // Every view redraws against the new set-up.
    for (bool& dirty : viewDirty)
        dirty = true;
}

// ---- Device preparation and restoration --------------------------------------------

void QLYDelegate::prepareDeviceForMeasuring(int modeOutput)
{
    // Repeats the whole preparation, with an error shown between attempts, until it succeeds or
    // the device is gone.
    EngineState& s = engineState();
    for (;;) {
        zor_device* dev = s.device;
        if (dev == nullptr)
            return;
        const qly_measurement_settings& meas = s.project.measurement;
        const qly_mixer& mixer = s.project.mixer;
        int status = 0;
        const int nspk = std::clamp(meas.nchan_spk, 0, QLY_PROJECT_SPKS);
        for (int spk = 0; spk < nspk && status == 0; ++spk)
            for (int c = 0; c < QLY_DEVICE_EQS && status == 0; ++c) {
                const qly_eq_cell& cell = mixer.eq[spk][c];
                // Only pass-filter cells are sent, as type 0, which turns them off for the
                // measurement.
                if (!isPassFilterType(cell.type))
                    continue;
                const zor_eq wanted {0, cell.freq, cell.gain, cell.qfct};
                zor_eq sent {};
                zor_validate_eq(&sent, &wanted);
                // The cell goes to the device channel mapped to this loudspeaker.
                status = zor_set_eq(dev, &sent, static_cast<unsigned>(meas.chmap_spk[spk]), static_cast<unsigned>(c));
            }
        // A measurement sub overhead that is not in use is not sent.
        if (status == 0 && meas.sub_overhead_dB <= kSubOverheadUnused
            && meas.sub_overhead_dB != mixer.sub_overhead_dB)
            status = zor_set_sub_overhead(dev, meas.sub_overhead_dB);
        if (status == 0)
            status = zor_set_measurement_mode(dev, modeOutput + 2, 0);
        if (status == 0)
            return;
        showCommunicationError();
    }
}

void QLYDelegate::restoreDeviceAfterMeasuring()
{
    EngineState& s = engineState();
    for (;;) {
        zor_device* dev = s.device;
        if (dev == nullptr)
            return;
        const qly_measurement_settings& meas = s.project.measurement;
        const qly_mixer& mixer = s.project.mixer;
        // The measurement mode is left first, then the processing flags come back from the mixer.
        int status = zor_set_measurement_mode(dev, 0, 0);
        setProcessingFlags(false);
        if (status == 0) {
            const int nspk = std::clamp(meas.nchan_spk, 0, QLY_PROJECT_SPKS);
            for (int spk = 0; spk < nspk && status == 0; ++spk)
                for (int c = 0; c < QLY_DEVICE_EQS && status == 0; ++c) {
                    const qly_eq_cell& cell = mixer.eq[spk][c];
                    if (!isPassFilterType(cell.type))
                        continue;
                    // The pass cells are sent again with their device codes.
                    const zor_eq wanted {qlyLibEqTypeToZor(cell.type), cell.freq, cell.gain, cell.qfct};
                    zor_eq sent {};
                    zor_validate_eq(&sent, &wanted);
                    status =
                        zor_set_eq(dev, &sent, static_cast<unsigned>(meas.chmap_spk[spk]), static_cast<unsigned>(c));
                }
        }
        if (status == 0 && meas.sub_overhead_dB <= kSubOverheadUnused
            && meas.sub_overhead_dB != mixer.sub_overhead_dB)
            status = zor_set_sub_overhead(dev, mixer.sub_overhead_dB);
        if (status == 0)
            return;
        showCommunicationError();
    }
}

// Repeats until the device accepts mode 0 or is gone.
void QLYDelegate::endMeasurementMode()
{
    EngineState& s = engineState();
    while (s.device != nullptr) {
        if (zor_set_measurement_mode(s.device, 0, 0) == 0)
            return;
        showCommunicationError();
    }
}

// ---- The measurement run ----------------------------------------------------------------

const char* QLYDelegate::microphoneLevelWarning(float levelDb)
{
    // At -1 dB or above the gain is too high; below -40 dB it is too low. A level such as -20 dB
    // gives null.
    if (levelDb >= -1.0f)
        return "Microphone gain too high! Decrease microphone gain!";
    if (levelDb < -40.0f)
        return "Microphone gain too low! Increase microphone gain!";
    return nullptr;
}

// Runs a measurement over all microphone positions on buffers of its own. Only a run that
// completes replaces the held measurement, and the device is restored on every path once the run
// has begun.
bool QLYDelegate::newMeasurement()
{
    EngineState& s = engineState();
    qly_project& p = s.project;
    playrec_context& ctx = s.measurementContext;
    // This value is restored at the end, whatever happens in between.
    const bool savedStateOnEntry = hasSavedState;

    // 1.
    for (int k = 0; k < QLY_PROJECT_SPKS; ++k)
        s.measurementOutputs[k] = p.measurement.chmap_spk[k];
    // The count of outputs is clamped, and a multi-room run narrows it below.
    s.measurementOutputCount = std::clamp(p.measurement.nchan_spk, 0, QLY_PROJECT_SPKS);

    // 2.
    if (noisePlaying)
        stopNoise();
    // The device list is rescanned so that the checks below see the current devices.
    scanAudioDevices(projectImage);
    if (measurementComponent != nullptr)
        measurementComponent->updateFromParameters();

    // 3. Checks that change nothing.
    const qly_measurement_settings& meas = p.measurement;
    const juce::String appName = shell != nullptr ? shell->getApplicationName() : juce::String("Zor Calibration");
    // The devices are checked before anything changes, so a failure here leaves everything as it
    // was.
    if (deviceInfo(meas.output_device) == nullptr) {
        ui.alert(zor::ui::Icon::Warning, "ERROR!", "Audio output device error - Please choose another one.");
        return false;
    }
    if (s.device == nullptr) {
        ui.alert(zor::ui::Icon::Warning, "Alert",
                 ("To make measurements, restart " + appName + " with Zor connected").toStdString());
        return false;
    }
    const PaDeviceInfo* input = deviceInfo(meas.input_device);
    if (input == nullptr) {
        ui.alert(zor::ui::Icon::Warning, "ERROR!", "Audio input device error - Please choose another one.");
        return false;
    }
    if (input->maxInputChannels < 1) {
        ui.alert(zor::ui::Icon::Warning, "ERROR!", "Soundcard does not support the required inputs.");
        return false;
    }

    // 4.
    const bool hadMeasurement = !s.measurementBuffer.empty();
    const bool oneRoom = meas.nrooms <= 1;
    // A kept measurement whose analysis is gone (for instance after memory
    // ran short) cannot take a new run until the analysis is set up again.
    if (hadMeasurement && !s.libraryInitialised) {
        ui.alert(zor::ui::Icon::Warning, "Measuring",
                 "The analysis of the kept measurement is not set up, so no new measurement can start. "
                 "The kept measurement is unchanged.\n\nSave the project and open it again (close other "
                 "programs first if memory is short), then measure again.");
        return false;
    }
    // Only a single-room run asks before overwriting; a multi-room run fills just one room's
    // slots.
    if (hadMeasurement && oneRoom
        && !ui.okCancel(zor::ui::Icon::Question, "Measuring", "Are you sure you want to overwrite existing measurement?",
                        "Continue", "Cancel"))
        return false;

    // 5. Without a measurement the library starts from a clean set-up. A
    // "Before" comparison goes on through it, as it does when a measurement is
    // held: the kept tuning stays kept until the comparison ends.
    for (bool& dirty : viewDirty)
        dirty = true;
    const bool comparing = beforeActive && p.main.lock == 0;
    // initLibrary resets beforeActive from the lock, so a running comparison is carried through
    // the set-up.
    const auto setUpAnew = [&](bool discard) {
        const bool done = initLibrary(nullptr, 0, discard);
        if (comparing)
            beforeActive = true;
        return done;
    };
    bool reinitialised = false;
    // Without a recording, the library is set up first so that the lengths read below are current.
    if (!hadMeasurement) {
        if (!setUpAnew(false))
            return false;
        reinitialised = true;
    }
    const int len = s.libraryParams.resp_len;
    const int nspk = s.libraryParams.num_spks;
    const int nmic = s.libraryParams.num_mics;
    // This also catches an excitation copy shorter than one response.
    if (!s.libraryInitialised || len <= 0 || nspk < 1 || nmic < 1
        || s.excitationBuffer.size() < static_cast<size_t>(len)) {
        // A set-up made only for this run is undone.
        if (reinitialised)
            setUpAnew(true);
        return false;
    }

    // 6. The result views' curve buffers hold these sizes; initLibrary keeps
    // the window inside them.
    jassert(s.analysis.bands[0].count <= EngineState::kVerificationFreqPoints);
    jassert(s.analysis.ir_len <= EngineState::kVerificationTimePoints);

    // The run's buffers: the new measurement (with several rooms it starts as
    // a copy of the old one, whose other rooms' slots stay) and the playback.
    const size_t total = static_cast<size_t>(nmic) * static_cast<size_t>(nspk) * static_cast<size_t>(len);
    std::vector<float> recorded;
    std::vector<float> work;
    try {
        // With several rooms, the old recording of the same size is copied, so that the other
        // rooms' slots survive.
        if (!oneRoom && s.measurementBuffer.size() == total)
            recorded = s.measurementBuffer;
        else
            recorded.assign(total, 0.0f);
        work.assign(static_cast<size_t>(nspk) * static_cast<size_t>(len), 0.0f);
    } catch (const std::bad_alloc&) {
        ui.alert(zor::ui::Icon::Warning, "Alert",
                 "Not enough memory for the measurement. The previous measurement is kept.");
        if (reinitialised)
            setUpAnew(true);
        return false;
    }

    // 7.
    projectImage.mixer = p.mixer;

    // 8. One shaped excitation per loudspeaker.
    for (int spk = 0; spk < nspk; ++spk)
        shapeExcitation(s.spkExcitationFilters[spk], s.excitationBuffer.data(),
                        work.data() + static_cast<size_t>(spk) * len, len);

    // 9. The loudspeakers this run measures, and their outputs.
    int kept[QLY_PROJECT_SPKS] {};
    int keptCount = 0;
    if (!oneRoom) {
        const int room = meas.room;
        // A room out of range gives an empty mask, and then count 0 stops the run at the playback
        // set-up.
        const uint64_t mask = room >= 0 && room < std::min(meas.nrooms, QLY_PROJECT_ROOMS) ? meas.rooms[room] : 0;
        for (int spk = 0; spk < nspk; ++spk)
            if ((mask >> spk) & 1u) {
                // For example, with mask 0b1010, loudspeaker 1 fills segment 0 and loudspeaker 3
                // fills segment 1; output k follows the same order.
                s.measurementOutputs[keptCount] = meas.chmap_spk[spk];
                // Segments move forward only: the playback is compacted in place.
                if (keptCount != spk)
                    std::memmove(work.data() + static_cast<size_t>(keptCount) * len,
                                 work.data() + static_cast<size_t>(spk) * len, sizeof(float) * len);
                kept[keptCount++] = spk;
            }
        s.measurementOutputCount = keptCount;
    } else {
        for (int spk = 0; spk < nspk; ++spk)
            kept[keptCount++] = spk;
        s.measurementOutputCount = keptCount;
    }
    const int count = keptCount;

    // The drift data of this run, all positions 0 until measured.
    struct RunDrift
    {
        // Set to 1 once the user accepts time-drift correction.
        int correction = 0;
        float err[QLY_PROJECT_MICS] {};
        float ppm[QLY_PROJECT_MICS] {};
        float ms[QLY_PROJECT_MICS] {};
    };
    RunDrift run;

    bool success = false;
    // A return from this block leads straight on to the restoration below.
    [&] {
        // 10.
        if (count == 0
            || playrec_setup_playback_from_buffer(&ctx, work.data(), count * len, 1, meas.sfreq_Hz, meas.gain_out_dB)
                != 0) {
            ui.alert(zor::ui::Icon::Warning, "ERROR!", "playrec_setup_playback_from_buffer()");
            return;
        }
        // The playback holds its own copy.
        work.clear();
        work.shrink_to_fit();

        // 11.
        const auto entryName = [](const char names[][QLY_SOUND_NAME_SIZE], int entry, int n) {
            // An entry out of range gives an empty name.
            return entry >= 0 && entry < n && entry < QLY_SOUND_DEVICES ? names[entry] : "";
        };
        // Drift correction is used only when the input and output devices differ in both index and
        // name, and more than one loudspeaker is measured.
        const bool drift = meas.input_device != meas.output_device
            && std::strncmp(entryName(p.sound_input_names, meas.input_device_entry, p.num_sound_inputs),
                            entryName(p.sound_output_names, meas.output_device_entry, p.num_sound_outputs),
                            QLY_SOUND_NAME_SIZE)
                != 0
            && meas.nchan_spk != 1;

        // 12.
        if (playrec_setup_recording(&ctx, -1, 1, meas.input_offset,
                                    drift ? (PLAYREC_SEPARATE_STREAMS | PLAYREC_DOUBLE_LENGTH) : 0, meas.sfreq_Hz)
            != 0) {
            ui.alert(zor::ui::Icon::Warning, "ERROR!", "playrec_setup_recording()");
            return;
        }

        // 13, 14.
        playrec_set_callback(&ctx, nullptr);
        playrec_set_devices(&ctx, meas.input_device, meas.output_device);
        // All of the device's processing is turned off before the pass cells and the first output
        // are set.
        setProcessingFlags(true);
        prepareDeviceForMeasuring(s.measurementOutputs[0]);

        // 15. The run's drift data; the kept measurement keeps its own until
        // this run replaces it.
        qly_measurement_settings& out = p.measurement;

        // 16.
        if (drift) {
            // A cancel here still passes through the restoration below.
            if (!ui.okCancel(zor::ui::Icon::Info, "Alert",
                             "Input and output devices are different, time-drift correction will be used",
                             "Continue", "Cancel"))
                return;
            run.correction = 1;
        }

        // 17 to 21, position by position.
        int position = 0;
        bool measureAtOnce = false;
        while (position < nmic) {
            if (!measureAtOnce) {
                char text[128];
                std::snprintf(text, sizeof text, "Get ready to measure microphone position: %d (%.*s)",
                              position + 1, QLY_NAME_SIZE, meas.names_mic[position]);
                // The answers are Continue 1, Repeat 2 and Cancel 0; Repeat is offered only after
                // the first position.
                std::vector<zor::ui::Button> buttons {{"Continue", 1, false}};
                if (position > 0)
                    buttons.push_back({"Repeat Previous Measurement", 2, false});
                buttons.push_back({"Cancel", 0, true});
                const int answer = ui.ask(zor::ui::Icon::Info, "Measuring", text, buttons);
                if (answer == 0)
                    return;
                if (answer == 2) {
                    // The run steps back one position and measures it again without a prompt. For
                    // example, at position 2, position 1 is measured again.
                    --position;
                    measureAtOnce = true;
                    continue;
                }
            }
            measureAtOnce = false;

            // 18.
            const int started =
                playrec_start_stream(&ctx, 0, static_cast<uint32_t>(static_cast<int>(meas.wait * meas.sfreq_Hz)));
            if (started != 0) {
                ui.alert(zor::ui::Icon::Warning, "ERROR!",
                         std::string("Failed to start soundcard:\n\n") + playrec_error_text(started));
                return;
            }
            bool switchFailed = false;
            const bool completed = ui.runTask({"Measuring...", true, true}, [&](zor::ui::Task& task) {
                const float fs = meas.sfreq_Hz;
                // Without drift there is one switch after each segment but the last. With drift
                // the outputs cycle twice: for 3 outputs the switches go to 1, 2, 0, 1, 2.
                const int switches = drift ? 2 * count - 1 : count - 1;
                // Switch i happens once recording passes the sweep plus 0.3 s, plus i segments.
                // For example, a 10 s sweep at 48000 Hz puts the first switch at 494400 samples.
                const int firstSwitch = static_cast<int>((meas.sweep_len_s + 0.3f) * fs);
                const auto setMode = [&](int output) {
                    zor_device* dev = s.device;
                    if (dev == nullptr)
                        return;
                    // A failed switch stops the recording and ends the whole run.
                    if (zor_set_measurement_mode(dev, output + 2, 0) != 0) {
                        playrec_stop(&ctx);
                        switchFailed = true;
                        std::fprintf(stderr, "%s: Error when setting Zor measurement mode!\n", "");
                    }
                };
                int i = 0;
                for (;;) {
                    // The task polls every 10 ms until playback is done.
                    task.wait(10);
                    if (ctx.done.load() != 0)
                        return;
                    // On cancel, the device goes back to the first output.
                    if (task.threadShouldExit()) {
                        setMode(s.measurementOutputs[0]);
                        return;
                    }
                    const long long limit = static_cast<long long>(firstSwitch) + static_cast<long long>(i) * len;
                    if (s.device != nullptr && static_cast<long long>(ctx.rec_pos.load()) > limit) {
                        // After the last switch, the first output is selected again.
                        const int next = i < switches ? (drift ? (i + 1) % count : i + 1) : 0;
                        setMode(s.measurementOutputs[next]);
                        ++i;
                    }
                    // Progress shows as indeterminate until the preroll is over.
                    if (ctx.preroll_count.load() < ctx.preroll_frames)
                        task.setProgress(-1.0);
                    else
                        task.setProgress(playrec_get_progress(&ctx));
                }
            });
            playrec_stop(&ctx);
            if (switchFailed)
                return;
            if (!completed) {
                // An incomplete task repeats the same position in a single-room run and ends a
                // multi-room run.
                if (oneRoom)
                    continue;
                return;
            }
            // A recording with gaps is not stored: the position is measured again.
            if (ctx.input_dropouts.load() > 0) {
                char text[160];
                std::snprintf(text, sizeof text,
                              "The sound card lost input while measuring position %d. Please measure it again.",
                              position + 1);
                ui.alert(zor::ui::Icon::Warning, "Attention", text);
                continue;
            }

            // 19.
            if (run.correction != 0) {
                // Drift correction needs separate streams; without them the code -1 ends the run.
                const int code = ctx.separate_streams != 0
                    ? playrec_correct_time_drift(&ctx, len, &run.err[position], &run.ppm[position],
                                                 &run.ms[position])
                    : -1;
                if (code != 0) {
                    ui.alert(zor::ui::Icon::Warning, "ERROR!", "Time-alignment failed: Error " + std::to_string(code));
                    return;
                }
            }

            // 20.
            if (nmic > 1 && position == nmic - 1) {
                // Repeat measures the last position again, because position has not moved on yet.
                const int answer = ui.ask(zor::ui::Icon::Info, "Measuring", "All measurements done.",
                                          {{"Continue", 1, false}, {"Repeat Previous Measurement", 2, false}});
                if (answer == 2) {
                    measureAtOnce = true;
                    continue;
                }
            }

            // 21. Segment k is the k-th measured loudspeaker.
            float peak = 0.0f;
            const size_t available = ctx.rec_buffer != nullptr ? static_cast<size_t>(ctx.rec_frames) : 0;
            for (int k = 0; k < count; ++k) {
                // Segment k goes to loudspeaker kept[k] in the position-major layout; samples past
                // the recorded frames are written as 0.
                float* dst = recorded.data() + (static_cast<size_t>(position) * nspk + kept[k]) * len;
                const size_t from = static_cast<size_t>(k) * len;
                for (int t = 0; t < len; ++t) {
                    const float v = from + t < available ? ctx.rec_buffer[from + t] : 0.0f;
                    dst[t] = v;
                    peak = std::max(peak, std::fabs(v));
                }
            }
            const float level = 20.0f * std::log10(peak + 1e-20f);
            if (measurementComponent != nullptr)
                measurementComponent->showPeakLevel(level, 11);
            // A level warning ends the run, and the held measurement stays as it was.
            if (const char* warning = microphoneLevelWarning(level)) {
                ui.alert(zor::ui::Icon::Warning, "Attention", warning);
                return;
            }
            ++position;
        }

        // 22. The new measurement replaces the old one, with its drift data.
        out.time_drift_correction = run.correction;
        for (int i = 0; i < std::clamp(out.nchan_mic, 0, QLY_PROJECT_MICS); ++i) {
            out.time_drift_err[i] = run.err[i];
            out.time_drift_ppm[i] = run.ppm[i];
            out.time_drift_ms[i] = run.ms[i];
        }
        float peak = 0.0f;
        for (const float v : recorded)
            peak = std::max(peak, std::fabs(v));
        // The peak is set 3 dB below full scale. For example, a peak of 0.5 gives 6.02 - 3 = 3.02
        // dB.
        p.main.normalize_dB = -20.0f * std::log10(peak) - 3.0f;
        projectImage.main.normalize_dB = p.main.normalize_dB;
        measurementWavWritten = false;
        // The swap hands the new recording to the engine, and the old one leaves with the local
        // buffer.
        s.measurementBuffer.swap(recorded);
        ++s.measurementGeneration;
        recorded.clear();
        recorded.shrink_to_fit();
        if (!oneRoom) {
            // A multi-room run submits only the room it just measured.
            const uint64_t mask = meas.rooms[std::clamp(meas.room, 0, QLY_PROJECT_ROOMS - 1)];
            qlylibSubmitMeasurement(1, &mask);
        } else {
            submitMeasurement();
        }

        // 23.
        if (out.time_drift_correction != 0) {
            // At least one position is read, so the ranges are never empty.
            const int n = std::clamp(out.nchan_mic, 1, QLY_PROJECT_MICS);
            const auto range = [n](const float* v) {
                return std::make_pair(*std::min_element(v, v + n), *std::max_element(v, v + n));
            };
            const auto ppm = range(out.time_drift_ppm);
            const auto err = range(out.time_drift_err);
            const auto ms = range(out.time_drift_ms);
            // + 0: a negative zero reads "0.0", not "-0.0".
            const auto number = [](float v) { return juce::String(v + 0.0f); };
            // Shows the spread of drift, error and offset over the positions.
            const juce::String text = "Time-Drift Data:\n    Drift: min " + number(ppm.first) + " ppm, max "
                + number(ppm.second) + " ppm\n    Error: min " + number(err.first) + " dB , max "
                + number(err.second) + " dB\n    Drift: " + number(ms.first) + " ms , max "
                + number(ms.second) + " ms";
            ui.alert(zor::ui::Icon::Info, "Info", text.toStdString());
        }

        // 24.
        success = true;
    }();

    // Restoration.
    restoreDeviceAfterMeasuring();
    // The run's buffers are released on every path.
    work.clear();
    work.shrink_to_fit();
    recorded.clear();
    recorded.shrink_to_fit();
    // A failed first measurement leaves the ideal responses, as before the run.
    if (!success && reinitialised)
        setUpAnew(true);
    // The saved-state flag is put back as it was on entry.
    hasSavedState = savedStateOnEntry;
    return success;
}
