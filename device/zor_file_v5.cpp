// Format 5 of the settings files: the section writers and readers.
#include "zor_file.h"
#include "zor_file_internal.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <iniparser/iniparser.h>

using zorfile::ListText;
using zorfile::Value;

namespace {

struct DictDeleter {
    void operator()(dictionary* d) const { iniparser_freedict(d); }
};
using Dict = std::unique_ptr<dictionary, DictDeleter>;

// Collects the entries of one section; any failed entry fails the section.
class SectionWriter {
public:
    // The constructor creates an empty dictionary and registers the section in it. ok_ turns true
    // only when both steps succeed. If the dictionary cannot be made, ok_ stays false, and every
    // caller checks created() and returns no_dictionary() before setting any entry.
    explicit SectionWriter(const char* section) : section_(section), dict_(dictionary_new(0))
    {
        if (dict_)
            ok_ = zorfile::dict_set(dict_.get(), section, nullptr) == 0;
    }
    bool created() const { return dict_ != nullptr; }
    dictionary* dict() { return dict_.get(); }

    // iniparser addresses an entry as "section:name". For example, key("mute") on the "control"
    // writer gives "control:mute".
    std::string key(const char* name) const { return std::string(section_) + ":" + name; }

    // A nonzero return from zor_dict_setf clears ok_, but later entries are still attempted. One
    // bad entry therefore fails the whole section without stopping the others from being built.
    template <typename... Args>
    void setf(const char* name, const char* fmt, Args... args)
    {
        if (zor_dict_setf(dict_.get(), key(name).c_str(), fmt, args...) != 0)
            ok_ = false;
    }
    void set(const char* name, const char* value)
    {
        if (zorfile::dict_set(dict_.get(), key(name).c_str(), value) != 0)
            ok_ = false;
    }
    // A token of `table`; an index outside the table fails the section.
    void token(const char* name, const char* const* table, int size, int index)
    {
        // With size 2, an index of -1 or 2 fails the section, and index 1 writes table[1]. The
        // check comes before the lookup, so the table is never read outside its bounds.
        if (index < 0 || index >= size)
            ok_ = false;
        else
            set(name, table[index]);
    }
    void list(const char* name, const ListText& text)
    {
        // A ListText that reports !ok() fails the section instead of writing its text.
        if (!text.ok())
            ok_ = false;
        else
            set(name, text.c_str());
    }
    // A name from an array of `size` bytes, read no further than the array.
    // Only a name of the device's alphabet reads back as written; one with a
    // space at either end is quoted, as the reader strips unquoted spaces.
    // Anything else (a line end, ';' or '#' among them) fails the section.
    void name(const char* key, const char* text, size_t size)
    {
        // strnlen caps the length at size. An array of 16 bytes with no zero in it still yields a
        // 16-character string rather than reading past the array.
        const std::string value(text, strnlen(text, size));
        if (zor_check_name(value.c_str()) != 0) {
            ok_ = false;
            return;
        }
        // For example, " HALL" is written with surrounding double quotes so its leading space
        // survives. "HALL" is written as is. An empty name has no ends to test and is written
        // bare.
        if (!value.empty() && (value.front() == ' ' || value.back() == ' '))
            set(key, ("\"" + value + "\"").c_str());
        else
            set(key, value.c_str());
    }
    // Used by callers for checks the setters cannot make themselves, such as enumeration ranges
    // tested before a name lookup.
    void fail() { ok_ = false; }

    // Writes the comment block and the section when every entry succeeded.
    int finish(FILE* f, void (*syntax)(FILE*))
    {
        // A failed section returns 1 before anything reaches the stream, so no part of it is
        // written. On success, the syntax comment block comes first and the section follows.
        if (!ok_)
            return 1;
        if (syntax != nullptr)
            syntax(f);
        iniparser_dump_ini(dict_.get(), f);
        // ferror reads the stream's sticky error indicator. An error from any earlier write on f
        // also makes this return 1.
        return ferror(f) ? 1 : 0;
    }

private:
    const char* section_;
    Dict dict_;
    bool ok_ = false;
};

// Returns 5 to set a dictionary allocation failure apart from the 1 that every failed section
// returns.
int no_dictionary()
{
    fputs("Error: could not create dictionary.\n", stderr);
    return 5;
}

// Returns an empty Dict after printing the message. Each public reader maps that to 1, and the
// Dict frees the dictionary when it goes out of scope.
Dict load(const char* path)
{
    Dict d(iniparser_load(path));
    if (!d)
        fputs("Error: could not load config file.\n", stderr);
    return d;
}

// Only 0 and 1 map to a token; anything else gives null. Callers can then fail the section instead
// of indexing past the two-entry switch table.
const char* switch_token(int v) { return (v >= 0 && v < 2) ? zor_tokens_switch[v] : nullptr; }

// Section reader state: the dictionary, the section name and the failure flag.
class SectionReader {
public:
    // The reader does not own d. The dictionary must outlive it, and section must stay valid
    // because every key is built from it.
    SectionReader(dictionary* d, const char* section) : d_(d), section_(section) {}
    std::string key(const char* name) const { return std::string(section_) + ":" + name; }
    // The name is formatted into 128 bytes and snprintf cuts off anything longer. For example,
    // keyf("input_%u_name", 3) on the "inputs" reader gives "inputs:input_3_name".
    template <typename... Args>
    std::string keyf(const char* fmt, Args... args) const
    {
        char name[128];
        snprintf(name, sizeof name, fmt, args...);
        return key(name);
    }
    dictionary* dict() const { return d_; }
    bool failed() const { return failed_; }
    void fail() { failed_ = true; }

