// The simulated Zor device, driven through the hidapi calls it exports.
#include "zor_sim.h"
#include "device/zor_usb_ids.h"

#include <gtest/gtest.h>
#include <hidapi.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Fixture that gives each test a freshly reset simulator and at most one open handle in dev, which
// open() replaces and TearDown closes.
class SimHid : public ::testing::Test {
protected:
    // Clears both the configured state file and ZOR_SIM_STATE before the reset. It also turns on
    // virtual time, so a timed read advances the simulated clock instead of waiting.
    void SetUp() override {
        zorsim::Config cfg;
        cfg.state_file = "";
        unsetenv("ZOR_SIM_STATE");
        zorsim::reset(cfg);
        zorsim::set_virtual_time(true);
    }
    // Turns virtual time back off so the default holds for whatever runs after this test.
    void TearDown() override {
        if (dev) hid_close(dev);
        zorsim::set_virtual_time(false);
    }
    // Closes any earlier handle first so repeated opens never hold two. The result is null when
    // the simulated unit is not on the bus under that product ID, for example while switching
    // firmware.
    hid_device* open(uint16_t pid = ZOR_USB_PRODUCT_ID_APP) {
        if (dev) hid_close(dev);
        dev = hid_open(ZOR_USB_VENDOR_ID, pid, nullptr);
        return dev;
    }
    // Sends bytes 1.. of an output report; returns the reply (empty on time-out).
    Bytes xfer(std::initializer_list<uint8_t> req, int timeout_ms = 50) {
        // Byte 0 is the report number and stays zero; req fills the 64 data bytes from byte 1 and
        // the rest stay zero, so req must not exceed 64 bytes.
        unsigned char out[65] = {0};
        size_t i = 1;
        for (uint8_t b : req) out[i++] = b;
        // EXPECT rather than ASSERT so a failed write still reaches the read, which then usually
        // times out and yields an empty reply.
        EXPECT_EQ(hid_write(dev, out, sizeof out), 65);
        unsigned char in[64];
        // Both a time-out (0) and an error (-1) become an empty vector, so callers cannot tell
        // them apart.
        const int n = hid_read_timeout(dev, in, sizeof in, timeout_ms);
        return n > 0 ? Bytes(in, in + n) : Bytes();
    }
    hid_device* dev = nullptr;
};

TEST_F(SimHid, IdentificationCarriesEveryFieldInBothLayouts) {
    struct Case {
        zorsim::IdLayout layout;
        uint16_t model;
        Bytes payload;
    };
    // Same versions in both layouts. The newer one places the six extra bytes after the HDMI
    // version and ends with a 26-byte payload; the older one omits them and ends after 20 bytes.
    // Multi-byte fields are little-endian: nmr_build1 0x1234 appears as 0x34, 0x12 and model 0x841
    // as 0x41, 0x08, followed by the firmware patch 7.
    const Case cases[] = {
        {zorsim::IdLayout::Newer, 0x841,
         {3, 2, 6, 1, 0x11, 0x22, 0x33, 1, 2, 3, 4, 5, 6, 7, 8, 0x34, 0x12, 0x78, 0x56, 9, 10, 1, 0x80, 0x41, 0x08, 7}},
        {zorsim::IdLayout::Older, 0x1000,
         {3, 2, 6, 1, 0x11, 0x22, 0x33, 7, 8, 0x34, 0x12, 0x78, 0x56, 9, 10, 1, 0x80, 0x00, 0x10, 7}},
    };
    for (const Case& c : cases) {
        zorsim::Config cfg;
        cfg.layout = c.layout;
        cfg.model_code = c.model;
        cfg.fw_major = 3, cfg.fw_minor = 2, cfg.fw_patch = 7;
        cfg.dsp_major = 6, cfg.dsp_minor = 1;
        cfg.hdmi[0] = 0x11, cfg.hdmi[1] = 0x22, cfg.hdmi[2] = 0x33;
        for (int i = 0; i < 6; ++i) cfg.extra[i] = static_cast<uint8_t>(i + 1);
        cfg.nmr_major = 7, cfg.nmr_minor = 8, cfg.nmr_build1 = 0x1234, cfg.nmr_build2 = 0x5678;
        cfg.boot_major = 9, cfg.boot_minor = 10, cfg.edition = 1, cfg.options = 0x80;
        zorsim::reset(cfg);
        ASSERT_NE(open(), nullptr);
        // Reads parameter 6: the reply echoes 0x00 and 6, carries the payload from byte 2 and is
        // zero-padded to 64 bytes.
        const Bytes r = xfer({0x00, 6});
        ASSERT_EQ(r.size(), 64u);
        EXPECT_EQ(r[0], 0x00);
        EXPECT_EQ(r[1], 6);
        // The model printed in hex tells which layout failed.
        EXPECT_EQ(Bytes(r.begin() + 2, r.begin() + 2 + c.payload.size()), c.payload) << std::hex << c.model;
        for (size_t i = 2 + c.payload.size(); i < r.size(); ++i) EXPECT_EQ(r[i], 0) << i;
    }
}

