// Controller settings transfer: the setters that the pages call, whole-record
// transfers, the output channel list and the compacted calibration.
#include "ZorDelegate.h"

#include "ZorMainComponent.h"
#include "ZorOpenSettingsDialog.h"
#include "ZorLoudspeakerSetupDialogFull.h"
#include "ZorLoudspeakerSetupDialogList.h"

#include "device/zor_models.h"
#include "device/zor_params.h"
#include "device/zor_transfer.h"

#include <cstdio>
#include <cstring>
#include <memory>

// ---- Output channel list ----------------------------------------------------

void ZorDelegate::rebuildOutputChannels(juce::StringArray* names, std::vector<int>* flags)
{
    // The count and the connector table are cleared before the walk, so a connector that drops out
    // of the setup leaves no stale entry. Entry k of the table is the connector shown as page
    // channel k; getCalibration and getOutputConnector use that mapping.
    state.numOutputChannels = 0;
    std::memset(state.outputConnector, 0, sizeof state.outputConnector);
    if (names != nullptr)
        names->clear();
    if (flags != nullptr)
        flags->clear();

    const int model = getModel();
    const zor_speaker_setup& stored = state.current.setup.speaker_setup;
    zor_speaker_setup normalised;
    // Output masks come from a copy normalised for the model. The channel names at the call below
    // still come from the stored setup.
    zor_normalize_speaker_setup(&normalised, &stored, model);
    int roleMask = 0, subMask = 0;
    // used, roleMask and subMask are bit masks with one bit per connector; bit n stands for
    // connector n.
    const int used = zor_speaker_setup_outputs(&normalised, model, &roleMask, &subMask, nullptr);
    const int roleOutputs = zor_output_mask_for_roles(roleMask, model);

    // Connectors are walked in ascending order, so the page lists channels by connector number.
    for (int connector = 0; connector < ZOR_MAX_OUTPUTS; ++connector)
    {
        const int bit = 1 << connector;
        if ((used & bit) == 0)
            continue;
        // Flag bit 0 marks a subwoofer output. Bit 1 marks a used connector outside the role
        // outputs, except connector 15 when it is a sub. Example: a used, non-sub connector
        // missing from roleOutputs gets 2; a sub inside roleOutputs gets 1.
        const bool isSub = (subMask & bit) != 0;
        int f = isSub ? 1 : 0;
        if ((roleOutputs & bit) == 0 && !(connector == 15 && isSub))
            f |= 2;
        char name[32] = {};
        zor_output_channel_name(name, &stored, model, connector);
        // A connector whose name comes back empty is skipped before anything is stored, so the
        // table, names and flags keep the same index for each channel.
        if (name[0] == 0)
            continue;
        state.outputConnector[state.numOutputChannels++] = connector;
        if (names != nullptr)
            names->add(name);
        if (flags != nullptr)
            flags->push_back(f);
    }
}

void ZorDelegate::getOutputChannels(juce::StringArray& names, std::vector<int>& flags)
{
    // Both lists are passed, so the connector table and the page's lists are rebuilt together and
    // stay aligned.
    rebuildOutputChannels(&names, &flags);
}

void ZorDelegate::getCalibration(zor_calibration& out) const
{
    const zor_calibration& cal = state.current.calibration;
    // The whole record is copied first, so fields outside the channel array carry over unchanged.
    out = cal;
    for (int k = 0; k < ZOR_NUM_CHANNELS; ++k)
    {
        // The channel array is compacted: entry k takes the calibration of the k-th listed
        // connector. Example: with connectors 0, 1 and 4 listed, out.channels[2] is
        // cal.channels[4], and entries from 3 up are reset to the neutral values below.
        if (k < state.numOutputChannels)
        {
            out.channels[k] = cal.channels[state.outputConnector[k]];
            continue;
        }
        zor_channel& c = out.channels[k];
        c.gain_dB = 0;
        c.delay_ms = 0;
        c.polarity = 0;
        c.spk_size = 0;
        for (zor_eq& eq : c.eq)
            eq = { 0, 150.0f, 0.0f, 1.0f };
    }
    // An LFE stored as ZOR_LFE_OFF_DB is reported as -10.5. That value sent back through setBass
    // is below -10, so it maps to ZOR_LFE_OFF_DB again.
    if (cal.lfe_gain_dB == ZOR_LFE_OFF_DB)
        out.lfe_gain_dB = -10.5f;
}

