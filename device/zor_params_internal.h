// Helpers shared by the parameter getters/setters and the whole-record
// transfers. Not part of the public interface.
#pragma once

#include "zor_params.h"

namespace zor_detail {

constexpr int kNoSub = -1;

// Firmware version of the open device (0 in bootloader mode).
inline int fw(const zor_device *dev)
{
    return zor_firmware_version(&dev->info);
}

// floor(x + 0.5) cut to the low `bits` bits; false for a non-finite value or
// one too large to convert.
bool round_to_wire(double x, int bits, uint16_t *wire);

// Prints one line on stderr.
void warn(const char *text);

// Reads a byte / little-endian 16-bit value of (group, index[, sub]):
// 0, or 1 for a failed or short read. The output is unchanged on failure.
int read_u8(zor_device *dev, unsigned group, unsigned index, int sub, uint8_t *out);
int read_u16(zor_device *dev, unsigned group, unsigned index, int sub, uint16_t *out);

// Writes a byte / little-endian 16-bit value: 0 or the link result.
int write_u8(zor_device *dev, unsigned group, unsigned index, int sub, uint8_t value);
int write_u16(zor_device *dev, unsigned group, unsigned index, int sub, uint16_t value);

} // namespace zor_detail
