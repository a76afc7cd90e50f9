// Orientation handed from an outside thread to the audio thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "headtracker.h"

namespace {

TEST(HeadtrackerHandoff, OutsideWriterNeverTearsTheOrientation)
{
    headtracker_config config;
    headtracker_params params;
    headtracker_get_defaults(&config, &params);
    // With external set, the orientation comes only from headtracker_set_orientation calls.
    config.external = 1;
    ASSERT_EQ(headtracker_open(&config, &params), 0);
    headtracker_set_orientation(30, 0, 0);
    headtracker_update(); // a block that overlaps only writes keeps the last orientation

    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // The writer flips between +30 and -30 as fast as it can, so many updates overlap each
        // block.
        for (int i = 0; !stop.load(std::memory_order_relaxed); ++i)
            headtracker_set_orientation(i % 2 ? 30.0f : -30.0f, 0, 0);
    });
    std::thread reader([&] { // angles read from a display thread meanwhile
        head_orientation o;
        while (!stop.load(std::memory_order_relaxed))
            headtracker_get_angles(o);
    });
    int torn = 0, plus = 0, minus = 0;
    for (int block = 0; block < 20000; ++block) {
        headtracker_update();
        const float az_in = 0, el_in = 0;
        float az, el;
        // Rotating the straight-ahead direction must give exactly ±30 azimuth and 0 elevation;
        // anything else means a block mixed two writes.
        headtracker_rotate_directions(&az_in, &el_in, 1, &az, &el);
        if (std::fabs(az - 30.0f) < 1e-3f && std::fabs(el) < 1e-3f)
            ++plus;
        else if (std::fabs(az + 30.0f) < 1e-3f && std::fabs(el) < 1e-3f)
            ++minus;
        else if (++torn < 5)
            ADD_FAILURE() << "torn: " << az << " " << el;
    }
    stop = true;
    writer.join();
    reader.join();
    headtracker_close();
    EXPECT_EQ(torn, 0);
    // Each of the 20000 blocks must match one of the two whole orientations.
    EXPECT_EQ(plus + minus, 20000);
}

TEST(HeadtrackerHandoff, ParametersReachTheAudioThreadAtItsNextUpdate)
{
    headtracker_config config;
    headtracker_params params;
    headtracker_get_defaults(&config, &params);
    config.external = 1;
    ASSERT_EQ(headtracker_open(&config, &params), 0);
    headtracker_set_orientation(-30, 0, 0);
    headtracker_update();
    std::atomic<bool> stop{false};
    std::thread control([&] {
        headtracker_params p = params;
        for (int i = 0; !stop.load(std::memory_order_relaxed); ++i) {
            // invert flips on every pass, and the whole parameter set is handed over each time.
            p.invert = i % 2;
            headtracker_set_params(headtracker_current(), &p);
        }
    });
    for (int block = 0; block < 5000; ++block) {
        headtracker_update();
        const float az_in = 30, el_in = 0;
        float az, el;
        headtracker_rotate_directions(&az_in, &el_in, 1, &az, &el);
        // With the head at -30 and a source at 30, the result is 0 or 60 depending on invert; any
        // other value means the parameters arrived partly changed.
        ASSERT_TRUE(std::fabs(az) < 1e-3f || std::fabs(az - 60.0f) < 1e-3f) << az;
    }
    stop = true;
    control.join();
    headtracker_close();
}

} // namespace
