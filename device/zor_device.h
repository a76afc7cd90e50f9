/* The Zor device library: status codes, the device handle and the USB HID link.
 *
 * A Zor device answers in one of two firmware modes: its application firmware
 * (parameter requests) or its bootloader (flash commands). Every request goes
 * out as one 65-byte output report (report id 0 in byte 0) and gets at most one
 * 64-byte input report back. Each operation first brings the link into the mode
 * it needs; that switch closes the device, waits and re-opens it (seconds).
 *
 * All functions block on the calling thread. A link is used by one thread at a
 * time. Times are in milliseconds (ms) or microseconds (us) as named. */
#ifndef ZOR_DEVICE_H
#define ZOR_DEVICE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Status codes ---------------------------------------------------- */

/* The result of every device-library call. */
typedef int zor_status;

enum {
    ZOR_OK = 0,              /* success */
    ZOR_FAILED = 1,          /* no device, identification failed, value read out of range, ... */
    ZOR_INVALID = 4,         /* invalid argument: index or value out of range, null handle */
    ZOR_NO_MEMORY = 5,       /* out of memory */
    ZOR_LINK_FAILED = -1,    /* write failed, retries spent, device gone after a mode switch */
    ZOR_LINK_BAD_MODE = -2,  /* invalid mode requested, or null link at initialisation */
    ZOR_LINK_TOO_LONG = -4,  /* payload too long for the request */
    ZOR_LINK_NO_REPLY = -6,  /* inside the exchange only: tries spent without a reply */
    ZOR_LINK_BAD_REPLY = -7  /* reply too short or not echoing the request (bit 7 set included) */
};

/* Link modes. */
enum {
    ZOR_MODE_NONE = 0,       /* not yet open */
    ZOR_MODE_BOOT = 1,       /* bootloader */
    ZOR_MODE_APP = 2         /* application firmware */
};

enum {
    ZOR_REQUEST_SIZE = 65,       /* output report, report id included */
    ZOR_REPLY_SIZE = 64,         /* input report */
    ZOR_DEFAULT_RETRIES = 3,     /* extra tries after the first */
    ZOR_DEFAULT_TIMEOUT_MS = 50  /* reply time-out after initialisation */
};

/* ---- Records --------------------------------------------------------- */

/* Parameter address: (index << 8) | (group & 0x3F). */
typedef uint16_t zor_param_address;

struct hid_device_; /* hidapi's device handle */

/* One saved reply time-out on the link's stack. */
typedef struct zor_timeout_node {
    uint32_t timeout_ms;
    struct zor_timeout_node *next;
} zor_timeout_node;

/* The USB HID connection to the device. Allocated zero-filled by zor_open and
 * owned by its zor_device. */
typedef struct zor_link {
    struct hid_device_ *device;      /* open hidapi device; null while closed */
    int mode;                        /* ZOR_MODE_*; set only by a successful open */
    uint16_t vendor_id;              /* remembered for every re-open */
    uint16_t boot_product_id;        /* product id of the bootloader */
    uint16_t app_product_id;         /* product id of the application firmware */
    int retries;                     /* extra tries after the first one */
    uint32_t timeout_ms;             /* time-out of each reply read, ms */
    zor_timeout_node *timeout_stack; /* saved time-outs, top first */
    uint8_t request[ZOR_REQUEST_SIZE]; /* byte 0 report id 0, byte 1 command, 2.. arguments */
    uint8_t reply[ZOR_REPLY_SIZE];     /* last input report */
} zor_link;

/* The device's identification. */
typedef struct zor_info {
    uint8_t boot_major, boot_minor;          /* bootloader version */
    uint8_t fw_major, fw_minor, fw_patch;    /* firmware version, shown "%u.%u.%u" */
    uint8_t dsp_major, dsp_minor;            /* signal-processor version, shown "%u.%u" */
    uint8_t hdmi[3];                         /* HDMI version, shown "%02X-%02X-%02X" */
    uint8_t extra[6];                        /* newer identification layout only; else 0 */
    uint8_t nmr_major, nmr_minor;            /* NMR version, first two numbers */
    uint16_t nmr_build1, nmr_build2;         /* NMR version, shown "%u.%u %03u %03u" */
    uint8_t edition;                         /* hardware edition: 0 prototype, 1 KX, 2+ LX */
    uint8_t options;                         /* bit 7: the unit has AES outputs */
    int32_t model_code;                      /* zor_model_code: 0x241, 0x441, 0x841, 0x1041, 0x1000 */
} zor_info;

/* The handle every parameter function takes first; all zero while closed. */
typedef struct zor_device {
    zor_info info;
    int channels;      /* 2, 4, 8 or 16 from the model code; 0 otherwise or in bootloader mode */
    zor_link *link;    /* owned */
} zor_device;

/* Firmware version as one number, major * 100 + minor (firmware 3.01 is 301). */
static inline int zor_firmware_version(const zor_info *info)
{
    return info->fw_major * 100 + info->fw_minor;
}

/* ---- Device handle --------------------------------------------------- */

/* Opens the first Zor device (application firmware first, else the bootloader)
 * and reads its identification. 0 open; 1 no device or identification failed
 * (handle left zeroed); 4 null handle; 5 out of memory. */
zor_status zor_open(zor_device *dev);

/* Closes the link, frees it and zeroes the handle. A null handle is ignored. */
void zor_close(zor_device *dev);

