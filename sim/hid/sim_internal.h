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

int firmware_version(const Config& cfg);   /* major*100 + minor */
int model_channels(uint16_t model);         /* 2, 4, 8, 16; 0 unknown */

/* State file: the store as text lines; returns false on I/O failure. */
bool write_state_file(const std::string& path, const Store& store, const Config& cfg);
bool read_state_file(const std::string& path, Store& store, Config& cfg);

}  // namespace detail
}  // namespace zorsim

#endif
