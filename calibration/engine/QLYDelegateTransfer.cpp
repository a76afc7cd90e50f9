// The tuning between the engine and the device: the difference send, the
// whole read with its validation and repair, the rebuild of the working mixer
// from the device records and the communication error dialog.
#include "QLYDelegate.h"

#include "device/zor_params.h"
#include "device/zor_transfer.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>

namespace {

bool sameCell(const qly_eq_cell& a, const qly_eq_cell& b)
{
    // Floats are compared exactly, so any change to a cell, however small, counts as a difference
    // and is sent.
    return a.type == b.type && a.freq == b.freq && a.gain == b.gain && a.qfct == b.qfct;
}

// The values the send writes to the device's preset 0, as the device holds
// them, so that the working mixer and deviceMixer describe the device.
void takePresetValues(qly_mixer& m, const zor_preset& p)
{
    m.apply_bm = p.bmgt;
    m.apply_eq = p.eq;
    m.apply_trim = p.trim;
    m.apply_kestrovan = p.immersive_audio;
    m.apply_tc = p.tone_control;
    m.center = p.center;
    m.depth = p.depth_3d;
    m.immersion = p.immersion_gain;
    m.clarity = p.clarity;
    m.broadcast_upmix = p.broadcast;
    m.bass_gain = p.bass_gain_dB;
    m.bass_freq = p.bass_freq_Hz;
    m.treble_gain = p.treble_gain_dB;
    m.treble_freq = p.treble_freq_Hz;
}

// Copies loudspeaker from's entry of a mixer (trims, polarity, size, cells
// and their groups) into loudspeaker to's entry of another.
void copySpeakerEntry(qly_mixer& dst, int to, const qly_mixer& src, int from)
{
    dst.gain_trim[to] = src.gain_trim[from];
    dst.delay_trim[to] = src.delay_trim[from];
    dst.polarity[to] = src.polarity[from];
    dst.spk_size[to] = src.spk_size[from];
    // Whole rows are copied: every EQ cell and group of the loudspeaker, not only the first neq.
    std::copy(std::begin(src.eq[from]), std::end(src.eq[from]), std::begin(dst.eq[to]));
    std::copy(std::begin(src.groups[from]), std::end(src.groups[from]), std::begin(dst.groups[to]));
}

bool validConnector(int c)
{
    // A connector is valid only within the device's channel range.
    return c >= 0 && c < ZOR_NUM_CHANNELS;
}

// The delay the send writes for a loudspeaker: loudspeaker 1 takes
// loudspeaker 0's while "delay of FR = FL" is on.
float sentDelay(const qly_mixer& m, int i)
{
    // For example, with ch2_uses_ch1_del set, loudspeaker 1 sends delay_trim[0]. Every other
    // loudspeaker sends its own delay.
    return i == 1 && m.ch2_uses_ch1_del ? m.delay_trim[0] : m.delay_trim[i];
}

// Re-indexes deviceMixer's loudspeaker entries to the working connector map
// (after an open, a revert or a new loudspeaker set): an entry whose
// loudspeaker now drives another connector takes what is known of that
// connector, or becomes unknown, so that the send writes it whole.
void alignDeviceMixer(EngineState& s)
{
    const int* map = s.project.measurement.chmap_spk;
    bool aligned = true;
    // An entry of -1 is unknown and never forces a re-index. Only a known entry on a connector
    // other than the map's does.
    for (int i = 0; i < QLY_PROJECT_SPKS && aligned; ++i)
        aligned = s.deviceConnectors[i] < 0 || s.deviceConnectors[i] == map[i];
    if (aligned)
        return;

    // deviceMixer and deviceConnectors are copied first because entries are overwritten while
    // other entries are still read from them.
    const auto old = std::make_unique<qly_mixer>(s.deviceMixer);
    int oldConnectors[QLY_PROJECT_SPKS];
    std::copy(std::begin(s.deviceConnectors), std::end(s.deviceConnectors), std::begin(oldConnectors));
    for (int i = 0; i < QLY_PROJECT_SPKS; ++i) {
        const int c = map[i];
        int from = -1;
        if (validConnector(c)) {
            // The entry's own index is preferred, then the first other entry that knew connector
            // c. For example, if loudspeakers 0 and 1 swapped connectors 3 and 4, entry 0 takes
            // old entry 1 and the reverse.
            if (oldConnectors[i] == c)
                from = i;
            for (int k = 0; k < QLY_PROJECT_SPKS && from < 0; ++k)
                if (oldConnectors[k] == c)
                    from = k;
        }
        if (from < 0) {
            // Nothing is known for this connector. The entry becomes unknown, and sendDifferences
            // writes it whole.
            s.deviceConnectors[i] = -1;
            continue;
        }
        copySpeakerEntry(s.deviceMixer, i, *old, from);
        s.deviceConnectors[i] = c;
    }
}

// Records a complete send in deviceMixer.
void recordSent(EngineState& s)
{
    // What the device now holds: the working mixer as sent for the
    // loudspeakers of the set-up, what was known before for the others.
    const qly_mixer& m = s.project.mixer;
    const qly_measurement_settings& meas = s.project.measurement;
    const int nspk = std::clamp(meas.nchan_spk, 0, QLY_PROJECT_SPKS);
    // Starts as a full copy of the working mixer, so the global fields (crossovers, bass, presets)
    // are recorded as sent.
    auto sent = std::make_unique<qly_mixer>(m);
    bool written[QLY_PROJECT_SPKS] {};
    for (int i = 0; i < QLY_PROJECT_SPKS; ++i) {
        written[i] = i < nspk && validConnector(meas.chmap_spk[i]);
        // The stored delay is the one sent, so the next comparison in sendDifferences matches what
        // the device holds.
        if (written[i])
            sent->delay_trim[i] = sentDelay(m, i);
        else
            copySpeakerEntry(*sent, i, s.deviceMixer, i);
    }
    for (int i = 0; i < QLY_PROJECT_SPKS; ++i) {
        if (!written[i])
            continue;
        const int c = meas.chmap_spk[i];
        // Another entry of the same connector no longer describes it.
        for (int j = 0; j < QLY_PROJECT_SPKS; ++j)
            if (j != i && s.deviceConnectors[j] == c)
                s.deviceConnectors[j] = -1;
        s.deviceConnectors[i] = c;
    }
    // Two loudspeakers of the set-up on one connector: neither entry is
    // known (the device holds whichever went last).
    for (int i = 0; i < nspk; ++i)
        for (int j = i + 1; j < nspk; ++j)
            if (written[i] && written[j] && meas.chmap_spk[i] == meas.chmap_spk[j])
                s.deviceConnectors[i] = s.deviceConnectors[j] = -1;
    s.deviceMixer = *sent;
}

// Records a read of the whole device: the working mixer, for the
// connectors of the set-up.
void recordRead(EngineState& s)
{
    const qly_measurement_settings& meas = s.project.measurement;
    const int nspk = std::clamp(meas.nchan_spk, 0, QLY_PROJECT_SPKS);
    // After a full read, the working mixer equals the device's state. Connectors outside the
    // set-up, or invalid ones, are marked unknown.
    s.deviceMixer = s.project.mixer;
    for (int i = 0; i < QLY_PROJECT_SPKS; ++i)
        s.deviceConnectors[i] = i < nspk && validConnector(meas.chmap_spk[i]) ? meas.chmap_spk[i] : -1;
}

}  // namespace

