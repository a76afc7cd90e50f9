/* Internals of the simulated Zor device, shared by its source files. */
#ifndef ZOR_SIM_INTERNAL_H
#define ZOR_SIM_INTERNAL_H

#include "zor_sim.h"

#include <array>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace zorsim {
namespace detail {

enum Access { kRead = 1, kWrite = 2, kCommand = 4 };

enum class Kind {
    U8,     /* one byte */
    U16,    /* unsigned 16-bit little-endian */
    S16,    /* signed 16-bit little-endian */
    Name,   /* text field with terminator */
    Pair,   /* read as two bytes, written as sub-index + value */
    Bytes,  /* fixed block */
    Ident,  /* identification */
    Eq,     /* EQ cell: read with two sub-indexes, written as 9 plain bytes */
    Cmd,    /* command without payload */
};

struct ParamDef {
    int group, index;
    int subs;        /* sub-index bytes of the request: 0 or 1 (Eq: 2 on read) */
    int sub_max;     /* highest accepted sub-index */
    Kind kind;
    int len;         /* value bytes */
    int access;      /* Access bits */
    int fw_min;      /* first firmware (major*100+minor) that knows it, 0 all */
    int fw_only;     /* non-zero: only this firmware knows it */
    long lo, hi;     /* encoded range (Pair: of the first byte) */
};

/* The parameter map; null for a pair that is not in it. */
const ParamDef* find_param(int group, int index);
const std::vector<ParamDef>& param_table();

/* Store key: group, index, sub (-1 none), sub2 (-1 none). */
using Key = std::tuple<int, int, int, int>;
using Store = std::map<Key, std::vector<uint8_t>>;

/* Fills the store with a fresh unit's settings for the model. */
void store_defaults(Store& store, const Config& cfg);

/* Checks a write's value against the parameter's range for this unit;
 * returns the reason of a refusal, empty when accepted. */
std::string check_value(const ParamDef& def, int sub, const uint8_t* value, const Config& cfg);

/* Identification payload in the configured layout. */
std::vector<uint8_t> ident_payload(const Config& cfg);

/* Flash memories of the unit and the state of an update in progress. */
enum class FlashState { Intact, Erased, Written };

struct Flash {
    std::vector<uint8_t> pic;          /* microcontroller flash, by byte address */
    FlashState pic_state = FlashState::Intact;
    std::vector<uint8_t> dsp;          /* signal-processor flash */
    FlashState dsp_state = FlashState::Intact;
    size_t dsp_write_pos = 0, dsp_read_pos = 0;
    std::array<std::vector<uint8_t>, 3> hdmi;  /* single image, part 2, part 3 */
    int hdmi_writer = -1;              /* area whose writer is open, -1 none */
    std::array<bool, 3> hdmi_written{};
    ImageVersions staged;
};

constexpr uint32_t kPicAppStart = 0x3000;   /* word addresses */
constexpr uint32_t kPicRegion3 = 0x2ABFA;
constexpr uint32_t kPicEnd = 0x2AC00;
constexpr size_t kDspBlock = 60;
constexpr size_t kDspFlashBytes = 0x40000;
constexpr uint32_t kHdmiMainBase = 0x3000;
constexpr size_t kHdmiMainBytes = 0x80000;
constexpr size_t kHdmiPartBytes = 0x50000;

void flash_factory(Flash& f);

/* One bootloader command (req = report bytes 1..64). Fills reply and returns
 * true when the bootloader answers; on a refusal sets reason. */
bool boot_command(Flash& f, const uint8_t* req, uint8_t* reply, std::string& reason);

/* HDMI flash writer on parameters (0,7), (0,8), (0,17), (0,18), (0,19):
 * returns the reason of a refusal, empty when carried out. */
std::string hdmi_request(Flash& f, Config& cfg, bool powered, int index, const uint8_t* value);

/* Firmware starting after the bootloader: takes over the versions of what was
 * written; returns false when no application is left to start. */
bool flash_commit(Flash& f, Config& cfg);

int firmware_version(const Config& cfg);   /* major*100 + minor */
int model_channels(uint16_t model);         /* 2, 4, 8, 16; 0 unknown */

/* State file: the store as text lines, and the versions when an update wrote
 * them (with_identity); returns false on I/O failure. Reading sets
 * with_identity when the file holds versions. */
bool write_state_file(const std::string& path, const Store& store, const Config& cfg, bool with_identity);
bool read_state_file(const std::string& path, Store& store, Config& cfg, bool& with_identity);

}  // namespace detail
}  // namespace zorsim

#endif
