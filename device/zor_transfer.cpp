// Whole settings records to and from the device, in their fixed order.
#include "zor_transfer.h"
#include "zor_params.h"
#include "zor_params_internal.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace zor_detail;

// Ends the sequence with the step's status when it is not 0.
#define ZOR_STEP(call)              \
    do {                            \
        const int step_rc = (call); \
        if (step_rc != 0)           \
            return step_rc;         \
    } while (0)

namespace {

// Prefix for every firmware warning; outdated() appends the feature text and a newline on stderr.
constexpr const char *kOutdated = "Warning: Outdated Zor firmware does not support ";

void outdated(const char *what)
{
    std::fprintf(stderr, "%s%s\n", kOutdated, what);
}

// Widens one byte into an int. Any failure of read_u8 comes back as ZOR_FAILED whatever its own
// status was, and *out is left untouched.
int read_byte(zor_device *dev, unsigned g, unsigned i, int sub, int *out)
{
    uint8_t b = 0;
    if (read_u8(dev, g, i, sub, &b) != ZOR_OK)
        return ZOR_FAILED;
    *out = b;
    return ZOR_OK;
}

// Any nonzero byte reads as 1, so a stored 2 comes back as 1.
int read_switch(zor_device *dev, unsigned g, unsigned i, int sub, int *out)
{
    int b = 0;
    if (read_byte(dev, g, i, sub, &b) != ZOR_OK)
        return ZOR_FAILED;
    *out = b != 0;
    return ZOR_OK;
}

// The 16-bit word is turned into decibels by zor_decode_gain and then narrowed to float.
int read_gain(zor_device *dev, unsigned g, unsigned i, float *out)
{
    uint16_t w = 0;
    if (read_u16(dev, g, i, kNoSub, &w) != ZOR_OK)
        return ZOR_FAILED;
    *out = static_cast<float>(zor_decode_gain(w));
    return ZOR_OK;
}

// Any nonzero value is sent as 1.
int write_switch(zor_device *dev, unsigned g, unsigned i, int sub, int on)
{
    return write_u8(dev, g, i, sub, on != 0);
}

// An unencodable gain is refused with ZOR_INVALID before anything reaches the device.
int write_gain(zor_device *dev, unsigned g, unsigned i, float dB)
{
    uint16_t w = 0;
    if (zor_encode_gain(dB, &w) != ZOR_OK)
        return ZOR_INVALID;
    return write_u16(dev, g, i, kNoSub, w);
}

// Orders 1..5 are accepted; zor_write_calibration checks both crossovers with this before its
// first write.
bool xover_order_ok(const zor_xover &x)
{
    return x.order >= 1 && x.order <= 5;
}

void xover_order_error(unsigned index, int order)
{
    std::fprintf(stderr, "Error: invalid xover order (%d: %d).\n", static_cast<int>(index), order);
}

// Sub-indices for the front left, front right, centre, rear left, rear right and sub maps, in the
// same order as the maps arrays in the speaker setup reader and writer; the sub map sits in slot
// 15.
constexpr unsigned kMapSlots[6] = {0, 1, 2, 3, 4, 15};

// A record's name array as a terminated text, read no further than the array.
std::string bounded(const char *name, size_t size)
{
    // strnlen stops at size when the array has no terminating zero, so a full array yields exactly
    // size characters, and c_str() then supplies the terminator.
    return std::string(name, strnlen(name, size));
}

} // namespace

