// Test fixture for the device link: a fresh simulated Zor device per test,
// running on the simulator's virtual clock with the link's waits routed to it.
#pragma once

#include "device/zor_device.h"
#include "zor_sim.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

class LinkSimTest : public ::testing::Test {
protected:
    static void advance(unsigned int us) { zorsim::advance_us(us); }

    void SetUp() override
    {
        zorsim::set_virtual_time(true);
        zor_set_sleep_hook(&LinkSimTest::advance);
        zorsim::reset(config());
    }

    void TearDown() override
    {
        zor_close(&dev);
        zor_set_sleep_hook(nullptr);
        zorsim::clear_faults();
        zorsim::set_virtual_time(false);
    }

    // The unit each test starts with; tests change it before SetUp via cfg.
    virtual zorsim::Config config() { return zorsim::Config(); }

    // Opens the device and forgets the start-up traffic.
    void open()
    {
        ASSERT_EQ(zor_open(&dev), ZOR_OK);
        zorsim::clear_log();
        start_us = zorsim::now_us();
    }

    // Reports written since the log was last cleared.
    static uint64_t writes() { return zorsim::log().size(); }

    uint64_t elapsed_us() const { return zorsim::now_us() - start_us; }

    // Request bytes 1..n of every logged transaction.
    static std::vector<std::vector<uint8_t>> requests(size_t n = 8)
    {
        std::vector<std::vector<uint8_t>> out;
        for (const auto &t : zorsim::log())
            out.emplace_back(t.request.begin(), t.request.begin() + std::min(n, t.request.size()));
        return out;
    }

    static bool all_zero(const zor_device &d)
    {
        const auto *p = reinterpret_cast<const unsigned char *>(&d);
        for (size_t i = 0; i < sizeof d; ++i)
            if (p[i])
                return false;
        return true;
    }

    zor_device dev{};
    uint64_t start_us = 0;
};