    // Required integer; false (and the section fails) when absent or invalid.
    bool required_int(const std::string& k, int* out)
    {
        int v = 0;
        // On failure *out is left as it was, so callers that pass a field directly keep its old
        // value.
        if (zorfile::get_int(d_, k.c_str(), &v) != Value::ok) {
            fail();
            return false;
        }
        *out = v;
        return true;
    }
    // Required number read with a sentinel: the sentinel itself counts as absent.
    // What was read is stored even when it fails.
    bool required_float(const std::string& k, float sentinel, float* out)
    {
        // Example with sentinel -96: "volume_dB = -96" stores -96 and fails, just as a missing key
        // does. The sentinel is what lands in *out when get_float leaves v alone.
        float v = sentinel;
        const Value r = zorfile::get_float(d_, k.c_str(), &v);
        *out = v;
        if (r != Value::ok || v == sentinel) {
            fail();
            return false;
        }
        return true;
    }
    // Optional number: absent or invalid leaves `fallback`.
    float optional_float(const std::string& k, float fallback) const
    {
        float v = fallback;
        // No failure is recorded, whatever the key holds.
        return zorfile::get_float(d_, k.c_str(), &v) == Value::ok ? v : fallback;
    }
    int token(const std::string& k, const char* const* table, int size) const
    {
        return zorfile::get_token(d_, k.c_str(), table, size);
    }
    // Required token; -1 (and the section fails) when absent or unknown.
    int required_token(const std::string& k, const char* const* table, int size)
    {
        // A negative index from token() counts as failure. The -1 (or other negative value) is
        // still returned, so callers must test it before storing.
        const int v = token(k, table, size);
        if (v < 0)
            fail();
        return v;
    }
    // Required connector maps: an absent or invalid one is left as it was, a
    // negative one is stored; either fails the section.
    void required_maps(int* const* maps, const char* const* names, int count)
    {
        // Every map is visited even after a failure, so all valid ones are stored. For example,
        // "fl_map = 3" stores 3. "fl_map = -1" stores -1 and fails. A missing fl_map leaves the
        // field unchanged and fails through required_int.
        for (int i = 0; i < count; ++i) {
            int v = -1;
            if (!required_int(key(names[i]), &v))
                continue;
            if (v < 0)
                fail();
            *maps[i] = v;
        }
    }

private:
    dictionary* d_;
    const char* section_;
    bool failed_ = false;
};

} // namespace

