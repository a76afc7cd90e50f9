// Script format, one step per call:
//   hid_open          1 byte: odd fails, even opens
//   hid_write         1 byte: 0xFD short write, 0xFE..0xFF error, else whole
//   hid_read_timeout  1 byte kind, then its bytes:
//     0..3    echo of the request bytes 1..(2 + kind - 0) kept, then
//             1 byte n (0..63) and n payload bytes after the kept echo
//     4       time-out (0)             5  error (-1)
//     6       refused: echo with bit 7 of byte 0 set
//     7       stale: 1 byte, the echo with byte 1 changed by it (+1 if zero)
//     8       short: 1 byte n, the echo cut to n % 65 bytes
//     9..255  echo, payload all zero
#include "scripted_hid.h"

#include <hidapi.h>

#include <algorithm>
#include <cstring>

struct hid_device_ {
    uint8_t request[64];
    bool have_request;
};

namespace {

const uint8_t* g_data = nullptr;
size_t g_size = 0;
size_t g_pos = 0;
int g_open = 0;

bool next(uint8_t* b)
{
    if (g_pos >= g_size)
        return false;
    *b = g_data[g_pos++];
    return true;
}

} // namespace

namespace scripted_hid {

void start(const uint8_t* data, size_t size)
{
    g_data = data;
    g_size = size;
    g_pos = 0;
}

int open_handles() { return g_open; }

} // namespace scripted_hid

extern "C" {

int HID_API_EXPORT hid_init(void) { return 0; }
int HID_API_EXPORT hid_exit(void) { return 0; }

hid_device* HID_API_EXPORT hid_open(unsigned short, unsigned short, const wchar_t*)
{
    uint8_t b = 0;
    if (next(&b) && (b & 1))
        return nullptr;
    auto* dev = new hid_device_{};
    ++g_open;
    return dev;
}

void HID_API_EXPORT hid_close(hid_device* dev)
{
    if (dev) {
        --g_open;
        delete dev;
    }
}

int HID_API_EXPORT hid_write(hid_device* dev, const unsigned char* data, size_t length)
{
    if (!dev || !data || length == 0)
        return -1;
    uint8_t b = 0;
    if (next(&b)) {
        if (b >= 0xFE)
            return -1;
        if (b == 0xFD)
            return static_cast<int>(length / 2);
    }
    // Byte 0 is the report id; the device sees the rest.
    std::memset(dev->request, 0, sizeof dev->request);
    std::memcpy(dev->request, data + 1, std::min(length - 1, sizeof dev->request));
    dev->have_request = true;
    return static_cast<int>(length);
}

int HID_API_EXPORT hid_read_timeout(hid_device* dev, unsigned char* data, size_t length, int)
{
    if (!dev || !data)
        return -1;
    if (!dev->have_request)
        return 0;
    uint8_t reply[64];
    std::memcpy(reply, dev->request, sizeof reply);
    size_t n = sizeof reply;
    uint8_t kind = 0xFF;
    next(&kind);
    if (kind <= 3) {
        // Keep the echo of bytes 0..1 and `kind` sub-index bytes; the payload follows.
        const size_t at = 2 + kind;
        std::memset(reply + at, 0, sizeof reply - at);
        uint8_t count = 0;
        next(&count);
        for (size_t i = 0; i < count % 64 && at + i < sizeof reply; ++i)
            next(&reply[at + i]);
    } else if (kind == 4) {
        return 0;
    } else if (kind == 5) {
        return -1;
    } else if (kind == 6) {
        reply[0] |= 0x80;
    } else if (kind == 7) {
        uint8_t d = 0;
        next(&d);
        reply[1] = static_cast<uint8_t>(reply[1] + (d ? d : 1));
    } else if (kind == 8) {
        uint8_t cut = 0;
        next(&cut);
        n = cut % 65;
    } else {
        // A correct answer with every value zero: the echo of the request
        // header and its sub-indexes only.
        std::memset(reply + 4, 0, sizeof reply - 4);
    }
    n = std::min(n, length);
    std::memcpy(data, reply, n);
    return static_cast<int>(n);
}

int HID_API_EXPORT hid_read(hid_device* dev, unsigned char* data, size_t length)
{
    return hid_read_timeout(dev, data, length, -1);
}

} // extern "C"
