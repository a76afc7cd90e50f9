/*
 * Hands out the firmware images linked into the program as pointer and size pairs. Each accessor
 * wraps one external byte array and its length, and dspFor chooses the signal-processor image from
 * a model code and option byte.
 */
#include "ZorFirmwareImages.h"

#include "device/zor_models.h"

// Defined in the generated source.
extern const char zorFirmwarePicHex[];
extern const size_t zorFirmwarePicHexSize;
extern const char zorFirmwareDspAB[];
extern const size_t zorFirmwareDspABSize;
extern const char zorFirmwareDspC[];
extern const size_t zorFirmwareDspCSize;
extern const char zorFirmwareDspDAes[];
extern const size_t zorFirmwareDspDAesSize;
extern const char zorFirmwareDspD[];
extern const size_t zorFirmwareDspDSize;
extern const char zorFirmwareHdmiHdcp[];
extern const size_t zorFirmwareHdmiHdcpSize;
extern const char zorFirmwareHdmiMcu[];
extern const size_t zorFirmwareHdmiMcuSize;

namespace ZorFirmware {

namespace {

ZorFirmwareImage image(const char* data, size_t size)
{
    // The bytes are only reinterpreted as uint8_t; the pointer refers to the linked array itself.
    return { reinterpret_cast<const uint8_t*>(data), size };
}

} // namespace

ZorFirmwareImage microcontroller() { return image(zorFirmwarePicHex, zorFirmwarePicHexSize); }
ZorFirmwareImage dspZorAB() { return image(zorFirmwareDspAB, zorFirmwareDspABSize); }
ZorFirmwareImage dspZorC() { return image(zorFirmwareDspC, zorFirmwareDspCSize); }
ZorFirmwareImage dspZorDWithAes() { return image(zorFirmwareDspDAes, zorFirmwareDspDAesSize); }
ZorFirmwareImage dspZorDWithoutAes() { return image(zorFirmwareDspD, zorFirmwareDspDSize); }
ZorFirmwareImage hdmiHdcp() { return image(zorFirmwareHdmiHdcp, zorFirmwareHdmiHdcpSize); }
ZorFirmwareImage hdmiMicrocontroller() { return image(zorFirmwareHdmiMcu, zorFirmwareHdmiMcuSize); }

ZorFirmwareImage dspFor(int modelCode, int options)
{
    switch (modelCode)
    {
        case ZOR_MODEL_A:
        case ZOR_MODEL_B: return dspZorAB();
        case ZOR_MODEL_C: return dspZorC();
        // For ZOR-D, bit 7 of the option byte chooses the image with the AES output.
        case ZOR_MODEL_D: return (options & 0x80) != 0 ? dspZorDWithAes() : dspZorDWithoutAes();
        // Any other model code returns an empty image with null data and size 0, which callers
        // have to check.
        default: return {};
    }
}

} // namespace ZorFirmware
