// Opening, identifying and closing the device, the switch between its
// application firmware and its bootloader, and the bootloader commands.
#include "link_fixture.h"
#include "device/zor_usb_ids.h"

#include <chrono>
#include <cstring>

using zorsim::Fault;
using zorsim::IdLayout;

namespace {

zorsim::Config boot_unit()
{
    // A unit that starts in its bootloader, as if it had no application running.
    zorsim::Config cfg;
    cfg.start_in_bootloader = true;
    return cfg;
}

} // namespace

// Tests here open the device themselves, so they can configure the unit first.
class LinkOpenTest : public LinkSimTest {};

TEST_F(LinkOpenTest, OpensInApplicationModeWithFullIdentification)
{
    open();
    ASSERT_NE(dev.link, nullptr);
    EXPECT_EQ(dev.link->mode, ZOR_MODE_APP);
    EXPECT_EQ(dev.link->vendor_id, ZOR_USB_VENDOR_ID);
    const zor_info &i = dev.info;
    EXPECT_EQ(i.model_code, 0x1041);
    EXPECT_EQ(dev.channels, 16);
    EXPECT_EQ(i.fw_major, 4);
    EXPECT_EQ(i.fw_minor, 1);
    EXPECT_EQ(i.dsp_major, 6);
    EXPECT_EQ(i.dsp_minor, 1);
    // The firmware version combines major * 100 + minor: 4.1 gives 401.
    EXPECT_EQ(zor_firmware_version(&i), 401);
}

TEST_F(LinkOpenTest, IdentifiesEveryModelInBothLayouts)
{
    const struct { uint16_t code; int channels; } models[] = {
        {0x241, 2}, {0x441, 4}, {0x841, 8}, {0x1041, 16}, {0x1000, 16},
    };
    for (IdLayout layout : {IdLayout::Newer, IdLayout::Older}) {
        for (const auto &m : models) {
            SCOPED_TRACE(testing::Message() << std::hex << m.code << (layout == IdLayout::Newer ? " newer" : " older"));
            zorsim::Config cfg;
            cfg.layout = layout;
            cfg.model_code = m.code;
            cfg.fw_major = 3, cfg.fw_minor = 2, cfg.fw_patch = 7;
            cfg.dsp_major = 5, cfg.dsp_minor = 4;
            const uint8_t hdmi[3] = {44, 1, 2}, extra[6] = {11, 12, 13, 14, 15, 16};
            std::memcpy(cfg.hdmi, hdmi, 3);
            std::memcpy(cfg.extra, extra, 6);
            // Build numbers above 255 check that these fields keep 16 bits.
            cfg.nmr_major = 7, cfg.nmr_minor = 8, cfg.nmr_build1 = 300, cfg.nmr_build2 = 65000;
            cfg.boot_major = 2, cfg.boot_minor = 9;
            cfg.edition = 1, cfg.options = 0x80;
            zorsim::reset(cfg);

            ASSERT_EQ(zor_open(&dev), ZOR_OK);
            const zor_info &i = dev.info;
            EXPECT_EQ(i.model_code, m.code);
            EXPECT_EQ(dev.channels, m.channels);
            EXPECT_EQ(i.fw_major, 3);
            EXPECT_EQ(i.fw_minor, 2);
            EXPECT_EQ(i.fw_patch, 7);
            EXPECT_EQ(i.dsp_major, 5);
            EXPECT_EQ(i.dsp_minor, 4);
            EXPECT_EQ(0, std::memcmp(i.hdmi, hdmi, 3));
            const uint8_t no_extra[6] = {};
            // Only the newer identification layout carries the extra bytes; with the older layout
            // they stay zero.
            EXPECT_EQ(0, std::memcmp(i.extra, layout == IdLayout::Newer ? extra : no_extra, 6));
            EXPECT_EQ(i.nmr_major, 7);
            EXPECT_EQ(i.nmr_minor, 8);
            EXPECT_EQ(i.nmr_build1, 300);
            EXPECT_EQ(i.nmr_build2, 65000);
            EXPECT_EQ(i.boot_major, 2);
            EXPECT_EQ(i.boot_minor, 9);
            EXPECT_EQ(i.edition, 1);
            EXPECT_EQ(i.options, 0x80);
            zor_close(&dev);
        }
    }
}