TEST_F(SimHid, RefusesWhatThisFirmwareDoesNotKnowWrongFormsAndBadValues) {
    struct Case {
        uint8_t fw_major, fw_minor;
        Bytes req;
        bool refused;
    };
    // Delays are signed 16-bit little-endian in 0.01 ms steps: 0x1388 is 5000, or 50 ms, and
    // 0xEC78 is -5000, or -50 ms. One step beyond either end is refused.
    const Case cases[] = {
        {3, 1, {0x02, 21, 0}, true},                 // preset gain needs 3.02
        {3, 2, {0x02, 21, 0}, false},
        {3, 99, {0x02, 24, 0}, true},                // width needs 4.01
        {4, 1, {0x02, 5, 0}, true},                  // wide stereo only on 4.00
        {4, 0, {0x02, 5, 0}, false},
        {4, 1, {0x40, 6}, true},                     // identification is read-only
        {4, 1, {0x00, 9}, true},                     // a command cannot be read
        {4, 1, {0x40, 9, 1}, true},                  // a command takes no payload
        {4, 1, {0x42, 0, 10, 27}, true},             // level above 26
        {4, 1, {0x42, 0, 10, 26}, true},             // preset 10 does not exist
        {4, 1, {0x42, 0, 9, 26}, false},
        {4, 1, {0x44, 1, 0, 0x89, 0x13}, true},      // delay 50.01 ms is too long
        {4, 1, {0x44, 1, 0, 0x88, 0x13}, false},     // 50 ms
        {4, 1, {0x44, 1, 0, 0x78, 0xEC}, false},     // -50 ms
        {4, 1, {0x44, 1, 0, 0x77, 0xEC}, true},      // -50.01 ms
        {2, 10, {0x44, 0, 0, 0xF0, 0x08}, true},     // 15 dB output gain before 3.00
        {2, 10, {0x44, 0, 0, 0xEE, 0x05}, false},    // -20.1 dB (off)
        {4, 1, {0x47, 2, 2, 0x00, 0x01}, false},     // FC on connector 8 of a ZOR-D
        {4, 1, {0x47, 2, 5, 0x01, 0x00}, true},      // no role slot 5
        {4, 1, {0x43, 0, 0, 'a', 0}, true},          // lower case is outside the name alphabet
        {4, 1, {0x43, 0, 0, 'A', 'B', 0}, false},
        {4, 1, {0x3F, 0}, true},                     // unknown parameter
    };
    // Each case resets with its own firmware version, because which requests are accepted depends
    // on that version.
    for (const Case& c : cases) {
        zorsim::Config cfg;
        cfg.fw_major = c.fw_major, cfg.fw_minor = c.fw_minor;
        zorsim::reset(cfg);
        ASSERT_NE(open(), nullptr);
        unsigned char out[65] = {0};
        std::copy(c.req.begin(), c.req.end(), out + 1);
        ASSERT_EQ(hid_write(dev, out, 65), 65);
        unsigned char in[64];
        // A refused request is still answered with a full 64-byte report; refusal is a flag, not
        // silence.
        ASSERT_EQ(hid_read_timeout(dev, in, 64, 50), 64);
        // The text of the last log entry explains the simulator's decision when an expectation
        // fails.
        const std::string what = zorsim::log().back().text;
        // Bit 7 of byte 0 marks a refusal, and the low seven bits echo the request's first byte.
        EXPECT_EQ((in[0] & 0x80) != 0, c.refused) << what;
        EXPECT_EQ(in[0] & 0x7F, c.req[0]) << what;
        EXPECT_EQ(in[1], c.req[1]) << what;
    }
}