// ---- Setters ------------------------------------------------------------------

void ZorDelegate::setControl(const zor_control& control, bool limitVolumeRise)
{
    // The old volume is read before the overwrite because the rise limit is measured from it.
    const float previous = state.current.control.volume_dB;
    state.current.control = control;
    // With the limit on, a volume can rise by at most 1 dB per call. Example: previous -30 and
    // request -20 store -29; a request of -29.5 is kept as is.
    if (limitVolumeRise && control.volume_dB >= previous + 1.0f)
        state.current.control.volume_dB = previous + 1.0f;
    Refusal refusal = Refusal::none;
    // Without a handle the record is only held and shown; nothing is sent.
    if (state.handle != nullptr)
    {
        // The old reply is dropped first, so refusalOf classifies only this write's reply.
        forgetReply(state.handle);
        const int status = zor_write_control(state.handle, &state.current.control);
        if (status != 0)
            std::fprintf(stderr, "Warning: control settings not sent to Zor (status %d).\n", status);
        refusal = refusalOf(state.handle, status);
        // Written once without the connection dialog: a write lost on the link
        // goes again after the next call that reaches Zor.
        state.controlUnsent = status != 0 && refusal == Refusal::none;
    }
    // The main component is given the stored control, so it shows the clamped volume rather than
    // the requested one.
    if (state.mainComponent != nullptr)
        state.mainComponent->updateMisc(nullptr, &state.current.control, nullptr);
    // A refused value is still read back.
    if (refusal != Refusal::none)
        refused(recordControl, refusal);
}

void ZorDelegate::setInput(const zor_input& input, unsigned index)
{
    // The index must be below both the count Zor reported and the array capacity. Otherwise
    // nothing is stored or sent.
    const unsigned count = (unsigned) state.current.inputs.num_inputs;
    if (index >= count || index >= ZOR_NUM_INPUTS)
    {
        std::fprintf(stderr, "Error: invalid input index (%u >= %u)\n", index, count);
        return;
    }
    // The record is stored first. The lambda captures the stored copy, not the caller's argument,
    // so each attempt sends what the program holds.
    state.current.inputs.input[index] = input;
    const zor_input& stored = state.current.inputs.input[index];
    withRetry([&stored, index](zor_device* dev) { return zor_write_input(dev, &stored, index); }, recordInputs);
    tellInputs();
}

void ZorDelegate::setInputGlobals(const zor_inputs& inputs)
{
    zor_inputs& r = state.current.inputs;
    // Only the four global fields are taken over; the per-input entries are left as held.
    r.phono_type = inputs.phono_type;
    r.analog_filter = inputs.analog_filter;
    r.usb_audio_class = inputs.usb_audio_class;
    // The name buffer is filled with the first ZOR_NAME_MAX bytes, and every byte after them is
    // zeroed.
    std::memcpy(r.dlna_name, inputs.dlna_name, ZOR_NAME_MAX);
    std::memset(r.dlna_name + ZOR_NAME_MAX, 0, sizeof r.dlna_name - ZOR_NAME_MAX);
    withRetry([&r](zor_device* dev) {
        // The four settings go out in order, and the chain stops at the first nonzero status.
        int s = zor_set_phono_type(dev, r.phono_type);
        if (s == 0) s = zor_set_input_filter_type(dev, r.analog_filter, 0);
        if (s == 0) s = zor_set_usb_audio_class(dev, r.usb_audio_class);
        if (s == 0) s = zor_set_dlna_name(dev, r.dlna_name);
        return s;
    }, recordInputs);
    tellInputs();
}

