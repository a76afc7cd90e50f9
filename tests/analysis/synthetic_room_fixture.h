// Shared set-up of the analysis library tests: the two static records and a
// short measurement configuration.
#ifndef ZOR_TESTS_SYNTHETIC_ROOM_FIXTURE_H
#define ZOR_TESTS_SYNTHETIC_ROOM_FIXTURE_H

#include <gtest/gtest.h>

#include "qly_analysis.h"

namespace analysis_test {

// A 0.5 s sweep with 0.25 s of silence, 100 ms window.
inline qly_init_params short_params(float fs = 48000.0f, int mics = 2, int spks = 3)
{
    qly_init_params p{};
    p.fs = fs;
    p.num_mics = mics;
    p.num_spks = spks;
    p.lfe_mask = 0;
    p.excitation = nullptr;
    p.resp_len = static_cast<int>(0.75f * fs);
    p.silence_len = static_cast<int>(0.25f * fs);
    p.f_low = 20.0f;
    p.f_high = 24000.0f;
    p.ir_window_ms = 100.0f;
    p.smooth_fraction = 3.0f;
    p.band_density = 6.0f;
    p.num_eq = 12;
    return p;
}

// The library's two records, freed after each test.
class Library : public ::testing::Test {
protected:
    static qly_context ctx;
    static qly_buffers buf;
    void TearDown() override { qly_free(&ctx, &buf); }
    void init(const qly_init_params& p)
    {
        qly_free(&ctx, &buf);
        ASSERT_EQ(qly_init(&ctx, &buf, &p), QLY_OK);
    }
};

}  // namespace analysis_test

#endif
