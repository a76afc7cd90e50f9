// Records as any bytes (NaN, infinities, names without a terminator): the
// validators bring them into range and a second run changes nothing; the
// savers write them (refusing cleanly, leaving no file behind) and what they
// wrote loads again and saves to the same text; the device writers send them to the
// simulated device without reading past a record.
//
// Input: byte 0 the model (mod 6, the last unknown) and whether the device
// writers run (bit 7), then the records' bytes in the order of Settings.
#include "fuzz_support.h"
#include "sim_session.h"

#include "device/zor_transfer.h"

#include <cstring>
#include <memory>
#include <unistd.h>

using namespace zorfuzz;

namespace {

template <typename R, typename Fn>
void validates_once(const R& raw, Fn validate)
{
    auto once = std::make_unique<R>();
    validate(once.get(), &raw);
    auto twice = std::make_unique<R>(*once);
    ZOR_FUZZ_CHECK(validate(twice.get(), once.get()) == 0);
    ZOR_FUZZ_CHECK(std::memcmp(once.get(), twice.get(), sizeof(R)) == 0);
}

void write_to_device(const Settings& s)
{
    zor_device dev;
    ZOR_FUZZ_CHECK(open_simulated(&dev));
    zor_write_calibration(&dev, &s.calibration);
    zor_write_control(&dev, &s.control);
    zor_write_inputs(&dev, &s.inputs);
    zor_write_presets(&dev, &s.presets);
    zor_write_setup(&dev, &s.setup);
    zor_write_speaker_setup(&dev, &s.setup.speaker_setup);
    zor_adhoc adhoc;
    std::memcpy(&adhoc, &s.calibration.eq_on_gain_dB, sizeof(float));
    std::memcpy(&adhoc.sub_gain_dB, &s.control.volume_dB, sizeof(float));
    std::memcpy(&adhoc.center_gain_dB, &s.setup.standby_led, sizeof(float));
    zor_write_adhoc(&dev, &adhoc);
    zor_close(&dev);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int model = kModels[(data[0] & 0x7F) % 6];
    // The records on the heap, each at its exact size.
    auto s = std::make_unique<Settings>();
    std::memset(s.get(), 0, sizeof *s);
    size_t at = 1;
    auto fill = [&](void* record, size_t bytes) {
        const size_t n = at < size ? std::min(bytes, size - at) : 0;
        std::memcpy(record, data + at, n);
        at += n;
    };
    fill(&s->control, sizeof s->control);
    fill(&s->setup, sizeof s->setup);
    fill(&s->inputs, sizeof s->inputs);
    fill(&s->presets, sizeof s->presets);
    fill(&s->calibration, sizeof s->calibration);

    validates_once(s->control, [](zor_control* d, const zor_control* r) { return zor_validate_control(d, r); });
    validates_once(s->setup, [&](zor_setup* d, const zor_setup* r) { return zor_validate_setup(d, r, model); });
    validates_once(s->inputs, [](zor_inputs* d, const zor_inputs* r) { return zor_validate_inputs(d, r, 10); });
    validates_once(s->presets, [](zor_presets* d, const zor_presets* r) { return zor_validate_presets(d, r); });
    validates_once(s->calibration,
                   [](zor_calibration* d, const zor_calibration* r) { return zor_validate_calibration(d, r); });

    const std::string path = work_dir() + "/records.zor";
    unlink(path.c_str());
    const int saved = save_settings(path, model, *s, 31u);
    if (saved != 0) {
        // Nothing left behind: no target, no temporary file.
        ZOR_FUZZ_CHECK(folder_contents(work_dir()).empty());
    } else if (zor_model_channels(model) != 0) {
        // Loading completes what was saved for the model; from then on saving
        // and loading again changes nothing. (A file saved for an unknown model
        // names it "UNKNOWN" and loads no more.)
        auto back = std::make_unique<Settings>();
        unsigned loaded = 0;
        ZOR_FUZZ_CHECK(load_settings(path, model, back.get(), &loaded) == 0);
        check_saves_and_settles(*back, model, 31u, "records");
    }
    unlink(path.c_str());

    if (data[0] & 0x80)
        write_to_device(*s);
    return 0;
}
