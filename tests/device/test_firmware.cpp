// Firmware updates against the simulated device's bootloader and HDMI writer,
// with synthetic images only.
#include "link_fixture.h"

#include "device/zor_firmware.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Builds one Intel HEX record: a colon, the byte count, a four-digit address, the type, the data
// in hex, then a checksum that makes the low byte of the sum of all fields zero. For example, the
// end record has count 0, address 0 and type 1, so the sum is 1 and the checksum is (0x100 - 1) &
// 0xFF = 0xFF, which gives kEof.
std::string hex_record(unsigned type, unsigned address, const std::vector<uint8_t>& data)
{
    // The header, two digits per data byte, the checksum, the newline and the terminator need 13 +
    // 2n chars, so this buffer fits up to 293 data bytes; the tests use at most 60.
    char buf[600];
    int n = snprintf(buf, sizeof buf, ":%02X%04X%02X", static_cast<unsigned>(data.size()), address, type);
    // Each address byte is summed separately, as the checksum rule requires.
    unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
    for (uint8_t b : data) {
        n += snprintf(buf + n, sizeof buf - n, "%02X", b);
        sum += b;
    }
    // The final & 0xFF turns a low sum byte of 0 into checksum 0 instead of 0x100.
    snprintf(buf + n, sizeof buf - n, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    return buf;
}

// Type 4 sets the upper 16 bits of later addresses, written big-endian. upper_address(1) followed
// by a record at 0x0100 therefore lands at 0x10100.
std::string upper_address(unsigned upper) { return hex_record(4, 0, { uint8_t(upper >> 8), uint8_t(upper) }); }
const std::string kEof = ":00000001FF\n";

// A deterministic pattern seed + 7*i, truncated to a byte, so different seeds give images that can
// be told apart. For example, bytes(4, 9) is 9, 16, 23, 30.
std::vector<uint8_t> bytes(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

class FirmwareTest : public LinkSimTest {
protected:
    std::string out_, err_;
    // Runs fn with both streams captured into out_ and err_, and returns fn's result. Callers
    // stream err_ into a failed assertion to show why a flash went wrong.
    template <typename Fn>
    int captured(Fn fn)
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int r = fn();
        out_ = testing::internal::GetCapturedStdout();
        err_ = testing::internal::GetCapturedStderr();
        return r;
    }
    // Counts application-mode (mode 2) writes to one group/index pair in the simulator log.
    static size_t count_writes(int group, int index)
    {
        size_t n = 0;
        for (const auto& t : zorsim::log())
            if (t.mode == 2 && t.write && t.group == group && t.index == index)
                ++n;
        return n;
    }
};

} // namespace

TEST(FirmwareImage, ReverseBitsAndRegions)
{
    // Each byte gets its bit order reversed: 0x01 becomes 0x80 and 0x0F becomes 0xF0, while 0xA5
    // reads the same both ways.
    uint8_t b[] = { 0x01, 0x0F, 0x80, 0xA5 };
    zor_reverse_bits(b, sizeof b);
    EXPECT_EQ(b[0], 0x80);
    EXPECT_EQ(b[1], 0xF0);
    EXPECT_EQ(b[2], 0x01);
    EXPECT_EQ(b[3], 0xA5);
    struct {
        uint32_t byte_address;
        int region;
    } cases[] = { { 0, 1 }, { 0x5FFE, 1 }, { 0x6000, 2 }, { 0x557F2, 2 }, { 0x557F4, 3 }, { 0x557FF, 3 }, { 0x55800, 0 } };
    for (auto c : cases) {
        // Starting at -1 makes a call that never sets the region fail the check.
        int region = -1;
        // The return value is the word address, that is the byte address halved.
        EXPECT_EQ(zor_pic_region(c.byte_address, &region), c.byte_address / 2);
        EXPECT_EQ(region, c.region) << std::hex << c.byte_address;
    }
}

