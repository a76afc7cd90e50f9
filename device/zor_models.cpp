/* Models, channel roles, output connectors and loudspeaker formats. */
#include "zor_models.h"

#include <cstdio>
#include <cstring>

namespace {

// Which models offer a format; zor_speaker_format_supported maps each value to a model test.
enum Availability { ALL, FOUR_PLUS, EIGHT_PLUS, SIXTEEN };

struct Format {
  const char *name;
  // Bit i enables role slot i, with the slots named by the rows of kRoleNames.
  int roles;     /* role mask */
  // Slot added to the roles as a top loudspeaker; its outputs are named TOP and point straight up.
  int top;       /* top role slot, -1 for none */
  // Row of kRoleNames (0 to 2) for slots 13 and 14.
  int variant;   /* name variant of slots 13 and 14 */
  // Row of kRoleNames (0 or 1) for slots 5 and 6, and the matching row of the direction tables.
  int rear_center;
  Availability models;
};

constexpr int NO_TOP = -1;

// The row index is the format number. "5-I" = 0x001F enables slots 0-4 (FL FR FC RL RR); "+ 2H"
// adds 0x0600 (slots 9 and 10, FLH FRH); "+ 4H" adds 0x1E00 (slots 9-12); "4-II" = 0x0183 is FL FR
// FLW FRW.
const Format kFormats[ZOR_NUM_SPEAKER_FORMATS] = {
    {"2", 0x0003, NO_TOP, 0, 0, ALL},
    {"2 + 2H", 0x0603, NO_TOP, 0, 0, FOUR_PLUS},
    {"3", 0x0007, NO_TOP, 0, 0, FOUR_PLUS},
    {"3 + 2H", 0x0607, NO_TOP, 0, 0, EIGHT_PLUS},
    {"4-I", 0x001B, NO_TOP, 0, 0, FOUR_PLUS},
    {"4-I + 2H", 0x061B, NO_TOP, 0, 0, EIGHT_PLUS},
    {"4-I + 4H", 0x1E1B, NO_TOP, 0, 0, EIGHT_PLUS},
    {"4-I + 4H + T", 0x1E1B, ZOR_ROLE_RRC, 0, 0, SIXTEEN},
    {"4-II", 0x0183, NO_TOP, 0, 0, FOUR_PLUS},
    {"4-II + 2H", 0x0783, NO_TOP, 0, 0, SIXTEEN},
    {"4-II + 4H", 0x6783, NO_TOP, 1, 0, SIXTEEN},
    {"5-I", 0x001F, NO_TOP, 0, 0, EIGHT_PLUS},
    {"5-I + 2H", 0x061F, NO_TOP, 0, 0, EIGHT_PLUS},
    {"5-I + 4H", 0x1E1F, NO_TOP, 0, 0, SIXTEEN},
    {"5-I + 4H + T", 0x1E1F, ZOR_ROLE_RRC, 0, 0, SIXTEEN},
    {"5-II", 0x0187, NO_TOP, 0, 0, EIGHT_PLUS},
    {"5-II + 2H", 0x0787, NO_TOP, 0, 0, SIXTEEN},
    {"5-II + 4H", 0x6787, NO_TOP, 1, 0, SIXTEEN},
    {"5-III", 0x003B, NO_TOP, 0, 1, SIXTEEN},
    {"5-III + 2H", 0x063B, NO_TOP, 0, 1, SIXTEEN},
    {"5-III + 4H", 0x1E3B, NO_TOP, 0, 1, SIXTEEN},
    {"5-III + 4H + T", 0x1E3B, ZOR_ROLE_RLCH, 0, 1, SIXTEEN},
    {"5-III + 5H", 0x1E7B, NO_TOP, 0, 1, SIXTEEN},
    {"5-III + 5H + T", 0x1E7B, ZOR_ROLE_RLCH, 0, 1, SIXTEEN},
    {"6-I", 0x007B, NO_TOP, 0, 0, EIGHT_PLUS},
    {"6-I + 2H", 0x067B, NO_TOP, 0, 0, SIXTEEN},
    {"6-I + 4H", 0x1E7B, NO_TOP, 0, 0, SIXTEEN},
    {"6-I + 4H + T", 0x1E7B, ZOR_ROLE_FC, 0, 0, SIXTEEN},
    {"6-I + 6H", 0x7E7B, NO_TOP, 0, 0, SIXTEEN},
    {"6-I + 6H + T", 0x7E7B, ZOR_ROLE_FC, 0, 0, SIXTEEN},
    {"6-II", 0x019B, NO_TOP, 0, 0, EIGHT_PLUS},
    {"6-II + 2H", 0x079B, NO_TOP, 0, 0, SIXTEEN},
    {"6-II + 4H", 0x1F9B, NO_TOP, 0, 0, SIXTEEN},
    {"6-II + 4H + T", 0x1F9B, ZOR_ROLE_RRC, 0, 0, SIXTEEN},
    {"6-II + 6H", 0x7F9B, NO_TOP, 0, 0, SIXTEEN},
    {"6-II + 6H + T", 0x7F9B, ZOR_ROLE_RRC, 0, 0, SIXTEEN},
    {"6-III", 0x003F, NO_TOP, 0, 1, SIXTEEN},
    {"6-III + 2H", 0x063F, NO_TOP, 0, 1, SIXTEEN},
    {"6-III + 4H", 0x1E3F, NO_TOP, 0, 1, SIXTEEN},
    {"6-III + 4H + T", 0x1E3F, ZOR_ROLE_RLCH, 0, 1, SIXTEEN},
    {"6-III + 5H", 0x1E7F, NO_TOP, 0, 1, SIXTEEN},
    {"6-III + 5H + T", 0x1E7F, ZOR_ROLE_RLCH, 0, 1, SIXTEEN},
    {"7-I", 0x007F, NO_TOP, 0, 0, EIGHT_PLUS},
    {"7-I + 2H", 0x067F, NO_TOP, 0, 0, SIXTEEN},
    {"7-I + 4H", 0x1E7F, NO_TOP, 0, 0, SIXTEEN},
    {"7-I + 4H + T", 0x1E7F, ZOR_ROLE_FLW, 0, 0, SIXTEEN},
    {"7-I + 6H", 0x7E7F, NO_TOP, 0, 0, SIXTEEN},
    {"7-I + 6H + T", 0x7E7F, ZOR_ROLE_FLW, 0, 0, SIXTEEN},
    {"7-II", 0x019F, NO_TOP, 0, 0, EIGHT_PLUS},
    {"7-II + 2H", 0x079F, NO_TOP, 0, 0, SIXTEEN},
    {"7-II + 4H", 0x1F9F, NO_TOP, 0, 0, SIXTEEN},
    {"7-II + 4H + T", 0x1F9F, ZOR_ROLE_RRC, 0, 0, SIXTEEN},
    {"7-II + 6H", 0x7F9F, NO_TOP, 1, 0, SIXTEEN},
    {"7-II + 6H + T", 0x7F9F, ZOR_ROLE_RRC, 1, 0, SIXTEEN},
    {"7-III", 0x01BB, NO_TOP, 0, 1, SIXTEEN},
    {"7-III + 2H", 0x07BB, NO_TOP, 0, 1, SIXTEEN},
    {"7-III + 4H", 0x1FBB, NO_TOP, 0, 1, SIXTEEN},
    {"7-III + 4H + T", 0x1FBB, ZOR_ROLE_FC, 0, 1, SIXTEEN},
    {"7-III + 5H", 0x1FFB, NO_TOP, 0, 1, SIXTEEN},
    {"7-III + 5H + T", 0x1FFB, ZOR_ROLE_FC, 0, 1, SIXTEEN},
    {"7-III + 6H", 0x7FBB, NO_TOP, 1, 1, SIXTEEN},
    {"7-III + 6H + T", 0x7FBB, ZOR_ROLE_FC, 1, 1, SIXTEEN},
    {"7-III + 7H", 0x7FFB, NO_TOP, 1, 1, SIXTEEN},
    {"7-III + 7H + T", 0x7FFB, ZOR_ROLE_FC, 1, 1, SIXTEEN},
    {"8-I", 0x01FB, NO_TOP, 0, 0, SIXTEEN},
    {"8-I + 2H", 0x07FB, NO_TOP, 0, 0, SIXTEEN},
    {"8-I + 4H", 0x1FFB, NO_TOP, 0, 0, SIXTEEN},
    {"8-I + 4H + T", 0x1FFB, ZOR_ROLE_FC, 0, 0, SIXTEEN},
    {"8-I + 6H", 0x7FFB, NO_TOP, 2, 0, SIXTEEN},
    {"8-I + 6H + T", 0x7FFB, ZOR_ROLE_FC, 2, 0, SIXTEEN},
    {"8-II", 0x01BF, NO_TOP, 0, 1, SIXTEEN},
    {"8-II + 2H", 0x07BF, NO_TOP, 0, 1, SIXTEEN},
    {"8-II + 4H", 0x1FBF, NO_TOP, 0, 1, SIXTEEN},
    {"8-II + 4H + T", 0x1FBF, ZOR_ROLE_RRC, 0, 1, SIXTEEN},
    {"8-II + 5H", 0x1FFF, NO_TOP, 0, 1, SIXTEEN},
    {"8-II + 5H + T", 0x1FFF, ZOR_ROLE_RLCH, 0, 1, SIXTEEN},
    {"8-II + 6H", 0x7FBF, NO_TOP, 1, 1, SIXTEEN},
    {"8-II + 6H + T", 0x7FBF, ZOR_ROLE_RRC, 1, 1, SIXTEEN},
    {"8-II + 7H", 0x7FFF, NO_TOP, 1, 1, SIXTEEN},
    {"9", 0x01FF, NO_TOP, 0, 0, SIXTEEN},
    {"9 + 2H", 0x07FF, NO_TOP, 0, 0, SIXTEEN},
    {"9 + 4H", 0x1FFF, NO_TOP, 0, 0, SIXTEEN},
    {"9 + 4H + T", 0x1FFF, ZOR_ROLE_RLCH, 0, 0, SIXTEEN},
    {"9 + 6H", 0x7FFF, NO_TOP, 2, 0, SIXTEEN},
};

/* An index outside the table decodes as no roles at all. */
const Format kNoFormat = {"", 0, NO_TOP, 0, 0, SIXTEEN};

// A negative or too-large index gets the empty row: no name, no roles, no top slot.
const Format &format_row(int fmt) {
  return (fmt >= 0 && fmt < ZOR_NUM_SPEAKER_FORMATS) ? kFormats[fmt] : kNoFormat;
}

/* Connector per role slot; -1 where the model has none. */
constexpr int N = -1;
// The ZOR-A table has only FL and FR.
const int kRolesA[ZOR_NUM_ROLES] = {0, 1, N, N, N, N, N, N, N, N, N, N, N, N, N, N};
// On ZOR-B several roles share one connector: FC, RL, FLW and FLH all use connector 2, and RR,
// FRW, FRH and SUB all use 3, matching kConnectorsAB.
const int kRolesB[ZOR_NUM_ROLES] = {0, 1, 2, 2, 3, N, N, 2, 3, 2, 3, N, N, N, N, 3};
// On ZOR-C, RLC, FLW and FLH share connector 5, RRC, FRW and FRH share 6, and RLH shares 2 with
// FC, matching kConnectorsC.
const int kRolesC[ZOR_NUM_ROLES] = {0, 1, 2, 3, 4, 5, 6, 5, 6, 5, 6, 2, 7, N, N, 7};
// Identity: on 16-channel models each role has its own connector.
const int kRoles16[ZOR_NUM_ROLES] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Every model other than A, B and C, unknown values included, uses the 16-channel identity table.
const int *role_table(int model) {
  switch (model) {
  case ZOR_MODEL_A: return kRolesA;
  case ZOR_MODEL_B: return kRolesB;
  case ZOR_MODEL_C: return kRolesC;
  default: return kRoles16;
  }
}

bool is_16_channel_table(int model) {
  return model != ZOR_MODEL_A && model != ZOR_MODEL_B && model != ZOR_MODEL_C;
}

// Indexed [variant][slot]. Row 2 joins both names and serves as the connector name on 16-channel
// models.
const char *const kRoleNames[3][ZOR_NUM_ROLES] = {
    {"FL", "FR", "FC", "RL", "RR", "RLC", "RRC", "FLW", "FRW", "FLH", "FRH", "RLH", "RRH",
     "RLCH", "RRCH", "SUB"},
    {"FL", "FR", "FC", "RL", "RR", "RC", "RCH", "FLW", "FRW", "FLH", "FRH", "RLH", "RRH",
     "FLWH", "FRWH", "SUB"},
    {"FL", "FR", "FC", "RL", "RR", "RLC/RC", "RRC/RCH", "FLW", "FRW", "FLH", "FRH", "RLH",
     "RRH", "RLCH/FLWH", "RRCH/FRWH", "SUB"},
};

const char *const kConnectorsAB[4] = {"FL", "FR", "FC/RL/FLH/FLW/SUB1", "SUB/RR/FRH/FRW/SUB2"};
const char *const kConnectorsC[8] = {"FL", "FR", "FC/RLH", "RL", "RR", "RLC/FLH/FLW",
                                     "RRC/FRH/FRW", "SUB/RRH"};

// Choices 0-7 are plain connectors; from 8 on, each HDMI connector has three entries in the order
// Auto, Stereo, Auro.
const char *const kPhysicalInputs[ZOR_NUM_PHYSICAL_INPUTS] = {
    "ANALOG", "PHONO", "OPTICAL 1", "OPTICAL 2", "COAX 1", "COAX 2", "USB", "NETWORK",
    "HDMI 1 - 8 Channel (Auto)", "HDMI 1 - 2 Channel (Stereo)", "HDMI 1 - 8 Channel (Auro 6/8)",
    "HDMI 2 - 8 Channel (Auto)", "HDMI 2 - 2 Channel (Stereo)", "HDMI 2 - 8 Channel (Auro 6/8)",
    "HDMI 3 - 8 Channel (Auto)", "HDMI 3 - 2 Channel (Stereo)", "HDMI 3 - 8 Channel (Auro 6/8)",
    "HDMI 4 - 8 Channel (Auto)", "HDMI 4 - 2 Channel (Stereo)", "HDMI 4 - 8 Channel (Auro 6/8)",
};

const char *const kInputConnectors[ZOR_NUM_INPUT_CONNECTORS] = {
    "ANALOG", "PHONO", "OPTICAL 1", "OPTICAL 2", "COAX 1", "COAX 2",
    "USB", "NETWORK", "HDMI 1", "HDMI 2", "HDMI 3", "HDMI 4"};

/* Directions per role slot: [variant][slot]. */
const int kAzimuth[2][ZOR_NUM_ROLES] = {
    {30, -30, 0, 110, -110, 140, -140, 70, -70, 30, -30, 110, -110, 140, -140, 0},
    {30, -30, 0, 110, -110, 180, 180, 70, -70, 30, -30, 110, -110, 70, -70, 0},
};
// Degrees by [variant][slot]. Variant 1 moves slots 5 and 6 behind (180) and raises slot 6 to 30.
const int kElevation[2][ZOR_NUM_ROLES] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 30, 30, 30, 30, 30, 30, 0},
    {0, 0, 0, 0, 0, 0, 30, 0, 0, 30, 30, 30, 30, 30, 30, 0},
};