// ---- Send ------------------------------------------------------------------------

void QLYDelegate::sendToZor(bool withProgressWindow)
{
    EngineState& s = engineState();
    if (s.device == nullptr)
        return;

    // The working mixer is saved so that the bypass changes below can be undone after the send.
    s.sendBackup = s.project.mixer;
    // Bypassed cells go out as off; the working mixer gets them back below.
    applyEqBypass(s.project.mixer);

    // Sends until one succeeds. After a failure, showCommunicationError may reconnect, which leads
    // to another attempt; if the device is released, the loop ends.
    for (;;) {
        if (withProgressWindow) {
            ui.runTask({"Sending data to Zor...", false, false}, [this](zor::ui::Task& task) {
                task.setProgress(-1.0);
                sendDifferences();
            });
        } else {
            sendDifferences();
        }
        if (s.sendStatus == 0)
            break;
        showCommunicationError();
        if (s.device == nullptr)
            break;
    }
    // The working mixer gets its bypassed cells back. deviceMixer keeps the values as sent, with
    // bypassed cells off.
    s.project.mixer = s.sendBackup;
}

int QLYDelegate::sendDifferences()
{
    EngineState& s = engineState();
    zor_device* dev = s.device;
    qly_mixer& m = s.project.mixer;
    const qly_mixer& d = s.deviceMixer;
    const qly_measurement_settings& meas = s.project.measurement;
    int& status = s.sendStatus;
    // Each send starts clear. sendToZor and later callers read the result from sendStatus.
    status = 0;
    if (dev == nullptr) {
        status = ZOR_FAILED;
        return status;
    }

    // Once any write fails, all later writes are skipped, so status keeps the first error code.
    const auto write = [&status](auto&& call) {
        if (status == 0)
            status = call();
    };

    // Channels and their EQ cells. deviceMixer's entry of a loudspeaker is
    // compared only when it describes the loudspeaker's connector; its delay
    // is the one last sent (loudspeaker 1 may have sent loudspeaker 0's).
    // A connector that an earlier loudspeaker of this send drives holds that
    // loudspeaker's values: a later one on it (whose values the device
    // keeps) is written whole.
    alignDeviceMixer(s);
    const int nspk = std::clamp(meas.nchan_spk, 0, QLY_PROJECT_SPKS);
    bool driven[ZOR_NUM_CHANNELS] {};
    for (int i = 0; i < nspk && status == 0; ++i) {
        const int c = meas.chmap_spk[i];
        if (!validConnector(c))
            continue;
        // For example, if loudspeakers 0 and 3 both use connector 5, loudspeaker 0 is compared
        // normally but loudspeaker 3 finds driven[5] set and is written whole.
        const bool known = s.deviceConnectors[i] == c && !driven[c];
        driven[c] = true;
        // For a loudspeaker whose bit in meas.subs is set, the size comes from the device
        // calibration's entry for its connector. Connectors 15 and above give 0.
        if (((meas.subs >> i) & 1u) != 0)
            m.spk_size[i] = c >= 15 ? 0 : s.deviceCalibration.channels[c].spk_size;

        const float g = m.gain_trim[i];
        const float delay = sentDelay(m, i);
        // The channel is written when the entry is unknown or any of gain, sent delay, polarity or
        // size differs.
        if (!(known && g == d.gain_trim[i] && delay == d.delay_trim[i] && m.polarity[i] == d.polarity[i]
              && m.spk_size[i] == d.spk_size[i]))
            write([&] {
                // The gain is raised to at least ZOR_OUTPUT_OFF_DB before writing.
                return zor_write_channel(dev, std::max(g, ZOR_OUTPUT_OFF_DB), delay, m.polarity[i], m.spk_size[i],
                                         static_cast<unsigned>(c));
            });

        for (int j = 0; j < ZOR_NUM_EQ && status == 0; ++j) {
            const qly_eq_cell& cell = m.eq[i][j];
            if (known && sameCell(cell, d.eq[i][j]))
                continue;
            const zor_eq wanted {qlyLibEqTypeToZor(cell.type), cell.freq, cell.gain, cell.qfct};
            zor_eq sent {};
            // zor_validate_eq fills sent with valid values. A non-zero result only prints the
            // warning, and the corrected cell is still written.
            if (zor_validate_eq(&sent, &wanted) != 0)
                std::printf("Warning: invalid values found in EQ %d for channel %d. Replaced by valid values.\n", j,
                            c);
            write([&] { return zor_set_eq(dev, &sent, static_cast<unsigned>(c), static_cast<unsigned>(j)); });
        }
    }

    // EQ-on gain.
    if (m.apply_eq_gain != d.apply_eq_gain)
        write([&] { return zor_set_eq_on_gain(dev, m.apply_eq_gain); });

    // Crossovers.
    const auto sendXover = [&](int which) {
        // Crossover 1 or 2 is built from the working mixer and from deviceMixer. It is written
        // only if any of its six fields differ, to device index which - 1.
        const zor_xover wanted = which == 1
            ? zor_xover {m.cross_over_1_order, m.cross_over_1_f_Hz, m.cross_over_1_lp_inv, m.cross_over_1_f_overlap,
                         m.cross_over_1_lp_off, m.cross_over_1_hp_off}
            : zor_xover {m.cross_over_2_order, m.cross_over_2_f_Hz, m.cross_over_2_lp_inv, m.cross_over_2_f_overlap,
                         m.cross_over_2_lp_off, m.cross_over_2_hp_off};
        const zor_xover was = which == 1
            ? zor_xover {d.cross_over_1_order, d.cross_over_1_f_Hz, d.cross_over_1_lp_inv, d.cross_over_1_f_overlap,
                         d.cross_over_1_lp_off, d.cross_over_1_hp_off}
            : zor_xover {d.cross_over_2_order, d.cross_over_2_f_Hz, d.cross_over_2_lp_inv, d.cross_over_2_f_overlap,
                         d.cross_over_2_lp_off, d.cross_over_2_hp_off};
        if (wanted.order == was.order && wanted.cutoff == was.cutoff && wanted.lp_inv == was.lp_inv
            && wanted.f_overlap == was.f_overlap && wanted.lp_off == was.lp_off && wanted.hp_off == was.hp_off)
            return;
        zor_xover sent {};
        if (zor_validate_xover(&sent, &wanted) != 0)
            std::printf("Warning: invalid values found in xover %d. Replaced by valid values.\n", which);
        write([&] { return zor_write_xover(dev, &sent, static_cast<unsigned>(which - 1)); });
    };
    sendXover(1);
    sendXover(2);

    // Bass management and tone control.
    if (m.bass_hp_Hz != d.bass_hp_Hz)
        write([&] { return zor_set_subsonic(dev, m.bass_hp_Hz); });
    if (m.sub_overhead_dB != d.sub_overhead_dB)
        write([&] { return zor_set_sub_overhead(dev, m.sub_overhead_dB); });
    if (m.bass_gain_dB != d.bass_gain_dB)
        write([&] { return zor_set_bass_trim(dev, m.bass_gain_dB); });
    if (m.limiter != d.limiter)
        write([&] { return zor_set_limiter(dev, m.limiter); });
    if (m.bass_gain != d.bass_gain)
        write([&] { return zor_set_preset_bass_gain(dev, m.bass_gain, 0); });
    if (m.bass_freq != d.bass_freq)
        write([&] { return zor_set_preset_bass_freq(dev, m.bass_freq, 0); });
    if (m.treble_gain != d.treble_gain)
        write([&] { return zor_set_preset_treble_gain(dev, m.treble_gain, 0); });
    if (m.treble_freq != d.treble_freq)
        write([&] { return zor_set_preset_treble_freq(dev, m.treble_freq, 0); });

    // Preset 0's processing; the device takes changed preset values over on
    // the apply command.
    bool marked = false;
    const auto presetWrite = [&](bool changed, auto&& call) {
        if (!changed)
            return;
        marked = true;
        write(call);
    };
    // The preset flags are written together when any one of them changed. This write alone does
    // not set marked.
    if (m.apply_bm != d.apply_bm || m.apply_eq != d.apply_eq || m.apply_trim != d.apply_trim
        || m.apply_kestrovan != d.apply_kestrovan || m.apply_tc != d.apply_tc)
        write([&] {
            return zor_set_preset_flags(dev, m.apply_bm, m.apply_eq, m.apply_trim, m.apply_kestrovan, m.apply_tc, 0,
                                        0);
        });
    presetWrite(m.clarity_tuning != d.clarity_tuning, [&] { return zor_set_clarity_tuning(dev, m.clarity_tuning); });
    for (unsigned r = 0; r < QLY_PROJECT_ROOMS; ++r) {
        presetWrite(m.er_ms[r] != d.er_ms[r], [&] { return zor_set_clarity_er(dev, m.er_ms[r], r); });
        presetWrite(m.r_gain_dB[r] != d.r_gain_dB[r],
                    [&] { return zor_set_clarity_reverb_gain(dev, m.r_gain_dB[r], r); });
        presetWrite(m.r_rt60_ms[r] != d.r_rt60_ms[r], [&] { return zor_set_clarity_rt60(dev, m.r_rt60_ms[r], r); });
    }
    presetWrite(m.center != d.center, [&] { return zor_set_preset_center(dev, m.center, 0); });
    // A change to apply_kestrovan alone also requests the apply command; when the center changed,
    // presetWrite has already set marked.
    if (m.center == d.center && m.apply_kestrovan != d.apply_kestrovan)
        marked = true;
    presetWrite(m.depth != d.depth, [&] { return zor_set_preset_depth(dev, m.depth, 0); });
    presetWrite(m.immersion != d.immersion, [&] { return zor_set_preset_immersion(dev, m.immersion, 0); });
    presetWrite(m.clarity != d.clarity, [&] { return zor_set_preset_clarity(dev, m.clarity, 0); });
    presetWrite(m.broadcast_upmix != d.broadcast_upmix,
                [&] { return zor_set_preset_broadcast(dev, m.broadcast_upmix, 0); });
    if (marked)
        write([&] { return zor_apply_current_preset(dev); });

    // Only a complete send updates deviceMixer. After a failure the old record stays, so the next
    // send compares against it again.
    if (status == 0)
        recordSent(s);
    return status;
}