TEST_F(LinkOpenTest, FirmwarePatchCountsFromFirmwareThree)
{
    const struct { uint8_t major, minor; IdLayout layout; uint8_t patch; } cases[] = {
        {2, 99, IdLayout::Newer, 0}, {2, 99, IdLayout::Older, 0},
        {3, 0, IdLayout::Newer, 7}, {3, 0, IdLayout::Older, 7},
    };
    for (const auto &c : cases) {
        zorsim::Config cfg;
        cfg.fw_major = c.major, cfg.fw_minor = c.minor, cfg.fw_patch = 7, cfg.layout = c.layout;
        zorsim::reset(cfg);
        ASSERT_EQ(zor_open(&dev), ZOR_OK);
        EXPECT_EQ(dev.info.fw_patch, c.patch) << int(c.major) << "." << int(c.minor);
        zor_close(&dev);
    }
}

TEST_F(LinkOpenTest, UnknownModelFailsTheOpenAndLeavesTheHandleZeroed)
{
    zorsim::Config cfg;
    cfg.model_code = 0x0999;
    zorsim::reset(cfg);
    testing::internal::CaptureStderr();
    EXPECT_EQ(zor_open(&dev), ZOR_FAILED);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Error: could not determine Zor model.\n"),
              std::string::npos);
    // The failed open must leave no handle fields set and release the device it opened.
    EXPECT_TRUE(all_zero(dev));
    EXPECT_EQ(zorsim::open_handles(), 0);
}

TEST_F(LinkOpenTest, RefreshWithUnknownModelKeepsTheIdentification)
{
    open();
    zorsim::Config cfg;
    cfg.model_code = 0x0999;
    cfg.fw_major = 9;
    // The simulator now reports an unknown model with firmware 9. The refresh must fail and keep
    // the earlier identification rather than take part of the new one.
    zorsim::set_identity(cfg);
    testing::internal::CaptureStderr();
    EXPECT_EQ(zor_read_model_info(&dev), ZOR_FAILED);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: could not determine Zor model.\n");
    EXPECT_EQ(dev.info.model_code, 0x1041);
    EXPECT_EQ(dev.info.fw_major, 4);
}

TEST_F(LinkOpenTest, RefusedArgumentsAndAbsentDevice)
{
    EXPECT_EQ(zor_open(nullptr), ZOR_INVALID);
    zor_close(nullptr);

    zorsim::set_present(false);
    // The handle is filled with 0xA5 first, so zeroing on failure is really checked.
    std::memset(&dev, 0xA5, sizeof dev);
    EXPECT_EQ(zor_open(&dev), ZOR_FAILED);
    EXPECT_TRUE(all_zero(dev));
}

TEST_F(LinkOpenTest, CloseReleasesTheDeviceAndZeroesTheHandle)
{
    open();
    EXPECT_EQ(zorsim::open_handles(), 1);
    // A timeout still on the stack must be released by close.
    zor_link_push_timeout(dev.link, 200); // freed with the link
    zor_close(&dev);
    EXPECT_TRUE(all_zero(dev));
    EXPECT_EQ(zorsim::open_handles(), 0);
    zor_close(&dev); // closing again is harmless
}

TEST_F(LinkOpenTest, BootloaderOnlyDeviceOpensWithVersionAndSwitchesOnFirstParameterRequest)
{
    zorsim::reset(boot_unit());
    open();
    EXPECT_EQ(dev.link->mode, ZOR_MODE_BOOT);
    // A bootloader-only unit reports just its bootloader version, 1.3; model, channels and
    // firmware version stay zero.
    EXPECT_EQ(dev.info.boot_major, 1);
    EXPECT_EQ(dev.info.boot_minor, 3);
    EXPECT_EQ(zor_firmware_version(&dev.info), 0);
    EXPECT_EQ(dev.info.model_code, 0);
    EXPECT_EQ(dev.channels, 0);

    uint8_t buf[32];
    // The first parameter request first sends 0x0C to start the application, waits at least 2.5 s,
    // then sends the read in application mode.
    EXPECT_GE(zor_link_read(dev.link, zor_param(0, 6), buf, sizeof buf), 19);
    EXPECT_EQ(dev.link->mode, ZOR_MODE_APP);
    const auto log = zorsim::log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].command, 0x0C);
    EXPECT_EQ(log[1].mode, 2);
    EXPECT_EQ(log[1].group, 0);
    EXPECT_EQ(log[1].index, 6);
    EXPECT_GE(elapsed_us(), 2500000u);
}