TEST_F(SimHid, SwitchesFirmwareByLeavingTheBusForAWhile) {
    zorsim::Config cfg;
    // The unit is away 1 s before appearing as the bootloader and 2 s before returning as the
    // application.
    cfg.gone_to_boot_us = 1000000;
    cfg.gone_to_app_us = 2000000;
    zorsim::reset(cfg);
    ASSERT_NE(open(), nullptr);
    const Bytes r = xfer({0x40, 9});  // switch to the bootloader: answered, then gone
    ASSERT_GE(r.size(), 2u);
    EXPECT_EQ(r[0], 0x40);
    // The old handle is dead once the unit has left the bus, so a write returns -1.
    EXPECT_EQ(hid_write(dev, std::array<unsigned char, 65>{}.data(), 65), -1);
    hid_close(dev);
    dev = nullptr;
    // At 999 ms the bootloader is not yet present. One more millisecond reaches gone_to_boot_us,
    // and then only the boot ID enumerates, which is why opening the app ID fails.
    zorsim::advance_us(999000);
    EXPECT_EQ(hid_open(ZOR_USB_VENDOR_ID, ZOR_USB_PRODUCT_ID_BOOT, nullptr), nullptr);
    zorsim::advance_us(1000);
    EXPECT_EQ(hid_open(ZOR_USB_VENDOR_ID, ZOR_USB_PRODUCT_ID_APP, nullptr), nullptr);
    ASSERT_NE(open(ZOR_USB_PRODUCT_ID_BOOT), nullptr);
    // In the bootloader, 0x0D answers with the configured boot version.
    const Bytes v = xfer({0x0D});
    ASSERT_GE(v.size(), 3u);
    EXPECT_EQ(Bytes(v.begin(), v.begin() + 3), (Bytes{0x0D, cfg.boot_major, cfg.boot_minor}));

    // Leave the bootloader: no answer, back in the application 2 s later.
    const uint64_t t0 = zorsim::now_us();
    // 0x0C leaves the bootloader without replying, so the 50 ms read times out with -1.
    unsigned char leave[65] = {0, 0x0C};
    ASSERT_EQ(hid_write(dev, leave, 65), 65);
    unsigned char in[64];
    EXPECT_EQ(hid_read_timeout(dev, in, 64, 50), -1);
    hid_close(dev);
    dev = nullptr;
    // The timed-out read already advanced the clock by 50 ms, so that time is subtracted to land
    // exactly 1.9 s after the leave. Mode 0 means off the bus, and mode 2 appears once the full 2
    // s gone_to_app_us has passed.
    zorsim::advance_us(1900000 - (zorsim::now_us() - t0));
    EXPECT_EQ(zorsim::mode(), 0);
    zorsim::advance_us(100000);
    EXPECT_EQ(zorsim::mode(), 2);
    ASSERT_NE(open(), nullptr);

    // A unit that never comes back after the next switch.
    zorsim::inject(zorsim::Fault::NoReturn);
    // The reply does not matter; the switch itself is what triggers NoReturn.
    xfer({0x40, 9});
    hid_close(dev);
    dev = nullptr;
    // Even after 60 s neither product ID enumerates again.
    zorsim::advance_us(60000000);
    EXPECT_EQ(hid_open(ZOR_USB_VENDOR_ID, ZOR_USB_PRODUCT_ID_BOOT, nullptr), nullptr);
    EXPECT_EQ(hid_open(ZOR_USB_VENDOR_ID, ZOR_USB_PRODUCT_ID_APP, nullptr), nullptr);
}

TEST_F(SimHid, ReadWithNothingDueAdvancesVirtualTimeByItsTimeOut) {
    ASSERT_NE(open(), nullptr);
    const uint64_t t0 = zorsim::now_us();
    // NoReply suppresses the answer, so the only thing that moves the clock is the read's 50 ms
    // timeout, which gives exactly 50000 µs.
    zorsim::inject(zorsim::Fault::NoReply);
    EXPECT_TRUE(xfer({0x01, 1}, 50).empty());
    EXPECT_EQ(zorsim::now_us() - t0, 50000u);
}