void ZorDelegate::setPreset(const zor_preset& preset, unsigned index)
{
    const unsigned count = (unsigned) state.current.presets.num_presets;
    if (index >= count || index >= ZOR_NUM_PRESETS)
    {
        std::fprintf(stderr, "Error: invalid preset index (%u >= %u)\n", index, count);
        return;
    }
    // The new preset is compared field by field against the stored one, so only changed values are
    // sent. Passing the stored preset itself finds no difference and sends only
    // zor_apply_preset_if_current.
    const zor_preset& old = state.current.presets.preset[index];
    // The stored preset itself carries no new name: only a caller's copy sends one.
    const bool sendName = &preset != &old;
    const bool accepted = withRetry([&preset, &old, sendName, index](zor_device* dev) {
        const zor_preset& p = preset;
        int s = 0;
        // The six flags go out together in one call when any one of them differs.
        if (p.bmgt != old.bmgt || p.eq != old.eq || p.trim != old.trim || p.immersive_audio != old.immersive_audio
            || p.tone_control != old.tone_control || p.hide != old.hide)
            s = zor_set_preset_flags(dev, p.bmgt, p.eq, p.trim, p.immersive_audio, p.tone_control, p.hide, index);
// Each field is sent only when it differs and every earlier send in this chain has returned 0.
#define ZOR_SEND_CHANGED(field, setter) \
        if (s == 0 && p.field != old.field) s = setter(dev, p.field, index);
        ZOR_SEND_CHANGED(center, zor_set_preset_center)
        ZOR_SEND_CHANGED(width, zor_set_preset_width)
        ZOR_SEND_CHANGED(depth_3d, zor_set_preset_depth)
        ZOR_SEND_CHANGED(immersion_gain, zor_set_preset_immersion)
        ZOR_SEND_CHANGED(clarity, zor_set_preset_clarity)
        ZOR_SEND_CHANGED(dynamic_range, zor_set_preset_dynamic_range)
        ZOR_SEND_CHANGED(lowcut_Hz, zor_set_preset_lowcut)
        ZOR_SEND_CHANGED(center_dB, zor_set_preset_center_gain)
        ZOR_SEND_CHANGED(broadcast, zor_set_preset_broadcast)
        ZOR_SEND_CHANGED(gain_dB, zor_set_preset_gain)
        ZOR_SEND_CHANGED(bass_gain_dB, zor_set_preset_bass_gain)
        ZOR_SEND_CHANGED(bass_freq_Hz, zor_set_preset_bass_freq)
        ZOR_SEND_CHANGED(treble_gain_dB, zor_set_preset_treble_gain)
        ZOR_SEND_CHANGED(treble_freq_Hz, zor_set_preset_treble_freq)
        ZOR_SEND_CHANGED(mode, zor_set_preset_orientation)
#undef ZOR_SEND_CHANGED
        if (s == 0 && sendName)
            s = zor_set_preset_name(dev, p.name, index);
        if (s == 0)
            s = zor_apply_preset_if_current(dev, index);
        return s;
    }, recordPresets);
    // A refused preset was read back from Zor: the program keeps that.
    if (sendName && accepted)
        state.current.presets.preset[index] = preset;
    tellPresets();
}

void ZorDelegate::setEq(const zor_eq& eq, int channel, unsigned cell)
{
    zor_calibration& cal = state.current.calibration;
    const unsigned count = (unsigned) cal.num_eq;
    // The cell is checked against both the calibration's num_eq and ZOR_NUM_EQ.
    if (cell >= count || cell >= ZOR_NUM_EQ)
    {
        std::fprintf(stderr, "Error: invalid EQ index (%u >= %u)\n", cell, count);
        return;
    }
    // The channel is a page position. It is turned into a connector through the table from the
    // last rebuild, and the EQ is stored under that connector in the full, uncompacted
    // calibration.
    const int connector = getOutputConnector(channel);
    if (connector < 0)
    {
        jassertfalse; // the page addresses a channel that the last rebuild did not show
        return;
    }
    zor_eq& stored = cal.channels[connector].eq[cell];
    stored = eq;
    withRetry([&stored, connector, cell](zor_device* dev) {
        return zor_set_eq(dev, &stored, (unsigned) connector, cell);
    }, recordCalibration);
}

void ZorDelegate::setBass(float subsonicHz, float subOverheadDb, float lfeGainDb, float bassTrimDb, int limiter)
{
    zor_calibration& cal = state.current.calibration;
    cal.subsonic_freq_Hz = subsonicHz;
    cal.sub_overhead_dB = subOverheadDb;
    // Any LFE gain below -10 is stored as ZOR_LFE_OFF_DB. Example: -10.5 becomes ZOR_LFE_OFF_DB,
    // while -10 is kept.
    cal.lfe_gain_dB = lfeGainDb < -10.0f ? ZOR_LFE_OFF_DB : lfeGainDb;
    cal.bass_trim_dB = bassTrimDb;
    cal.limiter = limiter;
    withRetry([&cal](zor_device* dev) {
        return zor_write_bass(dev, cal.limiter, cal.subsonic_freq_Hz, cal.sub_overhead_dB, cal.lfe_gain_dB,
                              cal.bass_trim_dB);
    }, recordCalibration);
}