TEST_F(LinkOpenTest, PayloadLimitIsCheckedAfterThePendingModeSwitch)
{
    zorsim::reset(boot_unit());
    open();
    std::vector<uint8_t> data(63, 0);
    // The switch to the application happens first; only then is the 63-byte payload refused, with
    // nothing more sent.
    EXPECT_EQ(zor_link_write(dev.link, zor_param(3, 10), data.data(), data.size()), ZOR_LINK_TOO_LONG);
    EXPECT_EQ(dev.link->mode, ZOR_MODE_APP);
    EXPECT_EQ(zorsim::mode(), 2);
    EXPECT_EQ(requests(1), (std::vector<std::vector<uint8_t>>{{0x0C}}));
}

class LinkModeTest : public LinkSimTest {
protected:
    void SetUp() override
    {
        LinkSimTest::SetUp();
        open();
        link = dev.link;
    }
    zor_link *link = nullptr;
};

// Units configured before they are opened.
class LinkSwitchTest : public LinkSimTest {};

// Going to the bootloader is the write {0x40, 0x09} (group 0, index 9, no data) followed by at
// least 1.5 s of waiting. Returning is the bootloader command 0x0C followed by at least 2.5 s.
TEST_F(LinkModeTest, SwitchesToTheBootloaderAndBack)
{
    EXPECT_EQ(zor_link_set_mode(link, ZOR_MODE_BOOT), 0);
    EXPECT_EQ(link->mode, ZOR_MODE_BOOT);
    EXPECT_EQ(zorsim::mode(), 1);
    EXPECT_GE(elapsed_us(), 1500000u);
    EXPECT_EQ(requests(2), (std::vector<std::vector<uint8_t>>{{0x40, 0x09}}));

    zorsim::clear_log();
    // Restarting the clock makes elapsed_us() measure only the switch back.
    start_us = zorsim::now_us();
    EXPECT_EQ(zor_link_set_mode(link, ZOR_MODE_APP), 0);
    EXPECT_EQ(link->mode, ZOR_MODE_APP);
    EXPECT_EQ(zorsim::mode(), 2);
    EXPECT_GE(elapsed_us(), 2500000u);
    EXPECT_EQ(requests(1), (std::vector<std::vector<uint8_t>>{{0x0C}}));
    // After two re-enumerations only one device handle may be open.
    EXPECT_EQ(zorsim::open_handles(), 1);
}

TEST_F(LinkModeTest, SameModeIsFreeAndOtherModesAreInvalid)
{
    // Switching to the current mode succeeds without any traffic.
    EXPECT_EQ(zor_link_set_mode(link, ZOR_MODE_APP), 0);
    for (int mode : {0, 3, -1})
        EXPECT_EQ(zor_link_set_mode(link, mode), ZOR_LINK_BAD_MODE) << mode;
    EXPECT_EQ(writes(), 0u);
    EXPECT_EQ(link->mode, ZOR_MODE_APP);
}

TEST_F(LinkSwitchTest, WaitsForASlowDeviceWithinTheReopenAttempts)
{
    zorsim::Config cfg;
    // The unit needs 6 s to appear in its bootloader. The first re-open comes after 1.5 s and the
    // next ones every 0.5 s, so the switch succeeds between 6 and 7 s.
    cfg.gone_to_boot_us = 6000000;
    zorsim::reset(cfg);
    open();
    EXPECT_EQ(zor_link_set_mode(dev.link, ZOR_MODE_BOOT), 0);
    EXPECT_EQ(dev.link->mode, ZOR_MODE_BOOT);
    EXPECT_GE(elapsed_us(), 6000000u);
    EXPECT_LT(elapsed_us(), 7000000u);
}