TEST_F(SimHid, SettingsSurviveARestartOnlyAfterTheEepromSave) {
    const std::string path = std::string(ZOR_TEST_OUTPUT_DIR) + "/sim_state.txt";
    // Removing the file first means the reset starts from defaults rather than from an earlier
    // run's save.
    std::remove(path.c_str());
    zorsim::Config cfg;
    cfg.state_file = path;
    zorsim::reset(cfg);
    ASSERT_NE(open(), nullptr);
    xfer({0x41, 1, 5});                // input 5
    // Command 24 writes the current settings to the state file; later changes exist only in
    // memory.
    xfer({0x40, 24, 0});               // store permanently
    xfer({0x42, 11, 3, 'L', 'A', 'T', 'E', 0});  // renamed after the save
    hid_close(dev);
    dev = nullptr;

    // A reset with the same state_file reloads what was saved: the input 5 survives, and the
    // rename made after the save is lost.
    zorsim::reset(cfg);                // a new run of the programs
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(xfer({0x01, 1})[2], 5);
    const Bytes name = xfer({0x02, 11, 3});
    // The name starts at byte 3, after the echoed command, parameter and index, and is read up to
    // the zero padding.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.data() + 3)), "NIGHT");
    std::remove(path.c_str());
}

TEST_F(SimHid, InjectedFaultsShapeTheExchange) {
    ASSERT_NE(open(), nullptr);
    unsigned char out[65] = {0, 0x01, 1};
    unsigned char in[64];
    // StaleReply makes the first read return a report for another parameter, and the real reply
    // follows on the next read.
    zorsim::inject(zorsim::Fault::StaleReply);
    ASSERT_EQ(hid_write(dev, out, 65), 65);
    ASSERT_EQ(hid_read_timeout(dev, in, 64, 50), 64);
    EXPECT_NE(in[1], 1);               // another parameter first
    ASSERT_EQ(hid_read_timeout(dev, in, 64, 50), 64);
    EXPECT_EQ(in[1], 1);

    // ShortWrite makes the write report 64 of 65 bytes, and no reply is queued for it.
    zorsim::inject(zorsim::Fault::ShortWrite);
    EXPECT_EQ(hid_write(dev, out, 65), 64);
    EXPECT_EQ(hid_read_timeout(dev, in, 64, 50), 0);
    // Of the next two writes, the first is accepted and the second returns -1. Exactly one reply
    // follows, for the accepted write.
    zorsim::inject(zorsim::Fault::WriteError, 1, zorsim::transaction_count() + 2);
    EXPECT_EQ(hid_write(dev, out, 65), 65);
    EXPECT_EQ(hid_write(dev, out, 65), -1);
    EXPECT_EQ(hid_read_timeout(dev, in, 64, 50), 64);
    EXPECT_EQ(hid_read_timeout(dev, in, 64, 50), 0);

    // Five unsolicited reports arrive before the real reply. The loop counts reports until it sees
    // the echo 0x01, 1.
    zorsim::inject(zorsim::Fault::Unsolicited, 1, 0, 5);
    ASSERT_EQ(hid_write(dev, out, 65), 65);
    int others = 0;
    while (hid_read_timeout(dev, in, 64, 50) == 64 && !(in[0] == 0x01 && in[1] == 1)) ++others;
    EXPECT_EQ(others, 5);
    EXPECT_EQ(zorsim::log().back().faults, std::vector<std::string>{"unsolicited"});
}