void ZorDelegate::setAdhoc(const zor_adhoc& adhoc)
{
    // The balance is compared before the overwrite. A change re-applies the current preset, but
    // only after the adhoc write returned 0.
    const bool balanceChanged = adhoc.balance != state.current.adhoc.balance;
    state.current.adhoc = adhoc;
    const zor_adhoc& stored = state.current.adhoc;
    withRetry([&stored, balanceChanged](zor_device* dev) {
        int s = zor_write_adhoc(dev, &stored);
        if (s == 0 && balanceChanged)
            s = zor_apply_current_preset(dev);
        return s;
    }, recordAdhoc);
    // Revert sets them too: the Misc page shows what the program holds.
    tellAdhoc();
}

void ZorDelegate::setSpeakerSetup(const zor_speaker_setup& speakerSetup)
{
    state.current.setup.speaker_setup = speakerSetup;
    const zor_speaker_setup& stored = state.current.setup.speaker_setup;
    withRetry([&stored](zor_device* dev) { return zor_write_speaker_setup(dev, &stored); }, recordSetup);
    // The output list is told too, because rebuildOutputChannels derives the channels from this
    // record.
    tellOutputs();
    tellSetup();
    tellPresets();
}

void ZorDelegate::setSetupNoSpkFmt(const zor_setup& setup)
{
    zor_setup& stored = state.current.setup;
    // The held speaker setup is kept and the caller's is ignored; only loudspeaker dialogs change
    // it.
    const int previousSaveOff = stored.save_off;
    const zor_speaker_setup speakers = stored.speaker_setup;
    stored = setup;
    stored.speaker_setup = speakers;

    const auto send = [&stored](zor_device* dev) {
        int s = zor_write_setup(dev, &stored);
        if (s == 0)
            s = zor_apply_current_preset(dev);
        return s;
    };
    // Switching the permanent save on makes the device store everything: that takes a while.
    const bool saving = previousSaveOff == 0 && setup.save_off != 0;
    withRetry([this, &send, saving](zor_device* dev) {
        if (!saving)
            return send(dev);
        return runTask("Saving Zor settings permanently...", [&send, dev]() { return send(dev); });
    }, recordSetup);
    tellOutputs();
    tellSetup();
}

void ZorDelegate::setPresetsInputsOutputs(const zor_presets* presets, const zor_inputs* inputs,
                                          const zor_calibration* calibration)
{
    ZorRecords& r = state.current;
    // A null pointer leaves that record unchanged and unsent.
    if (presets != nullptr)
        r.presets = *presets;
    if (inputs != nullptr)
        r.inputs = *inputs;
    if (calibration != nullptr)
        r.calibration = *calibration;
    // The pages are told before sending, so they show the new values even when the send fails.
    if (presets != nullptr)
        tellPresets();
    if (inputs != nullptr)
        tellInputs();
    if (calibration != nullptr)
        tellOutputs();

    const bool withPresets = presets != nullptr, withInputs = inputs != nullptr, withCal = calibration != nullptr;
    // The loop ends on success or on a refusal. After a link failure it runs communicationError
    // and tries again while a handle remains.
    while (state.handle != nullptr)
    {
        zor_device* dev = state.handle;
        bool linkFailed = false;
        Refusal refusal = Refusal::none;
        const int status = runTask("Sending data to Zor...",
                                   [&r, dev, withPresets, withInputs, withCal, &linkFailed, &refusal]() {
            // Each result is classified at once, while the link still holds its reply.
            const auto result = [dev, &linkFailed, &refusal](int rc) {
                const Refusal why = refusalOf(dev, rc);
                if (rc != 0 && why == Refusal::none)
                    linkFailed = true;
                // Zor's own refusal is the one to tell when the library refused another record too.
                if (why == Refusal::byZor || (why == Refusal::byLibrary && refusal == Refusal::none))
                    refusal = why;
                forgetReply(dev);
                return rc;
            };
            forgetReply(dev);
            int s = 0;
            // Results are OR-ed, so s is nonzero once any write failed. Later writes are skipped
            // only once s equals -1. Example: a first result of -1 skips the rest; a result of 3
            // does not.
            if (withPresets && s != -1)
                s |= result(zor_write_presets(dev, &r.presets));
            if (withInputs && s != -1)
                s |= result(zor_write_inputs(dev, &r.inputs));
            if (withCal && s != -1)
                s |= result(zor_write_calibration(dev, &r.calibration));
            return s;
        });
        if (status == 0)
            break;
        if (!linkFailed)
        {
            // Zor answered and refused a value: no connection problem to retry.
            refused((withPresets ? recordPresets : 0u) | (withInputs ? recordInputs : 0u)
                        | (withCal ? recordCalibration : 0u),
                    refusal);
            break;
        }
        communicationError();
    }
    // This gives a control write that was lost in setControl its next attempt.
    sendUnsentControl();
}

