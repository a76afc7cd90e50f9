// The simulated device for fuzz programs that link it: a fresh unit on the
// simulator's virtual clock, opened by the library.
#pragma once

#include "device/zor_device.h"

namespace zorfuzz {

// Resets the simulated unit (a ZOR-D with firmware 4.1 unless told otherwise),
// routes the link's waits to the virtual clock and opens the device.
// False when the open failed (a finding for a healthy unit).
bool open_simulated(zor_device* dev, int model_code = 0x1041, int fw_major = 4, int fw_minor = 1);

} // namespace zorfuzz