TEST_F(SimHid, BootloaderFlashesAndTheUnitStartsWithTheNewVersions) {
    zorsim::Config cfg;
    cfg.start_in_bootloader = true;
    zorsim::reset(cfg);
    zorsim::ImageVersions next;
    next.fw_major = 4, next.fw_minor = 2, next.fw_patch = 1, next.dsp_major = 6, next.dsp_minor = 3;
    // Sets the versions that the unit reports after it has been flashed and restarted.
    zorsim::set_image_versions(next);
    ASSERT_NE(open(ZOR_USB_PRODUCT_ID_BOOT), nullptr);

    // Microcontroller: erase, then writes by word address with data right-aligned.
    unsigned char erase[65] = {0, 0x04};
    ASSERT_EQ(hid_write(dev, erase, 65), 65);
    // The bootloader does not answer while erasing, so the version query times out until
    // pic_erase_us has passed.
    EXPECT_TRUE(xfer({0x0D}).empty());   // busy while erasing
    zorsim::advance_us(cfg.pic_erase_us);
    // Converts the byte address to a word address, stored little-endian in bytes 2 to 5. For
    // example, 0x6000 becomes word 0x3000, sent as 00 30 00 00. Byte 6 holds the length, and the
    // data is right-aligned to the end of the report. The last log entry is returned because
    // refusals are checked there, not through a reply.
    auto pic_write = [&](uint32_t byte_addr, const Bytes& data) {
        unsigned char out[65] = {0, 0x05};
        const uint32_t w = byte_addr / 2;
        for (int i = 0; i < 4; ++i) out[2 + i] = static_cast<unsigned char>(w >> (8 * i));
        out[6] = static_cast<unsigned char>(data.size());
        std::copy(data.begin(), data.end(), out + 65 - data.size());
        EXPECT_EQ(hid_write(dev, out, 65), 65);
        return zorsim::log().back();
    };
    EXPECT_FALSE(pic_write(0x6000, {1, 2, 3, 4}).refused);                  // first word of the application
    // 0x5FFC is word 0x2FFE, below the application start.
    EXPECT_TRUE(pic_write(0x5FFC, {9, 9, 9, 9}).refused);                   // into the boot area
    EXPECT_TRUE(pic_write(2 * 0x2ABFA - 2, {9, 9, 9, 9}).refused);          // across into region 3
    const Bytes pic = zorsim::pic_flash();
    // Only the accepted write landed: the boot area keeps its bytes, and the bytes after the write
    // read back as erased 0xFF.
    EXPECT_EQ(Bytes(pic.begin() + 0x5FFC, pic.begin() + 0x6006), (Bytes{pic[0x5FFC], pic[0x5FFD], pic[0x5FFE],
                                                                         pic[0x5FFF], 1, 2, 3, 4, 0xFF, 0xFF}));
    // Reads 4 bytes from word 0x3000, the same place as byte 0x6000. The reply echoes the six
    // request bytes and right-aligns the data at its end.
    const Bytes back = xfer({0x07, 0x00, 0x30, 0, 0, 4});
    ASSERT_EQ(back.size(), 64u);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 6), (Bytes{0x07, 0x00, 0x30, 0, 0, 4}));
    EXPECT_EQ(Bytes(back.end() - 4, back.end()), (Bytes{1, 2, 3, 4}));

    // Signal processor: a 16-byte header and one 60-byte block hold a 20-byte image.
    const Bytes erased = xfer({0x09}, 200);
    ASSERT_GE(erased.size(), 2u);
    EXPECT_EQ(Bytes(erased.begin(), erased.begin() + 2), (Bytes{0x09, 0x00}));
    Bytes block = {'K', 'E', 'S', 'T', 20, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0};
    // The header occupies the first 16 bytes, and 0xA5 fills the rest of the 60-byte block.
    block.resize(60, 0xA5);
    unsigned char out[65] = {0, 0x0A};
    std::copy(block.begin(), block.end(), out + 2);
    ASSERT_EQ(hid_write(dev, out, 65), 65);
    unsigned char in[64];
    ASSERT_EQ(hid_read_timeout(dev, in, 64, 200), 64);
    EXPECT_EQ(in[0], 0x0A);
    // 0x0B returns the block starting at reply byte 1.
    const Bytes read = xfer({0x0B});
    ASSERT_EQ(read.size(), 64u);
    EXPECT_EQ(Bytes(read.begin() + 1, read.begin() + 61), block);

    unsigned char leave[65] = {0, 0x0C};
    ASSERT_EQ(hid_write(dev, leave, 65), 65);
    hid_close(dev);
    dev = nullptr;
    // After leaving the bootloader, the unit returns as the application once gone_to_app_us has
    // passed.
    zorsim::advance_us(cfg.gone_to_app_us);
    ASSERT_NE(open(), nullptr);
    const Bytes id = xfer({0x00, 6});
    ASSERT_GE(id.size(), 28u);
    // Bytes 2 to 5 now hold the firmware and signal processor versions set by set_image_versions.
    EXPECT_EQ(Bytes(id.begin() + 2, id.begin() + 6), (Bytes{4, 2, 6, 3}));
    // Byte 27 is the last payload byte in the newer identification layout.
    EXPECT_EQ(id[27], 1);  // firmware patch
}

// With the application erased, leaving the bootloader brings the unit back in mode 1, the
// bootloader, not mode 2.
TEST_F(SimHid, AnErasedMicrocontrollerComesBackInTheBootloader) {
    zorsim::Config cfg;
    cfg.start_in_bootloader = true;
    zorsim::reset(cfg);
    ASSERT_NE(open(ZOR_USB_PRODUCT_ID_BOOT), nullptr);
    unsigned char erase[65] = {0, 0x04}, leave[65] = {0, 0x0C};
    ASSERT_EQ(hid_write(dev, erase, 65), 65);
    zorsim::advance_us(cfg.pic_erase_us);
    ASSERT_EQ(hid_write(dev, leave, 65), 65);
    zorsim::advance_us(cfg.gone_to_app_us);
    EXPECT_EQ(zorsim::mode(), 1);
}