TEST_F(LinkModeTest, DeviceThatNeverComesBackFailsAndLaterRequestsStayOffTheWire)
{
    zorsim::inject(Fault::NoReturn);
    EXPECT_EQ(zor_link_set_mode(link, ZOR_MODE_BOOT), ZOR_LINK_FAILED);
    // After 1.5 + 20 × 0.5 = 11.5 s the link gives up and drops its device.
    EXPECT_EQ(link->device, nullptr);
    // 1.5 s before the first of 20 re-opens, 0.5 s after each failed one.
    EXPECT_GE(elapsed_us(), 11500000u);
    EXPECT_LT(elapsed_us(), 12000000u);

    zorsim::clear_log();
    uint8_t buf[8], major = 0xFF, minor = 0xFF;
    EXPECT_EQ(zor_link_read(link, zor_param(0, 6), buf, sizeof buf), ZOR_LINK_FAILED);
    EXPECT_EQ(zor_link_write_byte(link, zor_param(0, 0), 1), ZOR_LINK_FAILED);
    // Besides failing, the version query zeroes its outputs.
    EXPECT_EQ(zor_boot_version(link, &major, &minor), ZOR_LINK_FAILED);
    EXPECT_EQ(major, 0);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(zor_link_set_mode(link, ZOR_MODE_APP), ZOR_LINK_FAILED);
    // With no device, every call fails before anything is sent.
    EXPECT_EQ(writes(), 0u);
    zor_close(&dev);
    // Closing a link that has lost its device still zeroes the handle.
    EXPECT_TRUE(all_zero(dev));
}

TEST_F(LinkSwitchTest, SwitchNeverSucceedsInTheWrongMode)
{
    // This unit's bootloader enumerates under the application product id: the
    // link must not take it for the application coming back.
    zorsim::Config cfg;
    cfg.boot_product_id = ZOR_USB_PRODUCT_ID_APP;
    zorsim::reset(cfg);
    open();
    EXPECT_EQ(zor_link_set_mode(dev.link, ZOR_MODE_BOOT), ZOR_LINK_FAILED);
    // The failed switch must release the device it opened and leave no handle open.
    EXPECT_EQ(dev.link->device, nullptr);
    EXPECT_EQ(zorsim::open_handles(), 0);
}

TEST_F(LinkModeTest, RefusedSwitchRequestIsReturnedAndTheLinkStays)
{
    zorsim::inject(Fault::Refused);
    // A refused switch request is passed back to the caller, and the link keeps its mode and
    // device.
    EXPECT_EQ(zor_link_set_mode(link, ZOR_MODE_BOOT), ZOR_LINK_BAD_REPLY);
    EXPECT_EQ(link->mode, ZOR_MODE_APP);
    EXPECT_NE(link->device, nullptr);
    EXPECT_EQ(zorsim::mode(), 2);
}

TEST(LinkModeRealTime, SwitchToTheBootloaderTakesItsRealWait)
{
    // With virtual time off and no sleep hook, the wait happens in real time.
    zorsim::set_virtual_time(false);
    zor_set_sleep_hook(nullptr);
    zorsim::reset();
    zor_device dev{};
    ASSERT_EQ(zor_open(&dev), ZOR_OK);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(zor_link_set_mode(dev.link, ZOR_MODE_BOOT), 0);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(dev.link->mode, ZOR_MODE_BOOT);
    EXPECT_GE(ms, 1500);
    zor_close(&dev);
}

class LinkBootTest : public LinkSimTest {
protected:
    void SetUp() override
    {
        LinkSimTest::SetUp();
        zorsim::reset(boot_unit());
        open();
        link = dev.link;
    }
    zor_link *link = nullptr;
};

TEST_F(LinkBootTest, VersionSkipsStaleRepliesAndZeroesOutputsOnFailure)
{
    uint8_t major = 0, minor = 0;
    zorsim::inject(Fault::StaleReply);
    // The stale reply is skipped with one request.
    EXPECT_EQ(zor_boot_version(link, &major, &minor), 0);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 3);
    EXPECT_EQ(writes(), 1u);

    // Four missing replies use up all the tries.
    zorsim::inject(Fault::NoReply, 4);
    major = minor = 0xFF;
    EXPECT_EQ(zor_boot_version(link, &major, &minor), ZOR_LINK_FAILED);
    EXPECT_EQ(major, 0);
    EXPECT_EQ(minor, 0);
}

