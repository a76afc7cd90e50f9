// Head tracker per audio block: headtracker_update on a 2000-byte burst of
// sensor packets (the ring copy included) plus headtracker_rotate_directions
// of 16 loudspeaker directions, as a fraction of one 2048-frame block at
// 48 kHz (42.7 ms). Budget: 0.05 %.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "headtracker.h"
#include "headtracker_internal.h"

namespace {

// At 48 kHz a 2048-frame block lasts 2048 / 48000 = 42.67 ms, the time the measured cost is
// compared against.
constexpr int kBlock = 2048;
constexpr double kRate = 48000.0;
// 0.0005 of a 42.67 ms block is about 21.3 us per block for update plus rotation together.
constexpr double kBudgetFraction = 0.0005;
constexpr int kBurst = 2000;
constexpr int kDirections = 16;

// 2000 bytes of packets of every type, rates varying, cut mid-packet.
std::vector<uint8_t> burst(int seed)
{
    std::vector<uint8_t> bytes;
    // Whole 11-byte packets are appended until there are at least 2000 bytes: 182 packets make
    // 2002 bytes, so the cut below drops the last packet's final two bytes, its checksum among
    // them.
    for (int i = 0; bytes.size() < kBurst; ++i) {
        // Since i + seed is never negative, z stays in -2000..1999; for seed 0, i = 0 gives -2000
        // and i = 1 gives 397 - 2000 = -1603.
        const int16_t z = int16_t(((i + seed) * 397) % 4000 - 2000);
        // Byte 1 cycles through nine consecutive values from 'P', byte 2 counts packets modulo
        // 256, and z is stored low byte first in bytes 6 and 7.
        uint8_t p[11] = {0x55, uint8_t('P' + i % 9), uint8_t(i), 0, uint8_t(seed), 0, uint8_t(z & 0xFF),
                         uint8_t(uint16_t(z) >> 8), 0, 0, 0};
        // The last byte is the sum of bytes 0 to 9 modulo 256; it starts from the 0 in the
        // initialiser.
        for (int k = 0; k < 10; ++k)
            p[10] = uint8_t(p[10] + p[k]);
        bytes.insert(bytes.end(), p, p + 11);
    }
    bytes.resize(kBurst);
    return bytes;
}

} // namespace

int main()
{
    headtracker_config config;
    headtracker_params params;
    headtracker_get_defaults(&config, &params);
    config.sample_rate = float(kRate);
    config.block = kBlock;
    config.external = 1; // no port: the bytes are handed in as the port's ring would
    params.centring_speed = 10.0f;
    params.max_angle = 90.0f;
    if (headtracker_open(&config, &params) != 0)
        return 1;
    // Cleared on the opened tracker only after headtracker_open has returned, so opening runs with
    // external set and the timed updates run with it cleared.
    headtracker_current()->external = 0;

    std::vector<std::vector<uint8_t>> bursts;
    // Eight bursts from seeds 0 to 7, taken in turn by b % 8, so consecutive blocks never parse
    // the same bytes.
    for (int i = 0; i < 8; ++i)
        bursts.push_back(burst(i));
    float az[kDirections], el[kDirections], az_out[kDirections], el_out[kDirections];
    for (int i = 0; i < kDirections; ++i) {
        // Azimuths step 22.5 degrees from -180 to 157.5, and elevations repeat 0, 15, 30, 45.
        az[i] = -180.0f + 22.5f * float(i);
        el[i] = float(i % 4) * 15.0f;
    }
    static uint8_t ring_copy[kBurst];

    const int kBlocksPerBatch = 2000;
    // The fastest of 30 batches is kept as the per-block cost.
    double best_ns = 1e30;
    float sink = 0;
    for (int batch = 0; batch < 30; ++batch) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int b = 0; b < kBlocksPerBatch; ++b) {
            const std::vector<uint8_t> &in = bursts[size_t(b) % bursts.size()];
            std::memcpy(ring_copy, in.data(), kBurst); // what ReadCOMData moves
            headtracker_update_with_bytes(ring_copy, kBurst);
            headtracker_rotate_directions(az, el, kDirections, az_out, el_out);
            // Summing one output per block and printing it keeps the rotation's results in use.
            sink += az_out[b % kDirections];
        }
        const double ns =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / kBlocksPerBatch;
        best_ns = std::min(best_ns, ns);
    }
    headtracker_close();
    // 2048 / 48000 * 1e9 = 42,666,667 ns per block.
    const double block_ns = kBlock / kRate * 1e9;
    const double fraction = best_ns / block_ns;
    std::printf("headtracker update (2000-byte burst) + rotate 16 directions: %.2f us per block\n", best_ns / 1000.0);
    std::printf("fraction of a %d-frame block at %.0f Hz: %.4f %% (budget %.2f %%): %s\n", kBlock, kRate,
                fraction * 100.0, kBudgetFraction * 100.0, fraction <= kBudgetFraction ? "within" : "OVER");
    std::printf("(checksum %.3f)\n", double(sink));
    // Exit status 0 within budget, 2 over it; 1 means the tracker did not open.
    return fraction <= kBudgetFraction ? 0 : 2;
}
