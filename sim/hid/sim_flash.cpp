/* The simulated unit's flash memories: the bootloader's commands for the
 * microcontroller and the signal processor, and the HDMI board's flash writer
 * that the application firmware offers. */
#include "sim_internal.h"

#include <algorithm>
#include <cstring>

namespace zorsim {
namespace detail {

namespace {

// Assembles four bytes, low byte first, into a 32-bit value. For example, the bytes 00 30 00 00
// give 0x3000. The bootloader requests, the HDMI blocks and the signal-processor image header all
// use this order.
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Stores v only when it fits in one byte. A negative value or a value above 255 leaves field as it
// was.
void take(uint8_t& field, int v) {
    if (v >= 0 && v <= 255) field = static_cast<uint8_t>(v);
}

}  // namespace

// Puts every flash memory into the state of a programmed unit, closes any HDMI writer and clears
// the staged versions. The microcontroller flash gets kPicEnd * 2 bytes because its addresses
// count 16-bit words.
void flash_factory(Flash& f) {
    /* a programmed unit: some non-blank content everywhere */
    f.pic.assign(static_cast<size_t>(kPicEnd) * 2, 0);
    // Byte i gets (i * 7 + 3) mod 256, so byte 0 holds 3, byte 1 holds 10 and byte 37 holds 262
    // mod 256 = 6.
    for (size_t i = 0; i < f.pic.size(); ++i) f.pic[i] = static_cast<uint8_t>(i * 7 + 3);
    f.pic_state = FlashState::Intact;
    f.dsp.assign(kDspFlashBytes, 0x5A);
    f.dsp_state = FlashState::Intact;
    f.dsp_write_pos = f.dsp_read_pos = 0;
    f.hdmi[0].assign(kHdmiMainBytes, 0x3C);
    f.hdmi[1].assign(kHdmiPartBytes, 0x3C);
    f.hdmi[2].assign(kHdmiPartBytes, 0x3C);
    f.hdmi_writer = -1;
    f.hdmi_written = {};
    f.staged = ImageVersions();
}

// Erase (0x04), write (0x05) and end of segment (0x06) return false on success and leave reason
// untouched. Only read and the signal-processor commands fill reply.
bool boot_command(Flash& f, const uint8_t* req, uint8_t* reply, std::string& reason) {
    switch (req[0]) {
    case 0x04: /* erase the application area */
        // Multiplying by 2 turns word addresses into byte addresses, so bytes 0x6000 up to
        // kPicRegion3 * 2 become 0xFF. The bootloader below and the words from kPicRegion3 to
        // kPicEnd keep their content.
        std::fill(f.pic.begin() + kPicAppStart * 2, f.pic.begin() + kPicRegion3 * 2, 0xFF);
        f.pic_state = FlashState::Erased;
        return false;
    case 0x05: { /* write: word address, length, data ending at report byte 64 */
        const uint32_t w = le32(req + 1);
        const unsigned len = req[5];
        if (len < 1 || len > 56) {
            reason = "length out of range";
            return false;
        }
        if (req[6] != 0 || req[7] != 0) {
            reason = "wrong request form";
            return false;
        }
        // The data is right-aligned and ends at byte 63, so bytes 8 up to 64 - len must be zero.
        // With len 10 this checks bytes 8..53 and the data is 54..63; with len 56 the loop checks
        // nothing.
        for (unsigned i = 8; i < 64 - len; ++i)
            if (req[i] != 0) {
                reason = "wrong request form (data not right-aligned)";
                return false;
            }
        // Computed in 64 bits so that a large word address cannot wrap. For example, w = 0x3000
        // with len 56 gives first 0x6000 and last 0x6037, which is word 0x301B.
        const uint64_t first = static_cast<uint64_t>(w) * 2, last = first + len - 1;
        if (w < kPicAppStart || last / 2 >= kPicRegion3) {
            reason = "write outside the application area";
            return false;
        }
        const uint8_t* data = req + 64 - len;
        // AND can only turn 1 bits into 0 bits. Writing 0xAB over erased 0xFF gives 0xAB, but
        // writing over unerased content keeps its zero bits.
        for (unsigned i = 0; i < len; ++i) f.pic[first + i] &= data[i]; /* flash only clears bits */
        // pic_state becomes Written even when no erase came first; flash_commit then takes the
        // staged firmware versions.
        f.pic_state = FlashState::Written;
        return false;
    }
    case 0x06: /* end of segment */
        return false;
    case 0x07: { /* read */
        const uint32_t w = le32(req + 1);
        const unsigned len = req[5];
        const uint64_t first = static_cast<uint64_t>(w) * 2;
        // A read may cover the whole flash, bootloader included; it is bounded only by the vector
        // size.
        if (len < 1 || len > 56 || first + len > f.pic.size()) {
            reason = "read outside the flash";
            return false;
        }
        // The reply copies the command, address and length, then places the data right-aligned at
        // the end, in the same layout as a write request.
        std::memcpy(reply, req, 6);
        std::memcpy(reply + 64 - len, f.pic.data() + first, len);
        return true;
    }
    case 0x09: /* erase the signal processor's flash */
        std::fill(f.dsp.begin(), f.dsp.end(), 0xFF);
        f.dsp_write_pos = f.dsp_read_pos = 0;
        f.dsp_state = FlashState::Erased;
        reply[0] = 0x09;
        reply[1] = 0x00;
        return true;
    case 0x0A: /* write the next block; reading starts over */
        // Blocks are written one after another from dsp_write_pos. 0x40000 bytes hold 4369 full
        // 60-byte blocks, so the 4370th block (262140 + 60 > 262144) is refused.
        if (f.dsp_write_pos + kDspBlock > f.dsp.size()) {
            reason = "beyond the end of the DSP flash";
            return false;
        }
        // The block comes from request bytes 1..60 and is ANDed in, as with the microcontroller
        // flash.
        for (size_t i = 0; i < kDspBlock; ++i) f.dsp[f.dsp_write_pos + i] &= req[1 + i];
        f.dsp_write_pos += kDspBlock;
        // Every write sends the read cursor back to the start, so a read-back after writing begins
        // at byte 0.
        f.dsp_read_pos = 0;
        f.dsp_state = FlashState::Written;
        reply[0] = 0x0A;
        return true;
    case 0x0B: /* read the next block */
        if (f.dsp_read_pos + kDspBlock > f.dsp.size()) {
            reason = "beyond the end of the DSP flash";
            return false;
        }
        reply[0] = 0x0B;
        std::memcpy(reply + 1, f.dsp.data() + f.dsp_read_pos, kDspBlock);
        f.dsp_read_pos += kDspBlock;
        return true;
    default:
        reason = "unknown command";
        return false;
    }
}

// index chooses the parameter and v holds its value bytes. Area 0 is the single image and uses
// index 7 to open, close or abort. Areas 1 and 2 are the parts: index 18 opens one, index 19
// closes it and index 17 commits both.
std::string hdmi_request(Flash& f, Config& cfg, bool powered, int index, const uint8_t* v) {
    // Copies the staged HDMI versions into cfg only when at least one area in the range has
    // received a block since it was opened. The written flags of those areas are then cleared
    // either way.
    auto commit = [&](int area_from, int area_to) {
        bool any = false;
        for (int a = area_from; a <= area_to; ++a) any = any || f.hdmi_written[static_cast<size_t>(a)];
        if (any)
            for (int i = 0; i < 3; ++i) take(cfg.hdmi[i], f.staged.hdmi[i]);
        for (int a = area_from; a <= area_to; ++a) f.hdmi_written[static_cast<size_t>(a)] = false;
    };
    // Erases the area to 0xFF and makes it the only open writer. Any previously open writer is
    // replaced without a commit.
    auto open_area = [&](int area) {
        std::fill(f.hdmi[static_cast<size_t>(area)].begin(), f.hdmi[static_cast<size_t>(area)].end(), 0xFF);
        f.hdmi_writer = area;
        f.hdmi_written[static_cast<size_t>(area)] = false;
    };
    switch (index) {
    case 7:
        // Value 0 opens the writer, 1 closes it and commits, and any other value closes it without
        // taking the versions.
        if (v[0] == 0) {
            if (!powered) return "HDMI writer refused in standby";
            open_area(0);
        } else if (v[0] == 1) {
            if (f.hdmi_writer != 0) return "HDMI writer not open";
            commit(0, 0);
            f.hdmi_writer = -1;
        } else {
            f.hdmi_writer = -1;
            f.hdmi_written[0] = false;
        }
        return {};
    case 8: {
        if (f.hdmi_writer < 0) return "HDMI writer not open";
        if (!powered) return "HDMI block refused in standby";
        // v[0] is the data length plus one. For example, v[0] = 57 gives 56 data bytes at v[5..60]
        // and the checksum at v[61], which fills the 62-byte value.
        const int n = v[0] - 1;
        if (n < 1 || n > 56) return "HDMI block length out of range";
        const uint32_t addr = le32(v + 1);
        uint8_t sum = 0;
        for (int i = 0; i < n; ++i) sum = static_cast<uint8_t>(sum + v[5 + i]);
        // Data bytes plus the checksum byte must sum to 0 mod 256. For example, data 0x10, 0x20
        // needs checksum 0xD0.
        if (static_cast<uint8_t>(sum + v[5 + n]) != 0) return "HDMI block checksum wrong";
        const size_t area = static_cast<size_t>(f.hdmi_writer);
        // Addresses in area 0 start at kHdmiMainBase and part addresses start at 0. The end is
        // checked in 64 bits.
        const uint32_t base = area == 0 ? kHdmiMainBase : 0;
        if (addr < base || addr - base + static_cast<uint64_t>(n) > f.hdmi[area].size())
            return "HDMI block outside the area";
        // A plain copy, not an AND: HDMI blocks overwrite whatever the area holds.
        std::memcpy(f.hdmi[area].data() + (addr - base), v + 5, static_cast<size_t>(n));
        f.hdmi_written[area] = true;
        return {};
    }
    case 17:
        // The part commit is refused while any writer is open, including the single-image writer.
        if (f.hdmi_writer >= 0) return "HDMI part writer still open";
        commit(1, 2);
        return {};
    case 18:
        if (v[0] > 1) return "no such HDMI part";
        if (!powered) return "HDMI writer refused in standby";
        // v[0] 0 selects area 1 and v[0] 1 selects area 2.
        open_area(1 + v[0]);
        return {};
    case 19:
        if (f.hdmi_writer != 1 && f.hdmi_writer != 2) return "HDMI part writer not open";
        // Closing a part writer does not commit; that is left to index 17.
        f.hdmi_writer = -1;
        return {};
    default:
        return "not an HDMI request";
    }
}

// Handles the signal-processor flash first, then the microcontroller flash. It returns false only
// while the application area stays erased.
bool flash_commit(Flash& f, Config& cfg) {
    if (f.dsp_state != FlashState::Intact) {
        const uint8_t* h = f.dsp.data();
        const uint32_t len = le32(h + 4);
        // The header must hold the "KEST" tag, 16 at byte 8 and 0 at byte 12, and the image length
        // plus the 16 header bytes must lie within what was written. For example, len 100 needs
        // 116 bytes, so two 60-byte blocks (120) suffice.
        const bool valid = f.dsp_state == FlashState::Written && std::memcmp(h, "KEST", 4) == 0 &&
                           le32(h + 8) == 16 && le32(h + 12) == 0 && len > 0 &&
                           static_cast<uint64_t>(len) + 16 <= f.dsp_write_pos;
        if (valid) {
            take(cfg.dsp_major, f.staged.dsp_major);
            take(cfg.dsp_minor, f.staged.dsp_minor);
        } else {
            cfg.dsp_major = cfg.dsp_minor = 0; /* the signal processor does not start */
        }
        // Reset whatever the outcome, so a later call leaves the DSP versions alone until the
        // flash is erased or written again.
        f.dsp_state = FlashState::Intact;
    }
    // pic_state stays Erased, so every later call keeps returning false until a write follows.
    if (f.pic_state == FlashState::Erased) return false;
    if (f.pic_state == FlashState::Written) {
        take(cfg.fw_major, f.staged.fw_major);
        take(cfg.fw_minor, f.staged.fw_minor);
        take(cfg.fw_patch, f.staged.fw_patch);
        f.pic_state = FlashState::Intact;
    }
    return true;
}

}  // namespace detail
}  // namespace zorsim