/* Bit of a connector; 0 for "no connector" (-1) or one outside 0..15. */
int conn_bit(int connector) {
  // The -1 that the role tables use for a missing connector yields no bit.
  return (connector >= 0 && connector < ZOR_MAX_OUTPUTS) ? (1 << connector) : 0;
}

// A negative bit number or one of 32 and above is never set, so a -1 role or connector tests
// false.
bool has_bit(int mask, int bit) { return bit >= 0 && bit < 32 && ((unsigned)mask >> bit) & 1u; }

// Counts only the low 16 bits, one per output connector.
int bit_count(int mask) { return __builtin_popcount((unsigned)mask & 0xFFFFu); }

/* Everything the names and directions need to know about a setup. */
struct Decoded {
  int used, roles, subs, top, variant, rear_center;
};

// Runs zor_speaker_format_decode once and keeps every output for the naming and direction helpers.
Decoded decode(const zor_speaker_setup *s, int model) {
  Decoded d{};
  d.used = zor_speaker_format_decode(s, model, &d.roles, &d.subs, &d.top, &d.variant,
                                     &d.rear_center);
  return d;
}

/* Name variant of a role slot in the decoded format. */
int slot_variant(int slot, const Decoded &d) {
  // Slots 5 and 6 take their name row from rear_center, slots 13 and 14 from the format variant,
  // and every other slot uses row 0.
  if (slot == ZOR_ROLE_RLC || slot == ZOR_ROLE_RRC) return d.rear_center;
  if (slot == ZOR_ROLE_RLCH || slot == ZOR_ROLE_RRCH) return d.variant;
  return 0;
}

