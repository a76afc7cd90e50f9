/* Firmware updates of the Zor device: the microcontroller (from Intel HEX
 * text) and the signal processor through the bootloader, the HDMI board
 * through the application firmware's flash writer. Progress goes to the
 * standard output ("Info: ..."), errors to the standard error stream. Each
 * update runs for seconds to minutes on the calling thread; nothing else may
 * use the handle meanwhile. */
#ifndef ZOR_FIRMWARE_H
#define ZOR_FIRMWARE_H

#include <stddef.h>
#include <stdint.h>

#include "zor_device.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One contiguous piece of a parsed microcontroller image. */
typedef struct zor_hex_segment {
    uint32_t start;                 /* first byte address */
    uint32_t end;                   /* byte address after the last byte */
    uint32_t capacity;              /* bytes allocated in data */
    uint8_t *data;
    struct zor_hex_segment *next;
} zor_hex_segment;

/* Microcontroller flash regions, by word address (byte address / 2). */
enum {
    ZOR_PIC_REGION_OUTSIDE = 0,     /* 0x2AC00 and above */
    ZOR_PIC_REGION_BOOT = 1,        /* below 0x3000 */
    ZOR_PIC_REGION_APP = 2,         /* 0x3000 .. 0x2ABF9: the only region written */
    ZOR_PIC_REGION_CONFIG = 3       /* 0x2ABFA .. 0x2ABFF */
};

/* Writes and verifies a signal-processor image (a 16-byte "KEST" header, then
 * the image bit-reversed), then returns to the application and re-identifies.
 * 0; 1 for no memory or no bootloader; 4 for an empty or oversized image;
 * else the failing step's code. */
zor_status zor_flash_dsp(zor_device *dev, const uint8_t *image, size_t length);

/* Parses Intel HEX text and writes its application region (zor_flash_pic). */
zor_status zor_flash_pic_hex(zor_device *dev, const char *text, size_t length);

/* Erases the microcontroller flash, writes and verifies the application region
 * of every segment, returns to the application and re-identifies. An image with
 * a 56-byte chunk spanning two regions is refused with -1 before anything is
 * sent (nothing erased). */
zor_status zor_flash_pic(zor_device *dev, const zor_hex_segment *segments);

/* Writes one HDMI image through the flash writer at 0x3000 + offset, muted
 * and with the mute switch restored. 1 when not in application mode or in
 * standby (nothing is sent). */
zor_status zor_flash_hdmi(zor_device *dev, const uint8_t *image, size_t length);

/* Writes the HDMI board's part 2 and part 3 images (either may be null), then
 * completes the update with command (0,17). Mute handling as zor_flash_hdmi. */
zor_status zor_flash_hdmi_parts(zor_device *dev, const uint8_t *part2, size_t length2,
                                const uint8_t *part3, size_t length3);

/* One part (n = 0 for part 2, 1 for part 3) of the two-part update. */
int zor_flash_hdmi_part(zor_link *link, const uint8_t *image, size_t length, int n);

/* HDMI flash writer steps: enter (0,7) = 0; exit (0,7) = 1 after success or 2;
 * enter part n (0,18) = n; part done (0,19); one block of n (1..56) bytes at
 * offset (+ 0x3000 unless part is set). Link results. */
int zor_hdmi_enter_writer(zor_link *link);
int zor_hdmi_exit_writer(zor_link *link, int success);
int zor_hdmi_enter_part(zor_link *link, int n);
int zor_hdmi_part_done(zor_link *link);
int zor_hdmi_write_block(zor_link *link, uint32_t offset, const uint8_t *data, size_t n, int part);

/* Parses Intel HEX text into a list of segments (*segments must be empty).
 * 0; -1 null output or a failed append; -2 non-linear data; 1 for a bad line,
 * record or allocation; or the non-zero checksum sum of a damaged line. */
int zor_hex_parse(zor_hex_segment **segments, const char *text, size_t length);

/* Frees a segment list and sets it to empty. */
void zor_hex_free(zor_hex_segment **segments);

/* The region of a byte address; returns the word address. */
uint32_t zor_pic_region(uint32_t byte_address, int *region);

/* Reverses the bit order of every byte in place (bit 0 becomes bit 7). */
void zor_reverse_bits(uint8_t *buffer, size_t length);

#ifdef __cplusplus
}
#endif

#endif
