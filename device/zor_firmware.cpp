// Firmware updates: signal processor and microcontroller through the
// bootloader, the HDMI board through the application's flash writer.
#include "zor_firmware.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Updates the device's firmware over a zor_link and parses the Intel HEX text that the
// microcontroller update consumes. The signal-processor and microcontroller updates follow the
// same bootloader sequence: read boot info, erase, write in fixed-size blocks, read everything
// back and compare, then re-read application info. A TimeoutScope keeps the link's reply time-out
// raised for that whole sequence. The HDMI updates first check application mode and power, mute
// the device, and write 16-byte blocks with retries. They restore the saved mute value on every
// path past the mute read. Progress goes to standard output with an in-place percentage, and
// errors go to standard error.
constexpr size_t kDspBlock = 60;
// Bytes 0 to 3 hold "KEST", 4 to 7 the image length and 8 to 11 this header size, both
// little-endian; bytes 12 to 15 stay zero from the vector's resize.
constexpr size_t kDspHeader = 16;
// The region check, the write loop and the verify loop all cut each segment into chunks of this
// size from its start, so all three see the same chunks.
constexpr size_t kPicChunk = 56;
// HDMI images go out 16 bytes per block, although zor_hdmi_write_block itself accepts up to 56.
constexpr size_t kHdmiBlock = 16;
constexpr int kHdmiTries = 5;
// Added to the offset of a whole-image HDMI block; part images use the offset as is.
constexpr uint32_t kHdmiImageBase = 0x3000;
// Larger than any image the device can hold; guards the arithmetic below.
constexpr size_t kMaxImage = 64u << 20;

// A percentage at the end of a progress line, rewritten in place as it changes.
class Progress {
public:
    // Prints the line and a 0 % field without a newline; update then rewrites only that field.
    Progress(const char* line, unsigned long long total) : total_(total)
    {
        fputs(line, stdout);
        printf("[%3d %%]", 0);
        fflush(stdout);
    }
    // Ends the line on every exit path, early returns included, so the next message starts on a
    // fresh line.
    ~Progress()
    {
        fputs("\n", stdout);
        fflush(stdout);
    }
    void update(unsigned long long done)
    {
        // Callers pass offset plus a full block, which can pass total, and the clamp keeps the
        // figure at 100. Example: total 116 and update(120) give 100. A zero total shows 100 at
        // once.
        int pct = total_ == 0 ? 100 : static_cast<int>(std::min<unsigned long long>(done, total_) * 100 / total_);
        // Redraws only when the integer percent changes, so small blocks don't flood the terminal.
        if (pct == last_)
            return;
        last_ = pct;
        // Seven backspaces erase the seven-character "[nnn %]" field before it is redrawn.
        printf("\b\b\b\b\b\b\b[%3d %%]", pct);
        fflush(stdout);
    }

private:
    unsigned long long total_;
    int last_ = 0;
};

// Pushes a reply time-out for the lifetime of the object.
class TimeoutScope {
public:
    // The destructor undoes every push, so each early return in the DSP and PIC paths still leaves
    // the link's time-out stack balanced.
    TimeoutScope(zor_link* link, uint32_t ms) : link_(link) { zor_link_push_timeout(link_, ms); }
    ~TimeoutScope() { zor_link_pop_timeout(link_); }

private:
    zor_link* link_;
};

// The upper bound keeps length plus the 16-byte header, and offsets cast to 32 bits, from
// overflowing.
bool image_length_ok(const uint8_t* image, size_t length)
{
    return image != nullptr && length > 0 && length <= kMaxImage;
}

// A negative link code passes through unchanged, and a reply with no byte counts as a bad reply; 0
// means *value was filled.
int read_byte(zor_link* link, unsigned group, unsigned index, uint8_t* value)
{
    const int r = zor_link_read(link, zor_param(group, index), value, 1);
    if (r < 0)
        return r;
    return r < 1 ? ZOR_LINK_BAD_REPLY : 0;
}

// Application mode and powered on: what both HDMI updates need first.
bool hdmi_ready(zor_device* dev)
{
    // Only a link in application mode reaches the flash writer. A zero byte at (1,0) means the
    // device is off, and then nothing more is sent.
    if (dev == nullptr || dev->link == nullptr || dev->link->mode != ZOR_MODE_APP)
        return false;
    uint8_t power = 0;
    return read_byte(dev->link, 1, 0, &power) == 0 && power != 0;
}