/* Roles whose own channel is named: the format's roles plus SUB when sub is
 * on; on ZOR-B with several subwoofer connectors SUB is named as copies. */
int named_roles(const zor_speaker_setup *s, int model, const Decoded &d) {
  int e = d.roles;
  if (s->sub) e |= 1 << ZOR_ROLE_SUB;
  // ZOR-B with two or more subwoofer connectors: SUB then has no direct channel, and each
  // connector is numbered as a copy ("SUB 1", "SUB 2").
  if (model == ZOR_MODEL_B && bit_count(s->sub_map) > 1) e &= ~(1 << ZOR_ROLE_SUB);
  return e;
}

/* The first role (FL, FR, FC, RL, RR if named, then SUB if on) whose map
 * holds the connector, with that map; -1 if none. */
int copy_source(const zor_speaker_setup *s, int named, int connector, int *map) {
  // First match wins, so a connector in both fl_map and fr_map is attributed to FL.
  const int maps[5] = {s->fl_map, s->fr_map, s->fc_map, s->rl_map, s->rr_map};
  for (int j = 0; j < 5; ++j) {
    if (has_bit(named, j) && has_bit(maps[j], connector)) {
      *map = maps[j];
      return j;
    }
  }
  if (s->sub && has_bit(s->sub_map, connector)) {
    *map = s->sub_map;
    return ZOR_ROLE_SUB;
  }
  return -1;
}

