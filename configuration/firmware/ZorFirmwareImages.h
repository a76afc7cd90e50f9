// The firmware images that Zor Configuration carries and writes into the
// device. They are built into the program: a generator run at build time
// (make_firmware_images.cpp) writes them as byte arrays.
#pragma once

#include <cstddef>
#include <cstdint>

struct ZorFirmwareImage
{
    const uint8_t* data = nullptr; // null: no image
    size_t size = 0;
};

namespace ZorFirmware {

/** The microcontroller firmware, Intel HEX text (every model). */
ZorFirmwareImage microcontroller();
/** Signal-processor images: ZOR-A and ZOR-B, ZOR-C, ZOR-D with and without the AES output. */
ZorFirmwareImage dspZorAB();
ZorFirmwareImage dspZorC();
ZorFirmwareImage dspZorDWithAes();
ZorFirmwareImage dspZorDWithoutAes();
/** The signal-processor image for a model code and option byte (bit 7: AES output); none for other models. */
ZorFirmwareImage dspFor(int modelCode, int options);
/** HDMI 2.0b board: the HDCP part and the board's microcontroller. */
ZorFirmwareImage hdmiHdcp();
ZorFirmwareImage hdmiMicrocontroller();

} // namespace ZorFirmware