// Sends one block up to five times; the last failure's code, or 0.
int write_block_with_retries(zor_link* link, uint32_t offset, const uint8_t* data, size_t n, int part)
{
    int r = 0;
    // There is no pause between attempts. Each failure overwrites r, so a later success still
    // returns 0.
    for (int t = 0; t < kHdmiTries; ++t) {
        r = zor_hdmi_write_block(link, offset, data, n, part);
        if (r == 0)
            return 0;
    }
    return r;
}

// Every chunk the writer will send lies in one flash region, so the image can
// be written whole. Checked before the erase: a refused image leaves the
// application firmware in place.
bool pic_chunks_fit(const zor_hex_segment* segments)
{
    // Mirrors the write loop chunk by chunk. Only the first and last byte of each chunk are
    // classified, which suffices because each region is one contiguous range. Example: a chunk at
    // byte 0x5FF0 reaches 0x6027, which is word 0x2FF8 (boot) to word 0x3013 (application), so it
    // is refused.
    for (const zor_hex_segment* s = segments; s; s = s->next) {
        for (uint32_t a = s->start; a < s->end;) {
            const uint32_t n = std::min<uint32_t>(kPicChunk, s->end - a);
            int first = 0, last = 0;
            zor_pic_region(a, &first);
            zor_pic_region(a + n - 1, &last);
            if (first != last) {
                fprintf(stderr, "Error: Memory segment spans two different regions (%#x - %#x)\n", a, a + n - 1);
                return false;
            }
            a += n;
        }
    }
    return true;
}

} // namespace

extern "C" {

void zor_reverse_bits(uint8_t* buffer, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        uint8_t b = buffer[i];
        // Swaps nibbles, then bit pairs, then single bits; the three swaps together reverse the
        // byte. Example: 0x01 becomes 0x10, then 0x40, then 0x80.
        b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
        b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
        b = static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
        buffer[i] = b;
    }
}

uint32_t zor_pic_region(uint32_t byte_address, int* region)
{
    // The thresholds are word addresses. Example: byte 0x6000 is word 0x3000, the first
    // application word; byte 0x557F4 is word 0x2ABFA, the first configuration word.
    const uint32_t w = byte_address / 2;
    int r = ZOR_PIC_REGION_OUTSIDE;
    if (w < 0x3000)
        r = ZOR_PIC_REGION_BOOT;
    else if (w < 0x2ABFA)
        r = ZOR_PIC_REGION_APP;
    else if (w < 0x2AC00)
        r = ZOR_PIC_REGION_CONFIG;
    // region may be null when only the word address is wanted.
    if (region)
        *region = r;
    return w;
}

// ---- Signal processor ----

