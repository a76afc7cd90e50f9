/* Simulated Zor device.
 *
 * This library exports the hidapi calls (hid_init, hid_exit, hid_enumerate,
 * hid_free_enumeration, hid_open, hid_open_path, hid_write, hid_read,
 * hid_read_timeout, hid_set_nonblocking, hid_close, hid_error; the remaining
 * hidapi calls answer as a device without those features) with C linkage,
 * so a program linked against it, or started with the shared twin
 * libzor_sim_hid.so in LD_PRELOAD, talks to a simulated Zor device instead of
 * USB hardware. The device enumerates under the application product id or the
 * bootloader product id of device/zor_usb_ids.h, answers the application and
 * bootloader protocols, keeps a parameter store, logs every transaction decoded
 * and injects faults on request.
 *
 * The control API below (namespace zorsim) configures and inspects the device
 * from tests. All calls are thread-safe.
 */
#ifndef ZOR_SIM_H
#define ZOR_SIM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The device's current measurement mode (parameter 0,4): 0 is normal
 * operation (all outputs play the processed programme), m >= 2 routes the
 * sound card's signal to the single output connector m - 2 (0..15); 1 has no
 * routing meaning here. The simulated sound card reads it to choose the
 * loudspeaker it plays. Returns 0 while the application firmware is not
 * running (device off the bus or in its bootloader). Takes a mutex. */
int zor_sim_measurement_mode(void);

#ifdef __cplusplus
}

#include <cstddef>
#include <string>
#include <vector>

namespace zorsim {

/* Which identification payload layout parameter (0,6) answers with. */
enum class IdLayout { Newer, Older };

/* The simulated unit. Defaults: a ZOR-D with firmware 4.1.0 and DSP 6.1,
 * powered on, enumerating in application mode. */
struct Config {
    uint16_t vendor_id = 0;            /* 0: the Zor vendor id */
    uint16_t app_product_id = 0;       /* 0: the Zor application product id */
    uint16_t boot_product_id = 0;      /* 0: the Zor bootloader product id */

    uint16_t model_code = 0x1041;      /* any value; unknown codes identify as such */
    uint8_t fw_major = 4, fw_minor = 1, fw_patch = 0;
    uint8_t dsp_major = 6, dsp_minor = 1;
    uint8_t hdmi[3] = {0x01, 0x02, 0x0A};
    uint8_t extra[6] = {0, 0, 0, 0, 0, 0};
    uint8_t nmr_major = 2, nmr_minor = 5;
    uint16_t nmr_build1 = 123, nmr_build2 = 45;
    uint8_t boot_major = 1, boot_minor = 3;
    uint8_t edition = 2;               /* 0 prototype, 1 KX, 2 or more LX */
    uint8_t options = 0;               /* bit 7: AES outputs */
    IdLayout layout = IdLayout::Newer;

    bool powered = true;               /* start powered on (else in standby) */
    bool start_in_bootloader = false;  /* enumerate under the bootloader id first */
    bool present = true;               /* plugged in (ZOR_SIM_UNPLUGGED=1: the first unit is not) */

    /* Time (µs on the simulator's clock) the device stays off the bus when it
     * switches firmware, before it enumerates under the other product id. */
    uint64_t gone_to_boot_us = 1000000;
    uint64_t gone_to_app_us = 2000000;
    uint64_t gone_reset_us = 2000000;  /* after the reset command (0,5) */

    /* Power switching (1,0): the write is answered after power_reply_us; the
     * unit then reports its old state for the latency before the new one. */
    uint64_t power_reply_us = 200000;
    uint64_t power_on_latency_us = 1500000;
    uint64_t standby_latency_us = 500000;

    /* The EEPROM save (0,24) is answered after this time. */
    uint64_t save_reply_us = 300000;

    /* Flash timing: the bootloader answers nothing while it erases the
     * microcontroller's flash; the DSP erase and the HDMI writer's start are
     * answered after their time. */
    uint64_t pic_erase_us = 1000000;
    uint64_t dsp_erase_us = 100000;
    uint64_t hdmi_enter_us = 300000;