TEST(FirmwareHex, ParsesSegmentsAndRefusesBrokenText)
{
    // The 16-byte record at 0x6000 and the 4-byte one at 0x6010 are contiguous, so they merge into
    // one segment ending at 0x6014. The type-4 record then starts a second segment at 0x10100.
    const std::string good = upper_address(0) + hex_record(0, 0x6000, bytes(16, 1)) + hex_record(0, 0x6010, bytes(4, 9)) +
                             upper_address(1) + hex_record(0, 0x0100, bytes(8, 3)) + kEof;
    zor_hex_segment* s = nullptr;
    ASSERT_EQ(zor_hex_parse(&s, good.data(), good.size()), 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->start, 0x6000u);
    EXPECT_EQ(s->end, 0x6014u);
    // Offset 16 is the first byte of the merged second record, whose seed is 9.
    EXPECT_EQ(s->data[16], 9);
    ASSERT_NE(s->next, nullptr);
    EXPECT_EQ(s->next->start, 0x10100u);
    EXPECT_EQ(s->next->end, 0x10108u);
    EXPECT_EQ(s->next->next, nullptr);
    // Freeing also resets the caller's pointer to null.
    zor_hex_free(&s);
    EXPECT_EQ(s, nullptr);

    std::string bad_sum = hex_record(0, 0x6000, bytes(4, 1));
    // The last char is the newline, so this flips the low bit of the final checksum digit.
    bad_sum[bad_sum.size() - 2] ^= 1;
    std::string truncated = hex_record(0, 0x6000, bytes(16, 1));
    // A 16-byte record is 43 chars plus a newline; cutting it to 20 stops it inside the data with
    // no newline.
    truncated.resize(20);
    std::string long_line = hex_record(0, 0x6000, bytes(4, 1));
    long_line.insert(long_line.size() - 1, "AB");
    struct Case {
        std::string text;
        int result;
        const char* message;
    } cases[] = {
        { hex_record(0, 0x6000, bytes(4, 1)) + hex_record(0, 0x6010, bytes(4, 1)) + kEof, -2,
          "Error: non-linear data records at line 2.\n" },
        { bad_sum + kEof, -1, "Invalid checksum at line 1.\n" },
        { hex_record(2, 0, { 0, 0 }) + kEof, 1, "Unsupported Intel Hex record (type:  2) at line 1.\n" },
        { hex_record(6, 0, {}) + kEof, 1, "Invalid Intel Hex record (type:  6) at line 1.\n" },
        { hex_record(4, 0, { 1 }) + kEof, 1, "Illegal byte count at line 1.\n" },
        { hex_record(0, 0x6000, bytes(4, 1)), 1, "Input buffer overflow.\n" },  // no end record
        { truncated, 1, "Invalid record at line 1.\n" },
        { long_line + kEof, 1, "Invalid record at line 2.\n" },
        { "x00000001FF\n", 1, "Invalid record at line 1.\n" },
    };
    // Cases in order: a gap from 0x6004 to 0x6010, a bad checksum, unsupported type 2, unknown
    // type 6, a type-4 record with one byte, no end record, a truncated line, an over-long line,
    // and a first char that is not a colon.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        testing::internal::CaptureStderr();
        zor_hex_segment* seg = nullptr;
        const int r = zor_hex_parse(&seg, c.text.data(), c.text.size());
        const std::string err = testing::internal::GetCapturedStderr();
        // -1 in the table only marks the checksum case, whose result varies.
        if (c.result == -1) {
            EXPECT_GT(r, 1);  // the checksum error returns the non-zero sum
        } else {
            EXPECT_EQ(r, c.result);
        }
        EXPECT_EQ(err, c.message);
        // Every refused text must leave no segment list behind.
        EXPECT_EQ(seg, nullptr);
    }
}

TEST_F(FirmwareTest, DspImageIsWrittenReversedPaddedAndVerified)
{
    open();
    zorsim::ImageVersions v;
    v.dsp_major = 7;
    v.dsp_minor = 2;
    // These are the versions the simulator reports once the update finishes; the test later checks
    // that dev.info picked them up.
    zorsim::set_image_versions(v);
    const std::vector<uint8_t> image = bytes(100, 0x01);
    ASSERT_EQ(captured([&] { return zor_flash_dsp(&dev, image.data(), image.size()); }), 0) << err_;

    const std::vector<uint8_t> flash = zorsim::dsp_flash();
    ASSERT_GE(flash.size(), 120u);
    // The expected header is "KEST", the image length 100 in little-endian, the value 16, then
    // zeros.
    const uint8_t header[16] = { 'K', 'E', 'S', 'T', 100, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0 };
    EXPECT_TRUE(std::equal(header, header + 16, flash.begin()));
    std::vector<uint8_t> reversed = image;
    zor_reverse_bits(reversed.data(), reversed.size());
    // The image follows the 16-byte header, bit-reversed.
    EXPECT_TRUE(std::equal(reversed.begin(), reversed.end(), flash.begin() + 16));
    // 16 + 100 = 116 bytes are padded with 0xFF up to 120, two full 60-byte blocks.
    EXPECT_EQ(flash[116], 0xFF);
    EXPECT_EQ(flash[119], 0xFF);
    // Two 60-byte blocks written and two read back.
    size_t writes = 0, reads = 0;
    for (const auto& t : zorsim::log()) {
        // In the bootloader, command 0x0A writes a DSP block and 0x0B reads one back to verify it.
        writes += t.mode == 1 && t.command == 0x0A;
        reads += t.mode == 1 && t.command == 0x0B;
    }
    EXPECT_EQ(writes, 2u);
    EXPECT_EQ(reads, 2u);
    // Back in the application with the new version; progress stops at 100 %.
    EXPECT_EQ(dev.link->mode, ZOR_MODE_APP);
    EXPECT_EQ(dev.info.dsp_major, 7);
    EXPECT_EQ(dev.info.dsp_minor, 2);
    EXPECT_NE(out_.find("Info: erasing DSP flash memory\nInfo: writing DSP flash memory          [  0 %]"),
              std::string::npos);
    EXPECT_NE(out_.find("\b\b\b\b\b\b\b[100 %]\n"), std::string::npos);
    // Because of the padding, more bytes are sent than the header plus image hold (120 against
    // 116). The percentage must still stop at 100 rather than reach 103.
    EXPECT_EQ(out_.find("[103 %]"), std::string::npos);
}