TEST_F(LinkBootTest, MicrocontrollerFlashRoundTripWithWordAddressAndRightAlignedData)
{
    // Command 0x04 erases, then 0x0D is sent until the bootloader answers, which takes at least
    // 3.1 s. The retry count and time-out are back at 3 and 50 ms afterwards.
    EXPECT_EQ(zor_boot_erase_pic(link), 0);
    EXPECT_EQ(link->retries, 3);
    EXPECT_EQ(link->timeout_ms, 50u);
    EXPECT_GE(elapsed_us(), 3100000u);
    auto log = zorsim::log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0].command, 0x04);
    EXPECT_EQ(log.back().command, 0x0D); // polled until the bootloader answers

    zorsim::clear_log();
    const uint8_t data[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    EXPECT_EQ(zor_boot_write_pic(link, 0x6000, data, sizeof data), 0);
    EXPECT_EQ(zor_boot_end_segment(link), 0);
    log = zorsim::log();
    ASSERT_EQ(log.size(), 2u);
    std::vector<uint8_t> want(64, 0);
    // Command 0x05, then the word address 0x3000 (byte 0x6000 halved) as three little-endian
    // bytes, then the length. The data is right-aligned at the end of the 64-byte report.
    const uint8_t head[] = {0x05, 0x00, 0x30, 0x00, 0x00, 4}; // word address 0x3000
    std::copy(std::begin(head), std::end(head), want.begin());
    std::copy(std::begin(data), std::end(data), want.end() - 4);
    EXPECT_EQ(std::vector<uint8_t>(log[0].request.begin(), log[0].request.begin() + 64), want);
    EXPECT_EQ(log[1].command, 0x06);

    uint8_t back[4] = {};
    EXPECT_EQ(zor_boot_read_pic(link, 0x6000, back, sizeof back), 0);
    EXPECT_EQ(0, std::memcmp(back, data, 4));

    std::vector<uint8_t> big(57, 0);
    zorsim::clear_log();
    // 57 bytes are refused by both the write and the read before anything is sent.
    EXPECT_EQ(zor_boot_write_pic(link, 0, big.data(), big.size()), ZOR_LINK_TOO_LONG);
    EXPECT_EQ(zor_boot_read_pic(link, 0, big.data(), big.size()), ZOR_LINK_TOO_LONG);
    EXPECT_EQ(writes(), 0u);
}

TEST_F(LinkBootTest, SignalProcessorBlocksRoundTripBelowSixtyFourBytes)
{
    // A longer time-out is pushed around the erase so its reply can arrive, then popped.
    zor_link_push_timeout(link, 10000); // erasing takes a while
    EXPECT_EQ(zor_boot_erase_dsp(link), 0);
    zor_link_pop_timeout(link);
    std::vector<uint8_t> block(60);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i * 7 + 1);
    EXPECT_EQ(zor_boot_write_dsp_block(link, block.data(), block.size()), 0);
    auto log = zorsim::log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].command, 0x09);
    // A DSP block request is command 0x0A followed directly by the data.
    EXPECT_EQ(std::vector<uint8_t>(log[1].request.begin(), log[1].request.begin() + 61),
              [&] { std::vector<uint8_t> v{0x0A}; v.insert(v.end(), block.begin(), block.end()); return v; }());

    std::vector<uint8_t> back(60, 0);
    EXPECT_EQ(zor_boot_read_dsp_block(link, back.data(), back.size()), 0);
    EXPECT_EQ(back, block);

    zorsim::clear_log();
    std::vector<uint8_t> too_long(64, 0);
    // A 64-byte DSP block is refused with ZOR_FAILED (not ZOR_LINK_TOO_LONG), and nothing is sent.
    EXPECT_EQ(zor_boot_write_dsp_block(link, too_long.data(), 64), ZOR_FAILED);
    EXPECT_EQ(zor_boot_read_dsp_block(link, too_long.data(), 64), ZOR_FAILED);
    EXPECT_EQ(writes(), 0u);
}

TEST_F(LinkBootTest, LeaveStartsTheApplicationWithoutSwitchingTheLink)
{
    EXPECT_EQ(zor_boot_leave(link), 0);
    EXPECT_EQ(requests(1), (std::vector<std::vector<uint8_t>>{{0x0C}}));
    // Leaving only sends 0x0C; the link stays in bootloader mode until it is switched explicitly.
    EXPECT_EQ(link->mode, ZOR_MODE_BOOT);
    zorsim::inject(Fault::WriteError);
    EXPECT_EQ(zor_boot_leave(link), 0); // the write result is ignored
}