// ---- Read ------------------------------------------------------------------------

int QLYDelegate::readDeviceRecords()
{
    EngineState& s = engineState();
    zor_device* dev = s.device;
    // The records are read in a fixed order: calibration, control, setup, inputs, presets. Reading
    // stops at the first failure, and a missing device gives ZOR_FAILED.
    int status = dev == nullptr ? ZOR_FAILED : zor_read_calibration(dev, &s.deviceCalibration);
    if (status == 0)
        status = zor_read_control(dev, &s.deviceControl);
    if (status == 0)
        status = zor_read_setup(dev, &s.deviceSetup);
    if (status == 0)
        status = zor_read_inputs(dev, &s.deviceInputs);
    if (status == 0)
        status = zor_read_presets(dev, &s.devicePresets);
    s.readStatus = status;
    return status;
}

void QLYDelegate::readFromZor()
{
    EngineState& s = engineState();
    if (s.device == nullptr) {
        const juce::String name = shell != nullptr ? shell->getApplicationName() : juce::String("Zor Calibration");
        ui.alert(zor::ui::Icon::Warning, "Alert",
                 ("To read parameters from Zor, restart " + name + " with Zor connected").toStdString());
        return;
    }

    // Retries while a device is present. A failed read goes through showCommunicationError, which
    // either reconnects or releases the device and so ends the loop.
    while (s.device != nullptr) {
        ui.runTask({"Reading data from Zor...", false, false}, [this](zor::ui::Task& task) {
            task.setProgress(-1.0);
            readDeviceRecords();
        });
        if (s.readStatus != 0) {
            showCommunicationError();
            continue;
        }

        const int model = getModelCode();
        // Each record is validated in place, so out-of-range values are replaced before the mixer
        // is rebuilt from them.
        zor_validate_calibration(&s.deviceCalibration, &s.deviceCalibration);
        zor_validate_control(&s.deviceControl, &s.deviceControl);
        zor_validate_setup(&s.deviceSetup, &s.deviceSetup, model);
        zor_validate_inputs(&s.deviceInputs, &s.deviceInputs, ZOR_NUM_PRESETS);
        zor_validate_presets(&s.devicePresets, &s.devicePresets);
        s.connectionState = 1;
        // The mixer is rebuilt without sending, then takes preset 0's values. recordRead then
        // marks deviceMixer as equal to what was read.
        revertMixerToZor(false);
        takePresetValues(s.project.mixer, s.devicePresets.preset[0]);
        projectImage.mixer = s.project.mixer;
        recordRead(s);

        // If cells were removed, the fixed tuning is sent. The removed cells differ from
        // deviceMixer, so they are written as off, and the calibration is read again afterwards.
        if (removeInvalidEqs() > 0) {
            projectImage.mixer = s.project.mixer;
            normalizeEqSelection();
            ui.alert(zor::ui::Icon::Warning, "WARNING!", "Removed invalid EQs in Zor.");
            sendToZor(false);
            if (s.device != nullptr) {
                s.readStatus = zor_read_calibration(s.device, &s.deviceCalibration);
                zor_validate_calibration(&s.deviceCalibration, &s.deviceCalibration);
            }
        }
        break;
    }

    if (noisePlaying)
        updateLibraryParams(false);
}