zor_status zor_flash_dsp(zor_device* dev, const uint8_t* image, size_t length)
{
    if (dev == nullptr || dev->link == nullptr || !image_length_ok(image, length))
        return ZOR_INVALID;
    // Example: a 100-byte image makes 116 bytes, sent as two 60-byte blocks; the second block is
    // padded with four 0xFF bytes.
    const size_t total = length + kDspHeader;
    std::vector<uint8_t> buffer;
    try {
        // An allocation failure becomes ZOR_FAILED, so no exception crosses the C interface.
        buffer.resize(total);
    } catch (...) {
        return ZOR_FAILED;
    }
    memcpy(buffer.data(), "KEST", 4);
    for (int i = 0; i < 4; ++i) {
        buffer[4 + i] = static_cast<uint8_t>(length >> (8 * i));
        buffer[8 + i] = static_cast<uint8_t>(kDspHeader >> (8 * i));
    }
    memcpy(buffer.data() + kDspHeader, image, length);
    // Only the image is bit-reversed; the header goes out in plain bit order.
    zor_reverse_bits(buffer.data() + kDspHeader, length);

    // Boot info must be read before any bootloader command; if this fails, nothing has been
    // erased.
    if (zor_read_boot_info(dev) != 0)
        return ZOR_FAILED;
    zor_link* link = dev->link;
    int status = 0;
    {
        // The 200 ms reply time-out stays pushed through erase, write and verify, and is popped
        // when this block ends.
        TimeoutScope timeout(link, 200);
        fputs("Info: erasing DSP flash memory\n", stdout);
        fflush(stdout);
        status = zor_boot_erase_dsp(link);
        if (status != 0) {
            fputs("Error: failed to erase DSP flash memory\n", stderr);
            return status;
        }
        {
            Progress progress("Info: writing DSP flash memory          ", total);
            for (size_t offset = 0; offset < total; offset += kDspBlock) {
                uint8_t block[kDspBlock];
                // The 0xFF fill pads the last short block to the full 60 bytes the bootloader is
                // sent.
                memset(block, 0xFF, sizeof block);
                memcpy(block, buffer.data() + offset, std::min(kDspBlock, total - offset));
                status = zor_boot_write_dsp_block(link, block, kDspBlock);
                if (status != 0) {
                    fputs("Error: failed to write DSP flash memory.\n", stderr);
                    return status;
                }
                progress.update(offset + kDspBlock);
            }
        }
        {
            Progress progress("Info: verifying DSP flash memory        ", total);
            for (size_t offset = 0; offset < total; offset += kDspBlock) {
                uint8_t block[kDspBlock];
                // Reads come back in the same 60-byte steps as the writes, so the n-th read
                // matches offset n*60.
                status = zor_boot_read_dsp_block(link, block, kDspBlock);
                if (status != 0) {
                    fputs("Error: failed to read from DSP flash memory.\n", stderr);
                    return status;
                }
                // Only the real bytes are compared; the 0xFF padding of the last block is not
                // checked.
                if (memcmp(block, buffer.data() + offset, std::min(kDspBlock, total - offset)) != 0) {
                    fprintf(stderr, "Error: difference found at offset %u.\n", static_cast<unsigned>(offset));
                    return ZOR_FAILED;
                }
                progress.update(offset + kDspBlock);
            }
        }
    }
    // The final status is that of re-reading application info.
    return zor_read_app_info(dev);
}

// ---- Microcontroller ----

zor_status zor_flash_pic_hex(zor_device* dev, const char* text, size_t length)
{
    // segments stays null on failure, so the free below does nothing harmful on that path.
    zor_hex_segment* segments = nullptr;
    const int r = zor_hex_parse(&segments, text, length);
    if (r != 0) {
        fprintf(stderr, "Error: Could not load the Intel Hex buffer, error: %d.\n", r);
        zor_hex_free(&segments);
        return r;
    }
    // The list is freed whatever zor_flash_pic returns.
    const int status = zor_flash_pic(dev, segments);
    zor_hex_free(&segments);
    return status;
}

