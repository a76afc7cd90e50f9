// Firmware images through the update calls on the simulated device, with a
// fault the fuzzer places: a signal-processor image, a single HDMI image, the
// two-part HDMI update, or Intel HEX text for the microcontroller. Nothing
// ends the process; an update that reports success left its image in the
// simulated flash.
//
// Input: byte 0 the update (mod 4), bytes 1..4 the fault (kind, transaction,
// count, value; kind 11 and above: none), then the image.
#include "fuzz_support.h"
#include "sim_session.h"

#include "device/zor_firmware.h"
#include "zor_sim.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace zorfuzz;

namespace {

uint8_t reversed(uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        r = static_cast<uint8_t>(r | ((b >> i) & 1) << (7 - i));
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    const int which = data[0] % 4;
    const uint8_t* image = data + 5;
    const size_t length = size - 5;

    zor_device dev;
    ZOR_FUZZ_CHECK(open_simulated(&dev));
    if (data[1] < 11) {
        zorsim::FaultSpec fault;
        fault.kind = static_cast<zorsim::Fault>(data[1]);
        fault.at = zorsim::transaction_count() + 1 + data[2];
        fault.count = 1 + data[3] % 8;
        fault.value = data[4];
        zorsim::inject(fault);
    }
    // An exact-size copy of the image, so a read past it is caught.
    std::vector<uint8_t> copy(image, image + length);
    const uint8_t* img = copy.empty() ? nullptr : copy.data();
    int rc = 0;
    switch (which) {
    case 0:
        rc = zor_flash_dsp(&dev, img, length);
        if (rc == 0) {
            // A "KEST" header, then the image bit-reversed.
            const std::vector<uint8_t> flash = zorsim::dsp_flash();
            ZOR_FUZZ_CHECK(flash.size() >= length + 16);
            ZOR_FUZZ_CHECK(std::memcmp(flash.data(), "KEST", 4) == 0);
            for (size_t i = 0; i < length; ++i)
                ZOR_FUZZ_CHECK(flash[16 + i] == reversed(copy[i]));
        }
        break;
    case 1:
        rc = zor_flash_hdmi(&dev, img, length);
        if (rc == 0) {
            const std::vector<uint8_t> flash = zorsim::hdmi_flash(0);
            ZOR_FUZZ_CHECK(flash.size() >= length);
            ZOR_FUZZ_CHECK(std::equal(copy.begin(), copy.end(), flash.begin()));
        }
        break;
    case 2: {
        // The image splits into part 2 and part 3 at its middle; an empty half is left out.
        const size_t half = length / 2;
        const uint8_t* part2 = half ? img : nullptr;
        const uint8_t* part3 = length - half ? img + half : nullptr;
        rc = zor_flash_hdmi_parts(&dev, part2, half, part3, length - half);
        if (rc == 0) {
            const std::vector<uint8_t> p2 = zorsim::hdmi_flash(1), p3 = zorsim::hdmi_flash(2);
            if (part2) {
                ZOR_FUZZ_CHECK(p2.size() >= half);
                ZOR_FUZZ_CHECK(std::equal(copy.begin(), copy.begin() + half, p2.begin()));
            }
            if (part3) {
                ZOR_FUZZ_CHECK(p3.size() >= length - half);
                ZOR_FUZZ_CHECK(std::equal(copy.begin() + half, copy.end(), p3.begin()));
            }
        }
        break;
    }
    default:
        rc = zor_flash_pic_hex(&dev, reinterpret_cast<const char*>(img), length);
        break;
    }
    (void)rc;
    zor_close(&dev);
    return 0;
}