/* Reads the identification (parameter (0,6)) into dev->info without clearing
 * it first. 0, or 1 when the read fails or no known model code is found
 * ("Error: could not determine Zor model." on stderr). */
zor_status zor_read_model_info(zor_device *dev);

/* Switches to the bootloader, zeroes dev->info and reads the bootloader
 * version into it; channel count 0. 0 or 1. */
zor_status zor_read_boot_info(zor_device *dev);

/* Switches to the application, zeroes dev->info and reads the identification;
 * sets the channel count from the model code whatever the outcome. 0 or 1. */
zor_status zor_read_app_info(zor_device *dev);

/* ---- Time ------------------------------------------------------------ */

/* Waits the given number of microseconds (every wait of the link goes here). */
void zor_sleep_us(unsigned int us);

/* Sends every zor_sleep_us to hook instead of sleeping; null restores the real sleep. */
void zor_set_sleep_hook(void (*hook)(unsigned int us));

/* Starts the socket layer: 0 or its start-up error code (always 0 here). */
int zor_socket_startup(void);

/* ---- Link ------------------------------------------------------------ */

/* Builds the parameter address of group (0..63) and index. */
zor_param_address zor_param(unsigned int group, unsigned int index);

/* Resets the link (3 retries, 50 ms time-out, empty stack) and starts the HID
 * and socket layers. -2 for a null link, else the socket start-up result. */
int zor_link_init(zor_link *link);

/* Closes the device if open, ends the HID and socket layers, frees the stack. */
void zor_link_exit(zor_link *link);

/* Remembers the ids and opens the application product id (mode 2), else the
 * bootloader product id (mode 1). 0 when a device was opened, -1 otherwise. */
int zor_link_open(zor_link *link, uint16_t vendor_id, uint16_t boot_product_id,
                  uint16_t app_product_id);

/* Brings the device into mode 1 (bootloader) or 2 (application), re-opening it
 * under that mode's product id. 0; -2 any other mode; -1 when it did not come
 * back (the link then stays closed); a failed switch request's code. */
int zor_link_set_mode(zor_link *link, int mode);

/* Sends link->request and, when reply_wanted, waits for the matching reply in
 * link->reply, with retries. Reply length, 0 when no reply is wanted, -1 or -6. */
int zor_link_transact(zor_link *link, int reply_wanted);

/* Saves the reply time-out on the stack and sets it to ms. */
void zor_link_push_timeout(zor_link *link, uint32_t ms);

/* Restores the last saved reply time-out; 50 ms when none is saved. */
void zor_link_pop_timeout(zor_link *link);

/* Parameter reads: copy n = min(reply length, capacity, 62) bytes from reply
 * byte 2 into dest and return n (n counts the two echo bytes); -1 or -7. */
int zor_link_read(zor_link *link, zor_param_address addr, void *dest, size_t capacity);
int zor_link_read_sub(zor_link *link, zor_param_address addr, uint8_t sub,
                      void *dest, size_t capacity);
int zor_link_read_sub2(zor_link *link, zor_param_address addr, uint8_t sub1, uint8_t sub2,
                       void *dest, size_t capacity);

/* Parameter writes and commands: 0, -1, -7; -4 for a payload over 62 bytes
 * (61 with a sub-index), checked after the mode switch, without sending. */
int zor_link_command(zor_link *link, zor_param_address addr);
int zor_link_write(zor_link *link, zor_param_address addr, const void *data, size_t length);
int zor_link_write_byte(zor_link *link, zor_param_address addr, uint8_t value);
int zor_link_write_sub(zor_link *link, zor_param_address addr, uint8_t sub,
                       const void *data, size_t length);
int zor_link_write_sub_byte(zor_link *link, zor_param_address addr, uint8_t sub, uint8_t value);

/* ---- Bootloader commands (switch to the bootloader first) ------------- */

/* Reads the bootloader version. 0; -1 or -7 with both outputs 0. */
int zor_boot_version(zor_link *link, uint8_t *major, uint8_t *minor);

/* Asks the bootloader to start the application firmware; no mode switch, no
 * reply awaited. Always 0. */
int zor_boot_leave(zor_link *link);

/* Erases the signal-processor flash. 0, -1, -7. */
int zor_boot_erase_dsp(zor_link *link);

/* Writes / reads the next signal-processor flash block of length bytes.
 * 0, 1 (length 64 or more, nothing sent), -1, -7. */
int zor_boot_write_dsp_block(zor_link *link, const void *data, size_t length);
int zor_boot_read_dsp_block(zor_link *link, void *dest, size_t length);

/* Erases the microcontroller flash, waits 3.1 s and polls the bootloader
 * version until it answers (up to 100 x 50 ms). 0 once the erase request was
 * written, -1 otherwise. */
int zor_boot_erase_pic(zor_link *link);

/* Writes / reads length (1..56) bytes of microcontroller flash at a byte
 * address. 0, -1, -4 (length over 56), -7 (read only). */
int zor_boot_write_pic(zor_link *link, uint32_t byte_address, const void *data, size_t length);
int zor_boot_read_pic(zor_link *link, uint32_t byte_address, void *dest, size_t length);

/* Ends a flash segment. 0, -1. */
int zor_boot_end_segment(zor_link *link);

#ifdef __cplusplus
}
#endif

#endif
