// Parameter sets and room responses change between blocks, never inside one:
// writers on another thread post finished sets that the audio thread takes at
// the start of a block. Built also with ThreadSanitizer by the test command.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "renderer_fixture.h"

namespace {

// Two set-ups that are each silent, while any mixture of them is not: all
// sources muted with both ears on, or no source muted with both ears left out.
void silentSetup(kv_hrtf_params& p, bool mutedVariant) {
    for (int i = 0; i < p.source_count; ++i) p.mute[i] = mutedVariant ? 1 : 0;
    p.flags = mutedVariant ? 0 : (KV_HRTF_NO_LEFT | KV_HRTF_NO_RIGHT);
}

TEST(RendererHandOff, AlternatingSilentSetupsNeverLeakSound) {
    const int sources = 4, block = 64;
    Renderer r(sources, block);
    for (int i = 0; i < sources; ++i) r.p.azimuth[i] = 40.0f * i;
    silentSetup(r.p, true);
    ASSERT_EQ(r.init(), 0);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        kv_hrtf_params p = r.p;
        for (int k = 0; !stop.load(); ++k) {
            silentSetup(p, k % 2 == 0);
            p.gain_db[0] = float(k % 7);
            kv_hrtf_setup(&p, r.s);
        }
    });
    bool silent = true;
    for (int k = 0; k < 3000 && silent; ++k) {
        for (int i = 0; i < sources; ++i) std::fill(r.in[i].begin(), r.in[i].end(), 1.0f);
        r.clearOutputs();
        r.render();
        for (int e = 0; e < 2; ++e)
            for (float v : r.out[e]) silent &= v == 0.0f;
    }
    stop = true;
    writer.join();
    EXPECT_TRUE(silent);
}

TEST(RendererHandOff, TrackedUpdatesOnTheAudioThreadWhileSetupsRun) {
    const int sources = 3, block = 64;
    Renderer r(sources, block);
    silentSetup(r.p, true);
    ASSERT_EQ(r.init(), 0);
    // The audio thread's own parameters leave both ears out.
    kv_hrtf_params audio = r.p;
    silentSetup(audio, false);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        kv_hrtf_params p = r.p;
        for (int k = 0; !stop.load(); ++k) {
            silentSetup(p, k % 2 == 0);
            kv_hrtf_setup(&p, r.s);
        }
    });
    bool silent = true;
    float az[sources] = {0, 45, 90}, el[sources] = {0, 0, 0};
    for (int k = 0; k < 3000 && silent; ++k) {
        az[0] = float(k % 360);
        kv_hrtf_update_sources(&audio, az, el, r.s);
        for (int j = 0; j < 2 * sources; ++j) std::fill(r.in[j].begin(), r.in[j].end(), 1.0f);
        r.clearOutputs();
        r.process();
        for (int e = 0; e < 2; ++e)
            for (float v : r.out[e]) silent &= v == 0.0f;
    }
    stop = true;
    writer.join();
    EXPECT_TRUE(silent);
}

TEST(RendererHandOff, RoomResponsesSwitchWholeBetweenBlocks) {
    // Set A sends every source to the left ear, set B to the right ear; a block
    // mixing the two would split the signal.
    const int sources = 2, block = 64, length = 100;
    Renderer r(sources, block);
    r.p.flags = KV_HRTF_ROOMS | KV_HRTF_REFERENCE_HEAD | KV_HRTF_FLAT_SHADOW | KV_HRTF_NO_COLOUR;
    r.p.room_length = length;
    std::vector<float> unit(length, 0.0f), none(length, 0.0f);
    unit[0] = 1.0f;
    for (int i = 0; i < sources; ++i) r.p.room_left[i] = unit.data(), r.p.room_right[i] = none.data();
    ASSERT_EQ(r.init(), 0);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        kv_hrtf_params p = r.p;
        for (int k = 0; !stop.load(); ++k) {
            for (int i = 0; i < sources; ++i) {
                p.room_left[i] = k % 2 ? unit.data() : none.data();
                p.room_right[i] = k % 2 ? none.data() : unit.data();
            }
            kv_hrtf_load_brirs(&p, r.s, r.b);
        }
    });
    int wrong = 0;
    for (int k = 0; k < 2000; ++k) {
        for (int i = 0; i < sources; ++i) std::fill(r.in[i].begin(), r.in[i].end(), 1.0f);
        r.clearOutputs();
        r.render();
        const float l = r.out[0][block - 1], rr = r.out[1][block - 1];
        const bool whole = (std::fabs(l - 2.0f) < 1e-4f && std::fabs(rr) < 1e-4f) ||
                           (std::fabs(rr - 2.0f) < 1e-4f && std::fabs(l) < 1e-4f);
        wrong += !whole;
        if (!whole && wrong < 5) ADD_FAILURE() << k << ": " << l << " " << rr;
    }
    stop = true;
    writer.join();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