extern "C" {

int zor_save_version(FILE* f, int model)
{
    SectionWriter w("version");
    if (!w.created())
        return no_dictionary();
    // The buffer is forced to end in a zero so the name is terminated even if zor_model_name fills
    // all 32 bytes.
    char name[32];
    zor_model_name(name, sizeof name, model);
    name[sizeof name - 1] = '\0';
    w.set("model", name);
    // The version section has no syntax comment, so finish gets a null printer.
    w.setf("file_format", "%u", 5u);
    return w.finish(f, nullptr);
}

int zor_dump_control(const zor_control* c, FILE* f)
{
    SectionWriter w("control");
    if (!w.created())
        return no_dictionary();
    // Inputs are held zero-based but written one-based: input 0 is written as "1", and
    // parse_control subtracts one on the way back.
    w.setf("input", "%d", c->input + 1);
    // The plus flag always shows the sign: -35 is written as "-35.0" and 3 as "+3.0".
    w.setf("volume_dB", "%+.1f", static_cast<double>(c->volume_dB));
    w.token("mute", zor_tokens_switch, 2, c->mute);
    return w.finish(f, zor_print_control_syntax);
}

int zor_dump_setup(const zor_setup* s, FILE* f)
{
    SectionWriter w("setup");
    if (!w.created())
        return no_dictionary();
    w.setf("display_brightness", "%.2f", static_cast<double>(s->display_brightness));
    w.token("display_sleep", zor_tokens_switch, 2, s->display_sleep);
    w.token("display_osd", zor_tokens_switch, 2, s->display_osd);
    w.token("lock_settings", zor_tokens_switch, 2, s->lock_settings);
    w.token("output_digital", zor_tokens_switch, 2, s->output_digital);
    w.token("volume_off", zor_tokens_switch, 2, s->volume_off);
    w.token("save_off", zor_tokens_switch, 2, s->save_off);
    w.setf("standby_led", "%.3f", static_cast<double>(s->standby_led));
    w.token("remote_pairing", zor_tokens_switch, 2, s->remote_pairing);
    w.setf("remote_id", "%d", static_cast<int>(s->remote_id));
    const zor_speaker_setup& sp = s->speaker_setup;
    // The range is tested before zor_speaker_format_name is called, so the name lookup only ever
    // sees a valid format.
    if (sp.speaker_fmt < 0 || sp.speaker_fmt >= ZOR_NUM_SPEAKER_FORMATS)
        w.fail();
    else
        w.set("speaker_fmt", zor_speaker_format_name(sp.speaker_fmt));
    w.token("sub", zor_tokens_switch, 2, sp.sub);
    w.token("multi_room", zor_tokens_switch, 2, sp.multi_room);
    // The maps are written as four-digit upper-case hex: 3 becomes "0x0003" and 300 becomes
    // "0x012C".
    w.setf("fl_map", "0x%04X", static_cast<unsigned>(sp.fl_map));
    w.setf("fr_map", "0x%04X", static_cast<unsigned>(sp.fr_map));
    w.setf("fc_map", "0x%04X", static_cast<unsigned>(sp.fc_map));
    w.setf("rl_map", "0x%04X", static_cast<unsigned>(sp.rl_map));
    w.setf("rr_map", "0x%04X", static_cast<unsigned>(sp.rr_map));
    w.setf("sub_map", "0x%04X", static_cast<unsigned>(sp.sub_map));
    w.token("line_level", zor_tokens_line_level, 2, s->line_level);
    w.token("clarity_tuning", zor_tokens_switch, 2, s->clarity_tuning);
    // Each list gets one padded column per room, each ending in a space. A line therefore holds
    // four values, the count parse_setup requires before it takes any of them.
    ListText er, rgain, rt60, mute, gain;
    for (int r = 0; r < 4; ++r) {
        er.add("%8.0f ", static_cast<double>(s->clarity_er_ms[r]));
        rgain.add("%8.1f ", static_cast<double>(s->clarity_r_gain_dB[r]));
        rt60.add("%8.0f ", static_cast<double>(s->clarity_rt60_ms[r]));
        // A room_mute value other than 0 or 1 fails the section. The loop still fills the other
        // lists, but finish will write nothing.
        const char* t = switch_token(s->room_mute[r]);
        if (t == nullptr)
            w.fail();
        else
            mute.add("%-8s ", t);
        gain.add("%8.1f ", static_cast<double>(s->room_gain_dB[r]));
    }
    w.list("clarity_er_ms", er);
    w.list("clarity_r_gain_dB", rgain);
    w.list("clarity_rt60_ms", rt60);
    w.list("room_mute", mute);
    w.list("room_gain_dB", gain);
    // Room names are keyed from 1: room_name[0] goes to "room_1_name", and parse_setup reads it
    // back with the same numbering.
    for (unsigned r = 1; r <= 4; ++r) {
        char name[32];
        snprintf(name, sizeof name, "room_%u_name", r);
        w.name(name, s->room_name[r - 1], sizeof s->room_name[r - 1]);
    }
    return w.finish(f, zor_print_setup_syntax);
}

int zor_dump_inputs(const zor_inputs* in, FILE* f)
{
    SectionWriter w("inputs");
    if (!w.created())
        return no_dictionary();
    // The count bounds the loop over in->input, so it is checked before any entry is set. Out of
    // range returns 1 and nothing is written.
    if (in->num_inputs < 0 || in->num_inputs > ZOR_NUM_INPUTS)
        return 1;
    w.setf("num_inputs", "%u", static_cast<unsigned>(in->num_inputs));
    w.token("phono_type", zor_tokens_phono_type, 4, in->phono_type);
    w.token("analog_filter", zor_tokens_analog_filter, 2, in->analog_filter);
    w.token("usb_audio_class", zor_tokens_usb_audio_class, 2, in->usb_audio_class);
    w.name("dlna_name", in->dlna_name, sizeof in->dlna_name);
    for (int i = 0; i < in->num_inputs; ++i) {
        const zor_input& x = in->input[i];
        char name[64];
        // The lambda returns the same name buffer on every call. Each key must be consumed by its
        // setter before the next call overwrites it. For input 0, key("name") gives
        // "input_1_name".
        auto key = [&](const char* suffix) {
            snprintf(name, sizeof name, "input_%u_%s", static_cast<unsigned>(i + 1), suffix);
            return name;
        };
        w.name(key("name"), x.name, sizeof x.name);
        // The physical input is range-checked before zor_physical_input_name is called, so the
        // lookup gets only valid indexes.
        if (x.physical < 0 || x.physical >= ZOR_NUM_PHYSICAL_INPUTS)
            w.fail();
        else
            w.set(key("physical"), zor_physical_input_name(x.physical));
        w.token(key("hide"), zor_tokens_switch, 2, x.hide);
        w.token(key("preset"), zor_tokens_preset, 10, x.preset);
        w.setf(key("gain_dB"), "%+.1f", static_cast<double>(x.gain_dB));
        w.setf(key("delay_ms"), "%.0f", static_cast<double>(x.delay_ms));
        w.token(key("hdmi_show"), zor_tokens_hdmi_show, 5, x.hdmi_show);
    }
    return w.finish(f, zor_print_inputs_syntax);
}

int zor_dump_presets(const zor_presets* p, FILE* f)
{
    SectionWriter w("presets");
    if (!w.created())
        return no_dictionary();
    // As with the inputs, the count is checked first because it bounds the loop over p->preset.
    if (p->num_presets < 0 || p->num_presets > ZOR_NUM_PRESETS)
        return 1;
    w.setf("num_presets", "%u", static_cast<unsigned>(p->num_presets));
    for (int i = 0; i < p->num_presets; ++i) {
        const zor_preset& x = p->preset[i];
        char name[64];
        auto key = [&](const char* suffix) {
            snprintf(name, sizeof name, "preset_%u_%s", static_cast<unsigned>(i + 1), suffix);
            return name;
        };
        w.name(key("name"), x.name, sizeof x.name);
        w.token(key("hide"), zor_tokens_switch, 2, x.hide);
        w.token(key("bmgt"), zor_tokens_switch, 2, x.bmgt);
        w.token(key("eq"), zor_tokens_switch, 2, x.eq);
        w.token(key("trim"), zor_tokens_switch, 2, x.trim);
        w.token(key("immersive_audio"), zor_tokens_switch, 2, x.immersive_audio);
        w.token(key("tone_control"), zor_tokens_switch, 2, x.tone_control);
        // "%-4.2f" pads on the right to four characters: 0.5 becomes "0.50" and 1 becomes "1.00".
        w.setf(key("center"), "%-4.2f", static_cast<double>(x.center));
        w.setf(key("width"), "%-4.2f", static_cast<double>(x.width));
        w.setf(key("depth_3d"), "%-4.2f", static_cast<double>(x.depth_3d));
        w.setf(key("immersion_gain"), "%-4.2f", static_cast<double>(x.immersion_gain));
        w.setf(key("immersion_high"), "%-4.2f", 0.5);
        w.setf(key("immersion_size"), "%-4.2f", 0.5);
        w.setf(key("clarity"), "%-4.2f", static_cast<double>(x.clarity));
        w.setf(key("dynamic_range"), "%-4.2f", static_cast<double>(x.dynamic_range));
        w.setf(key("lowcut_Hz"), "%.0f", static_cast<double>(x.lowcut_Hz));
        w.setf(key("center_dB"), "%+.2f", static_cast<double>(x.center_dB));
        w.set(key("dry_center"), nullptr);
        w.set(key("mono_upmix"), nullptr);
        w.token(key("broadcast"), zor_tokens_switch, 2, x.broadcast);
        // The value is derived from the width: 0.3 gives "ON", while 0.1 gives "OFF" because 0.1f
        // > 0.1f is false. The width key is always written as well, so parse_presets takes the
        // width as written.
        w.set(key("wide_stereo"), x.width > 0.1f ? "ON" : "OFF");
        w.setf(key("gain_dB"), "%+.2f", static_cast<double>(x.gain_dB));
        w.setf(key("bass_gain_dB"), "%+.2f", static_cast<double>(x.bass_gain_dB));
        w.setf(key("bass_freq_Hz"), "%.0f", static_cast<double>(x.bass_freq_Hz));
        w.setf(key("treble_gain_dB"), "%+.2f", static_cast<double>(x.treble_gain_dB));
        w.setf(key("treble_freq_Hz"), "%.0f", static_cast<double>(x.treble_freq_Hz));
        w.setf(key("mode"), "%d", x.mode);
        w.setf(key("orientation"), "%d", x.mode);
    }
    return w.finish(f, zor_print_presets_syntax);
}

int zor_dump_calibration(const zor_calibration* cal, FILE* f)
{
    SectionWriter w("calibration");
    if (!w.created())
        return no_dictionary();
    // m and n bound the per-channel loops and the eq count, so both are checked before anything is
    // set.
    const int m = cal->num_channels;
    const int n = cal->num_eq;
    if (m < 0 || m > ZOR_NUM_CHANNELS || n < 0 || n > ZOR_NUM_EQ)
        return 1;
    w.setf("num_channels", "%u", static_cast<unsigned>(m));
    w.setf("num_eq", "%u", static_cast<unsigned>(n));
    w.token("limiter", zor_tokens_limiter, 3, cal->limiter);
    w.setf("eq_on_gain_dB", "%+.1f", static_cast<double>(cal->eq_on_gain_dB));
    ListText gains, delays, polarity, size;
    for (int c = 0; c < m; ++c) {
        const zor_channel& ch = cal->channels[c];
        // Gains at or below -20.1 are written as -120: -20.1 becomes "-120.00 ". parse_calibration
        // clamps anything below -20.1 back up to -20.1, so such a channel reads back as -20.1.
        gains.add("%-+8.2f ", ch.gain_dB <= -20.1f ? -120.0 : static_cast<double>(ch.gain_dB));
        delays.add("%-+8.2f ", static_cast<double>(ch.delay_ms));
        // Both tokens are range-checked before the tables are indexed. A bad channel fails the
        // section and skips only its own polarity and size columns; its gain and delay are already
        // added.
        if (ch.polarity < 0 || ch.polarity > 1 || ch.spk_size < 0 || ch.spk_size > 2) {
            w.fail();
            continue;
        }
        polarity.add("%-8s ", zor_tokens_polarity[ch.polarity]);
        size.add("%-8s ", zor_tokens_speaker_size[ch.spk_size]);
    }
    w.list("gain_dB", gains);
    w.list("delay_ms", delays);
    w.list("polarity", polarity);
    w.list("spk_size", size);
    // Two crossovers are written, keyed from 1, for example "xover_1_order" and
    // "xover_2_cutoff_Hz".
    for (int x = 0; x < 2; ++x) {
        const zor_xover& xo = cal->xover[x];
        char name[32];
        auto key = [&](const char* suffix) {
            snprintf(name, sizeof name, "xover_%d_%s", x + 1, suffix);
            return name;
        };
        w.token(key("order"), zor_tokens_xover_order, 6, xo.order);
        w.setf(key("cutoff_Hz"), "%.0f", static_cast<double>(xo.cutoff));
        w.token(key("lp_inv"), zor_tokens_switch, 2, xo.lp_inv);
        w.token(key("f_overlap"), zor_tokens_switch, 2, xo.f_overlap);
        w.token(key("lp_off"), zor_tokens_switch, 2, xo.lp_off);
        w.token(key("hp_off"), zor_tokens_switch, 2, xo.hp_off);
    }
    // Adding 0.5 before truncating rounds a non-negative frequency to the nearest whole number:
    // 39.6 becomes 40 and 39.4 becomes 39.
    w.setf("subsonic_freq_Hz", "%d", static_cast<int>(cal->subsonic_freq_Hz + 0.5f));
    w.setf("sub_overhead_dB", "%+.1f", static_cast<double>(cal->sub_overhead_dB));
    w.setf("lfe_gain_dB", "%+.1f", static_cast<double>(cal->lfe_gain_dB));
    w.setf("bass_trim_dB", "%+.1f", static_cast<double>(cal->bass_trim_dB));
    // The EQ cells go straight into the writer's dictionary through w.dict(), not through its
    // setters, so a nonzero return is turned into fail() here. Channel 0 uses the cell set "eq_1".
    for (int c = 0; c < m; ++c) {
        char cellset[16];
        snprintf(cellset, sizeof cellset, "eq_%d", c + 1);
        if (zor_dict_set_eq(w.dict(), "calibration", cellset, cal->channels[c].eq, n) != 0)
            w.fail();
    }
    return w.finish(f, zor_print_calibration_syntax);
}

// ---- Savers: validate a copy, then write it ----

int zor_save_control(const zor_control* c, FILE* f)
{
    // Validation fills a local copy, so the caller's record is left untouched. Only the validated
    // values are dumped.
    zor_control copy;
    zor_validate_control(&copy, c);
    return zor_dump_control(&copy, f);
}

int zor_save_setup(const zor_setup* s, FILE* f, int model)
{
    zor_setup copy;
    zor_validate_setup(&copy, s, model);
    return zor_dump_setup(&copy, f);
}

int zor_save_inputs(const zor_inputs* in, FILE* f, int model)
{
    zor_inputs copy;
    (void)model;
    zor_validate_inputs(&copy, in, 10);
    return zor_dump_inputs(&copy, f);
}

int zor_save_presets(const zor_presets* p, FILE* f)
{
    zor_presets copy;
    zor_validate_presets(&copy, p);
    return zor_dump_presets(&copy, f);
}

int zor_save_calibration(const zor_calibration* cal, FILE* f)
{
    zor_calibration copy;
    zor_validate_calibration(&copy, cal);
    return zor_dump_calibration(&copy, f);
}

// ---- Readers of format 5 ----

int zor_parse_control(zor_control* c, const char* path)
{
    // A load failure gives 1 without touching c. Otherwise the result is that of parse_control,
    // and the Dict frees the dictionary on return.
    Dict d = load(path);
    return d ? zorfile::parse_control(c, d.get()) : 1;
}

} // extern "C"

