// Intel HEX text: the parser, then (for images up to 64 KiB) the
// microcontroller update on the simulated device. Parsed segments are
// consistent; an image with a chunk that spans two flash regions is refused
// before anything is sent; an update that succeeds leaves the application
// region of an even-aligned image in the flash.
#include "fuzz_support.h"
#include "sim_session.h"

#include "device/zor_firmware.h"
#include "zor_sim.h"

#include <algorithm>
#include <vector>

using namespace zorfuzz;

namespace {

constexpr uint32_t kChunk = 56;

// Whether every chunk the update sends lies in one region; whether every
// segment starts on a word.
void inspect(const zor_hex_segment* segments, uint64_t* total, bool* fits, bool* aligned)
{
    *total = 0;
    *fits = true;
    *aligned = true;
    for (const zor_hex_segment* s = segments; s; s = s->next) {
        ZOR_FUZZ_CHECK(s->start <= s->end);
        ZOR_FUZZ_CHECK(s->end - s->start <= s->capacity);
        *total += s->end - s->start;
        *aligned = *aligned && s->start % 2 == 0;
        for (uint32_t a = s->start; a < s->end;) {
            const uint32_t n = std::min(kChunk, s->end - a);
            int first = 0, last = 0;
            zor_pic_region(a, &first);
            zor_pic_region(a + n - 1, &last);
            *fits = *fits && first == last;
            a += n;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zor_hex_segment* segments = nullptr;
    const int r = zor_hex_parse(&segments, reinterpret_cast<const char*>(data), size);
    if (r != 0) {
        ZOR_FUZZ_CHECK(segments == nullptr);
        return 0;
    }
    ZOR_FUZZ_CHECK(segments != nullptr);
    uint64_t total = 0;
    bool fits = true, aligned = true;
    inspect(segments, &total, &fits, &aligned);
    if (total <= 65536) {
        zor_device dev;
        ZOR_FUZZ_CHECK(open_simulated(&dev));
        const std::vector<uint8_t> before = zorsim::pic_flash();
        const int rc = zor_flash_pic(&dev, segments);
        if (!fits) {
            ZOR_FUZZ_CHECK(rc == -1);
            ZOR_FUZZ_CHECK(zorsim::log().empty());
            ZOR_FUZZ_CHECK(zorsim::pic_flash() == before);
        } else if (rc == 0 && aligned) {
            const std::vector<uint8_t> flash = zorsim::pic_flash();
            for (const zor_hex_segment* s = segments; s; s = s->next)
                for (uint32_t a = s->start; a < s->end; ++a) {
                    int region = 0;
                    zor_pic_region(a, &region);
                    if (region == ZOR_PIC_REGION_APP)
                        ZOR_FUZZ_CHECK(a < flash.size() && flash[a] == s->data[a - s->start]);
                }
        }
        zor_close(&dev);
    }
    zor_hex_free(&segments);
    ZOR_FUZZ_CHECK(segments == nullptr);
    return 0;
}
