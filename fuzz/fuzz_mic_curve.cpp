// Microphone calibration curves into the analysis library's initialisation:
// any count, any float bit patterns. A curve is taken or refused; a refused
// one leaves no correction, a taken one gives a factor for every bin.
#include "fuzz_support.h"

#include "analysis/qly_analysis.h"

#include <cmath>
#include <cstring>
#include <memory>

using namespace zorfuzz;

namespace {

qly_context g_ctx;
qly_buffers g_buf;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // Byte 0: the rate; byte 1: the point count (-8..247); then the frequencies
    // and levels as raw floats, as many as the input holds.
    static const float kRates[] = { 44100.0f, 48000.0f, 96000.0f };
    const int count = static_cast<int>(data[1]) - 8;
    const size_t points = count > 0 ? static_cast<size_t>(count) : 0;
    const size_t have = (size - 2) / (2 * sizeof(float));
    if (points > have)
        return 0;
    // Exact-size arrays, so a read outside the curve is caught.
    std::unique_ptr<float[]> f_exact(new float[points ? points : 1]);
    std::unique_ptr<float[]> d_exact(new float[points ? points : 1]);
    std::memcpy(f_exact.get(), data + 2, points * sizeof(float));
    std::memcpy(d_exact.get(), data + 2 + points * sizeof(float), points * sizeof(float));

    qly_init_params p{};
    p.fs = kRates[data[0] % 3];
    p.num_mics = 1;
    p.num_spks = 1;
    p.resp_len = 4096;
    p.silence_len = 512;
    p.f_low = 20.0f;
    p.f_high = p.fs / 2;
    p.ir_window_ms = 20.0f;
    p.smooth_fraction = 3.0f;
    p.band_density = 6.0f;
    p.num_eq = 4;
    p.num_mic_points = count;
    p.mic_freq = f_exact.get();
    p.mic_db = d_exact.get();
    const qly_status st = qly_init(&g_ctx, &g_buf, &p);
    if (st == QLY_OK && count > 0) {
        ZOR_FUZZ_CHECK(g_ctx.mic_corr != nullptr);
        for (size_t i = 0; i < points; ++i)
            ZOR_FUZZ_CHECK(std::isfinite(f_exact[i]) && std::isfinite(d_exact[i]));
    }
    if (st != QLY_OK)
        ZOR_FUZZ_CHECK(g_ctx.mic_corr == nullptr);
    qly_free(&g_ctx, &g_buf);
    return 0;
}
