// USB HID link to the Zor device: the request/reply exchange, the two firmware
// modes and the switch between them, and the bootloader commands.
#include "zor_device.h"

#include <hidapi.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

namespace {

// A device that keeps sending reports for other requests must not hold an
// exchange forever: after this many discarded reports the try counts as timed out.
constexpr int kMaxDiscardedPerTry = 32;
// Re-opens after a mode switch, and the waits around them.
constexpr int kReopenAttempts = 20;
// Wait after each failed re-open; with 20 attempts a switch can spend about 10 s re-opening, on
// top of the fixed wait that comes before it.
constexpr unsigned kReopenWaitUs = 500000;
constexpr unsigned kToBootWaitUs = 1500000;
constexpr unsigned kToAppWaitUs = 2500000;
// After the erase command, 3.1 s of silence, then up to 100 version polls of 50 ms each.
constexpr unsigned kEraseWaitUs = 3100000;
constexpr int kErasePolls = 100;
constexpr uint32_t kErasePollTimeoutMs = 50;

// Application payload starts at request byte 3, after the command byte and the index byte;
// sub-indices and data together may fill at most 62 bytes.
constexpr size_t kMaxWrite = 62;
constexpr size_t kMaxWriteSub = 61;
// Upper bound on the data length of one PIC read or write, checked before the request is built.
constexpr size_t kMaxPicLength = 56;
// DSP blocks must be shorter than this: 63 bytes is accepted, 64 is rejected.
constexpr size_t kDspBlockLimit = 64;

// The parameter that sends the application firmware into its bootloader.
constexpr unsigned kEnterBootGroup = 0, kEnterBootIndex = 9;

// Bootloader command codes go in request byte 1, and the bootloader echoes them in reply byte 0
// (see reply_matches).
enum BootCommand : uint8_t {
    kBootErasePic = 0x04,
    kBootWritePic = 0x05,
    kBootEndSegment = 0x06,
    kBootReadPic = 0x07,
    kBootEraseDsp = 0x09,
    kBootWriteDsp = 0x0A,
    kBootReadDsp = 0x0B,
    kBootLeave = 0x0C,
    kBootVersion = 0x0D,
};

// When set, zor_sleep_us calls this instead of nanosleep, so a caller can replace every wait in
// the link with its own.
void (*g_sleep_hook)(unsigned int) = nullptr;

// Zeroes the whole request so unused bytes go out as zeros; byte 0 stays 0, which hidapi takes as
// the report number.
void clear_request(zor_link *link, uint8_t command)
{
    std::memset(link->request, 0, sizeof link->request);
    link->request[1] = command;
}

// Nulls the handle after closing, so a second call does nothing and later requests see a closed
// link.
void close_hid(zor_link *link)
{
    if (link->device) {
        hid_close(link->device);
        link->device = nullptr;
    }
}

// Boot replies must echo the command byte exactly. Application replies must echo the index byte,
// and the command byte may differ only in bit 7. Request 0x45 therefore also takes reply 0xC5
// here, but app_exchange then rejects it as a bad reply.
bool reply_matches(const zor_link *link)
{
    if (link->mode == ZOR_MODE_BOOT)
        return link->reply[0] == link->request[1];
    return ((link->reply[0] ^ link->request[1]) & 0x7F) == 0 && link->reply[1] == link->request[2];
}

// Re-opens the device under the product id of the requested mode only, so that
// a switch never reports success in the other mode.
int reopen_in_mode(zor_link *link, int mode)
{
    // Only the id of the wanted mode is tried, never the other one.
    const uint16_t pid = mode == ZOR_MODE_BOOT ? link->boot_product_id : link->app_product_id;
    for (int attempt = 0; attempt < kReopenAttempts; ++attempt) {
        if (hid_device *dev = hid_open(link->vendor_id, pid, nullptr)) {
            link->device = dev;
            link->mode = mode;
            return 0;
        }
        // Sleeps after every failed attempt, including the last one.
        zor_sleep_us(kReopenWaitUs);
    }
    return ZOR_LINK_FAILED;
}

// Makes sure the link is open and in the given mode before a request.
int need_mode(zor_link *link, int mode)
{
    // A null link or closed handle fails before any mode switch is attempted; otherwise nothing is
    // sent when the mode already matches.
    if (!link || !link->device)
        return ZOR_LINK_FAILED;
    return zor_link_set_mode(link, mode);
}

// Accepts an application-mode reply only when it echoes request bytes 1..2 exactly.
int app_exchange(zor_link *link, int reply_wanted)
{
    // Every negative result, including no reply, collapses to ZOR_LINK_FAILED here.
    const int r = zor_link_transact(link, reply_wanted);
    if (r < 0)
        return ZOR_LINK_FAILED;
    // Fewer than two bytes cannot hold the command and index echo.
    if (r < 2 || link->reply[0] != link->request[1] || link->reply[1] != link->request[2])
        return ZOR_LINK_BAD_REPLY;
    return r;
}

// Request layout: byte 1 holds the group (bit 6 clear means read), byte 2 the index, and
// sub-indices follow from byte 3. zor_param(0, 6), which is 0x0600, gives byte 1 = 0x00 and byte 2
// = 0x06. Returns the number of bytes copied, or a negative link code.
int app_read(zor_link *link, zor_param_address addr, const uint8_t *subs, size_t nsubs,
             void *dest, size_t capacity)
{
    if (int rc = need_mode(link, ZOR_MODE_APP))
        return rc;
    clear_request(link, addr & 0x3F);
    link->request[2] = addr >> 8;
    if (nsubs)
        std::memcpy(link->request + 3, subs, nsubs);
    const int r = app_exchange(link, 1);
    if (r < 0)
        return r;
    // The payload starts at reply byte 2, so at most 62 bytes are there to copy.
    const size_t n = std::min({static_cast<size_t>(r), capacity, kMaxWrite});
    // An empty destination capacity copies nothing and returns 0.
    if (n)
        std::memcpy(dest, link->reply + 2, n);
    return static_cast<int>(n);
}

// Same layout as app_read with bit 6 of byte 1 set to mark a write, and the data packed right
// after the sub-indices. Returns 0 once the echo matches; reply bytes after the echo are ignored.
int app_write(zor_link *link, zor_param_address addr, const uint8_t *subs, size_t nsubs,
              const void *data, size_t length)
{
    if (int rc = need_mode(link, ZOR_MODE_APP))
        return rc;
    // Checked after the mode switch, so an oversized write can still move the device into
    // application mode before it is refused.
    if (nsubs + length > kMaxWrite)
        return ZOR_LINK_TOO_LONG;
    clear_request(link, (addr & 0x3F) | 0x40);
    link->request[2] = addr >> 8;
    if (nsubs)
        std::memcpy(link->request + 3, subs, nsubs);
    if (length)
        std::memcpy(link->request + 3 + nsubs, data, length);
    const int r = app_exchange(link, 1);
    return r < 0 ? r : 0;
}

// Bootloader commands report any failure to reach the bootloader as -1.
int boot_mode(zor_link *link)
{
    return need_mode(link, ZOR_MODE_BOOT) == 0 ? 0 : ZOR_LINK_FAILED;
}

// Stores byte_address / 2 as four little-endian bytes. Byte address 0x1234 becomes word 0x091A and
// is sent as 1A 09 00 00; an odd address rounds down.
void put_word_address(uint8_t *p, uint32_t byte_address)
{
    const uint32_t word = byte_address / 2;
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(word >> (8 * i));
}

} // namespace

