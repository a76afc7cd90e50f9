// Fixture for parameter tests: an open simulated unit of a chosen firmware.
#pragma once

#include "link_fixture.h"
#include "device/zor_params.h"

#include <string>

class ParamSimTest : public LinkSimTest {
protected:
    void SetUp() override
    {
        LinkSimTest::SetUp();
        open();
    }

    // Re-opens the device as a unit with firmware major.minor.
    void open_fw(int major, int minor, uint8_t edition = 2, uint16_t model = 0x1041)
    {
        zor_close(&dev);
        zorsim::Config cfg;
        cfg.fw_major = static_cast<uint8_t>(major);
        cfg.fw_minor = static_cast<uint8_t>(minor);
        cfg.edition = edition;
        cfg.model_code = model;
        zorsim::reset(cfg);
        open();
    }

    // Firmware just below a gate given as major * 100 + minor.
    void open_below(int gate)
    {
        const int v = gate % 100 == 0 ? gate - 100 + 99 : gate - 1;
        open_fw(v / 100, v % 100);
    }
    void open_at(int gate) { open_fw(gate / 100, gate % 100); }

    // Bytes 1..64 of the last written report.
    static std::vector<uint8_t> last_request()
    {
        const auto log = zorsim::log();
        if (log.empty())
            return {};
        return std::vector<uint8_t>(log.back().request.begin(), log.back().request.begin() + 64);
    }

    static std::vector<uint8_t> padded(std::vector<uint8_t> head)
    {
        head.resize(64, 0);
        return head;
    }

    static bool last_refused()
    {
        const auto log = zorsim::log();
        return !log.empty() && log.back().refused;
    }

    static std::vector<uint8_t> u16(unsigned v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }

    // Runs fn with stderr captured and returns what it printed.
    template <typename Fn> static std::string stderr_of(Fn fn)
    {
        testing::internal::CaptureStderr();
        fn();
        return testing::internal::GetCapturedStderr();
    }
};