/* Looks up what the connector carries: a direct role (returns the slot,
 * *copy 0) or a copy (returns the source role, *copy 1); -1 when neither. */
int connector_source(const zor_speaker_setup *s, int model, const Decoded &d, int connector,
                     int *copy, int *map) {
  const int named = named_roles(s, model, d);
  const int i = zor_output_role(connector, s, model);
  *copy = 0;
  // A connector counts as direct when the role found there is the top slot or a named role;
  // anything else is looked up as a copy.
  if (i >= 0 && (has_bit(d.top, i) || has_bit(named, i))) return i;
  *copy = 1;
  return copy_source(s, named, connector, map);
}

} // namespace

extern "C" {

char *zor_model_name(char *dst, size_t capacity, int model) {
  if (!dst || capacity == 0) return dst;
  const char *name;
  switch (model) {
  case ZOR_MODEL_A: name = "ZOR-A"; break;
  case ZOR_MODEL_B: name = "ZOR-B"; break;
  case ZOR_MODEL_C: name = "ZOR-C"; break;
  case ZOR_MODEL_D: name = "ZOR-D"; break;
  case ZOR_MODEL_UNIT: name = "Zor Sound Unit"; break;
  default: name = "UNKNOWN"; break;
  }
  // snprintf truncates the name to capacity and always terminates it.
  std::snprintf(dst, capacity, "%s", name);
  return dst;
}

int zor_model_channels(int model) {
  switch (model) {
  case ZOR_MODEL_A: return 2;
  case ZOR_MODEL_B: return 4;
  case ZOR_MODEL_C: return 8;
  case ZOR_MODEL_D:
  case ZOR_MODEL_UNIT: return 16;
  default: return 0;
  }
}

int zor_model_connector_mask(int model) {
  switch (model) {
  case ZOR_MODEL_B: return 0xF;
  case ZOR_MODEL_C: return 0xFF;
  case ZOR_MODEL_D:
  case ZOR_MODEL_UNIT: return 0xFFFF;
  // ZOR-A and any unknown model get the two connectors FL and FR.
  default: return 0x3;
  }
}

int zor_role_connector(int role, int model) {
  if (role < 0 || role >= ZOR_NUM_ROLES) return -1;
  return role_table(model)[role];
}

const char *zor_role_name(int role, int variant) {
  if (role < 0 || role >= ZOR_NUM_ROLES || variant < 0 || variant > 2) return "";
  return kRoleNames[variant][role];
}

// Roles without a connector add nothing, and roles that share one merge: on ZOR-B, FC with RL sets
// only bit 2.
int zor_output_mask_for_roles(int role_mask, int model) {
  const int *table = role_table(model);
  int mask = 0;
  for (int r = 0; r < ZOR_NUM_ROLES; ++r)
    if (has_bit(role_mask, r)) mask |= conn_bit(table[r]);
  return mask;
}

const char *zor_speaker_format_name(int fmt) { return format_row(fmt).name; }

int zor_speaker_format_roles(int fmt) { return format_row(fmt).roles; }

int zor_speaker_format_supported(int fmt, int model) {
  if (fmt < 0 || fmt >= ZOR_NUM_SPEAKER_FORMATS) return 0;
  switch (kFormats[fmt].models) {
  case ALL: return 1;
  // These tests compare the model value numerically with fixed thresholds; SIXTEEN accepts only
  // ZOR-D and the Sound Unit.
  case FOUR_PLUS: return model > 0x440;
  case EIGHT_PLUS: return model > 0x840;
  case SIXTEEN: return model == ZOR_MODEL_UNIT || model == ZOR_MODEL_D;
  }
  return 0;
}

int zor_speaker_format_has_center(int fmt) {
  return has_bit(format_row(fmt).roles, ZOR_ROLE_FC);
}

int zor_speaker_format_has_rear(int fmt) {
  const int roles = format_row(fmt).roles;
  return has_bit(roles, ZOR_ROLE_RL) && has_bit(roles, ZOR_ROLE_RR);
}

int zor_speaker_format_is_multichannel(int fmt) {
  // The first four rows (2, 2 + 2H, 3, 3 + 2H) do not count as multichannel.
  return fmt >= 4 && fmt < ZOR_NUM_SPEAKER_FORMATS;
}

int zor_speaker_format_decode(const zor_speaker_setup *s, int model, int *role_mask,
                              int *sub_outputs, int *top_mask, int *variant, int *rear_center) {
  static const zor_speaker_setup kEmpty = {};
  // A null setup decodes as an all-zero one.
  if (!s) s = &kEmpty;
  const Format &f = format_row(s->speaker_fmt);
  const int top = f.top >= 0 ? 1 << f.top : 0;
  const int roles = f.roles | top;
  const int own = zor_output_mask_for_roles(roles, model);
  // The returned mask also holds every extra connector in the five role maps, unfiltered.
  int used = own | s->fl_map | s->fr_map | s->fc_map | s->rl_map | s->rr_map;
  int subs = 0;
  if (s->sub) {
    // Subwoofer outputs are the sub_map connectors that no role owns, plus the connector of the
    // SUB slot itself.
    subs = (s->sub_map & ~own) | conn_bit(role_table(model)[ZOR_ROLE_SUB]);
    // On A, B and C the SUB slot shares a connector with a role. On ZOR-B, SUB is connector 3,
    // which is RR's, so a format with RR drops bit 3 from subs. On 16-channel models SUB has
    // connector 15 of its own and keeps it.
    if (!is_16_channel_table(model)) subs &= ~own;
    used |= subs;
  }
  if (role_mask) *role_mask = roles;
  if (sub_outputs) *sub_outputs = subs;
  if (top_mask) *top_mask = top;
  if (variant) *variant = f.variant;
  if (rear_center) *rear_center = f.rear_center;
  return used;
}

int zor_speaker_setup_outputs(const zor_speaker_setup *s, int model, int *role_mask,
                              int *sub_outputs, int *top_mask) {
  return zor_speaker_format_decode(s, model, role_mask, sub_outputs, top_mask, nullptr, nullptr);
}

// Returns the lowest enabled slot at the connector. On ZOR-B, with FC and RL both enabled,
// connector 2 reports FC.
int zor_output_role(int connector, const zor_speaker_setup *s, int model) {
  if (!s || connector < 0 || connector >= ZOR_MAX_OUTPUTS) return -1;
  int roles = 0;
  zor_speaker_format_decode(s, model, &roles, nullptr, nullptr, nullptr, nullptr);
  if (s->sub) roles |= 1 << ZOR_ROLE_SUB;
  const int *table = role_table(model);
  for (int r = 0; r < ZOR_NUM_ROLES; ++r)
    if (has_bit(roles, r) && table[r] == connector) return r;
  return -1;
}

int zor_sub_output_count(const zor_speaker_setup *s) {
  return (s && s->sub) ? bit_count(s->sub_map) : 0;
}

int zor_normalize_speaker_setup(zor_speaker_setup *dst, const zor_speaker_setup *src, int model) {
  if (!dst || !src) return 0;
  zor_speaker_setup n = *src;
  // sub and multi_room are clamped to 0 or 1.
  n.sub = n.sub > 1 ? 1 : (n.sub < 0 ? 0 : n.sub);
  n.multi_room = n.multi_room > 1 ? 1 : (n.multi_room < 0 ? 0 : n.multi_room);
  if (!zor_speaker_format_supported(n.speaker_fmt, model)) n.speaker_fmt = 0;
  // ZOR-A gets neither subwoofer nor multi-room.
  if (model == ZOR_MODEL_A) n.sub = n.multi_room = 0;

  /* Subwoofer connectors the model does not have would count as free ones and
   * keep the sub on over a role's connector. */
  const int all = zor_model_connector_mask(model);
  n.sub_map &= all;
  int roles = 0, subs = 0, top = 0;
  zor_speaker_format_decode(&n, model, &roles, &subs, &top, nullptr, nullptr);
  const int *table = role_table(model);
  const int sub_conn = conn_bit(table[ZOR_ROLE_SUB]);
  int taken = zor_output_mask_for_roles(roles, model);
  // taken holds the connectors that belong to roles and, when there are subwoofer outputs, the SUB
  // connector.
  if (subs) taken |= sub_conn;

  if (!n.sub) {
    n.sub_map = 0;
  } else if (subs) {
    // The SUB connector plus any free extra subwoofer connectors. If no subwoofer output is left,
    // for example when a role owns the SUB connector and no other is free, the sub is switched
    // off.
    n.sub_map = sub_conn | (subs & ~taken & all);
  } else {
    n.sub = 0;
    n.sub_map = 0;
  }

  int *maps[5] = {&n.fl_map, &n.fr_map, &n.fc_map, &n.rl_map, &n.rr_map};
  for (int r = 0; r < 5; ++r) {
    // A format role that is not the top slot keeps its own connector plus extra connectors not
    // taken by another role; any other role map is cleared.
    if (has_bit(roles, r) && !has_bit(top, r))
      *maps[r] = conn_bit(table[r]) | (*maps[r] & ~taken & all);
    else
      *maps[r] = 0;
  }
  // Without multi-room, each connector stays only in the first map in the order FL, FR, FC, RL,
  // RR, SUB. FL = 0x5 and FR = 0x6 leave FR as 0x2.
  if (!n.multi_room) {
    int held = 0;
    int *order[6] = {&n.fl_map, &n.fr_map, &n.fc_map, &n.rl_map, &n.rr_map, &n.sub_map};
    for (int *m : order) {
      *m &= ~held;
      held |= *m;
    }
  }

  // Reports 1 when normalising changed any byte of the setup.
  const int changed = std::memcmp(&n, src, sizeof n) != 0;
  *dst = n;
  return changed;
}

int zor_room_output_groups(zor_room_groups *g, const zor_speaker_setup *s, int model) {
  if (!g || !s) return 0;
  *g = zor_room_groups{};
  int roles = 0, subs = 0;
  const int used = zor_speaker_format_decode(s, model, &roles, &subs, nullptr, nullptr, nullptr);
  if (!s->multi_room) {
    g->count = 1;
    g->mask[0] = used;
    return 1;
  }
  const int sub_conn = conn_bit(role_table(model)[ZOR_ROLE_SUB]);
  // Room 0 starts with the format's own connectors and the SUB connector.
  const int start = zor_output_mask_for_roles(roles, model) | (subs & sub_conn);
  g->mask[0] = start;
  int room = -1;
  // Scanning upward, each fl_map connector opens a new room, and every other used connector joins
  // the room opened last. With fl_map bits 0 and 4 and roles on 0-3, used connectors 4-7 go to
  // room 1.
  for (int c = 0; c < ZOR_MAX_OUTPUTS; ++c) {
    if (has_bit(s->fl_map, c)) ++room;
    if (room >= 0 && room < ZOR_MAX_ROOMS && has_bit(used, c) && !has_bit(start, c))
      g->mask[room] |= 1 << c;
  }
  // Returns the number of rooms even above ZOR_MAX_ROOMS; only count is capped.
  const int rooms = bit_count(s->fl_map);
  g->count = rooms < ZOR_MAX_ROOMS ? rooms : ZOR_MAX_ROOMS;
  return rooms;
}

int zor_output_channel_name(char *dst, const zor_speaker_setup *s, int model, int connector) {
  // At most 15 bytes, terminator included, are written; the return value is snprintf's, or -1.
  constexpr size_t kSize = 15;
  if (!dst) return -1;
  dst[0] = '\0';
  if (!s || connector < 0 || connector >= ZOR_MAX_OUTPUTS) return -1;
  const Decoded d = decode(s, model);
  if (!has_bit(d.used, connector)) return std::snprintf(dst, kSize, "UNUSED");

  int copy = 0, map = 0;
  const int j = connector_source(s, model, d, connector, &copy, &map);
  if (!copy) {
    if (has_bit(d.top, j)) return std::snprintf(dst, kSize, s->multi_room ? "TOP 1" : "TOP");
    const char *name = zor_role_name(j, slot_variant(j, d));
    return std::snprintf(dst, kSize, s->multi_room ? "%s 1" : "%s", name);
  }
  if (s->multi_room) {
    zor_room_groups g;
    zor_room_output_groups(&g, s, model);
    unsigned k = 0;
    // A multi-room copy is numbered with the highest room holding the connector, counted from 1,
    // or 0 if none does.
    for (int r = ZOR_MAX_ROOMS - 1; r >= 0; --r)
      if (has_bit(g.mask[r], connector)) { k = (unsigned)r + 1; break; }
    if (has_bit(s->fl_map & s->fr_map, connector))
      return std::snprintf(dst, kSize, "FL+FR %u", k);
    if (j < 0) return std::snprintf(dst, kSize, "UNUSED");
    return std::snprintf(dst, kSize, "%s %u", zor_role_name(j, 0), k);
  }
  if (j < 0) return std::snprintf(dst, kSize, "UNUSED");
  // A plain copy is numbered from the connectors of its source map up to this one. With FL's map
  // holding bits 0, 3 and 5, connector 3 is "FL 2" and connector 5 is "FL 3".
  unsigned count = 0;
  for (int c = 0; c <= connector; ++c)
    if (c != j && has_bit(map, c)) ++count;
  // ZOR-B subwoofer copies are not shifted by one: with sub_map bits 2 and 3 they read "SUB 1" and
  // "SUB 2".
  const unsigned number = (j == ZOR_ROLE_SUB && model == ZOR_MODEL_B) ? count : count + 1;
  return std::snprintf(dst, kSize, "%s %u", zor_role_name(j, 0), number);
}

int zor_connector_name(char *dst, const zor_speaker_setup *s, int model, int connector,
                       int skip_used) {
  // At most 16 bytes, terminator included, are written. A connector the model lacks returns -1; a
  // used connector with skip_used set returns 0 and an empty name.
  constexpr size_t kSize = 16;
  if (!dst) return -1;
  dst[0] = '\0';
  // has_bit already refuses negative connectors.
  if (!has_bit(zor_model_connector_mask(model), connector) || connector >= ZOR_MAX_OUTPUTS)
    return -1;
  if (skip_used && s &&
      has_bit(zor_speaker_format_decode(s, model, nullptr, nullptr, nullptr, nullptr, nullptr),
              connector))
    return 0;
  const char *name;
  if (model == ZOR_MODEL_A || model == ZOR_MODEL_B)
    name = kConnectorsAB[connector];
  else if (model == ZOR_MODEL_C)
    name = kConnectorsC[connector];
  else
    name = kRoleNames[2][connector];
  std::snprintf(dst, kSize, "%s", name);
  return (int)std::strlen(dst);
}

} // extern "C"