int QLYDelegate::removeInvalidEqs()
{
    qly_mixer& m = engineState().project.mixer;
    const int nspk = std::clamp(engineState().project.measurement.nchan_spk, 0, QLY_PROJECT_SPKS);
    const int neq = std::clamp(m.neq, 0, QLY_PROJECT_EQS);
    int removed = 0;
    // The first pass turns off cells whose type has a second type but no matching second cell. The
    // second pass does the same for a missing first cell, and sees the first pass's removals
    // because both search m.
    for (int i = 0; i < nspk; ++i)
        for (int j = 0; j < neq; ++j)
            if (getSecondEqType(m.eq[i][j].type) >= 0 && findSecondCell(i, j, &m) < 0) {
                m.eq[i][j].type = 0;
                ++removed;
            }
    for (int i = 0; i < nspk; ++i)
        for (int j = 0; j < neq; ++j)
            if (getFirstEqType(m.eq[i][j].type) >= 0 && findFirstCell(i, j, &m) < 0) {
                m.eq[i][j].type = 0;
                ++removed;
            }
    return removed;
}

void QLYDelegate::revertMixerToZor(bool send)
{
    // A "Before" comparison keeps the working mixer as it is.
    if (beforeActive)
        return;
    EngineState& s = engineState();
    qly_project& p = s.project;
    qly_mixer& m = p.mixer;
    const zor_calibration& cal = s.deviceCalibration;

    // The device holds a delay per channel, so the FR = FL delay link is turned off.
    m.ch2_uses_ch1_del = 0;
    const int nspk = std::clamp(p.measurement.nchan_spk, 0, QLY_PROJECT_SPKS);
    // Only cells that exist in both the project table and the device table are taken.
    const int neq = std::clamp(m.neq, 0, std::min(QLY_PROJECT_EQS, ZOR_NUM_EQ));
    for (int i = 0; i < nspk; ++i) {
        const int c = p.measurement.chmap_spk[i];
        // A loudspeaker with an invalid connector keeps its previous trims and cells.
        if (c < 0 || c >= ZOR_NUM_CHANNELS)
            continue;
        const zor_channel& ch = cal.channels[c];
        // A device gain at or below the off level reads as -120 dB.
        m.gain_trim[i] = ch.gain_dB <= ZOR_OUTPUT_OFF_DB ? -120.0f : ch.gain_dB;
        m.delay_trim[i] = ch.delay_ms;
        m.polarity[i] = ch.polarity;
        for (int j = 0; j < neq; ++j) {
            // A device code without an analysis counterpart reads as off.
            m.eq[i][j].type = std::max(0, zorEqTypeToQlyLib(ch.eq[j].type));
            m.eq[i][j].freq = ch.eq[j].frequency;
            m.eq[i][j].gain = ch.eq[j].gain;
            m.eq[i][j].qfct = ch.eq[j].Q;
        }
    }
    m.apply_eq_gain = cal.eq_on_gain_dB;
    relinkEqCells(0);
    // Sizes are set for every loudspeaker entry, not only those in the set-up. Connectors outside
    // 0 to 14 give size 0.
    for (int i = 0; i < QLY_PROJECT_SPKS; ++i) {
        const int c = p.measurement.chmap_spk[i];
        m.spk_size[i] = c >= 0 && c < 15 ? cal.channels[c].spk_size : 0;
    }
    m.limiter = cal.limiter;
    const zor_xover& x1 = cal.xover[0];
    const zor_xover& x2 = cal.xover[1];
    m.cross_over_1_order = x1.order;
    m.cross_over_1_f_Hz = x1.cutoff;
    m.cross_over_1_lp_inv = x1.lp_inv;
    m.cross_over_1_f_overlap = x1.f_overlap;
    m.cross_over_1_lp_off = x1.lp_off;
    m.cross_over_1_hp_off = x1.hp_off;
    m.cross_over_2_order = x2.order;
    m.cross_over_2_f_Hz = x2.cutoff;
    m.cross_over_2_lp_inv = x2.lp_inv;
    m.cross_over_2_f_overlap = x2.f_overlap;
    m.cross_over_2_lp_off = x2.lp_off;
    m.cross_over_2_hp_off = x2.hp_off;
    m.bass_gain_dB = cal.bass_trim_dB;
    m.bass_hp_Hz = cal.subsonic_freq_Hz;
    m.sub_overhead_dB = cal.sub_overhead_dB;
    m.clarity_tuning = s.deviceSetup.clarity_tuning;
    for (int r = 0; r < QLY_PROJECT_ROOMS; ++r) {
        m.er_ms[r] = s.deviceSetup.clarity_er_ms[r];
        m.r_gain_dB[r] = s.deviceSetup.clarity_r_gain_dB[r];
        m.r_rt60_ms[r] = s.deviceSetup.clarity_rt60_ms[r];
    }

    projectImage.mixer = m;
    projectImage.clarity = p.clarity;
    normalizeEqSelection();
    // Every view except the distortion view is marked for redraw.
    for (int v = 0; v < numViews; ++v)
        if (v != viewDistortion)
            viewDirty[v] = true;

    // Sends only when asked to and a device is connected. Noise playback then takes the new
    // parameters.
    if (s.device != nullptr && send)
        sendToZor(true);
    if (noisePlaying)
        updateLibraryParams(false);
}

// ---- Communication errors -----------------------------------------------------------

void QLYDelegate::showCommunicationError()
{
    EngineState& s = engineState();
    // The device is released before the dialog, so a retry opens it afresh.
    releaseDevice();
    for (;;) {
        const bool retry = ui.okCancel(
            zor::ui::Icon::Info, "An error occured while communicating with Zor.\n",
            "Please reconnect Zor and retry.\nIf you go to Offline Mode now your Zor will be left in an "
            "inconsistent state.",
            "Retry", "Go to Offline Mode");
        if (!retry)
            break;
        // If reopening fails, the dialog is shown again.
        if (zor_open(&s.deviceRecord) != ZOR_OK)
            continue;
        // The reopened device works in calibration mode again, as after the start-up.
        s.device = &s.deviceRecord;
        // Success returns with the device in place. If calibration mode cannot be set, the device
        // is released and the dialog repeats.
        if (zor_set_calibration_active(s.device, 1) == ZOR_OK)
            return;
        releaseDevice();
    }
    if (shell != nullptr)
        shell->updateTitle(false);
    // Going offline after a read changes connection state 1 to 2, so exports still include the
    // device records. States 0 and 2 stay as they are.
    if (s.connectionState == 1)
        s.connectionState = 2;
}