namespace zorfile {

int parse_control(zor_control* c, dictionary* d)
{
    SectionReader r(d, "control");
    int input = 0;
    // The file value is one-based: "input = 3" stores 2. A value of 0 or below fails and leaves
    // c->input unchanged.
    if (r.required_int(r.key("input"), &input)) {
        if (input < 1)
            r.fail();
        else
            c->input = input - 1;
    }
    r.required_float(r.key("volume_dB"), -96.0f, &c->volume_dB);
    const int mute = r.required_token(r.key("mute"), zor_tokens_switch, 2);
    // Each field is stored only when its own key is valid. A return of 1 can therefore come with
    // the other fields already updated.
    if (mute >= 0)
        c->mute = mute;
    return r.failed() ? 1 : 0;
}

// Reads the setup keys of the given generation (3 has its own reader).
int parse_setup(zor_setup* s, dictionary* d, int generation)
{
    SectionReader r(d, "setup");
    // This reads an optional switch: a missing or unknown token gives the fallback and never fails
    // the section.
    const auto sw = [&](const char* name, int fallback) {
        const int v = r.token(r.key(name), zor_tokens_switch, 2);
        return v < 0 ? fallback : v;
    };
    s->display_brightness = r.optional_float(r.key("display_brightness"), -1.0f);
    s->display_sleep = sw("display_sleep", -1);
    s->display_osd = sw("display_osd", 0);
    s->lock_settings = sw("lock_settings", -1);
    // These keys exist only from generation 5 on. For older generations the three fields keep
    // whatever the record held.
    if (generation >= 5) {
        s->output_digital = sw("output_digital", 0);
        s->volume_off = sw("volume_off", 0);
        s->save_off = sw("save_off", 0);
    }
    s->standby_led = r.optional_float(r.key("standby_led"), -1.0f);
    s->remote_pairing = sw("remote_pairing", -1);
    // A missing or invalid remote_id leaves -1, which the uint8_t conversion stores as 255.
    int remote_id = -1;
    if (get_int(d, r.key("remote_id").c_str(), &remote_id) != Value::ok)
        remote_id = -1;
    s->remote_id = static_cast<uint8_t>(remote_id);
    s->measurement_mode = 0;
    s->measurement_flag = 0;

    zor_speaker_setup& sp = s->speaker_setup;
    // The index from zor_name_index is stored as found. In this reader no speaker_fmt result fails
    // the section.
    sp.speaker_fmt = zor_name_index(iniparser_getstring(d, r.key("speaker_fmt").c_str(), nullptr),
                                    zor_speaker_format_name, 0, ZOR_NUM_SPEAKER_FORMATS);
    sp.sub = sw("sub", -1);
    // A missing key reads as "OFF", so only a present but unknown token fails the section.
    const char* multi = iniparser_getstring(d, r.key("multi_room").c_str(), "OFF");
    sp.multi_room = zor_token_index(multi, zor_tokens_switch, 2);
    if (sp.multi_room < 0)
        r.fail();
    int* maps[6] = { &sp.fl_map, &sp.fr_map, &sp.fc_map, &sp.rl_map, &sp.rr_map, &sp.sub_map };
    static const char* const map_keys[6] = { "fl_map", "fr_map", "fc_map", "rl_map", "rr_map", "sub_map" };
    // The maps go in the same order as their key names, and all six are required here.
    r.required_maps(maps, map_keys, 6);
    const int line_level = r.required_token(r.key("line_level"), zor_tokens_line_level, 2);
    if (line_level >= 0)
        s->line_level = line_level;

    // The clarity and room keys are read only when nothing above has failed. A failed section
    // leaves these fields as they were.
    if (generation >= 5 && !r.failed()) {
        const int tuning = r.token(r.key("clarity_tuning"), zor_tokens_switch, 2);
        // When the key is present, the index from token() is stored as found. When it is absent, 0
        // is stored.
        s->clarity_tuning = iniparser_getstring(d, r.key("clarity_tuning").c_str(), nullptr) ? tuning : 0;
        // The read is all or nothing: exactly four numbers are required. A line holding three
        // values gives all four fallbacks, for example 60, 40, 30 and 20 for clarity_er_ms.
        const auto four = [&](const char* name, float* dest, const float* fallback) {
            float v[4];
            const bool ok = zor_dict_get_floats(d, r.key(name).c_str(), v, 4) == 4;
            for (int i = 0; i < 4; ++i)
                dest[i] = ok ? v[i] : fallback[i];
        };
        static const float er[4] = { 60, 40, 30, 20 };
        static const float rgain[4] = { -3, -3, -3, -3 };
        static const float rt60[4] = { 600, 400, 300, 200 };
        static const float zero[4] = { 0, 0, 0, 0 };
        four("clarity_er_ms", s->clarity_er_ms, er);
        four("clarity_r_gain_dB", s->clarity_r_gain_dB, rgain);
        four("clarity_rt60_ms", s->clarity_rt60_ms, rt60);
        int mute[4];
        const bool mute_ok =
            zor_dict_get_tokens(d, r.key("room_mute").c_str(), zor_tokens_switch, 2, mute, 4) == 4;
        // Room mutes are also all or nothing: unless all four tokens are valid, every room is set
        // to 0.
        for (int i = 0; i < 4; ++i)
            s->room_mute[i] = mute_ok ? mute[i] : 0;
        four("room_gain_dB", s->room_gain_dB, zero);
        // A missing or invalid name is replaced by a numbered default, so room index 0 becomes
        // "ROOM 1" and the section does not fail.
        for (int i = 0; i < 4; ++i) {
            if (!get_name(d, r.keyf("room_%u_name", static_cast<unsigned>(i + 1)).c_str(), s->room_name[i],
                          sizeof s->room_name[i]))
                snprintf(s->room_name[i], sizeof s->room_name[i], "ROOM %d", i + 1);
        }
    }
    return r.failed() ? 1 : 0;
}

int parse_inputs(zor_inputs* in, dictionary* d, int generation)
{
    SectionReader r(d, "inputs");
    int count = 0;
    // A bad count returns 1 before anything else is read or stored.
    if (!r.required_int(r.key("num_inputs"), &count) || count < 0 || count > ZOR_NUM_INPUTS) {
        r.fail();
        return 1;
    }
    in->num_inputs = count;
    // Generation 4 knows only the first two phono types.
    const int phono_tokens = generation >= 5 ? 4 : 2;
    const int phono = r.required_token(r.key("phono_type"), zor_tokens_phono_type, phono_tokens);
    // Like the other early returns below, this leaves num_inputs and any earlier fields already
    // set.
    if (phono < 0)
        return 1;
    in->phono_type = phono;
    if (generation >= 4) {
        const int filter = r.token(r.key("analog_filter"), zor_tokens_analog_filter, 2);
        in->analog_filter = filter < 0 ? 0 : filter;
    } else {
        in->analog_filter = 0;
    }
    const int usb = r.required_token(r.key("usb_audio_class"), zor_tokens_usb_audio_class, 2);
    if (usb < 0)
        return 1;
    in->usb_audio_class = usb;
    if (!get_name(d, r.key("dlna_name").c_str(), in->dlna_name, sizeof in->dlna_name))
        return 1;

    // The loop stops at the first input that failed. Later inputs keep their old values.
    for (int i = 0; i < count && !r.failed(); ++i) {
        zor_input& x = in->input[i];
        const unsigned n = static_cast<unsigned>(i + 1);
        if (!get_name(d, r.keyf("input_%u_name", n).c_str(), x.name, sizeof x.name))
            r.fail();
        // A choice is stored only while it and every key before it of this
        // input were valid; gain and delay are stored whatever failed.
        const int physical = zor_name_index(iniparser_getstring(d, r.keyf("input_%u_physical", n).c_str(), nullptr),
                                            zor_physical_input_name, 0, ZOR_NUM_PHYSICAL_INPUTS);
        if (physical < 0)
            r.fail();
        if (!r.failed())
            x.physical = physical;
        const int hide = r.required_token(r.keyf("input_%u_hide", n), zor_tokens_switch, 2);
        if (!r.failed())
            x.hide = hide;
        const int preset = r.required_token(r.keyf("input_%u_preset", n), zor_tokens_preset, 10);
        if (!r.failed())
            x.preset = preset;
        // A gain of exactly -96 fails like a missing key, but the value is still stored. The delay
        // uses -1 the same way.
        r.required_float(r.keyf("input_%u_gain_dB", n), -96.0f, &x.gain_dB);
        r.required_float(r.keyf("input_%u_delay_ms", n), -1.0f, &x.delay_ms);
        const int hdmi = r.required_token(r.keyf("input_%u_hdmi_show", n), zor_tokens_hdmi_show, 5);
        if (!r.failed())
            x.hdmi_show = hdmi;
    }
    return r.failed() ? 1 : 0;
}

int parse_presets(zor_presets* p, dictionary* d, int generation)
{
    SectionReader r(d, "presets");
    int count = 0;
    const Value v = get_int(d, r.key("num_presets").c_str(), &count);
    // A missing count falls back to the record's own count. Each preset is still read, but the
    // section fails.
    if (v == Value::absent) {
        // Without a count, read as many presets as the record holds and fail.
        count = p->num_presets;
        r.fail();
    } else if (v == Value::invalid || count < 0 || count > ZOR_NUM_PRESETS) {
        return 1;
    } else {
        p->num_presets = count;
    }
    // This second check covers the absent case, where the count comes from the record rather than
    // the file.
    if (count < 0 || count > ZOR_NUM_PRESETS)
        return 1;

    for (int i = 0; i < count; ++i) {
        zor_preset& x = p->preset[i];
        const unsigned n = static_cast<unsigned>(i + 1);
        if (!get_name(d, r.keyf("preset_%u_name", n).c_str(), x.name, sizeof x.name))
            r.fail();
        int* flags[6] = { &x.hide, &x.bmgt, &x.eq, &x.trim, &x.immersive_audio, &x.tone_control };
        static const char* const flag_keys[6] = { "hide", "bmgt", "eq", "trim", "immersive_audio", "tone_control" };
        // required_token returns -1 for an unknown flag, and that -1 is stored before the section
        // fails.
        for (int k = 0; k < 6; ++k)
            *flags[k] = r.required_token(r.keyf("preset_%u_%s", n, flag_keys[k]), zor_tokens_switch, 2);
        // The center is read into a local so the wide-stereo handling below can move it into the
        // width.
        float center = -1.0f;
        r.required_float(r.keyf("preset_%u_center", n), -1.0f, &center);
        r.required_float(r.keyf("preset_%u_bass_gain_dB", n), -96.0f, &x.bass_gain_dB);
        r.required_float(r.keyf("preset_%u_bass_freq_Hz", n), -1.0f, &x.bass_freq_Hz);
        r.required_float(r.keyf("preset_%u_treble_gain_dB", n), -96.0f, &x.treble_gain_dB);
        r.required_float(r.keyf("preset_%u_treble_freq_Hz", n), -1.0f, &x.treble_freq_Hz);
        x.center = center;
        // Files before generation 5 carry only the name, the flags, the center and the tone keys.
        if (generation < 5)
            continue;

        // A file that says "wide_stereo = ON" but has no width key stores the
        // stereo width in the center amount; with a width key both are as written.
        const bool has_width = iniparser_getstring(d, r.keyf("preset_%u_width", n).c_str(), nullptr) != nullptr;
        const bool wide = r.token(r.keyf("preset_%u_wide_stereo", n), zor_tokens_switch, 2) == 1;
        // Example: no width key, "wide_stereo = ON" and center 0.4 store width 0.4 and center 1.0.
        if (wide && !has_width) {
            x.width = center;
            x.center = 1.0f;
        } else {
            x.width = r.optional_float(r.keyf("preset_%u_width", n), 0.0f);
        }
        r.required_float(r.keyf("preset_%u_depth_3d", n), -1.0f, &x.depth_3d);
        r.required_float(r.keyf("preset_%u_immersion_gain", n), -1.0f, &x.immersion_gain);
        x.clarity = r.optional_float(r.keyf("preset_%u_clarity", n), 0.0f);
        // A missing dynamic range defaults to 1.0; the other optional amounts default to 0.
        x.dynamic_range = r.optional_float(r.keyf("preset_%u_dynamic_range", n), 1.0f);
        x.lowcut_Hz = r.optional_float(r.keyf("preset_%u_lowcut_Hz", n), 0.0f);
        x.center_dB = r.optional_float(r.keyf("preset_%u_center_dB", n), 0.0f);
        const int broadcast = r.token(r.keyf("preset_%u_broadcast", n), zor_tokens_switch, 2);
        x.broadcast = broadcast < 0 ? 0 : broadcast;
        x.gain_dB = r.optional_float(r.keyf("preset_%u_gain_dB", n), 0.0f);
        int orientation = 0;
        // The mode key takes priority and its value is not range-checked. Without it, the
        // orientation key is used, and one above 4 becomes 0. For example, "orientation = 2" gives
        // 2 and "orientation = 7" gives 0.
        if (get_int(d, r.keyf("preset_%u_mode", n).c_str(), &orientation) != Value::ok) {
            if (get_int(d, r.keyf("preset_%u_orientation", n).c_str(), &orientation) != Value::ok ||
                orientation > 4)
                orientation = 0;
        }
        x.mode = orientation;
    }
    return r.failed() ? 1 : 0;
}

int parse_calibration(zor_calibration* cal, dictionary* d, int generation)
{
    SectionReader r(d, "calibration");
    int m = 0, n = 0;
    // m and n are checked before they bound the channel loops and the EQ read, and both return
    // early on failure.
    if (!r.required_int(r.key("num_channels"), &m) || m < 0 || m > ZOR_NUM_CHANNELS)
        return 1;
    cal->num_channels = m;
    if (!r.required_int(r.key("num_eq"), &n) || n < 0 || n > ZOR_NUM_EQ)
        return 1;
    cal->num_eq = n;
    const int limiter = r.required_token(r.key("limiter"), zor_tokens_limiter, 3);
    if (limiter >= 0)
        cal->limiter = limiter;
    if (generation >= 5)
        cal->eq_on_gain_dB = r.optional_float(r.key("eq_on_gain_dB"), 0.0f);

    // The scratch arrays hold ZOR_NUM_CHANNELS values, and m was checked above not to exceed that.
    float values[ZOR_NUM_CHANNELS];
    if (zor_dict_get_floats(d, r.key("gain_dB").c_str(), values, m) == m) {
        for (int c = 0; c < m; ++c)
            cal->channels[c].gain_dB = values[c] < -20.1f ? -20.1f : values[c];
    } else {
        r.fail();
    }
    if (zor_dict_get_floats(d, r.key("delay_ms").c_str(), values, m) == m) {
        for (int c = 0; c < m; ++c)
            cal->channels[c].delay_ms = values[c];
    } else {
        r.fail();
    }
    int tokens[ZOR_NUM_CHANNELS];
    if (zor_dict_get_tokens(d, r.key("polarity").c_str(), zor_tokens_polarity, 2, tokens, m) == m) {
        for (int c = 0; c < m; ++c)
            cal->channels[c].polarity = tokens[c];
    } else {
        r.fail();
    }
    if (zor_dict_get_tokens(d, r.key("spk_size").c_str(), zor_tokens_speaker_size, 3, tokens, m) == m) {
        // Unlike the other lists, this one sets every channel: channels at index m and above get
        // size 0.
        for (int c = 0; c < ZOR_NUM_CHANNELS; ++c)
            cal->channels[c].spk_size = c < m ? tokens[c] : 0;
    } else {
        r.fail();
    }
    for (int x = 0; x < 2; ++x) {
        zor_xover& xo = cal->xover[x];
        const int number = x + 1;
        const int order = r.token(r.keyf("xover_%d_order", number), zor_tokens_xover_order, 6);
        // Index 0 is refused here, as well as a missing or unknown token. A refused order leaves
        // xo.order unchanged.
        if (order <= 0)
            r.fail();
        else
            xo.order = order;
        r.required_float(r.keyf("xover_%d_cutoff_Hz", number), -1.0f, &xo.cutoff);
        if (generation >= 5) {
            int* flags[4] = { &xo.lp_inv, &xo.f_overlap, &xo.lp_off, &xo.hp_off };
            static const char* const flag_keys[4] = { "lp_inv", "f_overlap", "lp_off", "hp_off" };
            for (int k = 0; k < 4; ++k) {
                const std::string key = r.keyf("xover_%d_%s", number, flag_keys[k]);
                // A missing flag reads as "OFF". An unknown token stores zor_token_index's result
                // without failing the section.
                const char* text = iniparser_getstring(d, key.c_str(), "OFF");
                *flags[k] = zor_token_index(text, zor_tokens_switch, 2);
            }
        }
    }
    r.required_float(r.key("subsonic_freq_Hz"), -1.0f, &cal->subsonic_freq_Hz);
    r.required_float(r.key("sub_overhead_dB"), -96.0f, &cal->sub_overhead_dB);
    // The LFE gain uses -120 as its sentinel; the other gains use -96.
    r.required_float(r.key("lfe_gain_dB"), -120.0f, &cal->lfe_gain_dB);
    r.required_float(r.key("bass_trim_dB"), -96.0f, &cal->bass_trim_dB);
    for (int c = 0; c < m; ++c) {
        char cellset[16];
        snprintf(cellset, sizeof cellset, "eq_%d", c + 1);
        // Each channel's EQ must yield exactly n cells, read from the cell set "eq_1", "eq_2" and
        // so on.
        if (zor_dict_get_eq(d, "calibration", cellset, cal->channels[c].eq, n) != n)
            r.fail();
    }
    return r.failed() ? 1 : 0;
}

} // namespace zorfile