TEST_F(FirmwareTest, DspUpdateCutOffMidFlashFails)
{
    open();
    // The disconnect hits the eighth transaction from now. With 1000 bytes there are many blocks
    // to send, so it falls mid-flash.
    zorsim::inject(zorsim::Fault::Disconnect, 1, zorsim::transaction_count() + 8);
    const std::vector<uint8_t> image = bytes(1000, 3);
    EXPECT_NE(captured([&] { return zor_flash_dsp(&dev, image.data(), image.size()); }), 0);
    EXPECT_NE(err_.find("Error: "), std::string::npos);
}

TEST_F(FirmwareTest, DspRefusesEmptyImage)
{
    open();
    // A null, empty image is refused before any traffic.
    EXPECT_EQ(zor_flash_dsp(&dev, nullptr, 0), ZOR_INVALID);
    EXPECT_EQ(writes(), 0u);
}

TEST_F(FirmwareTest, PicWritesOnlyTheApplicationRegion)
{
    open();
    zorsim::ImageVersions v;
    v.fw_major = 4;
    v.fw_minor = 2;
    zorsim::set_image_versions(v);
    // Boot area (skipped), then 120 bytes of application region.
    const std::string text = upper_address(0) + hex_record(0, 0x5F00, bytes(32, 5)) + upper_address(0) +
                             hex_record(0, 0x6000, bytes(60, 1)) + hex_record(0, 0x603C, bytes(60, 61)) + kEof;
    ASSERT_EQ(captured([&] { return zor_flash_pic_hex(&dev, text.data(), text.size()); }), 0) << err_;
    EXPECT_EQ(dev.info.fw_minor, 2);

    size_t end_segments = 0;
    for (const auto& t : zorsim::log()) {
        if (t.mode != 1)
            continue;
        if (t.command == 0x05) {
            // Word address 0x3000 is byte 0x6000, the start of region 2.
            EXPECT_GE(t.address, 0x3000) << "write below the application region";
        }
        end_segments += t.command == 0x06;
    }
    EXPECT_EQ(end_segments, 2u);
    const std::vector<uint8_t> flash = zorsim::pic_flash();
    std::vector<uint8_t> expected = bytes(60, 1);
    const std::vector<uint8_t> second = bytes(60, 61);
    expected.insert(expected.end(), second.begin(), second.end());
    ASSERT_GE(flash.size(), 0x6000u + 120);
    // The simulated flash is indexed by byte address, so the data shows up at offset 0x6000.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), flash.begin() + 0x6000));
}

TEST_F(FirmwareTest, PicChunkAcrossRegionsStopsBeforeWriting)
{
    open();
    // 32 bytes from 0x5FF0 end at 0x600F, crossing the region 1/2 boundary at 0x6000.
    const std::string text = hex_record(0, 0x5FF0, bytes(32, 5)) + kEof;
    EXPECT_EQ(captured([&] { return zor_flash_pic_hex(&dev, text.data(), text.size()); }), -1);
    EXPECT_NE(err_.find("Error: Memory segment spans two different regions (0x5ff0 - 0x600f)\n"), std::string::npos);
    // No write command 0x05 may be sent for the refused chunk.
    for (const auto& t : zorsim::log())
        EXPECT_NE(t.command, 0x05);
}