TEST_F(SimHid, HdmiWriterChecksBlocksAndRefusesInStandby) {
    ASSERT_NE(open(), nullptr);
    // Sends command 8 with a length that counts the checksum byte, the address little-endian in
    // bytes 4 to 7 and then the data. The checksum makes the byte sum equal fix modulo 256, so fix
    // 0 is valid. For data {1, 2} the sum is 3 and the checksum is 0xFD. The function returns
    // whether the block was refused.
    auto block = [&](uint32_t addr, const Bytes& data, int fix) {
        unsigned char out[65] = {0, 0x40, 8, static_cast<unsigned char>(data.size() + 1)};
        for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<unsigned char>(addr >> (8 * i));
        uint8_t sum = 0;
        for (size_t i = 0; i < data.size(); ++i) sum = static_cast<uint8_t>(sum + (out[8 + i] = data[i]));
        out[8 + data.size()] = static_cast<unsigned char>(-sum + fix);
        EXPECT_EQ(hid_write(dev, out, 65), 65);
        unsigned char in[64];
        EXPECT_EQ(hid_read_timeout(dev, in, 64, 2000), 64);
        return (in[0] & 0x80) != 0;
    };
    // Blocks are refused until the writer is entered with 0x40, 7, 0.
    EXPECT_TRUE(block(0x3000, {1, 2}, 0));                 // writer not open
    EXPECT_EQ(xfer({0x40, 7, 0}, 2000)[0], 0x40);          // enter
    EXPECT_FALSE(block(0x3000, {1, 2}, 0));
    EXPECT_TRUE(block(0x3002, {3, 4}, 1));                  // bad checksum
    EXPECT_TRUE(block(0x2FFF, {3}, 0));                     // below the area
    // Only the first block was stored; the refused blocks left the area erased.
    const Bytes area = zorsim::hdmi_flash(0);
    EXPECT_EQ(Bytes(area.begin(), area.begin() + 4), (Bytes{1, 2, 0xFF, 0xFF}));
    // Leaving with argument 2 is accepted even after refused blocks.
    EXPECT_EQ(xfer({0x40, 7, 2})[0], 0x40);                // leave after failure

    // The long timeout covers the late reply to the standby request.
    xfer({0x41, 0, 0}, 5100);                               // standby
    zorsim::advance_us(zorsim::config().standby_latency_us);
    EXPECT_EQ(zorsim::power_state(), 0);
    // In standby both commands are refused: 0xC0 is 0x40 with the refusal bit set.
    EXPECT_EQ(xfer({0x40, 7, 0}, 2000)[0], 0xC0);
    EXPECT_EQ(xfer({0x40, 18, 1}, 2000)[0], 0xC0);
}

TEST_F(SimHid, PowerChangesAnswerLateAndSettleAfterTheirLatency) {
    zorsim::Config cfg;  // replies after 0.2 s; standby after 0.5 s; running 1.5 s after power-on
    zorsim::reset(cfg);
    ASSERT_NE(open(), nullptr);
    // Parameter 0 reports the power state in reply byte 2, and 2 means running on this firmware.
    EXPECT_EQ(xfer({0x01, 0})[2], 2);
    const uint64_t t0 = zorsim::now_us();
    EXPECT_EQ(xfer({0x41, 0, 0}, 5100)[0], 0x41);
    // The read returns as soon as the delayed reply is due, so only power_reply_us passes, not the
    // 5100 ms timeout.
    EXPECT_EQ(zorsim::now_us() - t0, cfg.power_reply_us);
    // The state stays running until standby_latency_us has passed since the request.
    EXPECT_EQ(xfer({0x01, 0})[2], 2);
    zorsim::advance_us(cfg.standby_latency_us - cfg.power_reply_us);
    EXPECT_EQ(xfer({0x01, 0})[2], 0);
    xfer({0x41, 0, 1}, 5100);
    // Right after power-on the state reads 1, and it becomes 2 once power_on_latency_us has
    // passed.
    EXPECT_EQ(xfer({0x01, 0})[2], 1);
    zorsim::advance_us(cfg.power_on_latency_us);
    EXPECT_EQ(xfer({0x01, 0})[2], 2);

    cfg.fw_major = 2, cfg.fw_minor = 6;  // older firmware reports a running unit as 1
    zorsim::reset(cfg);
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(xfer({0x01, 0})[2], 1);
}

}  // namespace