extern "C" {

int zor_parse_setup(zor_setup* s, const char* path)
{
    Dict d = load(path);
    // The public readers always parse as generation 5, so every generation-gated key is read.
    return d ? zorfile::parse_setup(s, d.get(), 5) : 1;
}

int zor_parse_inputs(zor_inputs* in, const char* path)
{
    Dict d = load(path);
    return d ? zorfile::parse_inputs(in, d.get(), 5) : 1;
}

int zor_parse_presets(zor_presets* p, const char* path)
{
    Dict d = load(path);
    return d ? zorfile::parse_presets(p, d.get(), 5) : 1;
}

int zor_parse_calibration(zor_calibration* cal, const char* path)
{
    Dict d = load(path);
    return d ? zorfile::parse_calibration(cal, d.get(), 5) : 1;
}


} // extern "C"

namespace zorfile {

// The oldest setup section: display, remote, speaker format, three maps and the
// line level; strict about the values it has.
int parse_setup_v3(zor_setup* s, dictionary* d)
{
    // The fallback of -1 makes a missing, invalid or negative brightness fail, which is what makes
    // it required here.
    SectionReader r(d, "setup");
    s->display_brightness = r.optional_float(r.key("display_brightness"), -1.0f);
    if (s->display_brightness < 0.0f)
        r.fail();
    s->display_sleep = r.required_token(r.key("display_sleep"), zor_tokens_switch, 2);
    // The OSD switch is the one optional value in this section, defaulting to 0.
    const int osd = r.token(r.key("display_osd"), zor_tokens_switch, 2);
    s->display_osd = osd < 0 ? 0 : osd;
    s->standby_led = r.optional_float(r.key("standby_led"), -1.0f);
    if (s->standby_led < 0.0f)
        r.fail();
    s->remote_pairing = r.required_token(r.key("remote_pairing"), zor_tokens_switch, 2);
    int remote_id = -1;
    // A negative or missing remote_id fails the section and is stored as 255 after the uint8_t
    // conversion.
    if (get_int(d, r.key("remote_id").c_str(), &remote_id) != Value::ok || remote_id < 0) {
        r.fail();
        remote_id = -1;
    }
    s->remote_id = static_cast<uint8_t>(remote_id);
    zor_speaker_setup& sp = s->speaker_setup;
    sp.speaker_fmt = zor_name_index(iniparser_getstring(d, r.key("speaker_fmt").c_str(), nullptr),
                                    zor_speaker_format_name, 0, ZOR_NUM_SPEAKER_FORMATS);
    if (sp.speaker_fmt < 0)
        r.fail();
    // Only three maps are read. fc_map, rl_map and rr_map keep their previous values.
    int* maps[3] = { &sp.fl_map, &sp.fr_map, &sp.sub_map };
    static const char* const map_keys[3] = { "fl_map", "fr_map", "sub_map" };
    r.required_maps(maps, map_keys, 3);
    const int line_level = r.required_token(r.key("line_level"), zor_tokens_line_level, 2);
    if (line_level >= 0)
        s->line_level = line_level;
    s->measurement_mode = 0;
    s->measurement_flag = 0;
    sp.multi_room = 0;
    // A nonzero sub map turns the sub on. With a zero map, sp.sub keeps its previous value.
    if (sp.sub_map != 0)
        sp.sub = 1;
    return r.failed() ? 1 : 0;
}

} // namespace zorfile