TEST_F(FirmwareTest, PicImageWithASpanningChunkAfterGoodOnesIsRefusedBeforeTheErase)
{
    open();
    const std::vector<uint8_t> before = zorsim::pic_flash();
    // A good application segment, then one whose first chunk crosses into it.
    const std::string text = upper_address(0) + hex_record(0, 0x6000, bytes(60, 1)) + upper_address(0) +
                             hex_record(0, 0x5FF0, bytes(32, 5)) + kEof;
    EXPECT_EQ(captured([&] { return zor_flash_pic_hex(&dev, text.data(), text.size()); }), -1);
    EXPECT_NE(err_.find("Error: Memory segment spans two different regions (0x5ff0 - 0x600f)\n"), std::string::npos);
    EXPECT_EQ(writes(), 0u) << "nothing may be sent for an image that cannot be written whole";
    // Mode 2 means the simulator never left the application for the bootloader.
    EXPECT_EQ(zorsim::mode(), 2);
    EXPECT_TRUE(zorsim::pic_flash() == before);
}

TEST_F(FirmwareTest, HdmiBlockFailingFourTimesStillSucceedsAndMuteIsRestored)
{
    open();
    // Group 1, index 5 is the mute switch the update saves and restores; it starts at 0 here.
    zorsim::set_param(1, 5, -1, { 0 });
    zorsim::ImageVersions v;
    v.hdmi[0] = 9;
    zorsim::set_image_versions(v);
    const std::vector<uint8_t> image = bytes(40, 2);
    // power read, mute read, mute write, enter writer, then the first block.
    zorsim::inject(zorsim::Fault::Refused, 4, zorsim::transaction_count() + 5);
    ASSERT_EQ(captured([&] { return zor_flash_hdmi(&dev, image.data(), image.size()); }), 0) << err_;
    const std::vector<uint8_t> flash = zorsim::hdmi_flash(0);
    ASSERT_GE(flash.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    std::vector<uint8_t> mute;
    ASSERT_TRUE(zorsim::get_param(1, 5, -1, mute));
    EXPECT_EQ(mute.at(0), 0);
    EXPECT_EQ(count_writes(0, 8), 3u + 4u);  // three blocks, four refused tries
    EXPECT_NE(out_.find("Info: enter HDMI flash writer\nInfo: writing HDMI flash memory         [  0 %]"),
              std::string::npos);
}

TEST_F(FirmwareTest, HdmiBlockFailingFiveTimesStopsAndLeavesTheWriter)
{
    open();
    const std::vector<uint8_t> image = bytes(40, 2);
    zorsim::inject(zorsim::Fault::Refused, 5, zorsim::transaction_count() + 5);
    EXPECT_NE(captured([&] { return zor_flash_hdmi(&dev, image.data(), image.size()); }), 0);
    // A fifth refusal is one more than a block is allowed, so the update stops with -7.
    EXPECT_NE(err_.find("Error: failed to write to HDMI flash memory (-7).\n"), std::string::npos);
    EXPECT_NE(err_.find("Error: an error occured while flashing the HDMI firmware\n"), std::string::npos);
    const auto log = zorsim::log();
    ASSERT_GE(log.size(), 2u);
    // The second-to-last request leaves the HDMI writer (index 7, payload 2); the very last
    // restores mute.
    const auto& leave = log[log.size() - 2];  // then the mute switch is restored
    EXPECT_EQ(leave.index, 7);
    EXPECT_EQ(leave.payload, std::vector<uint8_t>{ 2 });
}

TEST_F(FirmwareTest, HdmiUpdatesRefuseAStandbyDeviceWithoutWriting)
{
    zorsim::Config cfg;
    // A unit in standby must make both HDMI updates return 1 after only reads.
    cfg.powered = false;
    zorsim::reset(cfg);
    open();
    const std::vector<uint8_t> image = bytes(32, 1);
    EXPECT_EQ(zor_flash_hdmi(&dev, image.data(), image.size()), 1);
    EXPECT_EQ(zor_flash_hdmi_parts(&dev, image.data(), image.size(), image.data(), image.size()), 1);
    for (const auto& t : zorsim::log())
        EXPECT_FALSE(t.write) << zorsim::describe(t);
}

TEST_F(FirmwareTest, HdmiTwoPartUpdate)
{
    open();
    // Mute starts at 1 and must still be 1 afterwards, so the restore puts back the saved value
    // rather than a fixed one.
    zorsim::set_param(1, 5, -1, { 1 });
    const std::vector<uint8_t> part2 = bytes(50, 4), part3 = bytes(20, 8);
    ASSERT_EQ(captured([&] { return zor_flash_hdmi_parts(&dev, part2.data(), part2.size(), part3.data(), part3.size()); }),
              0)
        << err_;
    // Part 2 goes to HDMI flash 1 and part 3 to HDMI flash 2.
    const std::vector<uint8_t> f2 = zorsim::hdmi_flash(1), f3 = zorsim::hdmi_flash(2);
    ASSERT_GE(f2.size(), part2.size());
    ASSERT_GE(f3.size(), part3.size());
    EXPECT_TRUE(std::equal(part2.begin(), part2.end(), f2.begin()));
    EXPECT_TRUE(std::equal(part3.begin(), part3.end(), f3.begin()));
    // The closing (0,17) command is sent exactly once, after both parts.
    EXPECT_EQ(count_writes(0, 17), 1u);
    std::vector<uint8_t> mute;
    ASSERT_TRUE(zorsim::get_param(1, 5, -1, mute));
    EXPECT_EQ(mute.at(0), 1);
    EXPECT_NE(out_.find("Info: enter HDMI part 3 flash writer\nInfo: writing HDMI part 3 flash memory  [  0 %]"),
              std::string::npos);
}

TEST_F(FirmwareTest, HdmiTwoPartUpdateFailsWhenTheFinalCommandFails)
{
    open();
    const std::vector<uint8_t> part2 = bytes(16, 4);
    // power, mute read, mute write, enter part, one block, part done, then (0,17).
    zorsim::inject(zorsim::Fault::Refused, 4, zorsim::transaction_count() + 7);
    EXPECT_NE(captured([&] { return zor_flash_hdmi_parts(&dev, part2.data(), part2.size(), nullptr, 0); }), 0);
}

// Randomly damaged HEX text is parsed or refused, never read past (run under
// the sanitizers); whatever parses has consistent segments.
TEST(FirmwareHex, RandomlyDamagedTextIsParsedOrRefusedCleanly)
{
    std::string base = upper_address(0);
    // Thirty-two 32-byte records fill 0x6000 to 0x63FF, followed by a 20-byte record at 0x20010
    // and the end record.
    for (unsigned a = 0x6000; a < 0x6400; a += 32)
        base += hex_record(0, a, bytes(32, static_cast<uint8_t>(a)));
    base += upper_address(2) + hex_record(0, 0x10, bytes(20, 1)) + kEof;
    // A fixed seed makes every run damage the text the same way.
    uint32_t seed = 99;
    // A linear congruential step; the comma operator stores the new seed, then yields it shifted
    // right by 8 to drop its weaker low bits.
    const auto next = [&] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
    // Hex digits, colon, line ends and space, plus 'x' and 'g', which are not hex. sizeof - 1
    // leaves out the terminating NUL.
    const char alphabet[] = "0123456789ABCDEF:\n\r xg";
    for (int round = 0; round < 2000; ++round) {
        std::string t = base;
        // Each round makes 1 to 6 edits: replace one char, erase 1 to 50 chars, or insert a run of
        // 1 to 20 copies of one char.
        for (int e = 0, edits = 1 + static_cast<int>(next() % 6); e < edits; ++e) {
            const size_t at = next() % t.size();
            switch (next() % 3) {
            case 0: t[at] = alphabet[next() % (sizeof alphabet - 1)]; break;
            case 1: t.erase(at, 1 + next() % 50); break;
            default: t.insert(at, std::string(1 + next() % 20, alphabet[next() % (sizeof alphabet - 1)])); break;
            }
            // Erasing can empty the string, and the next next() % t.size() would then divide by
            // zero.
            if (t.empty())
                t = ":";
        }
        // An exact-size copy, so any read past the end is caught.
        std::vector<char> text(t.begin(), t.end());
        zor_hex_segment* s = nullptr;
        testing::internal::CaptureStderr();
        const int r = zor_hex_parse(&s, text.data(), text.size());
        testing::internal::GetCapturedStderr();
        // A failed parse must hand back no list; a successful one must have segments whose length
        // fits their capacity.
        if (r != 0) {
            EXPECT_EQ(s, nullptr);
            continue;
        }
        for (const zor_hex_segment* seg = s; seg; seg = seg->next) {
            ASSERT_LE(seg->start, seg->end);
            ASSERT_LE(seg->end - seg->start, seg->capacity);
        }
        zor_hex_free(&s);
    }
}