zor_status zor_flash_pic(zor_device* dev, const zor_hex_segment* segments)
{
    if (dev == nullptr || dev->link == nullptr)
        return ZOR_INVALID;
    // total counts every segment byte, including the skipped non-application chunks, so done ends
    // equal to total.
    unsigned long long total = 0;
    for (const zor_hex_segment* s = segments; s; s = s->next)
        if (s->start < s->end)
            total += s->end - s->start;
    // Checked before boot info or erase, so a refused image leaves the device untouched.
    if (!pic_chunks_fit(segments))
        return ZOR_LINK_FAILED;

    if (zor_read_boot_info(dev) != 0)
        return ZOR_FAILED;
    zor_link* link = dev->link;
    {
        TimeoutScope timeout(link, 200);
        fputs("Info: erasing PIC flash memory\n", stdout);
        fflush(stdout);
        // An erase failure is only reported; the bootloader version read just after it decides
        // whether the update goes on.
        if (zor_boot_erase_pic(link) != 0)
            fputs("Error: failed to erase PIC flash memory\n", stderr);
        // Stores the version into dev->info as well.
        int status = zor_boot_version(link, &dev->info.boot_major, &dev->info.boot_minor);
        if (status != 0) {
            fputs("Error: failed to read bootloader version after erasing PIC flash memory.\n", stderr);
            return status;
        }
        {
            Progress progress("Info: writing PIC flash memory          ", total);
            unsigned long long done = 0;
            for (const zor_hex_segment* s = segments; s; s = s->next) {
                // Chunks step through each segment in 56-byte pieces, the same cut that
                // pic_chunks_fit checked.
                for (uint32_t a = s->start; a < s->end;) {
                    const uint32_t n = std::min<uint32_t>(kPicChunk, s->end - a);
                    int first = 0;
                    zor_pic_region(a, &first);  // the whole chunk's region (checked above)
                    // Boot and configuration chunks are not sent, but they still count toward
                    // progress.
                    if (first == ZOR_PIC_REGION_APP &&
                        zor_boot_write_pic(link, a, s->data + (a - s->start), n) != 0) {
                        fputs("Error: failed to write to PIC flash memory.\n", stderr);
                        return ZOR_LINK_FAILED;
                    }
                    a += n;
                    done += n;
                    progress.update(done);
                }
                // Sent after each segment's chunks are written, before the next segment starts.
                status = zor_boot_end_segment(link);
                if (status != 0)
                    return status;
            }
        }
        {
            Progress progress("Info: verifying PIC flash memory        ", total);
            unsigned long long done = 0;
            for (const zor_hex_segment* s = segments; s; s = s->next) {
                for (uint32_t a = s->start; a < s->end;) {
                    const uint32_t n = std::min<uint32_t>(kPicChunk, s->end - a);
                    int region = 0;
                    zor_pic_region(a, &region);
                    // Only application chunks are read back, matching what the write pass sent.
                    if (region == ZOR_PIC_REGION_APP) {
                        uint8_t back[kPicChunk];
                        if (zor_boot_read_pic(link, a, back, n) != 0) {
                            fputs("Error: failed to read from PIC flash memory.\n", stderr);
                            return ZOR_LINK_FAILED;
                        }
                        // The chunk's data is found at byte offset a - s->start in the segment
                        // buffer.
                        if (memcmp(back, s->data + (a - s->start), n) != 0) {
                            fprintf(stderr, "Error: difference found at address %#08x\n", a);
                            return ZOR_FAILED;
                        }
                    }
                    a += n;
                    done += n;
                    progress.update(done);
                }
            }
        }
    }
    return zor_read_app_info(dev);
}

// ---- Intel HEX ----

void zor_hex_free(zor_hex_segment** segments)
{
    if (segments == nullptr)
        return;
    // next is read before each node is freed.
    for (zor_hex_segment* s = *segments; s;) {
        zor_hex_segment* next = s->next;
        free(s->data);
        free(s);
        s = next;
    }
    *segments = nullptr;
}

} // extern "C"

