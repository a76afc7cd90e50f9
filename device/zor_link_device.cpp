// The device handle: open, identify, close.
#include "zor_device.h"
#include "zor_usb_ids.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Identification parameter group 0, index 6, read into a 32-byte buffer; replies under 19 bytes
// are refused.
constexpr unsigned kIdentGroup = 0, kIdentIndex = 6;
constexpr size_t kIdentCapacity = 32;
constexpr int kIdentMinReply = 19;

// Model codes used to tell the two payload layouts apart; the same codes that channels_of knows.
bool known_model(int code)
{
    return code == 0x241 || code == 0x441 || code == 0x841 || code == 0x1000 || code == 0x1041;
}

int channels_of(int code)
{
    switch (code) {
    case 0x241: return 2;
    case 0x441: return 4;
    case 0x841: return 8;
    case 0x1000:
    case 0x1041: return 16;
    default: return 0;
    }
}

// Little-endian 16-bit value, low byte first.
unsigned le16(const uint8_t *p)
{
    return p[0] | (p[1] << 8);
}

} // namespace

extern "C" {

zor_status zor_open(zor_device *dev)
{
    if (!dev)
        return ZOR_INVALID;
    // dev is cleared first, so after any failure it holds no link.
    std::memset(dev, 0, sizeof *dev);
    // calloc hands zor_link_init a zeroed link; it is freed with free, both here and in zor_close.
    auto *link = static_cast<zor_link *>(std::calloc(1, sizeof(zor_link)));
    if (!link)
        return ZOR_NO_MEMORY;
    if (zor_link_init(link) != 0) {
        std::free(link);
        return ZOR_FAILED;
    }
    if (zor_link_open(link, ZOR_USB_VENDOR_ID, ZOR_USB_PRODUCT_ID_BOOT, ZOR_USB_PRODUCT_ID_APP) != 0) {
        zor_link_exit(link);
        std::free(link);
        return ZOR_FAILED;
    }
    dev->link = link;
    // Which info is read follows the mode the device was found in; a failed read closes everything
    // and clears dev.
    const zor_status rc = link->mode == ZOR_MODE_BOOT ? zor_read_boot_info(dev) : zor_read_app_info(dev);
    if (rc != ZOR_OK) {
        zor_close(dev);
        return ZOR_FAILED;
    }
    return ZOR_OK;
}

void zor_close(zor_device *dev)
{
    if (!dev)
        return;
    if (dev->link) {
        zor_link_exit(dev->link);
        std::free(dev->link);
    }
    std::memset(dev, 0, sizeof *dev);
}

zor_status zor_read_model_info(zor_device *dev)
{
    if (!dev || !dev->link)
        return ZOR_FAILED;
    // Zero-filled, so fields past a short reply read as 0.
    uint8_t p[kIdentCapacity] = {};
    const int n = zor_link_read(dev->link, zor_param(kIdentGroup, kIdentIndex), p, sizeof p);
    if (n < kIdentMinReply)
        return ZOR_FAILED;

    // Two payload layouts; the newer one has six extra bytes after the HDMI
    // version. Each is recognised by a known model code in its place.
    bool newer;
    // The model code sits 10 bytes after the offset base: bytes 23-24 in the newer layout and
    // 17-18 in the older. The newer position is checked first.
    if (known_model(le16(p + 23)))
        newer = true;
    else if (known_model(le16(p + 17)))
        newer = false;
    else {
        std::fprintf(stderr, "Error: could not determine Zor model.\n");
        return ZOR_FAILED;
    }
    const uint8_t *q = p + (newer ? 13 : 7); // fields after the extra bytes
    zor_info &info = dev->info;
    info.fw_major = p[0];
    info.fw_minor = p[1];
    info.dsp_major = p[2];
    info.dsp_minor = p[3];
    std::memcpy(info.hdmi, p + 4, 3);
    if (newer)
        std::memcpy(info.extra, p + 7, 6);
    else
        std::memset(info.extra, 0, 6);
    info.nmr_major = q[0];
    info.nmr_minor = q[1];
    info.nmr_build1 = static_cast<uint16_t>(le16(q + 2));
    info.nmr_build2 = static_cast<uint16_t>(le16(q + 4));
    info.boot_major = q[6];
    info.boot_minor = q[7];
    info.edition = q[8];
    info.options = q[9];
    info.model_code = static_cast<int32_t>(le16(q + 10));
    // The patch byte is only read when zor_firmware_version gives 300 or more; otherwise it stays
    // 0.
    info.fw_patch = zor_firmware_version(&info) >= 300 ? q[12] : 0;
    return ZOR_OK;
}

zor_status zor_read_boot_info(zor_device *dev)
{
    if (!dev || !dev->link || zor_link_set_mode(dev->link, ZOR_MODE_BOOT) != 0)
        return ZOR_FAILED;
    // In the bootloader only its version can be learned; every other field stays zero and channels
    // is 0.
    std::memset(&dev->info, 0, sizeof dev->info);
    dev->channels = 0;
    if (zor_boot_version(dev->link, &dev->info.boot_major, &dev->info.boot_minor) != 0)
        return ZOR_FAILED;
    return ZOR_OK;
}

zor_status zor_read_app_info(zor_device *dev)
{
    if (!dev || !dev->link)
        return ZOR_FAILED;
    zor_status rc = ZOR_FAILED;
    if (zor_link_set_mode(dev->link, ZOR_MODE_APP) == 0) {
        std::memset(&dev->info, 0, sizeof dev->info);
        rc = zor_read_model_info(dev);
    }
    // Recomputed even when the read fails, so an unknown or cleared model code gives 0 channels.
    dev->channels = channels_of(dev->info.model_code);
    return rc;
}

} // extern "C"