    /* State file of the EEPROM: empty means the environment variable
     * ZOR_SIM_STATE; no file at all means nothing persists. When the file
     * exists, reset() loads the saved settings from it. */
    std::string state_file;
};

/* Versions carried by the images the next updates write (-1: unchanged).
 * They take effect when the update completes: microcontroller and DSP when
 * the bootloader is left, HDMI when its writer is left after success or the
 * two-part update is completed. */
struct ImageVersions {
    int fw_major = -1, fw_minor = -1, fw_patch = -1;
    int dsp_major = -1, dsp_minor = -1;
    int hdmi[3] = {-1, -1, -1};
};

/* Faults that inject() can arm. */
enum class Fault {
    NoReply,      /* the request is carried out, its reply is lost */
    StaleReply,   /* a reply for another parameter (or command) comes first */
    Refused,      /* the reply echoes with bit 7 set; nothing is carried out */
    ShortWrite,   /* hid_write takes value bytes (default 64); device sees nothing */
    WriteError,   /* hid_write fails with -1; device sees nothing */
    ShortReply,   /* the reply report is cut to value bytes (default 2) */
    Delay,        /* the reply comes value µs late */
    Unsolicited,  /* value reports (default 40) that match no request come first */
    NoReturn,     /* the next firmware switch or reset leaves the bus for good */
    Disconnect,   /* the device leaves the bus at this request, for good */
    Standby,      /* the device falls into standby at this request */
};

/* A fault acting on the transactions at .. at + count - 1 (1-based numbers as
 * in the log); at = 0 means the next transaction. */
struct FaultSpec {
    Fault kind = Fault::NoReply;
    uint64_t at = 0;
    int count = 1;
    uint64_t value = 0;
};

/* One hid_write seen by the device, decoded. */
struct Transaction {
    uint64_t number = 0;         /* 1-based, counts every hid_write since reset() */
    uint64_t time_us = 0;        /* simulator clock at the write */
    int mode = 0;                /* 2 application, 1 bootloader, 0 absent */
    int write_result = 0;        /* what hid_write returned */
    std::vector<uint8_t> request;/* bytes 1..64 of the output report (without report id) */

    /* Application mode */
    int group = -1, index = -1;  /* request byte 1 & 0x3F, byte 2 */
    bool write = false;          /* bit 6 of byte 1 */
    int sub = -1, sub2 = -1;     /* sub-index byte(s) where the parameter has them */
    std::vector<uint8_t> payload;/* value bytes of a write, per the parameter's size */
    bool known = false;          /* a parameter of the map */

    /* Bootloader mode: the command; for 0x05 and 0x07 address is the word
     * address, for 0x05 payload holds the data, for 0x0A the 60-byte block.
     * For the HDMI block (0,8) address is its flash address and payload the
     * whole block request (count, address, data, checksum). */
    int command = -1;            /* request byte 1 */
    int64_t address = -1;

    bool refused = false;        /* the device answered with bit 7 set */
    std::string reason;          /* why it refused, empty otherwise */
    std::vector<uint8_t> reply;  /* the reply queued for the host (empty: none) */
    std::vector<std::string> faults;  /* injected faults that acted */
    std::string text;            /* one-line description of all the above */
};

/* Puts the device back to a fresh unit built from cfg: store at its defaults
 * (or loaded from the state file), flash memories programmed, log and faults
 * cleared, clock kept. A state file written after a firmware update also
 * holds the updated versions, which then replace those of cfg. */
void reset(const Config& cfg = Config());
Config config();

/* Changes the identity of the running unit (versions, model, layout) without
 * touching its settings. */
void set_identity(const Config& cfg);

/* The transactions since reset() or clear_log(); past 200000 entries the
 * older half is dropped. When the environment variable ZOR_SIM_LOG names a
 * file, each transaction's line (describe()) is also appended to it. */
std::vector<Transaction> log();
void clear_log();
uint64_t transaction_count();

void inject(const FaultSpec& fault_spec);
void inject(Fault kind, int count = 1, uint64_t at = 0, uint64_t value = 0);
void clear_faults();

/* Clock. In virtual mode time moves only through advance_us() and through
 * reads that wait (a read with nothing due advances by its time-out). */
void set_virtual_time(bool on);
void advance_us(uint64_t us);
uint64_t now_us();

/* Bus presence: unplug makes the device vanish (handles die), plug brings it
 * back at once in the mode it was last in. */
void set_present(bool present);
bool present();
int mode();                     /* 2 application, 1 bootloader, 0 off the bus */
int open_handles();

/* Parameter store access: the value bytes of a parameter as the device holds
 * them (sub = -1 for a parameter without sub-index; sub2 for the EQ cell).
 * get returns false for a parameter the map does not hold. */
bool get_param(int group, int index, int sub, std::vector<uint8_t>& value, int sub2 = -1);
bool set_param(int group, int index, int sub, const std::vector<uint8_t>& value, int sub2 = -1);
int power_state();              /* as the device would report it: 0 standby, 1 or 2 on */

/* The state file in use (empty: none) and its change; save_state() writes the
 * store as the EEPROM save does. */
std::string state_file();
void set_state_file(const std::string& path);
bool save_state();

/* Flash memories: the microcontroller's by byte address (word address * 2),
 * the signal processor's from offset 0, the HDMI board's areas (0 the single
 * image at flash addresses 0x3000.., 1 part 2, 2 part 3, from address 0). */
void set_image_versions(const ImageVersions& v);
std::vector<uint8_t> pic_flash();
std::vector<uint8_t> dsp_flash();
std::vector<uint8_t> hdmi_flash(int area);

/* "#12 app write (2,21) sub 3 [08 07] -> 42 15 03 .." */
std::string describe(const Transaction& t);

}  // namespace zorsim
#endif

#endif