namespace {

zor_hex_segment* new_segment(uint32_t address)
{
    auto* s = static_cast<zor_hex_segment*>(calloc(1, sizeof(zor_hex_segment)));
    if (s == nullptr)
        return nullptr;
    // Each segment starts with 4096 bytes, and parse_records grows it in 4096-byte steps.
    s->data = static_cast<uint8_t*>(malloc(4096));
    if (s->data == nullptr) {
        free(s);
        return nullptr;
    }
    s->capacity = 4096;
    // start == end marks an empty segment, which the parser may still move to a new address.
    s->start = s->end = address;
    return s;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads `digits` hexadecimal digits at p; false on a character that is none.
bool hex_field(const char* p, int digits, unsigned* out)
{
    unsigned v = 0;
    for (int i = 0; i < digits; ++i) {
        const int d = hex_digit(p[i]);
        if (d < 0)
            return false;
        // Example: "1F" gives 0x1, then 0x1F.
        v = v << 4 | static_cast<unsigned>(d);
    }
    *out = v;
    return true;
}

int parse_records(zor_hex_segment* head, const char* text, size_t length)
{
    zor_hex_segment* current = head;
    // Holds the upper 16 address bits from the last type 4 record, already shifted into place.
    uint32_t upper = 0;
    size_t pos = 0;
    for (int line = 1;; ++line) {
        // Eleven characters is the shortest record: colon, count, address, type and checksum.
        // Running out of text before an end-of-file record is an error.
        if (pos > length || length - pos < 11) {
            fputs("Input buffer overflow.\n", stderr);
            return 1;
        }
        const char* p = text + pos;
        unsigned count = 0, address = 0, type = 0;
        // Record layout: colon at 0, count at 1, address at 3, type at 7, data from 9, and the
        // checksum after the data.
        if (p[0] != ':' || !hex_field(p + 1, 2, &count) || !hex_field(p + 3, 4, &address) ||
            !hex_field(p + 7, 2, &type)) {
            fprintf(stderr, "Invalid record at line %d.\n", line);
            return 1;
        }
        // Data and checksum must lie inside the text.
        if (length - pos < 11 + 2 * static_cast<size_t>(count)) {
            fprintf(stderr, "Invalid record at line %d.\n", line);
            return 1;
        }
        // count is at most 0xFF, so 256 bytes hold any record's data.
        uint8_t data[256];
        // All bytes of the record, the checksum included, must sum to 0 mod 256. Example:
        // :0300300002337A1E sums 03+00+30+00+02+33+7A+1E = 0x100, which masks to 0.
        unsigned sum = count + (address >> 8) + (address & 0xFF) + type;
        // Runs count+1 times; the last pass adds the checksum byte to the sum without storing it.
        for (unsigned i = 0; i <= count; ++i) {
            unsigned b = 0;
            if (!hex_field(p + 9 + 2 * i, 2, &b)) {
                fprintf(stderr, "Invalid record at line %d.\n", line);
                return 1;
            }
            if (i < count)
                data[i] = static_cast<uint8_t>(b);
            sum += b;
        }
        sum &= 0xFF;
        if (sum != 0) {
            fprintf(stderr, "Invalid checksum at line %d.\n", line);
            // The non-zero low byte of the sum is returned as the error code.
            return static_cast<int>(sum);
        }
        // Skips the 11+2*count record characters and exactly one character after them, the line
        // ending.
        pos += 12 + 2 * static_cast<size_t>(count);

        switch (type) {
        case 0: {
            if (count == 0) {
                fprintf(stderr, "Warning: empty data record at line %d.\n", line);
                break;
            }
            // The record's full 32-bit address: upper from the last type 4 record OR'd with the
            // 16-bit field.
            const uint64_t at = static_cast<uint64_t>(upper) | address;
            // A non-empty segment grows only by records that start exactly at its end; any gap or
            // jump back needs a type 4 record to open a new segment.
            if (current->end != current->start && current->end != at) {
                fprintf(stderr, "Error: non-linear data records at line %d.\n", line);
                return -2;
            }
            // The first data record of an empty segment fixes its start. start already holds
            // upper, so the sum equals at.
            if (current->end == current->start)
                current->start = current->end = static_cast<uint32_t>(current->start + address);
            const uint64_t used = static_cast<uint64_t>(current->end - current->start);
            // Keeps end from wrapping past 32 bits.
            if (static_cast<uint64_t>(current->end) + count > 0xFFFFFFFFull) {
                fprintf(stderr, "Error: could not append data record at line %d.\n", line);
                return -1;
            }
            if (used + count > current->capacity) {
                // Rounds up to a multiple of 4096. Example: 4090 bytes used plus 16 gives 4106, so
                // the new capacity is 8192.
                const uint64_t capacity = (used + count + 4095) / 4096 * 4096;
                auto* grown = static_cast<uint8_t*>(realloc(current->data, capacity));
                if (grown == nullptr) {
                    fprintf(stderr, "Error: could not append data record at line %d.\n", line);
                    return -1;
                }
                current->data = grown;
                current->capacity = static_cast<uint32_t>(capacity);
            }
            memcpy(current->data + used, data, count);
            current->end += count;
            break;
        }
        case 1:
            // End-of-file record: parsing succeeds, and any text after it is not read.
            return 0;
        case 4: {
            if (count != 2) {
                fprintf(stderr, "Illegal byte count at line %d.\n", line);
                return 1;
            }
            // Example: data 00 01 sets upper to 0x10000.
            upper = static_cast<uint32_t>(data[0] << 8 | data[1]) << 16;
            // A segment that holds data is closed and a new one is linked after it. Both branches
            // leave current empty at upper, so the next data record sets its real start.
            if (current->end != current->start) {
                zor_hex_segment* s = new_segment(upper);
                if (s == nullptr) {
                    fputs("Error: memory allocation failed.\n", stderr);
                    return 1;
                }
                current->next = s;
                current = s;
            }
            current->start = current->end = upper;
            break;
        }
        // Segment-address and start-address records are refused, not skipped.
        case 2:
        case 3:
        case 5:
            fprintf(stderr, "Unsupported Intel Hex record (type: %2x) at line %d.\n", type, line);
            return 1;
        default:
            fprintf(stderr, "Invalid Intel Hex record (type: %2x) at line %d.\n", type, line);
            return 1;
        }
    }
}

} // namespace

extern "C" {

int zor_hex_parse(zor_hex_segment** segments, const char* text, size_t length)
{
    if (segments == nullptr)
        return -1;
    // The head is allocated even for input with no data records; such input yields one empty
    // segment.
    zor_hex_segment* head = new_segment(0);
    if (head == nullptr) {
        fputs("Error: memory allocation failed.\n", stderr);
        return 1;
    }
    // Null text fails like a bad record, and the head is then freed.
    const int r = text == nullptr ? 1 : parse_records(head, text, length);
    if (r != 0) {
        zor_hex_free(&head);
        return r;
    }
    *segments = head;
    return 0;
}

// ---- HDMI ----

int zor_hdmi_enter_writer(zor_link* link) { return zor_link_write_byte(link, zor_param(0, 7), 0); }

int zor_hdmi_exit_writer(zor_link* link, int success)
{
    // Writes 1 when success is non-zero and 2 otherwise; the same parameter set to 0 enters the
    // writer.
    return zor_link_write_byte(link, zor_param(0, 7), success ? 1 : 2);
}

int zor_hdmi_enter_part(zor_link* link, int n)
{
    // n is sent as one byte; callers pass 0 for part 2 and 1 for part 3.
    return zor_link_write_byte(link, zor_param(0, 18), static_cast<uint8_t>(n));
}

int zor_hdmi_part_done(zor_link* link) { return zor_link_command(link, zor_param(0, 19)); }

int zor_hdmi_write_block(zor_link* link, uint32_t offset, const uint8_t* data, size_t n, int part)
{
    if (link == nullptr || link->device == nullptr)
        return ZOR_LINK_FAILED;
    if (data == nullptr || n < 1 || n > 56)
        return ZOR_LINK_TOO_LONG;
    // Example: a whole-image block at offset 0x20 goes to 0x3020, while a part block at 0x20 stays
    // at 0x20.
    const uint32_t address = part ? offset : offset + kHdmiImageBase;
    // The request is zeroed first. Byte 3 carries the data length plus one for the checksum, and
    // bytes 4 to 7 carry the address little-endian.
    memset(link->request, 0, sizeof link->request);
    link->request[1] = 0x40;
    link->request[2] = 8;
    link->request[3] = static_cast<uint8_t>(n + 1);
    for (int i = 0; i < 4; ++i)
        link->request[4 + i] = static_cast<uint8_t>(address >> (8 * i));
    uint8_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        link->request[8 + i] = data[i];
        sum = static_cast<uint8_t>(sum + data[i]);
    }
    // A two's-complement checksum: the data bytes plus it sum to 0 mod 256. Example: data 01 02
    // sum to 3, so the checksum is 0xFD.
    link->request[8 + n] = static_cast<uint8_t>(-sum);
    const int r = zor_link_transact(link, 1);
    if (r < 0)
        return ZOR_LINK_FAILED;
    // The reply must echo the two command bytes, 0x40 and 8.
    if (r < 2 || link->reply[0] != 0x40 || link->reply[1] != 8)
        return ZOR_LINK_BAD_REPLY;
    return 0;
}

zor_status zor_flash_hdmi(zor_device* dev, const uint8_t* image, size_t length)
{
    // Input is checked before any link traffic.
    if (!image_length_ok(image, length))
        return ZOR_INVALID;
    if (!hdmi_ready(dev))
        return ZOR_FAILED;
    zor_link* link = dev->link;
    uint8_t mute = 0;
    // Saves the mute setting so it can be put back after the update; a failure here leaves the
    // device unchanged.
    if (read_byte(link, 1, 5, &mute) != 0)
        return ZOR_FAILED;  // nothing changed yet
    // Muting comes first; if it fails, the writer is not entered.
    int status = zor_link_write_byte(link, zor_param(1, 5), 1);

    // Each push is popped before the next stage, so the stages run with 2000, 2000 and 3000 ms
    // reply time-outs.
    zor_link_push_timeout(link, 2000);
    if (status == 0) {
        fputs("Info: enter HDMI flash writer\n", stdout);
        fflush(stdout);
        status = zor_hdmi_enter_writer(link);
    }
    if (status != 0)
        fprintf(stderr, "Error: could not start the HDMI flash writer (%d)\n", status);
    zor_link_pop_timeout(link);
    zor_link_push_timeout(link, 2000);
    if (status == 0) {
        Progress progress("Info: writing HDMI flash memory         ", length);
        for (size_t offset = 0; offset < length; offset += kHdmiBlock) {
            const size_t n = std::min(kHdmiBlock, length - offset);
            // Each block is 16 bytes except possibly the last. Offsets fit in 32 bits because
            // image_length_ok caps length.
            status = write_block_with_retries(link, static_cast<uint32_t>(offset), image + offset, n, 0);
            if (status != 0) {
                fprintf(stderr, "Error: failed to write to HDMI flash memory (%d).\n", status);
                break;
            }
            progress.update(offset + kHdmiBlock);
        }
    }
    zor_link_pop_timeout(link);
    zor_link_push_timeout(link, 3000);
    // On any earlier failure, muting included, exit with code 2 is sent. Its own result is
    // dropped, so the first error is the one returned.
    if (status != 0) {
        fputs("Error: an error occured while flashing the HDMI firmware\n", stderr);
        zor_hdmi_exit_writer(link, 0);
    } else {
        status = zor_hdmi_exit_writer(link, 1);
        if (status != 0)
            fputs("Error: failed to exit the HDMI flash writer\n", stderr);
    }
    zor_link_pop_timeout(link);
    // Restored on every path past the mute read; a write-stage error outranks a restore error.
    const int restored = zor_link_write_byte(link, zor_param(1, 5), mute);
    return status != 0 ? status : restored;
}

int zor_flash_hdmi_part(zor_link* link, const uint8_t* image, size_t length, int n)
{
    // n selects part 2 or part 3; any other value is refused before anything is sent.
    if (!image_length_ok(image, length) || n < 0 || n > 1)
        return ZOR_INVALID;
    zor_link_push_timeout(link, 1000);
    printf("Info: enter HDMI part %d flash writer\n", n + 2);
    fflush(stdout);
    int status = zor_hdmi_enter_part(link, n);
    zor_link_pop_timeout(link);
    // Block writes get a 10 s reply time-out, compared with 1 s for entering and 3 s for
    // finishing.
    zor_link_push_timeout(link, 10000);
    if (status == 0) {
        char line[64];
        snprintf(line, sizeof line, "Info: writing HDMI part %d flash memory  ", n + 2);
        Progress progress(line, length);
        for (size_t offset = 0; offset < length; offset += kHdmiBlock) {
            const size_t count = std::min(kHdmiBlock, length - offset);
            status = write_block_with_retries(link, static_cast<uint32_t>(offset), image + offset, count, 1);
            if (status != 0)
                break;
            progress.update(offset + kHdmiBlock);
        }
    }
    zor_link_pop_timeout(link);
    zor_link_push_timeout(link, 3000);
    // Part done is sent only after every block went through; otherwise the block's error code is
    // returned without it.
    if (status == 0)
        status = zor_hdmi_part_done(link);
    zor_link_pop_timeout(link);
    return status;
}

zor_status zor_flash_hdmi_parts(zor_device* dev, const uint8_t* part2, size_t length2, const uint8_t* part3,
                                size_t length3)
{
    // A null part is allowed and skipped; a non-null part must have a valid length.
    if ((part2 && !image_length_ok(part2, length2)) || (part3 && !image_length_ok(part3, length3)))
        return ZOR_INVALID;
    if (!hdmi_ready(dev))
        return ZOR_FAILED;
    zor_link* link = dev->link;
    uint8_t mute = 0;
    if (read_byte(link, 1, 5, &mute) != 0)
        return ZOR_FAILED;
    int status = zor_link_write_byte(link, zor_param(1, 5), 1);
    if (status == 0 && part2)
        status = zor_flash_hdmi_part(link, part2, length2, 0);
    if (status == 0) {
        // This 2 s pause runs after the part 2 step, even when part2 was null.
        zor_sleep_us(2000000);
        if (part3)
            status = zor_flash_hdmi_part(link, part3, length3, 1);
    }
    if (status == 0) {
        zor_sleep_us(2000000);
        // The update is only complete when the board takes the final command.
        status = zor_link_command(link, zor_param(0, 17));
    }
    // Restores the mute setting as in zor_flash_hdmi, after success or failure.
    const int restored = zor_link_write_byte(link, zor_param(1, 5), mute);
    return status != 0 ? status : restored;
}

} // extern "C"