extern "C" {

// ---- Time and sockets ----------------------------------------------------

void zor_set_sleep_hook(void (*hook)(unsigned int us))
{
    g_sleep_hook = hook;
}

// Blocks the caller for the given number of microseconds.
void zor_sleep_us(unsigned int us)
{
    if (g_sleep_hook) {
        g_sleep_hook(us);
        return;
    }
    // Splits microseconds into seconds and nanoseconds: 2500000 becomes 2 s and 500000000 ns.
    timespec left{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    // nanosleep writes the time still left back into left, so a signal only resumes the rest of
    // the wait; any other error ends the wait early.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

int zor_socket_startup(void)
{
    return 0; // sockets need no start-up on this platform
}

// ---- Link ----------------------------------------------------------------

zor_param_address zor_param(unsigned int group, unsigned int index)
{
    // The group keeps its low 6 bits in the low byte and the index its low 8 bits in the high
    // byte; higher bits are dropped. (0, 9) gives 0x0900.
    return static_cast<zor_param_address>(((index & 0xFF) << 8) | (group & 0x3F));
}

// Overwrites every field without closing anything, so it is only for a link that is not open yet.
// A null link returns ZOR_LINK_BAD_MODE rather than ZOR_LINK_FAILED.
int zor_link_init(zor_link *link)
{
    if (!link)
        return ZOR_LINK_BAD_MODE;
    link->device = nullptr;
    link->mode = ZOR_MODE_NONE;
    link->vendor_id = link->boot_product_id = link->app_product_id = 0;
    link->timeout_stack = nullptr;
    link->retries = ZOR_DEFAULT_RETRIES;
    link->timeout_ms = ZOR_DEFAULT_TIMEOUT_MS;
    hid_init();
    // If start-up fails, zor_link_exit undoes hid_init.
    const int rc = zor_socket_startup();
    if (rc != 0) {
        zor_link_exit(link);
        return rc;
    }
    return 0;
}

// Also frees timeout nodes that were pushed and never popped. The current timeout_ms and the ids
// are left as they are.
void zor_link_exit(zor_link *link)
{
    if (!link)
        return;
    close_hid(link);
    hid_exit();
    while (zor_timeout_node *node = link->timeout_stack) {
        link->timeout_stack = node->next;
        delete node;
    }
}

int zor_link_open(zor_link *link, uint16_t vendor_id, uint16_t boot_product_id,
                  uint16_t app_product_id)
{
    if (!link)
        return ZOR_LINK_FAILED;
    // The ids are stored before opening, because later mode switches re-open with them.
    link->vendor_id = vendor_id;
    link->boot_product_id = boot_product_id;
    link->app_product_id = app_product_id;
    close_hid(link);
    // The application id is tried first, so the link starts in application mode whenever the
    // device answers under that id.
    if (hid_device *dev = hid_open(vendor_id, app_product_id, nullptr)) {
        link->device = dev;
        link->mode = ZOR_MODE_APP;
        return 0;
    }
    if (hid_device *dev = hid_open(vendor_id, boot_product_id, nullptr)) {
        link->device = dev;
        link->mode = ZOR_MODE_BOOT;
        return 0;
    }
    return ZOR_LINK_FAILED;
}

int zor_link_set_mode(zor_link *link, int mode)
{
    // The mode is validated before the link, so a bad mode reports ZOR_LINK_BAD_MODE even when the
    // link is null.
    if (mode != ZOR_MODE_BOOT && mode != ZOR_MODE_APP)
        return ZOR_LINK_BAD_MODE;
    // A link whose device did not come back fails every request untouched.
    if (!link || !link->device)
        return ZOR_LINK_FAILED;
    if (link->mode == mode)
        return 0;
    if (mode == ZOR_MODE_BOOT) {
        // The application firmware is told to jump into its bootloader by a payload-free write to
        // this parameter; any non-zero result aborts the switch with the old handle still open.
        const int rc = zor_link_command(link, zor_param(kEnterBootGroup, kEnterBootIndex));
        if (rc != 0)
            return rc > 0 ? ZOR_LINK_FAILED : rc;
        // The handle is closed before waiting because the device comes back under the other
        // product id.
        close_hid(link);
        zor_sleep_us(kToBootWaitUs);
    } else {
        // The leave command awaits no reply, and its result is ignored.
        zor_boot_leave(link);
        close_hid(link);
        zor_sleep_us(kToAppWaitUs);
    }
    // If re-opening fails, device stays null while mode keeps its old value.
    return reopen_in_mode(link, mode);
}

// Returns the byte count of the first matching reply, 0 when no reply is wanted, or a negative
// code. Each try rewrites the whole request: with retries = 2 there are at most three writes.
int zor_link_transact(zor_link *link, int reply_wanted)
{
    if (!link || !link->device)
        return ZOR_LINK_FAILED;
    const int tries = link->retries + 1;
    bool last_short = false;
    for (int t = 0; t < tries; ++t) {
        const int w = hid_write(link->device, link->request, ZOR_REQUEST_SIZE);
        // A hid_write error aborts at once, whereas a short write only spends a try.
        if (w < 0)
            return ZOR_LINK_FAILED;
        if (w < ZOR_REQUEST_SIZE) {
            last_short = true;
            continue;
        }
        last_short = false;
        if (!reply_wanted)
            return 0;
        // Reports that answer something else are discarded, but at most 32 per try. A timeout or
        // read error ends the try and sends the request again.
        for (int discarded = 0; discarded < kMaxDiscardedPerTry; ++discarded) {
            // Zeroed before each read, so bytes past a short reply read as 0.
            std::memset(link->reply, 0, sizeof link->reply);
            const int r = hid_read_timeout(link->device, link->reply, ZOR_REPLY_SIZE,
                                           static_cast<int>(link->timeout_ms));
            if (r <= 0)
                break;
            if (link->mode != ZOR_MODE_BOOT && link->mode != ZOR_MODE_APP)
                return ZOR_LINK_FAILED;
            if (reply_matches(link))
                return r;
        }
    }
    // The result depends only on the last try: a short final write means failure, a complete one
    // means the device stayed silent.
    return last_short ? ZOR_LINK_FAILED : ZOR_LINK_NO_REPLY;
}

void zor_link_push_timeout(zor_link *link, uint32_t ms)
{
    if (!link)
        return;
    // If allocation fails nothing is saved, but the new timeout still applies; the matching pop
    // then restores an older value or the default.
    if (auto *node = new (std::nothrow) zor_timeout_node{link->timeout_ms, link->timeout_stack})
        link->timeout_stack = node;
    link->timeout_ms = ms;
}

void zor_link_pop_timeout(zor_link *link)
{
    if (!link)
        return;
    zor_timeout_node *node = link->timeout_stack;
    // Popping an empty stack falls back to the default timeout rather than failing.
    if (!node) {
        link->timeout_ms = ZOR_DEFAULT_TIMEOUT_MS;
        return;
    }
    link->timeout_ms = node->timeout_ms;
    link->timeout_stack = node->next;
    delete node;
}

int zor_link_read(zor_link *link, zor_param_address addr, void *dest, size_t capacity)
{
    return app_read(link, addr, nullptr, 0, dest, capacity);
}

int zor_link_read_sub(zor_link *link, zor_param_address addr, uint8_t sub, void *dest,
                      size_t capacity)
{
    return app_read(link, addr, &sub, 1, dest, capacity);
}

int zor_link_read_sub2(zor_link *link, zor_param_address addr, uint8_t sub1, uint8_t sub2,
                       void *dest, size_t capacity)
{
    const uint8_t subs[2] = {sub1, sub2};
    // The two sub-indices go into request bytes 3 and 4.
    return app_read(link, addr, subs, 2, dest, capacity);
}

int zor_link_command(zor_link *link, zor_param_address addr)
{
    // A write with no payload; zor_link_set_mode uses it to enter the bootloader.
    return app_write(link, addr, nullptr, 0, nullptr, 0);
}

int zor_link_write(zor_link *link, zor_param_address addr, const void *data, size_t length)
{
    return app_write(link, addr, nullptr, 0, data, length);
}

int zor_link_write_byte(zor_link *link, zor_param_address addr, uint8_t value)
{
    return app_write(link, addr, nullptr, 0, &value, 1);
}

int zor_link_write_sub(zor_link *link, zor_param_address addr, uint8_t sub, const void *data,
                       size_t length)
{
    // With one sub-index byte, at most 61 data bytes fit.
    static_assert(kMaxWriteSub + 1 == kMaxWrite, "the sub-index takes one payload byte");
    return app_write(link, addr, &sub, 1, data, length);
}

int zor_link_write_sub_byte(zor_link *link, zor_param_address addr, uint8_t sub, uint8_t value)
{
    return app_write(link, addr, &sub, 1, &value, 1);
}

// ---- Bootloader ------------------------------------------------------------

int zor_boot_version(zor_link *link, uint8_t *major, uint8_t *minor)
{
    // Outputs are zeroed first, so they read 0 after any failure.
    if (major)
        *major = 0;
    if (minor)
        *minor = 0;
    if (int rc = boot_mode(link))
        return rc;
    clear_request(link, kBootVersion);
    const int r = zor_link_transact(link, 1);
    if (r < 0)
        return ZOR_LINK_FAILED;
    if (r < 1)
        return ZOR_LINK_BAD_REPLY;
    // Reply byte 1 is major and byte 2 is minor; a reply shorter than three bytes leaves zeros
    // there from the cleared reply buffer.
    if (major)
        *major = link->reply[1];
    if (minor)
        *minor = link->reply[2];
    return 0;
}

int zor_boot_leave(zor_link *link)
{
    // Neither the mode is checked nor a reply awaited, and the result is always 0, so a missing
    // link is not reported.
    if (!link || !link->device)
        return 0;
    clear_request(link, kBootLeave);
    zor_link_transact(link, 0);
    return 0;
}

int zor_boot_erase_dsp(zor_link *link)
{
    if (int rc = boot_mode(link))
        return rc;
    clear_request(link, kBootEraseDsp);
    const int r = zor_link_transact(link, 1);
    if (r < 0)
        return ZOR_LINK_FAILED;
    // Reply byte 1 is a status that must be zero.
    if (r < 2 || link->reply[0] != kBootEraseDsp || link->reply[1] != 0x00)
        return ZOR_LINK_BAD_REPLY;
    return 0;
}

int zor_boot_write_dsp_block(zor_link *link, const void *data, size_t length)
{
    // The length is checked before the mode switch, so an oversized block never triggers one; it
    // is refused with ZOR_FAILED, not a link code.
    if (length >= kDspBlockLimit)
        return ZOR_FAILED;
    if (int rc = boot_mode(link))
        return rc;
    clear_request(link, kBootWriteDsp);
    // Block data follows the command byte directly, from request byte 2.
    if (length)
        std::memcpy(link->request + 2, data, length);
    const int r = zor_link_transact(link, 1);
    if (r < 0)
        return ZOR_LINK_FAILED;
    return r < 1 ? ZOR_LINK_BAD_REPLY : 0;
}

int zor_boot_read_dsp_block(zor_link *link, void *dest, size_t length)
{
    if (length >= kDspBlockLimit)
        return ZOR_FAILED;
    if (int rc = boot_mode(link))
        return rc;
    clear_request(link, kBootReadDsp);
    const int r = zor_link_transact(link, 1);
    if (r < 0)
        return ZOR_LINK_FAILED;
    // The reply must hold the command echo plus length data bytes, which are copied from reply
    // byte 1.
    if (static_cast<size_t>(r) < length + 1)
        return ZOR_LINK_BAD_REPLY;
    if (length)
        std::memcpy(dest, link->reply + 1, length);
    return 0;
}

int zor_boot_erase_pic(zor_link *link)
{
    if (int rc = boot_mode(link))
        return rc;
    clear_request(link, kBootErasePic);
    // Written once: the bootloader is busy erasing and answers nothing.
    if (hid_write(link->device, link->request, ZOR_REQUEST_SIZE) != ZOR_REQUEST_SIZE)
        return ZOR_LINK_FAILED;
    zor_sleep_us(kEraseWaitUs);
    // During polling, each version request gets one write and a 50 ms wait. Afterwards retries is
    // reset to the default, not to what it was before.
    link->retries = 0;
    zor_link_push_timeout(link, kErasePollTimeoutMs);
    uint8_t major = 0, minor = 0;
    // Stops at the first poll that answers; the function returns 0 even if none did.
    for (int i = 0; i < kErasePolls; ++i)
        if (zor_boot_version(link, &major, &minor) == 0)
            break;
    zor_link_pop_timeout(link);
    link->retries = ZOR_DEFAULT_RETRIES;
    return 0;
}

int zor_boot_write_pic(zor_link *link, uint32_t byte_address, const void *data, size_t length)
{
    if (int rc = boot_mode(link))
        return rc;
    if (length > kMaxPicLength)
        return ZOR_LINK_TOO_LONG;
    clear_request(link, kBootWritePic);
    put_word_address(link->request + 2, byte_address);
    // Request layout: byte 1 command, bytes 2-5 word address, byte 6 length. An 8-byte write fills
    // the last 8 bytes of the report. No reply is awaited.
    link->request[6] = static_cast<uint8_t>(length);
    // The data stand right-aligned: the last byte is the report's last byte.
    if (length)
        std::memcpy(link->request + ZOR_REQUEST_SIZE - length, data, length);
    return zor_link_transact(link, 0) < 0 ? ZOR_LINK_FAILED : 0;
}

int zor_boot_read_pic(zor_link *link, uint32_t byte_address, void *dest, size_t length)
{
    if (int rc = boot_mode(link))
        return rc;
    if (length > kMaxPicLength)
        return ZOR_LINK_TOO_LONG;
    clear_request(link, kBootReadPic);
    put_word_address(link->request + 2, byte_address);
    link->request[6] = static_cast<uint8_t>(length);
    const int r = zor_link_transact(link, 1);
    if (r < 0)
        return ZOR_LINK_FAILED;
    // The reply must echo request bytes 1-6 (command, address, length) in bytes 0-5 and be at
    // least length + 8 bytes long: 24 for 16 data bytes. The data sit at the end of the reply.
    if (static_cast<size_t>(r) < length + 8 ||
        std::memcmp(link->reply, link->request + 1, 6) != 0)
        return ZOR_LINK_BAD_REPLY;
    if (length)
        std::memcpy(dest, link->reply + ZOR_REPLY_SIZE - length, length);
    return 0;
}

int zor_boot_end_segment(zor_link *link)
{
    if (int rc = boot_mode(link))
        return rc;
    clear_request(link, kBootEndSegment);
    return zor_link_transact(link, 0) < 0 ? ZOR_LINK_FAILED : 0;
}

} // extern "C"