namespace {

/* Direction of a connector from one of the tables; the top loudspeaker points
 * up (azimuth 0, elevation 90). */
int direction(const zor_speaker_setup *s, int model, int connector, const int table[2][16],
              int top_value) {
  if (!s || connector < 0 || connector >= ZOR_MAX_OUTPUTS) return ZOR_DIRECTION_UNUSED;
  const Decoded d = decode(s, model);
  if (!has_bit(d.used, connector)) return ZOR_DIRECTION_UNUSED;
  int copy = 0, map = 0;
  const int j = connector_source(s, model, d, connector, &copy, &map);
  if (j < 0) return ZOR_DIRECTION_UNUSED;
  // A top slot that is its own channel returns top_value.
  if (!copy && has_bit(d.top, j)) return top_value;
  /* Variant 2 of slots 13/14 (rear-centre or wide heights) has no directions
   * of its own; it takes those of variant 0. */
  const int v = copy ? 0 : slot_variant(j, d);
  // A copy always takes the variant 0 row.
  return table[v == 1 ? 1 : 0][j];
}

} // namespace

extern "C" {

int zor_output_azimuth(const zor_speaker_setup *s, int model, int connector) {
  return direction(s, model, connector, kAzimuth, 0);
}

int zor_output_elevation(const zor_speaker_setup *s, int model, int connector) {
  return direction(s, model, connector, kElevation, 90);
}

int zor_split_physical_input(int choice, int *is_hdmi, int *hdmi_mode) {
  int connector, mode = 0;
  // Negative choices clamp to connector 0. Choices at or past ZOR_NUM_PHYSICAL_INPUTS give HDMI 1
  // in mode 0, yet is_hdmi is still 1.
  if (choice <= 7) {
    connector = choice < 0 ? 0 : choice;
  } else if (choice >= ZOR_NUM_PHYSICAL_INPUTS) {
    connector = 8;
  } else {
    // Choice 13 gives connector 9 (HDMI 2) in mode 2, its Auro entry.
    connector = 8 + (choice - 8) / 3;
    mode = (choice - 8) % 3;
  }
  if (is_hdmi) *is_hdmi = choice > 7;
  if (hdmi_mode) *hdmi_mode = mode;
  return connector;
}

int zor_join_physical_input(int connector, int hdmi_mode) {
  if (connector < 8) return connector;
  if (connector > 11) return 8;
  if (hdmi_mode < 0 || hdmi_mode > 2) hdmi_mode = 0;
  // The inverse of zor_split_physical_input: connector 9 in mode 2 gives 27 + 2 - 16 = 13.
  // Connectors above 11 give 8, and a mode outside 0-2 becomes 0.
  return connector * 3 + hdmi_mode - 16;
}

const char *zor_physical_input_name(int choice) {
  return (choice >= 0 && choice < ZOR_NUM_PHYSICAL_INPUTS) ? kPhysicalInputs[choice] : "";
}

const char *zor_input_default_name(int connector) {
  return (connector >= 0 && connector < ZOR_NUM_INPUT_CONNECTORS) ? kInputConnectors[connector]
                                                                   : "";
}

} // extern "C"