// ---- Commands -------------------------------------------------------------------

bool ZorDelegate::changeLoudspeakerSetup(zor_speaker_setup& s)
{
    const int model = getModel();
    // Model A gets no dialog: a fixed mapping with fl 1, fr 2 and every other map 0 is stored and
    // sent.
    if (model == ZOR_MODEL_A)
    {
        s.speaker_fmt = 0;
        s.fl_map = 1;
        s.fr_map = 2;
        s.fc_map = s.rl_map = s.rr_map = s.sub_map = 0;
        setSpeakerSetup(s);
        return true;
    }
    // The dialog is owned by the unique_ptr, and content points at the same object as a Component.
    // Model B uses the list dialog; every other model uses the full one.
    std::unique_ptr<ZorLoudspeakerSetupDialog> dialog;
    juce::Component* content = nullptr;
    if (model == ZOR_MODEL_B)
    {
        auto* d = new ZorLoudspeakerSetupDialogList(model, s);
        dialog.reset(d);
        content = d;
    }
    else
    {
        auto* d = new ZorLoudspeakerSetupDialogFull(model, s);
        dialog.reset(d);
        content = d;
    }
    // Cancel returns false, leaving s unchanged and sending nothing.
    if (!runContinueCancel("Choose Loudspeaker Setup", "See Chapter 6 of the Owner's Manual", *content))
        return false;
    zor_speaker_setup chosen;
    // The choice is read before reset destroys the dialog. s is then updated so the caller sees
    // it.
    dialog->getSetup(chosen);
    dialog.reset();
    s = chosen;
    setSpeakerSetup(s);
    return true;
}

void ZorDelegate::revertZor()
{
    ZorOpenSettingsDialog dialog;
    // setToggles leaves the loudspeaker toggle alone; it stays ticked from the constructor.
    dialog.setToggles(true, true, true, true);
    dialog.setTogglesEnabled(true, true, true, true);
    if (!runContinueCancel("Revert Settings", "", dialog))
        return;

    // Copies: the setters below store into the current records.
    const ZorRecords initial = state.initial;
    // Misc covers control, adhoc and the rest of the setup. setSetupNoSpkFmt keeps the held
    // speaker setup, so an unticked loudspeaker toggle is still respected.
    const bool misc = dialog.controls.getToggleState();
    if (dialog.loudspeakerSetup.getToggleState())
        setSpeakerSetup(initial.setup.speaker_setup);
    if (misc)
        setControl(initial.control, true);
    setPresetsInputsOutputs(dialog.soundSettings.getToggleState() ? &initial.presets : nullptr,
                            dialog.inputs.getToggleState() ? &initial.inputs : nullptr,
                            dialog.outputs.getToggleState() ? &initial.calibration : nullptr);
    if (misc)
    {
        setAdhoc(initial.adhoc);
        setSetupNoSpkFmt(initial.setup);
    }
}

void ZorDelegate::revertToSaved()
{
    // Only sections flagged as saved are restored. The control goes through the 1 dB rise limit.
    // Example: current -40 and saved -20 give -39.
    const ZorSavedRecords saved = state.saved;
    if (saved.setupSaved)
        setSpeakerSetup(saved.setup.speaker_setup);
    setPresetsInputsOutputs(saved.presetsSaved ? &saved.presets : nullptr,
                            saved.inputsSaved ? &saved.inputs : nullptr,
                            saved.calibrationSaved ? &saved.calibration : nullptr);
    if (saved.controlSaved)
        setControl(saved.control, true);
    if (saved.setupSaved)
        setSetupNoSpkFmt(saved.setup);
}
