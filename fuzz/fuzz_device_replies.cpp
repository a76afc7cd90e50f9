// Device replies: a scripted device answers every request with what the
// fuzzer chose (time-outs, errors, short, stale and refused replies, any
// payload) while the library opens the device, calls every getter and reads
// every record. A getter that fails keeps its destination; a name read is
// terminated and in the device's alphabet; what was read saves to a settings
// file that loads again with the same names.
//
// Input: one byte choosing the index the getters use (0..17, 16 and 17 out of
// range for most), then the script (fuzz/scripted_hid/scripted_hid.cpp).
#include "fuzz_support.h"
#include "scripted_hid.h"

#include "device/zor_device.h"
#include "device/zor_params.h"
#include "device/zor_transfer.h"

#include <cmath>
#include <cstring>
#include <memory>

using namespace zorfuzz;

namespace {

// Installed as the library's sleep hook, so its waits return at once and a script full of
// time-outs still runs quickly.
void no_sleep(unsigned int) {}

// Runs a getter on a heap destination filled with a pattern: on failure the
// destination must be as it was; numbers read are finite.
template <typename T, typename Fn>
void getter(Fn fn)
{
    auto out = std::make_unique<T>();
    // The 0xA5 fill makes any byte a failing getter writes differ from `before`, and the heap
    // object of exactly sizeof(T) lets a write past the destination be caught.
    std::memset(out.get(), 0xA5, sizeof(T));
    T before;
    std::memcpy(&before, out.get(), sizeof(T));
    // Whatever the outcome, the result code alone decides which check applies: a nonzero code
    // means the destination must match the snapshot byte for byte.
    const int rc = fn(out.get());
    if (rc != 0) {
        ZOR_FUZZ_CHECK(std::memcmp(&before, out.get(), sizeof(T)) == 0);
        return;
    }
    // Only floating-point results are checked for their value; ints and structs read successfully
    // may hold anything.
    if constexpr (std::is_floating_point_v<T>)
        ZOR_FUZZ_CHECK(std::isfinite(*out));
}

// A name getter: on success a terminated name of the alphabet in its 15 bytes.
template <typename Fn>
void name_getter(Fn fn)
{
    // Fifteen bytes is the whole destination the check allows: a name of at most 14 characters and
    // its terminator.
    auto name = std::make_unique<char[]>(15);
    std::memset(name.get(), 0xA5, 15);
    const int rc = fn(name.get());
    if (rc != 0) {
        for (int i = 0; i < 15; ++i)
            ZOR_FUZZ_CHECK(static_cast<uint8_t>(name[i]) == 0xA5);
        return;
    }
    // strnlen under 15 means a terminator was written inside the buffer, so zor_check_name below
    // never reads past it.
    ZOR_FUZZ_CHECK(strnlen(name.get(), 15) < 15);
    ZOR_FUZZ_CHECK(zor_check_name(name.get()) == 0);
}

// The same index goes to every indexed getter; for 16 or 17 those that refuse it are still held to
// keeping their destination.
void call_getters(zor_device* dev, unsigned i)
{
    getter<float>([&](float* v) { return zor_get_brightness(dev, v); });
    getter<int>([&](int* v) {
        // The getter's second output lives on the stack and is not compared, so only the first
        // output's bytes are checked on failure.
        uint8_t id = 0;
        return zor_get_remote(dev, v, &id);
    });
    getter<int>([&](int* v) {
        int flag = 0;
        return zor_get_measurement_mode(dev, v, &flag);
    });
    getter<float>([&](float* v) { return zor_get_standby_led(dev, v); });
    getter<int>([&](int* v) { return zor_get_volume_off(dev, v); });
    getter<int>([&](int* v) { return zor_get_save_off(dev, v); });
    getter<int>([&](int* v) { return zor_get_output_digital(dev, v); });
    getter<int>([&](int* v) { return zor_get_power(dev, v); });
    getter<int>([&](int* v) { return zor_get_input(dev, v); });
    getter<float>([&](float* v) { return zor_get_volume(dev, v); });
    getter<zor_network_info>([&](zor_network_info* v) { return zor_get_network_info(dev, v); });
    getter<int>([&](int* v) { return zor_get_room_mute(dev, v, i); });
    getter<float>([&](float* v) { return zor_get_room_gain(dev, v, i); });
    name_getter([&](char* n) { return zor_get_room_name(dev, n, i); });
    getter<float>([&](float* v) { return zor_get_adhoc_center_gain(dev, v); });
    getter<float>([&](float* v) { return zor_get_adhoc_sub_gain(dev, v); });
    getter<float>([&](float* v) { return zor_get_adhoc_balance(dev, v); });
    getter<float>([&](float* v) { return zor_get_preset_immersion(dev, v, i); });
    getter<float>([&](float* v) { return zor_get_preset_depth(dev, v, i); });
    getter<float>([&](float* v) { return zor_get_preset_center(dev, v, i); });
    getter<int>([&](int* v) { return zor_get_preset_wide_stereo(dev, v, i); });
    getter<float>([&](float* v) { return zor_get_preset_bass_gain(dev, v, i); });
    getter<float>([&](float* v) { return zor_get_preset_bass_freq(dev, v, i); });
    getter<float>([&](float* v) { return zor_get_preset_treble_gain(dev, v, i); });
    getter<float>([&](float* v) { return zor_get_preset_treble_freq(dev, v, i); });
    getter<zor_preset>([&](zor_preset* v) { return zor_get_preset_flags(dev, v, i); });
    name_getter([&](char* n) { return zor_get_preset_name(dev, n, i); });
    getter<int>([&](int* v) { return zor_get_preset_broadcast(dev, v, i); });
    getter<int>([&](int* v) { return zor_get_preset_orientation(dev, v, i); });
    getter<float>([&](float* v) { return zor_get_preset_clarity(dev, v, i); });
    getter<float>([&](float* v) { return zor_get_preset_dynamic_range(dev, v, i); });
    getter<float>([&](float* v) { return zor_get_preset_gain(dev, v, i); });
    getter<float>([&](float* v) { return zor_get_preset_lowcut(dev, v, i); });
    getter<float>([&](float* v) { return zor_get_preset_center_gain(dev, v, i); });
    getter<float>([&](float* v) { return zor_get_preset_width(dev, v, i); });
    getter<int>([&](int* v) { return zor_get_clarity_tuning(dev, v); });
    getter<float>([&](float* v) { return zor_get_clarity_er(dev, v, i); });
    getter<float>([&](float* v) { return zor_get_clarity_reverb_gain(dev, v, i); });
    getter<float>([&](float* v) { return zor_get_clarity_rt60(dev, v, i); });
    name_getter([&](char* n) { return zor_get_input_name(dev, n, i); });
    getter<float>([&](float* v) { return zor_get_input_delay(dev, v, i); });
    getter<float>([&](float* v) { return zor_get_input_gain(dev, v, i); });
    getter<int>([&](int* v) { return zor_get_input_hide(dev, v, i); });
    getter<int>([&](int* v) { return zor_get_input_hdmi_output(dev, v, i); });
    getter<int>([&](int* v) { return zor_get_input_physical(dev, v, i); });
    getter<int>([&](int* v) { return zor_get_input_preset(dev, v, i); });
    name_getter([&](char* n) { return zor_get_dlna_name(dev, n); });
    getter<float>([&](float* v) { return zor_get_output_gain(dev, v, i); });
    getter<float>([&](float* v) { return zor_get_output_delay(dev, v, i); });
    getter<int>([&](int* v) { return zor_get_output_polarity(dev, v, i); });
    getter<float>([&](float* v) { return zor_get_subsonic(dev, v); });
    getter<int>([&](int* v) { return zor_get_speaker_size(dev, v, i); });
    getter<zor_xover>([&](zor_xover* v) { return zor_get_xover(dev, v, i); });
    // An EQ cell with an unknown type fails with its other fields stored.
    getter<int>([&](int* type) {
        zor_eq cell;
        // Seeding the cell's type from the pattern and copying it back makes the wrapper's check
        // see whether a failing zor_get_eq changed the type. The band is i % 11, so index 13 reads
        // band 2 of entry 13.
        cell.type = *type;
        const int rc = zor_get_eq(dev, &cell, i, i % 11);
        *type = cell.type;
        return rc;
    });
    getter<zor_speaker_setup>([&](zor_speaker_setup* v) { return zor_get_speaker_format(dev, v); });
    getter<int>([&](int* v) { return zor_get_speaker_map(dev, v, i); });
}

// `which` is the mask of records read whole; bits 2, 4 and 8 stand for setup, inputs and presets.
void expect_names_kept(const Settings& read, const Settings& back, unsigned which)
{
    if (which & 2)
        for (int r = 0; r < ZOR_NUM_ROOMS; ++r)
            ZOR_FUZZ_CHECK(std::strcmp(read.setup.room_name[r], back.setup.room_name[r]) == 0);
    if (which & 4) {
        ZOR_FUZZ_CHECK(std::strcmp(read.inputs.dlna_name, back.inputs.dlna_name) == 0);
        // The count comes from the device, so the loop is also bounded by the array size and never
        // indexes past it.
        for (int k = 0; k < read.inputs.num_inputs && k < ZOR_NUM_INPUTS; ++k)
            ZOR_FUZZ_CHECK(std::strcmp(read.inputs.input[k].name, back.inputs.input[k].name) == 0);
    }
    if (which & 8)
        for (int k = 0; k < read.presets.num_presets && k < ZOR_NUM_PRESETS; ++k)
            ZOR_FUZZ_CHECK(std::strcmp(read.presets.preset[k].name, back.presets.preset[k].name) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Byte 0 is required for the index; an empty input does nothing.
    if (size < 1)
        return 0;
    zor_set_sleep_hook(no_sleep);
    // Eighteen values: for example, a first byte of 200 gives index 2, since 200 − 198 = 2.
    const unsigned index = data[0] % 18u;
    scripted_hid::start(data + 1, size - 1);

    zor_device dev;
    // A refused open must still leave no handle of the scripted device open.
    if (zor_open(&dev) != ZOR_OK) {
        ZOR_FUZZ_CHECK(scripted_hid::open_handles() == 0);
        return 0;
    }
    // Getters run first on the opened device, so the record reads below meet whatever part of the
    // script is left.
    call_getters(&dev, index);

    auto read = std::make_unique<Settings>();
    // One bit per record read successfully: 1 control, 2 setup, 4 inputs, 8 presets, 16
    // calibration.
    unsigned ok = 0;
    ok |= zor_read_control(&dev, &read->control) == ZOR_OK ? 1u : 0u;
    ok |= zor_read_setup(&dev, &read->setup) == ZOR_OK ? 2u : 0u;
    ok |= zor_read_inputs(&dev, &read->inputs) == ZOR_OK ? 4u : 0u;
    ok |= zor_read_presets(&dev, &read->presets) == ZOR_OK ? 8u : 0u;
    ok |= zor_read_calibration(&dev, &read->calibration) == ZOR_OK ? 16u : 0u;
    // These single-record reads are run only for the memory checks; their results and return codes
    // are not used.
    zor_input input;
    zor_read_input(&dev, &input, index);
    zor_preset preset;
    zor_read_preset(&dev, &preset, index);
    zor_speaker_setup speakers;
    zor_read_speaker_setup(&dev, &speakers);
    zor_adhoc adhoc;
    zor_read_adhoc(&dev, &adhoc);
    // The model code is taken before zor_close, because it is needed for saving after the device
    // is closed.
    const int model = dev.info.model_code;
    zor_close(&dev);
    // Every handle the library opened, on any path, must be closed by now.
    ZOR_FUZZ_CHECK(scripted_hid::open_handles() == 0);

    // The settings file takes every record read whole, for a model it knows.
    if (ok == 0 || zor_model_channels(model) == 0)
        return 0;
    const std::string path = work_dir() + "/read.zor";
    // The ok mask tells the saver which records to write, so only records read whole go into the
    // file.
    ZOR_FUZZ_CHECK(save_settings(path, model, *read, ok) == 0);
    auto back = std::make_unique<Settings>();
    unsigned loaded = 0;
    // The return code is not checked; `loaded` must contain at least every bit that was saved,
    // though it may contain more.
    load_settings(path, model, back.get(), &loaded);
    ZOR_FUZZ_CHECK((loaded & ok) == ok);
    // Only the names of records both read whole and saved are compared.
    expect_names_kept(*read, *back, ok);
    return 0;
}