extern "C" {

// ---- Calibration -------------------------------------------------------------------

zor_status zor_read_calibration(zor_device *dev, zor_calibration *cal)
{
    if (!dev || !cal)
        return ZOR_INVALID;
    // Zeroing first leaves every field that is not read at 0: channels past the count, EQ cells
    // past num_eq, and the EQ-on gain on older firmware.
    std::memset(cal, 0, sizeof *cal);
    cal->num_channels = dev->channels;
    if (read_byte(dev, 6, 2, kNoSub, &cal->num_eq) != ZOR_OK)
        return ZOR_FAILED;
    // Both counts are checked before the loops below index the fixed arrays; resetting them to 0
    // keeps a caller that ignores the status from walking past them.
    if (cal->num_channels > ZOR_NUM_CHANNELS || cal->num_eq > ZOR_NUM_EQ) {
        cal->num_channels = cal->num_eq = 0;
        return ZOR_FAILED;
    }
    ZOR_STEP(read_byte(dev, 4, 2, kNoSub, &cal->limiter));
    ZOR_STEP(zor_get_subsonic(dev, &cal->subsonic_freq_Hz));
    const unsigned n = static_cast<unsigned>(cal->num_channels);
    for (unsigned c = 0; c < n; ++c) {
        zor_channel &ch = cal->channels[c];
        ZOR_STEP(zor_get_output_gain(dev, &ch.gain_dB, c));
        ZOR_STEP(zor_get_output_delay(dev, &ch.delay_ms, c));
        ZOR_STEP(zor_get_output_polarity(dev, &ch.polarity, c));
    }
    // Speaker sizes are read in a separate pass after all gain, delay and polarity triples, which
    // fixes the order of the exchanges.
    for (unsigned c = 0; c < n; ++c)
        ZOR_STEP(zor_get_speaker_size(dev, &cal->channels[c].spk_size, c));
    for (unsigned x = 0; x < ZOR_NUM_XOVERS; ++x) {
        ZOR_STEP(zor_get_xover(dev, &cal->xover[x], x));
        // The raw word at (5,2) with the crossover as sub-index replaces the cutoff that
        // zor_get_xover filled in, reinterpreted as signed, so 0xFFFF becomes -1.
        uint16_t hz = 0;
        if (read_u16(dev, 5, 2, static_cast<int>(x), &hz) != ZOR_OK)
            return ZOR_FAILED;
        cal->xover[x].cutoff = static_cast<int16_t>(hz);
    }
    ZOR_STEP(read_gain(dev, 5, 4, &cal->sub_overhead_dB));
    ZOR_STEP(read_gain(dev, 5, 5, &cal->lfe_gain_dB));
    // Any LFE gain below -10 dB is reported as the off value ZOR_LFE_OFF_DB.
    if (cal->lfe_gain_dB < -10)
        cal->lfe_gain_dB = ZOR_LFE_OFF_DB;
    ZOR_STEP(read_gain(dev, 5, 6, &cal->bass_trim_dB));
    // Firmware below 204 has no EQ-on gain, which then stays 0.
    if (fw(dev) >= 204)
        ZOR_STEP(read_gain(dev, 6, 3, &cal->eq_on_gain_dB));
    const unsigned cells = static_cast<unsigned>(cal->num_eq);
    // EQ cells are read channel by channel: 2 channels with 3 cells give 6 exchanges, c0e0, c0e1,
    // c0e2, c1e0, c1e1, c1e2.
    for (unsigned c = 0; c < n; ++c)
        for (unsigned e = 0; e < cells; ++e)
            ZOR_STEP(zor_get_eq(dev, &cal->channels[c].eq[e], c, e));
    return ZOR_OK;
}

zor_status zor_write_bass(zor_device *dev, int limiter, float subsonic_Hz, float sub_overhead_dB, float lfe_gain_dB,
                          float bass_trim_dB)
{
    if (!dev)
        return ZOR_INVALID;
    ZOR_STEP(zor_set_limiter(dev, limiter));
    ZOR_STEP(zor_set_subsonic(dev, subsonic_Hz));
    ZOR_STEP(zor_set_sub_overhead(dev, sub_overhead_dB));
    // The LFE gain goes out as a raw gain word at (5,5); the other four values go through their
    // setters.
    ZOR_STEP(write_gain(dev, 5, 5, lfe_gain_dB));
    return zor_set_bass_trim(dev, bass_trim_dB);
}

zor_status zor_write_channel(zor_device *dev, float gain_dB, float delay_ms, int polarity, int spk_size,
                             unsigned output)
{
    if (!dev)
        return ZOR_INVALID;
    ZOR_STEP(zor_set_output_gain(dev, gain_dB, output));
    ZOR_STEP(zor_set_output_delay(dev, delay_ms, output));
    // This check guards the two raw byte writes below, which use output as their sub-index; gain
    // and delay have already gone through their setters by then.
    if (output > 15)
        return ZOR_INVALID;
    // Polarity goes to (4,5) and speaker size to (5,0), each truncated to one byte.
    ZOR_STEP(write_u8(dev, 4, 5, static_cast<int>(output), static_cast<uint8_t>(polarity)));
    return write_u8(dev, 5, 0, static_cast<int>(output), static_cast<uint8_t>(spk_size));
}

zor_status zor_write_xover(zor_device *dev, const zor_xover *x, unsigned index)
{
    if (!dev || !x)
        return ZOR_INVALID;
    if (x->order == 0) {
        xover_order_error(index, 0);
        return ZOR_INVALID;
    }
    ZOR_STEP(zor_set_xover_order(dev, x, index));
    return zor_set_xover_cutoff(dev, x->cutoff, index);
}

zor_status zor_write_calibration(zor_device *dev, const zor_calibration *cal)
{
    if (!dev || !cal)
        return ZOR_INVALID;
    // Everything that would refuse the record later is checked before the
    // first write, so a refused record never leaves the device half written.
    if (cal->num_channels > dev->channels || cal->num_channels < 0 || cal->num_eq < 0 ||
        cal->num_eq > ZOR_NUM_EQ)
        return ZOR_INVALID;
    // Orders outside 1..5 are refused here, so the order-0 check in zor_write_xover never stops
    // this sequence halfway.
    for (unsigned x = 0; x < ZOR_NUM_XOVERS; ++x)
        if (!xover_order_ok(cal->xover[x])) {
            xover_order_error(x, cal->xover[x].order);
            return ZOR_INVALID;
        }
    const unsigned n = static_cast<unsigned>(cal->num_channels);
    // Write order: gain, delay and polarity per channel, then the bass values, then speaker sizes,
    // crossovers, the EQ-on gain and finally every EQ cell.
    for (unsigned c = 0; c < n; ++c) {
        const zor_channel &ch = cal->channels[c];
        ZOR_STEP(zor_set_output_gain(dev, ch.gain_dB, c));
        ZOR_STEP(zor_set_output_delay(dev, ch.delay_ms, c));
        ZOR_STEP(write_u8(dev, 4, 5, static_cast<int>(c), static_cast<uint8_t>(ch.polarity)));
    }
    ZOR_STEP(zor_write_bass(dev, cal->limiter, cal->subsonic_freq_Hz, cal->sub_overhead_dB, cal->lfe_gain_dB,
                            cal->bass_trim_dB));
    for (unsigned c = 0; c < n; ++c)
        ZOR_STEP(write_u8(dev, 5, 0, static_cast<int>(c), static_cast<uint8_t>(cal->channels[c].spk_size)));
    for (unsigned x = 0; x < ZOR_NUM_XOVERS; ++x)
        ZOR_STEP(zor_write_xover(dev, &cal->xover[x], x));
    ZOR_STEP(zor_set_eq_on_gain(dev, cal->eq_on_gain_dB));
    const unsigned cells = static_cast<unsigned>(cal->num_eq);
    for (unsigned c = 0; c < n; ++c)
        for (unsigned e = 0; e < cells; ++e)
            ZOR_STEP(zor_set_eq(dev, &cal->channels[c].eq[e], c, e));
    return ZOR_OK;
}

// ---- Control -----------------------------------------------------------------------

zor_status zor_read_control(zor_device *dev, zor_control *control)
{
    if (!dev || !control)
        return ZOR_INVALID;
    std::memset(control, 0, sizeof *control);
    ZOR_STEP(zor_get_input(dev, &control->input));
    ZOR_STEP(zor_get_volume(dev, &control->volume_dB));
    // Mute is read as a switch at (1,5), so any nonzero byte becomes 1.
    return read_switch(dev, 1, 5, kNoSub, &control->mute);
}

zor_status zor_write_control(zor_device *dev, const zor_control *control)
{
    if (!dev || !control)
        return ZOR_INVALID;
    ZOR_STEP(zor_set_input(dev, control->input));
    // Volume goes out as a raw gain word at (1,2); an unencodable value stops the sequence with
    // ZOR_INVALID after the input has been set.
    ZOR_STEP(write_gain(dev, 1, 2, control->volume_dB));
    return zor_set_mute(dev, control->mute);
}

// ---- Inputs ------------------------------------------------------------------------

zor_status zor_read_input(zor_device *dev, zor_input *in, unsigned i)
{
    if (!dev || !in)
        return ZOR_INVALID;
    std::memset(in, 0, sizeof *in);
    ZOR_STEP(zor_get_input_name(dev, in->name, i));
    ZOR_STEP(zor_get_input_delay(dev, &in->delay_ms, i));
    ZOR_STEP(zor_get_input_gain(dev, &in->gain_dB, i));
    ZOR_STEP(zor_get_input_hide(dev, &in->hide, i));
    ZOR_STEP(zor_get_input_hdmi_output(dev, &in->hdmi_show, i));
    ZOR_STEP(zor_get_input_physical(dev, &in->physical, i));
    return zor_get_input_preset(dev, &in->preset, i);
}

zor_status zor_read_inputs(zor_device *dev, zor_inputs *inputs)
{
    if (!dev || !inputs)
        return ZOR_INVALID;
    std::memset(inputs, 0, sizeof *inputs);
    // The input count comes from (3,7) and bounds the loop below; a count above ZOR_NUM_INPUTS
    // fails before the array is indexed.
    ZOR_STEP(read_byte(dev, 3, 7, kNoSub, &inputs->num_inputs));
    if (inputs->num_inputs > ZOR_NUM_INPUTS)
        return ZOR_FAILED;
    ZOR_STEP(read_byte(dev, 3, 8, kNoSub, &inputs->phono_type));
    uint8_t filter[2] = {};
    // The link call returns the number of bytes read; fewer than 2 count as a failed read.
    if (zor_link_read_sub(dev->link, zor_param(3, 11), 0, filter, 2) < 2)
        return ZOR_FAILED;
    // A nonzero first byte is refused with ZOR_INVALID; the second byte is the filter, and any
    // value above 1 becomes 0, so 2 reads as 0 while 1 stays 1.
    if (filter[0] != 0)
        return ZOR_INVALID;
    inputs->analog_filter = filter[1] > 1 ? 0 : filter[1];
    ZOR_STEP(read_switch(dev, 3, 9, kNoSub, &inputs->usb_audio_class));
    ZOR_STEP(zor_get_dlna_name(dev, inputs->dlna_name));
    // Only inputs 0 to num_inputs - 1 are read; the rest stay zeroed.
    for (int i = 0; i < inputs->num_inputs; ++i)
        ZOR_STEP(zor_read_input(dev, &inputs->input[i], static_cast<unsigned>(i)));
    return ZOR_OK;
}

zor_status zor_write_input(zor_device *dev, const zor_input *in, unsigned i)
{
    if (!dev || !in)
        return ZOR_INVALID;
    ZOR_STEP(zor_set_input_name(dev, bounded(in->name, sizeof in->name).c_str(), i));
    ZOR_STEP(zor_set_input_delay(dev, in->delay_ms, i));
    ZOR_STEP(zor_set_input_gain(dev, in->gain_dB, i));
    // The index check guards the raw writes that follow, which use i as their sub-index.
    if (i > 15)
        return ZOR_INVALID;
    // Hide is sent as a switch at (3,3); the HDMI output value goes as a raw byte at (3,4).
    ZOR_STEP(write_switch(dev, 3, 3, static_cast<int>(i), in->hide));
    ZOR_STEP(write_u8(dev, 3, 4, static_cast<int>(i), static_cast<uint8_t>(in->hdmi_show)));
    ZOR_STEP(zor_set_input_physical(dev, in->physical, i));
    return zor_set_input_preset(dev, in->preset, i);
}

zor_status zor_write_inputs(zor_device *dev, const zor_inputs *inputs)
{
    if (!dev || !inputs)
        return ZOR_INVALID;
    // The count is checked before anything is sent, so a refused record changes nothing on the
    // device.
    if (inputs->num_inputs > ZOR_NUM_INPUTS)
        return ZOR_FAILED;
    ZOR_STEP(zor_set_phono_type(dev, inputs->phono_type));
    ZOR_STEP(zor_set_input_filter_type(dev, inputs->analog_filter, 0));
    ZOR_STEP(zor_set_usb_audio_class(dev, inputs->usb_audio_class));
    ZOR_STEP(zor_set_dlna_name(dev, bounded(inputs->dlna_name, sizeof inputs->dlna_name).c_str()));
    for (int i = 0; i < inputs->num_inputs; ++i)
        ZOR_STEP(zor_write_input(dev, &inputs->input[i], static_cast<unsigned>(i)));
    return ZOR_OK;
}

// ---- Presets -----------------------------------------------------------------------

zor_status zor_read_preset(zor_device *dev, zor_preset *p, unsigned i)
{
    if (!dev || !p)
        return ZOR_INVALID;
    std::memset(p, 0, sizeof *p);
    ZOR_STEP(zor_get_preset_flags(dev, p, i));
    ZOR_STEP(zor_get_preset_center(dev, &p->center, i));
    ZOR_STEP(zor_get_preset_width(dev, &p->width, i));
    // A negative width means the centre value stands for the width; the centre then reads as 1.0.
    if (p->width < 0) { // firmware 4.00: the center value stands for the width
        p->width = p->center;
        p->center = 1.0f;
    }
    ZOR_STEP(zor_get_preset_depth(dev, &p->depth_3d, i));
    ZOR_STEP(zor_get_preset_immersion(dev, &p->immersion_gain, i));
    ZOR_STEP(zor_get_preset_clarity(dev, &p->clarity, i));
    ZOR_STEP(zor_get_preset_dynamic_range(dev, &p->dynamic_range, i));
    ZOR_STEP(zor_get_preset_lowcut(dev, &p->lowcut_Hz, i));
    ZOR_STEP(zor_get_preset_center_gain(dev, &p->center_dB, i));
    ZOR_STEP(zor_get_preset_broadcast(dev, &p->broadcast, i));
    ZOR_STEP(zor_get_preset_gain(dev, &p->gain_dB, i));
    ZOR_STEP(zor_get_preset_bass_gain(dev, &p->bass_gain_dB, i));
    ZOR_STEP(zor_get_preset_bass_freq(dev, &p->bass_freq_Hz, i));
    ZOR_STEP(zor_get_preset_treble_gain(dev, &p->treble_gain_dB, i));
    ZOR_STEP(zor_get_preset_treble_freq(dev, &p->treble_freq_Hz, i));
    ZOR_STEP(zor_get_preset_orientation(dev, &p->mode, i));
    return zor_get_preset_name(dev, p->name, i);
}

zor_status zor_read_presets(zor_device *dev, zor_presets *presets)
{
    if (!dev || !presets)
        return ZOR_INVALID;
    std::memset(presets, 0, sizeof *presets);
    // The preset count is read at (2,13) and bounds the loop below.
    ZOR_STEP(read_byte(dev, 2, 13, kNoSub, &presets->num_presets));
    if (presets->num_presets > ZOR_NUM_PRESETS)
        return ZOR_FAILED;
    for (int i = 0; i < presets->num_presets; ++i)
        ZOR_STEP(zor_read_preset(dev, &presets->preset[i], static_cast<unsigned>(i)));
    return ZOR_OK;
}

zor_status zor_write_presets(zor_device *dev, const zor_presets *presets)
{
    if (!dev || !presets)
        return ZOR_INVALID;
    if (presets->num_presets > ZOR_NUM_PRESETS)
        return ZOR_FAILED;
    // Each preset is written completely, name last, before the next one starts; a failure leaves
    // the earlier presets written.
    for (int k = 0; k < presets->num_presets; ++k) {
        const zor_preset &p = presets->preset[k];
        const unsigned i = static_cast<unsigned>(k);
        ZOR_STEP(zor_set_preset_flags(dev, p.bmgt, p.eq, p.trim, p.immersive_audio, p.tone_control, p.hide, i));
        ZOR_STEP(zor_set_preset_center(dev, p.center, i));
        ZOR_STEP(zor_set_preset_width(dev, p.width, i));
        ZOR_STEP(zor_set_preset_depth(dev, p.depth_3d, i));
        ZOR_STEP(zor_set_preset_immersion(dev, p.immersion_gain, i));
        ZOR_STEP(zor_set_preset_clarity(dev, p.clarity, i));
        ZOR_STEP(zor_set_preset_dynamic_range(dev, p.dynamic_range, i));
        ZOR_STEP(zor_set_preset_lowcut(dev, p.lowcut_Hz, i));
        ZOR_STEP(zor_set_preset_center_gain(dev, p.center_dB, i));
        ZOR_STEP(zor_set_preset_broadcast(dev, p.broadcast, i));
        ZOR_STEP(zor_set_preset_gain(dev, p.gain_dB, i));
        ZOR_STEP(zor_set_preset_bass_gain(dev, p.bass_gain_dB, i));
        ZOR_STEP(zor_set_preset_bass_freq(dev, p.bass_freq_Hz, i));
        ZOR_STEP(zor_set_preset_treble_gain(dev, p.treble_gain_dB, i));
        ZOR_STEP(zor_set_preset_treble_freq(dev, p.treble_freq_Hz, i));
        ZOR_STEP(zor_set_preset_orientation(dev, p.mode, i));
        ZOR_STEP(zor_set_preset_name(dev, bounded(p.name, sizeof p.name).c_str(), i));
        // Runs after the preset's last field, so a preset applied because it is current already
        // holds every new value.
        ZOR_STEP(zor_apply_preset_if_current(dev, i));
    }
    return ZOR_OK;
}

// ---- Setup -------------------------------------------------------------------------

zor_status zor_read_speaker_setup(zor_device *dev, zor_speaker_setup *s)
{
    if (!dev || !s)
        return ZOR_INVALID;
    std::memset(s, 0, sizeof *s);
    // zor_get_speaker_format fills the format and its flags into the record before the six maps
    // are read.
    ZOR_STEP(zor_get_speaker_format(dev, s));
    int *maps[6] = {&s->fl_map, &s->fr_map, &s->fc_map, &s->rl_map, &s->rr_map, &s->sub_map};
    for (int k = 0; k < 6; ++k)
        ZOR_STEP(zor_get_speaker_map(dev, maps[k], kMapSlots[k]));
    return ZOR_OK;
}

zor_status zor_write_speaker_setup(zor_device *dev, const zor_speaker_setup *s)
{
    // The format is checked first because the flag byte below uses it as its sub-index.
    if (!dev || !s || s->speaker_fmt < 0 || s->speaker_fmt >= ZOR_NUM_SPEAKER_FORMATS)
        return ZOR_INVALID;
    // The flag byte packs sub as 1 and multi-room as 2, so both on give 3.
    ZOR_STEP(write_u8(dev, 7, 0, s->speaker_fmt, static_cast<uint8_t>((s->sub != 0) + 2 * (s->multi_room != 0))));
    const int maps[6] = {s->fl_map, s->fr_map, s->fc_map, s->rl_map, s->rr_map, s->sub_map};
    for (int k = 0; k < 6; ++k)
        ZOR_STEP(write_u16(dev, 7, 2, static_cast<int>(kMapSlots[k]), static_cast<uint16_t>(maps[k] & 0xFFFF)));
    return ZOR_OK;
}

zor_status zor_read_setup(zor_device *dev, zor_setup *s)
{
    if (!dev || !s)
        return ZOR_INVALID;
    std::memset(s, 0, sizeof *s);
    ZOR_STEP(zor_get_brightness(dev, &s->display_brightness));
    ZOR_STEP(read_switch(dev, 0, 1, kNoSub, &s->display_sleep));
    // A failed OSD read is not an error; the field stays 0.
    if (read_switch(dev, 0, 2, kNoSub, &s->display_osd) != ZOR_OK)
        s->display_osd = 0; // not every unit has an on-screen display
    ZOR_STEP(read_switch(dev, 0, 16, kNoSub, &s->lock_settings));
    ZOR_STEP(zor_get_output_digital(dev, &s->output_digital));
    ZOR_STEP(zor_get_volume_off(dev, &s->volume_off));
    ZOR_STEP(zor_get_save_off(dev, &s->save_off));
    ZOR_STEP(zor_get_standby_led(dev, &s->standby_led));
    ZOR_STEP(zor_get_remote(dev, &s->remote_pairing, &s->remote_id));
    ZOR_STEP(zor_get_measurement_mode(dev, &s->measurement_mode, &s->measurement_flag));
    ZOR_STEP(zor_read_speaker_setup(dev, &s->speaker_setup));
    ZOR_STEP(read_switch(dev, 4, 3, kNoSub, &s->line_level));
    // Clarity tuning: failures leave the field at 0 or its firmware default.
    zor_get_clarity_tuning(dev, &s->clarity_tuning);
    for (unsigned r = 0; r < ZOR_NUM_ROOMS; ++r) {
        zor_get_clarity_er(dev, &s->clarity_er_ms[r], r);
        zor_get_clarity_reverb_gain(dev, &s->clarity_r_gain_dB[r], r);
        zor_get_clarity_rt60(dev, &s->clarity_rt60_ms[r], r);
    }
    for (unsigned r = 0; r < ZOR_NUM_ROOMS; ++r) {
        ZOR_STEP(zor_get_room_mute(dev, &s->room_mute[r], r));
        ZOR_STEP(zor_get_room_gain(dev, &s->room_gain_dB[r], r));
        ZOR_STEP(zor_get_room_name(dev, s->room_name[r], r));
    }
    return ZOR_OK;
}

zor_status zor_write_setup(zor_device *dev, const zor_setup *s)
{
    if (!dev || !s)
        return ZOR_INVALID;
    ZOR_STEP(zor_set_brightness(dev, s->display_brightness));
    ZOR_STEP(write_switch(dev, 0, 1, kNoSub, s->display_sleep));
    // The result is ignored, so a unit without an OSD does not stop the write.
    write_switch(dev, 0, 2, kNoSub, s->display_osd); // not every unit has an on-screen display
    ZOR_STEP(write_switch(dev, 0, 16, kNoSub, s->lock_settings));
    ZOR_STEP(zor_set_output_digital(dev, s->output_digital));
    ZOR_STEP(zor_set_volume_off(dev, s->volume_off));
    uint16_t led = 0;
    // The standby LED value is scaled by 200 (1.5 becomes 300) before round_to_wire; a value it
    // cannot fit is refused with ZOR_INVALID.
    if (!round_to_wire(static_cast<double>(s->standby_led) * 200, 16, &led))
        return ZOR_INVALID;
    ZOR_STEP(write_u16(dev, 0, 10, kNoSub, led));
    // The pairing flag, as 0 or 1, is the sub-index, and the remote id is the byte sent.
    ZOR_STEP(write_u8(dev, 0, 3, s->remote_pairing != 0, s->remote_id));
    ZOR_STEP(zor_set_measurement_mode(dev, s->measurement_mode, s->measurement_flag));
    ZOR_STEP(zor_write_speaker_setup(dev, &s->speaker_setup));
    // Only a line level of exactly 1 sends 1; any other value, 2 included, sends 0.
    ZOR_STEP(write_u8(dev, 4, 3, kNoSub, s->line_level == 1));
    zor_set_clarity_tuning(dev, s->clarity_tuning);
    for (unsigned r = 0; r < ZOR_NUM_ROOMS; ++r) {
        ZOR_STEP(zor_set_clarity_er(dev, s->clarity_er_ms[r], r));
        ZOR_STEP(zor_set_clarity_reverb_gain(dev, s->clarity_r_gain_dB[r], r));
        ZOR_STEP(zor_set_clarity_rt60(dev, s->clarity_rt60_ms[r], r));
    }
    for (unsigned r = 0; r < ZOR_NUM_ROOMS; ++r) {
        // The firmware check runs inside the loop, so older firmware prints the warning once per
        // room while gain and name are still sent.
        if (fw(dev) < 300)
            outdated("room mute on/off.");
        else
            ZOR_STEP(write_switch(dev, 1, 6, static_cast<int>(r), s->room_mute[r]));
        ZOR_STEP(zor_set_room_gain(dev, s->room_gain_dB[r], r));
        ZOR_STEP(zor_set_room_name(dev, bounded(s->room_name[r], sizeof s->room_name[r]).c_str(), r));
    }
    // Firmware below 302 skips save off with a warning and still counts the record as written.
    if (fw(dev) < 302) {
        outdated("save off (not sent).");
        return ZOR_OK;
    }
    // The longer timeout covers only the save-off exchange; the pop restores the link's previous
    // timeout for whatever follows.
    zor_link_push_timeout(dev->link, 5000);
    write_switch(dev, 0, 22, kNoSub, s->save_off); // its result does not count
    zor_link_pop_timeout(dev->link);
    return ZOR_OK;
}

// ---- Ad-hoc ------------------------------------------------------------------------

zor_status zor_read_adhoc(zor_device *dev, zor_adhoc *a)
{
    if (!dev || !a)
        return ZOR_INVALID;
    std::memset(a, 0, sizeof *a);
    // Balance, sub gain and centre gain are read in this order; a failure stops at that step.
    ZOR_STEP(zor_get_adhoc_balance(dev, &a->balance));
    ZOR_STEP(zor_get_adhoc_sub_gain(dev, &a->sub_gain_dB));
    return zor_get_adhoc_center_gain(dev, &a->center_gain_dB);
}

zor_status zor_write_adhoc(zor_device *dev, const zor_adhoc *a)
{
    if (!dev || !a)
        return ZOR_INVALID;
    // Sent in the same order as they are read, each through its own setter.
    ZOR_STEP(zor_set_adhoc_balance(dev, a->balance));
    ZOR_STEP(zor_set_adhoc_sub_gain(dev, a->sub_gain_dB));
    return zor_set_adhoc_center_gain(dev, a->center_gain_dB);
}

} // extern "C"
