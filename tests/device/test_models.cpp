// Models, roles, connectors, loudspeaker formats, names, rooms, physical inputs.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "zor_models.h"

namespace {

// Four named models, the unit, and 0x1234. The tests below treat 0x1234 as unknown, with name
// "UNKNOWN" and 0 channels.
const int kModels[] = {ZOR_MODEL_A, ZOR_MODEL_B, ZOR_MODEL_C, ZOR_MODEL_D, ZOR_MODEL_UNIT, 0x1234};

// Arguments follow the member order of zor_speaker_setup. The defaults put FL on connector 0 (0x1)
// and FR on connector 1 (0x2), with every other map empty.
zor_speaker_setup setup_of(int fmt, int sub = 0, int multi = 0, int fl = 0x1, int fr = 0x2,
                           int fc = 0, int rl = 0, int rr = 0, int sub_map = 0) {
  return zor_speaker_setup{fmt, sub, multi, fl, fr, fc, rl, rr, sub_map};
}

// Normalised in place, with output and input the same object, to get the form a model would keep.
zor_speaker_setup normalized(int fmt, int model, int sub = 0) {
  zor_speaker_setup s = setup_of(fmt, sub);
  zor_normalize_speaker_setup(&s, &s, model);
  return s;
}

std::string channel_name(const zor_speaker_setup &s, int model, int connector) {
  char buf[15];
  // Pre-filled with 'x', so a missing terminator or an overrun shows. The returned length must
  // equal the string length within the 15 bytes.
  std::memset(buf, 'x', sizeof buf);
  const int n = zor_output_channel_name(buf, &s, model, connector);
  EXPECT_EQ(n, (int)strnlen(buf, sizeof buf));
  return buf;
}

// Counts set bits on the unsigned value, so negative masks count all 32 bits.
int popcount(int v) { return __builtin_popcount((unsigned)v); }

// ---- Models ---------------------------------------------------------------

TEST(Models, NamesAreBoundedAndTerminated) {
  // cap includes the terminator. "Zor Sound Unit" is 14 characters and fits in 15, cap 4 keeps
  // "Zor", and cap 1 leaves only the terminator.
  struct Case { int model; size_t cap; const char *expected; } cases[] = {
      {0x241, 16, "ZOR-A"}, {0x441, 16, "ZOR-B"}, {0x841, 16, "ZOR-C"},
      {0x1041, 16, "ZOR-D"}, {0x1000, 16, "Zor Sound Unit"}, {0x1234, 16, "UNKNOWN"},
      {0, 16, "UNKNOWN"}, {0x1000, 4, "Zor"}, {0x1000, 15, "Zor Sound Unit"}, {0x241, 1, ""},
  };
  for (const Case &c : cases) {
    char buf[32];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(zor_model_name(buf, c.cap, c.model), buf);
    EXPECT_STREQ(buf, c.expected) << std::hex << c.model << " cap " << c.cap;
    // The byte at buf[cap] must stay 'x', so nothing is written beyond cap bytes.
    EXPECT_EQ(buf[c.cap], 'x') << "wrote past the capacity";
  }
  // With cap 0, not even a terminator is written.
  char untouched = 'x';
  zor_model_name(&untouched, 0, 0x241);
  EXPECT_EQ(untouched, 'x');
}

TEST(Models, ChannelsAndConnectorMasks) {
  // Known models have a mask of (1 << channels) - 1. The unknown model has 0 channels but still a
  // 0x3 mask.
  struct Case { int model, channels, mask; } cases[] = {
      {0x241, 2, 0x3}, {0x441, 4, 0xF}, {0x841, 8, 0xFF}, {0x1041, 16, 0xFFFF},
      {0x1000, 16, 0xFFFF}, {0x1234, 0, 0x3},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(zor_model_channels(c.model), c.channels) << std::hex << c.model;
    EXPECT_EQ(zor_model_connector_mask(c.model), c.mask) << std::hex << c.model;
  }
}

TEST(Models, RoleConnectorTables) {
  // N is -1, meaning the model has no connector for that role. On 0x441, several roles share
  // connectors 2 and 3.
  const int N = -1;
  struct Case { int model; int conn[16]; } cases[] = {
      {0x241, {0, 1, N, N, N, N, N, N, N, N, N, N, N, N, N, N}},
      {0x441, {0, 1, 2, 2, 3, N, N, 2, 3, 2, 3, N, N, N, N, 3}},
      {0x841, {0, 1, 2, 3, 4, 5, 6, 5, 6, 5, 6, 2, 7, N, N, 7}},
      {0x1041, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {0x1000, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {0x1234, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
  };
  for (const Case &c : cases) {
    int all = 0;
    for (int r = 0; r < 16; ++r) {
      EXPECT_EQ(zor_role_connector(r, c.model), c.conn[r]) << std::hex << c.model << " role " << r;
      // A single role maps to one connector bit, or to 0 when it has none.
      EXPECT_EQ(zor_output_mask_for_roles(1 << r, c.model), c.conn[r] < 0 ? 0 : 1 << c.conn[r]);
      if (c.conn[r] >= 0) all |= 1 << c.conn[r];
    }
    // Asking for all 16 roles gives the union of their connectors.
    EXPECT_EQ(zor_output_mask_for_roles(0xFFFF, c.model), all);
  }
  // Roles outside 0 to 15 have no connector.
  EXPECT_EQ(zor_role_connector(16, 0x1041), -1);
  EXPECT_EQ(zor_role_connector(-1, 0x1041), -1);
}

// Roles 5, 6, 13 and 14 change name with variants 0 to 2. The nullptr entries skip them in the
// fixed-name loop, and variant 3 or role 16 gives an empty name.
TEST(Models, RoleNamesPerVariant) {
  EXPECT_STREQ(zor_role_name(ZOR_ROLE_RLC, 0), "RLC");
  EXPECT_STREQ(zor_role_name(ZOR_ROLE_RRC, 1), "RCH");
  EXPECT_STREQ(zor_role_name(ZOR_ROLE_RLCH, 1), "FLWH");
  EXPECT_STREQ(zor_role_name(ZOR_ROLE_RRCH, 2), "RRCH/FRWH");
  EXPECT_STREQ(zor_role_name(ZOR_ROLE_SUB, 1), "SUB");
  const char *fixed[] = {"FL", "FR", "FC", "RL", "RR", nullptr, nullptr, "FLW", "FRW",
                         "FLH", "FRH", "RLH", "RRH", nullptr, nullptr, "SUB"};
  for (int r = 0; r < 16; ++r)
    if (fixed[r]) {
      for (int v = 0; v < 3; ++v) EXPECT_STREQ(zor_role_name(r, v), fixed[r]);
    }
  EXPECT_STREQ(zor_role_name(16, 0), "");
  EXPECT_STREQ(zor_role_name(0, 3), "");
}

// The connector names of each model list the roles the model puts there.
TEST(Models, ConnectorNamesListTheirRoles) {
  // Format 0 with every map empty, so no connector is taken by the setup and each name lists all
  // roles.
  const zor_speaker_setup none = setup_of(0, 0, 0, 0, 0);
  for (int model : {0x241, 0x441, 0x841, 0x1041}) {
    for (int r = 0; r < 16; ++r) {
      const int c = zor_role_connector(r, model);
      if (c < 0) continue;
      char buf[16];
      ASSERT_GE(zor_connector_name(buf, &none, model, c, 0), 0);
      std::set<std::string> parts;
      std::stringstream ss(buf);
      for (std::string p; std::getline(ss, p, '/');) parts.insert(p);
      // Either the variant 0 or the variant 2 name may appear among the '/'-separated parts.
      const bool listed = parts.count(zor_role_name(r, 0)) || parts.count(zor_role_name(r, 2));
      EXPECT_TRUE(listed) << std::hex << model << " role " << r << " on " << buf;
    }
  }
}

TEST(Models, ConnectorNames) {
  const zor_speaker_setup stereo = normalized(0, 0x1041);
  // result is the name's length, or -1 for a connector the model lacks. With skip 1, a connector
  // the stereo setup uses (0) gives an empty name and 0, while an unused one (2) still gets its
  // name.
  struct Case { int model, connector, skip; const char *name; int result; } cases[] = {
      {0x241, 0, 0, "FL", 2},
      {0x241, 1, 0, "FR", 2},
      {0x241, 2, 0, "", -1},
      {0x441, 2, 0, "FC/RL/FLH/FLW/S", 15}, // cut to 15 characters
      {0x441, 3, 0, "SUB/RR/FRH/FRW/", 15},
      {0x441, 4, 0, "", -1},
      {0x841, 2, 0, "FC/RLH", 6},
      {0x841, 5, 0, "RLC/FLH/FLW", 11},
      {0x841, 7, 0, "SUB/RRH", 7},
      {0x841, 8, 0, "", -1},
      {0x1041, 5, 0, "RLC/RC", 6},
      {0x1041, 13, 0, "RLCH/FLWH", 9},
      {0x1000, 15, 0, "SUB", 3},
      {0x1041, 16, 0, "", -1},
      {0x1041, -1, 0, "", -1},
      {0x1234, 1, 0, "FR", 2},
      {0x1234, 2, 0, "", -1},
      {0x1041, 0, 1, "", 0}, // used by the setup
      {0x1041, 2, 1, "FC", 2},
  };
  for (const Case &c : cases) {
    char buf[16];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(zor_connector_name(buf, &stereo, c.model, c.connector, c.skip), c.result)
        << std::hex << c.model << " " << std::dec << c.connector;
    EXPECT_STREQ(buf, c.name);
  }
}

// ---- Speaker formats ------------------------------------------------------

struct NameParts {
  int floor = 0, heights = 0;
  bool top = false;
};

// For "5-III + 5H + T": stoi reads the leading 5, rfind finds the "+ " before "5H", giving 5
// heights, and the trailing " + T" sets top. "2" has no "H", so it has 0 heights.
NameParts parse_format_name(const std::string &name) {
  NameParts p;
  p.floor = std::stoi(name);
  size_t h = name.find("H");
  if (h != std::string::npos) {
    size_t plus = name.rfind("+ ", h);
    p.heights = std::stoi(name.substr(plus + 2));
  }
  p.top = name.size() > 4 && name.compare(name.size() - 4, 4, " + T") == 0;
  return p;
}

// Every format's name agrees with its role mask, top role, variant and flag:
// floor loudspeakers = floor roles, heights = height roles (slot 6 is the
// rear-centre height when the flag is set), a top role only in "+ T" names,
// and it lies outside the role mask.
TEST(SpeakerFormats, NamesAgreeWithRolesAndFlags) {
  // Floor roles are bits 0 to 8 and height roles bits 9 to 14. SUB, bit 15, is in neither.
  const int kFloor = 0x01FF, kHeight = 0x7E00;
  std::set<std::string> names;
  std::map<std::string, int> floor_of, heights_of;
  for (int f = 0; f < ZOR_NUM_SPEAKER_FORMATS; ++f) {
    const std::string name = zor_speaker_format_name(f);
    ASSERT_FALSE(name.empty()) << f;
    EXPECT_TRUE(names.insert(name).second) << "duplicate " << name;
    const NameParts p = parse_format_name(name);
    int roles = 0, top = 0, variant = 0, rc = 0;
    zor_speaker_setup s = setup_of(f);
    // Decoded for 0x1041, whose 16 connectors give every role a place, so no role is lost.
    zor_speaker_format_decode(&s, 0x1041, &roles, nullptr, &top, &variant, &rc);
    const int mask = zor_speaker_format_roles(f);
    EXPECT_EQ(roles, mask | top) << name;
    int floor = mask & kFloor, height = mask & kHeight;
    // With the rear-centre flag, role 6 counts as a height, so it moves from the floor count to
    // the height count.
    if (rc && (mask & (1 << ZOR_ROLE_RRC))) {
      floor &= ~(1 << ZOR_ROLE_RRC);
      height |= 1 << ZOR_ROLE_RRC;
    }
    EXPECT_EQ(popcount(floor), p.floor) << name;
    EXPECT_EQ(popcount(height), p.heights) << name;
    EXPECT_EQ(top != 0, p.top) << name;
    EXPECT_EQ(top & mask, 0) << name;
    if (rc) {
      EXPECT_TRUE(mask & (1 << ZOR_ROLE_RLC)) << name << ": rear centre without slot 5";
    }
    if (variant) {
      EXPECT_TRUE(mask & (3 << ZOR_ROLE_RLCH)) << name << ": variant without 13/14";
    }
    // Bits 0 and 1 are FL and FR.
    EXPECT_EQ(mask & 0x3, 0x3) << name << ": every format has FL and FR";
    // "X + T" follows "X" with the same roles and flags.
    if (p.top) {
      ASSERT_GT(f, 0);
      EXPECT_EQ(std::string(zor_speaker_format_name(f - 1)) + " + T", name);
      EXPECT_EQ(zor_speaker_format_roles(f - 1), mask) << name;
      zor_speaker_setup prev = setup_of(f - 1);
      int v2 = 0, rc2 = 0;
      zor_speaker_format_decode(&prev, 0x1041, nullptr, nullptr, nullptr, &v2, &rc2);
      EXPECT_EQ(v2, variant) << name;
      EXPECT_EQ(rc2, rc) << name;
    }
    // One arrangement, one set of roles: every "7-II ..." row has the floor
    // roles of "7-II", every "4H" of the same variant and flag the same heights.
    const std::string arrangement = name.substr(0, name.find(" + "));
    const std::string heights = p.heights ? std::to_string(p.heights) : "";
    const auto f1 = floor_of.emplace(arrangement, floor).first;
    EXPECT_EQ(f1->second, floor) << name << " differs from the other " << arrangement << " rows";
    const auto h1 = heights_of.emplace(heights + "/" + std::to_string(variant) + std::to_string(rc), height).first;
    EXPECT_EQ(h1->second, height) << name << " differs from the other " << heights << "H rows";
  }
  // Valid formats are 0 to 83. Both 84 and -1 have empty names.
  EXPECT_STREQ(zor_speaker_format_name(0), "2");
  EXPECT_STREQ(zor_speaker_format_name(83), "9 + 6H");
  EXPECT_STREQ(zor_speaker_format_name(84), "");
  EXPECT_STREQ(zor_speaker_format_name(-1), "");
}

TEST(SpeakerFormats, SpotRows) {
  // Format 7's mask 0x1E1B has bits 0, 1, 3 and 4 (four floor roles) and bits 9 to 12 (four
  // heights). Its top role, RRC, is outside the mask, matching "4-I + 4H + T".
  struct Row { int f; const char *name; int mask, top, variant, rc; } rows[] = {
      {7, "4-I + 4H + T", 0x1E1B, 1 << ZOR_ROLE_RRC, 0, 0},
      {10, "4-II + 4H", 0x6783, 0, 1, 0},
      {23, "5-III + 5H + T", 0x1E7B, 1 << ZOR_ROLE_RLCH, 0, 1},
      {45, "7-I + 4H + T", 0x1E7F, 1 << ZOR_ROLE_FLW, 0, 0},
      {69, "8-I + 6H + T", 0x7FFB, 1 << ZOR_ROLE_FC, 2, 0},
      {78, "8-II + 7H", 0x7FFF, 0, 1, 1},
  };
  for (const Row &r : rows) {
    zor_speaker_setup s = setup_of(r.f);
    int roles = 0, top = 0, variant = 0, rc = 0;
    zor_speaker_format_decode(&s, 0x1041, &roles, nullptr, &top, &variant, &rc);
    EXPECT_STREQ(zor_speaker_format_name(r.f), r.name);
    EXPECT_EQ(roles, r.mask | r.top) << r.name;
    EXPECT_EQ(top, r.top) << r.name;
    EXPECT_EQ(variant, r.variant) << r.name;
    EXPECT_EQ(rc, r.rc) << r.name;
  }
}

TEST(SpeakerFormats, AvailabilityPerModel) {
  const std::set<int> four = {1, 2, 4, 8};
  const std::set<int> eight = {3, 5, 6, 11, 12, 15, 24, 30, 42, 48};
  for (int model : kModels) {
    for (int f = -1; f <= ZOR_NUM_SPEAKER_FORMATS; ++f) {
      int expected;
      // Format 0 is on every model. The four-set needs a model above 0x440, and the eight-set a
      // model above 0x840, which includes 0x1234. All other formats are only on 0x1000 and 0x1041.
      if (f < 0 || f >= ZOR_NUM_SPEAKER_FORMATS) expected = 0;
      else if (f == 0) expected = 1;
      else if (four.count(f)) expected = model > 0x440;
      else if (eight.count(f)) expected = model > 0x840;
      else expected = model == 0x1000 || model == 0x1041;
      EXPECT_EQ(zor_speaker_format_supported(f, model) != 0, expected != 0)
          << std::hex << model << std::dec << " format " << f;
    }
  }
}

// A format a model offers puts each of its roles (and the top) on a connector
// of its own on that model.
TEST(SpeakerFormats, OfferedFormatsFitTheirModels) {
  for (int model : {0x241, 0x441, 0x841, 0x1041}) {
    for (int f = 0; f < ZOR_NUM_SPEAKER_FORMATS; ++f) {
      if (!zor_speaker_format_supported(f, model)) continue;
      zor_speaker_setup s = setup_of(f);
      int roles = 0;
      zor_speaker_format_decode(&s, model, &roles, nullptr, nullptr, nullptr, nullptr);
      // Equal popcounts mean no two roles of an offered format share a connector.
      EXPECT_EQ(popcount(zor_output_mask_for_roles(roles, model)), popcount(roles))
          << std::hex << model << std::dec << " " << zor_speaker_format_name(f);
    }
  }
}

TEST(SpeakerFormats, CenterRearMultichannel) {
  // Formats with a centre: 2, 3, 11 to 17, 36 to 53 and 70 to 83. Only those in no_rear lack rear
  // roles, and from format 4 onward all are multichannel.
  std::set<int> center = {2, 3};
  for (int f = 11; f <= 17; ++f) center.insert(f);
  for (int f = 36; f <= 53; ++f) center.insert(f);
  for (int f = 70; f <= 83; ++f) center.insert(f);
  const std::set<int> no_rear = {0, 1, 2, 3, 8, 9, 10, 15, 16, 17};
  for (int f = 0; f < ZOR_NUM_SPEAKER_FORMATS; ++f) {
    EXPECT_EQ(zor_speaker_format_has_center(f) != 0, center.count(f) == 1) << f;
    EXPECT_EQ(zor_speaker_format_has_rear(f) != 0, no_rear.count(f) == 0) << f;
    EXPECT_EQ(zor_speaker_format_is_multichannel(f) != 0, f >= 4) << f;
  }
  for (int f : {-1, 84}) {
    EXPECT_EQ(zor_speaker_format_has_center(f), 0);
    EXPECT_EQ(zor_speaker_format_has_rear(f), 0);
    EXPECT_EQ(zor_speaker_format_is_multichannel(f), 0);
  }
}

// ---- Decoding ---------------------------------------------------------------

TEST(SpeakerSetup, Decode) {
  struct Case {
    const char *what;
    int model;
    zor_speaker_setup s;
    int used, roles, subs, top;
  } cases[] = {
      {"B stereo, two subs", 0x441, setup_of(0, 1, 0, 1, 2, 0, 0, 0, 0xC), 0xF, 0x3, 0xC, 0},
      {"B 4-I: no room for the sub", 0x441, setup_of(4, 1, 0, 1, 2, 0, 4, 8, 0), 0xF, 0x1B, 0, 0},
      {"A sub has no connector", 0x241, setup_of(0, 1, 0, 1, 2, 0, 0, 0, 0x3), 0x3, 0x3, 0, 0},
      {"C sub on its connector", 0x841, setup_of(0, 1, 0, 1, 2, 0, 0, 0, 0), 0x83, 0x3, 0x80, 0},
      {"D top on RRC", 0x1041, setup_of(7, 0, 0, 1, 2, 0, 8, 16, 0), 0x1E5B, 0x1E5B, 0, 0x40},
      {"D sub off ignores sub_map", 0x1041, setup_of(0, 0, 0, 1, 2, 0, 0, 0, 0x8000), 0x3, 0x3, 0, 0},
      {"D copies", 0x1041, setup_of(0, 1, 0, 0x201, 2, 0, 0, 0, 0x2000), 0xA203, 0x3, 0xA000, 0},
      {"format out of range", 0x1041, setup_of(-1, 0, 0, 0, 0, 0, 0, 0, 0), 0, 0, 0, 0},
      {"format 84", 0x1041, setup_of(84, 0, 0, 0x10, 0, 0, 0, 0, 0), 0x10, 0, 0, 0},
  };
  for (const Case &c : cases) {
    int roles = -1, subs = -1, top = -1;
    EXPECT_EQ(zor_speaker_setup_outputs(&c.s, c.model, &roles, &subs, &top), c.used) << c.what;
    EXPECT_EQ(roles, c.roles) << c.what;
    EXPECT_EQ(subs, c.subs) << c.what;
    EXPECT_EQ(top, c.top) << c.what;
    // With every output pointer null, the decoder still returns the same used mask.
    EXPECT_EQ(zor_speaker_format_decode(&c.s, c.model, nullptr, nullptr, nullptr, nullptr, nullptr),
              c.used);
  }
}

TEST(SpeakerSetup, RoleOnConnector) {
  struct Case { int model; zor_speaker_setup s; int connector, role; } cases[] = {
      {0x441, setup_of(4), 2, ZOR_ROLE_RL},
      {0x441, setup_of(2), 2, ZOR_ROLE_FC},
      {0x441, setup_of(0, 1), 3, ZOR_ROLE_SUB},
      {0x441, setup_of(0), 3, -1},
      {0x841, setup_of(6), 2, ZOR_ROLE_RLH},
      {0x841, setup_of(6), 7, ZOR_ROLE_RRH},
      {0x1041, setup_of(7), 6, ZOR_ROLE_RRC},
      {0x1041, setup_of(0), 16, -1},
      {0x1041, setup_of(0), -1, -1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(zor_output_role(c.connector, &c.s, c.model), c.role)
        << std::hex << c.model << std::dec << " connector " << c.connector;
}

TEST(SpeakerSetup, SubOutputCount) {
  // A null setup gives 0. sub_map 0xC has two bits, so 2, but with sub off the map is ignored.
  EXPECT_EQ(zor_sub_output_count(nullptr), 0);
  zor_speaker_setup s = setup_of(0, 1, 0, 1, 2, 0, 0, 0, 0xC);
  EXPECT_EQ(zor_sub_output_count(&s), 2);
  s.sub = 0;
  EXPECT_EQ(zor_sub_output_count(&s), 0);
}

// ---- Normalisation ----------------------------------------------------------

TEST(SpeakerSetup, Normalize) {
  struct Case {
    const char *what;
    int model;
    zor_speaker_setup in, out;
    int changed;
  } cases[] = {
      {"already normal", 0x1041, setup_of(0), setup_of(0), 0},
      {"format not offered", 0x841, setup_of(9), setup_of(0), 1},
      {"format -1", 0x1041, setup_of(-1), setup_of(0), 1},
      {"format 84", 0x1041, setup_of(84), setup_of(0), 1},
      {"format -1 on unknown model", 0x1234, setup_of(-1), setup_of(0), 1},
      {"B two subs kept", 0x441, setup_of(0, 1, 0, 1, 2, 0, 0, 0, 0xC),
       setup_of(0, 1, 0, 1, 2, 0, 0, 0, 0xC), 0},
      {"B 4-I switches the sub off", 0x441, setup_of(4, 1, 0, 1, 2, 0, 4, 8, 0x8),
       setup_of(4, 0, 0, 1, 2, 0, 4, 8, 0), 1},
      {"A clears sub and multi-room", 0x241, setup_of(0, 1, 1), setup_of(0), 1},
      {"flags limited to 0/1", 0x1041, setup_of(0, 5, -3), setup_of(0, 1, 0, 1, 2, 0, 0, 0, 0x8000), 1},
      {"sub off clears sub_map", 0x1041, setup_of(0, 0, 0, 1, 2, 0, 0, 0, 0x10), setup_of(0), 1},
      {"overlap removed without multi-room", 0x1041, setup_of(0, 0, 0, 0x5, 0x6),
       setup_of(0, 0, 0, 0x5, 0x2), 1},
      {"overlap kept with multi-room", 0x1041, setup_of(0, 0, 1, 0x5, 0x6),
       setup_of(0, 0, 1, 0x5, 0x6), 0},
      {"copies only on free connectors", 0x1041, setup_of(11, 0, 0, 0x1F),
       setup_of(11, 0, 0, 0x1, 0x2, 0x4, 0x8, 0x10), 1},
      {"maps limited to the model", 0x441, setup_of(0, 0, 0, 0x11, 0x2), setup_of(0), 1},
      {"unused roles cleared", 0x1041, setup_of(0, 0, 0, 1, 2, 0x4, 0x8, 0x10), setup_of(0), 1},
      {"top role's map cleared", 0x1041, setup_of(27, 0, 0, 1, 2, 0x4, 0x8, 0x10),
       setup_of(27, 0, 0, 1, 2, 0, 0x8, 0x10), 1},
      {"all-ones maps", 0x1041, setup_of(0, 1, 0, -1, -1, -1, -1, -1, -1),
       setup_of(0, 1, 0, 0x7FFD, 0x2, 0, 0, 0, 0x8000), 1},
      {"sub connectors the model lacks", 0x441, setup_of(4, 1, 0, 1, 2, 0, 4, 8, 0x30),
       setup_of(4, 0, 0, 1, 2, 0, 4, 8, 0), 1},
      {"sub without free connector on C", 0x841, setup_of(42, 1, 0, 1, 2, 4, 8, 16, 0x80),
       setup_of(42, 1, 0, 1, 2, 4, 8, 16, 0x80), 0},
  };
  for (const Case &c : cases) {
    zor_speaker_setup out;
    // Filled with 0x55, so every byte of the output must be written. Then an in-place run must
    // give the same result and change flag.
    std::memset(&out, 0x55, sizeof out);
    EXPECT_EQ(zor_normalize_speaker_setup(&out, &c.in, c.model), c.changed) << c.what;
    EXPECT_EQ(0, std::memcmp(&out, &c.out, sizeof out))
        << c.what << ": fmt " << out.speaker_fmt << " sub " << out.sub << " multi "
        << out.multi_room << std::hex << " fl " << out.fl_map << " fr " << out.fr_map << " fc "
        << out.fc_map << " rl " << out.rl_map << " rr " << out.rr_map << " sub " << out.sub_map;
    zor_speaker_setup inplace = c.in;
    // Output and input may be the same object.
    EXPECT_EQ(zor_normalize_speaker_setup(&inplace, &inplace, c.model), c.changed) << c.what;
    EXPECT_EQ(0, std::memcmp(&inplace, &c.out, sizeof out)) << c.what;
  }
}

// Normalising twice changes nothing the second time, for any input.
TEST(SpeakerSetup, NormalizeIsIdempotent) {
  // A fixed seed makes the 4000 cases repeatable. Formats, flags and maps range past every valid
  // value, and maps go beyond 16 bits and below zero.
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> fmt(-3, 90), flag(-2, 3), map(-70000, 70000);
  for (int i = 0; i < 4000; ++i) {
    const int model = kModels[i % 6];
    zor_speaker_setup s = {fmt(rng), flag(rng), flag(rng), map(rng), map(rng),
                           map(rng), map(rng), map(rng), map(rng)};
    zor_normalize_speaker_setup(&s, &s, model);
    zor_speaker_setup again = s;
    ASSERT_EQ(zor_normalize_speaker_setup(&again, &again, model), 0) << i;
    ASSERT_EQ(0, std::memcmp(&s, &again, sizeof s)) << i;
    // After normalising, the format is one the model offers, or 0.
    ASSERT_TRUE(zor_speaker_format_supported(s.speaker_fmt, model) || s.speaker_fmt == 0);
    const int used = zor_speaker_setup_outputs(&s, model, nullptr, nullptr, nullptr);
    // Skipped for the unknown model, which reports 0 channels.
    if (zor_model_channels(model)) {
      ASSERT_EQ(used & ~zor_model_connector_mask(model), 0) << i;
    }
    char buf[15];
    // Every connector from 0 to 15, including those past the model, gets a name at least one
    // character long.
    for (int c = 0; c < 16; ++c) ASSERT_GE(zor_output_channel_name(buf, &s, model, c), 1);
  }
}

// ---- Rooms ------------------------------------------------------------------

TEST(Rooms, Groups) {
  struct Case {
    const char *what;
    int model;
    zor_speaker_setup s;
    int result, count, mask[4];
  } cases[] = {
      {"single room holds every used connector", 0x441, setup_of(0, 1, 0, 1, 2, 0, 0, 0, 0xC), 1, 1,
       {0xF, 0, 0, 0}},
      {"two rooms on B", 0x441, setup_of(0, 0, 1, 0x5, 0xA), 2, 2, {0x3, 0xC, 0, 0}},
      {"sub connector belongs to room 0", 0x841, setup_of(0, 1, 1, 0x5, 0xA), 2, 2,
       {0x83, 0xC, 0, 0}},
      {"five FL connectors, four rooms", 0x1041,
       setup_of(0, 0, 1, 0x1111 | 0x0400, 0x2222 | 0x0800), 5, 4, {0x3, 0x30, 0x300, 0xC00}},
      {"multi-room without FL map", 0x1041, setup_of(0, 0, 1, 0, 0x2), 0, 0, {0x3, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    zor_room_groups g;
    // Filled with 0x55, so every room mask must be written, including unused ones.
    std::memset(&g, 0x55, sizeof g);
    EXPECT_EQ(zor_room_output_groups(&g, &c.s, c.model), c.result) << c.what;
    EXPECT_EQ(g.count, c.count) << c.what;
    for (int r = 0; r < 4; ++r) EXPECT_EQ(g.mask[r], c.mask[r]) << c.what << " room " << r;
  }
}

// ---- Channel names and directions ---------------------------------------------

TEST(ChannelNames, Table) {
  struct Case {
    const char *what;
    int model;
    zor_speaker_setup s;
    int connector;
    const char *name;
  } cases[] = {
      {"role", 0x1041, setup_of(0), 0, "FL"},
      {"unused", 0x1041, setup_of(0), 2, "UNUSED"},
      {"first copy", 0x1041, setup_of(0, 0, 0, 0x1201), 9, "FL 2"},
      {"second copy", 0x1041, setup_of(0, 0, 0, 0x1201), 12, "FL 3"},
      {"FR copy", 0x1041, setup_of(0, 0, 0, 1, 0x402), 10, "FR 2"},
      {"top", 0x1041, normalized(7, 0x1041), 6, "TOP"},
      {"rear centre", 0x1041, normalized(18, 0x1041), 5, "RC"},
      {"rear centre height", 0x1041, normalized(22, 0x1041), 6, "RCH"},
      {"variant 1 height", 0x1041, normalized(10, 0x1041), 13, "FLWH"},
      {"variant 2 height", 0x1041, normalized(68, 0x1041), 14, "RRCH/FRWH"},
      {"plain RLC", 0x1041, normalized(24, 0x1041), 5, "RLC"},
      {"sub", 0x841, normalized(11, 0x841, 1), 7, "SUB"},
      {"16-channel sub copy", 0x1041, setup_of(0, 1, 0, 1, 2, 0, 0, 0, 0xA000), 13, "SUB 2"},
      {"16-channel sub", 0x1041, setup_of(0, 1, 0, 1, 2, 0, 0, 0, 0xA000), 15, "SUB"},
      {"B first sub", 0x441, setup_of(0, 1, 0, 1, 2, 0, 0, 0, 0xC), 2, "SUB 1"},
      {"B second sub", 0x441, setup_of(0, 1, 0, 1, 2, 0, 0, 0, 0xC), 3, "SUB 2"},
      {"B single sub", 0x441, normalized(0, 0x441, 1), 3, "SUB"},
      {"C role on shared connector", 0x841, normalized(6, 0x841), 2, "RLH"},
      {"multi-room role", 0x441, setup_of(0, 0, 1, 0x5, 0xA), 0, "FL 1"},
      {"multi-room copy", 0x441, setup_of(0, 0, 1, 0x5, 0xA), 2, "FL 2"},
      {"multi-room FR copy", 0x441, setup_of(0, 0, 1, 0x5, 0xA), 3, "FR 2"},
      {"multi-room shared", 0x441, setup_of(0, 0, 1, 0x5, 0xE), 2, "FL+FR 2"},
      {"multi-room top", 0x1041, setup_of(7, 0, 1, 1, 2, 0, 8, 16), 6, "TOP 1"},
  };
  for (const Case &c : cases) EXPECT_EQ(channel_name(c.s, c.model, c.connector), c.name) << c.what;

  // A connector outside 0 to 15 returns -1 and leaves an empty string.
  char buf[15] = "junk";
  const zor_speaker_setup s = setup_of(0);
  EXPECT_EQ(zor_output_channel_name(buf, &s, 0x1041, 16), -1);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(zor_output_channel_name(buf, &s, 0x1041, -1), -1);
}

TEST(ChannelNames, Directions) {
  struct Case {
    const char *what;
    int model;
    zor_speaker_setup s;
    int connector, azimuth, elevation;
  } cases[] = {
      {"top", 0x1041, normalized(7, 0x1041), 6, 0, 90},
      {"FL", 0x1041, normalized(7, 0x1041), 0, 30, 0},
      {"RR", 0x1041, normalized(7, 0x1041), 4, -110, 0},
      {"RLH", 0x1041, normalized(7, 0x1041), 11, 110, 30},
      {"unused", 0x1041, normalized(7, 0x1041), 15, ZOR_DIRECTION_UNUSED, ZOR_DIRECTION_UNUSED},
      {"outside", 0x1041, normalized(7, 0x1041), 16, ZOR_DIRECTION_UNUSED, ZOR_DIRECTION_UNUSED},
      {"rear centre", 0x1041, normalized(18, 0x1041), 5, 180, 0},
      {"rear centre height", 0x1041, normalized(22, 0x1041), 6, 180, 30},
      {"RLC", 0x1041, normalized(24, 0x1041), 5, 140, 0},
      {"RRC", 0x1041, normalized(24, 0x1041), 6, -140, 0},
      {"wide height", 0x1041, normalized(10, 0x1041), 14, -70, 30},
      {"RLCH variant 0", 0x1041, normalized(28, 0x1041), 13, 140, 30},
      {"variant 2 as variant 0", 0x1041, normalized(68, 0x1041), 13, 140, 30},
      {"copy of FR", 0x1041, setup_of(0, 0, 0, 1, 0x402), 10, -30, 0},
      {"sub", 0x841, normalized(11, 0x841, 1), 7, 0, 0},
      {"C RRH", 0x841, normalized(6, 0x841), 7, -110, 30},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(zor_output_azimuth(&c.s, c.model, c.connector), c.azimuth) << c.what;
    EXPECT_EQ(zor_output_elevation(&c.s, c.model, c.connector), c.elevation) << c.what;
  }
}

// ---- Physical inputs --------------------------------------------------------

TEST(PhysicalInputs, SplitAndJoin) {
  struct Case { int choice, connector, hdmi, mode; } cases[] = {
      {0, 0, 0, 0}, {7, 7, 0, 0}, {8, 8, 1, 0}, {9, 8, 1, 1}, {10, 8, 1, 2},
      {13, 9, 1, 2}, {17, 11, 1, 0}, {19, 11, 1, 2}, {20, 8, 1, 0}, {25, 8, 1, 0},
  };
  for (const Case &c : cases) {
    int hdmi = -1, mode = -1;
    EXPECT_EQ(zor_split_physical_input(c.choice, &hdmi, &mode), c.connector) << c.choice;
    EXPECT_EQ(hdmi, c.hdmi) << c.choice;
    EXPECT_EQ(mode, c.mode) << c.choice;
  }
  EXPECT_EQ(zor_split_physical_input(19, nullptr, nullptr), 11);
  // Splitting and then joining each valid choice must give the choice back.
  for (int choice = 0; choice < ZOR_NUM_PHYSICAL_INPUTS; ++choice) {
    int mode = 0;
    const int connector = zor_split_physical_input(choice, nullptr, &mode);
    EXPECT_EQ(zor_join_physical_input(connector, mode), choice);
  }
  EXPECT_EQ(zor_join_physical_input(11, 2), 19);
  // Mode is ignored for a non-HDMI connector. Connector 12 is past the last HDMI connector and
  // gives 8.
  EXPECT_EQ(zor_join_physical_input(5, 2), 5);
  EXPECT_EQ(zor_join_physical_input(12, 1), 8);
}

TEST(PhysicalInputs, Names) {
  const char *names[] = {
      "ANALOG", "PHONO", "OPTICAL 1", "OPTICAL 2", "COAX 1", "COAX 2", "USB", "NETWORK",
      "HDMI 1 - 8 Channel (Auto)", "HDMI 1 - 2 Channel (Stereo)", "HDMI 1 - 8 Channel (Auro 6/8)",
      "HDMI 2 - 8 Channel (Auto)", "HDMI 2 - 2 Channel (Stereo)", "HDMI 2 - 8 Channel (Auro 6/8)",
      "HDMI 3 - 8 Channel (Auto)", "HDMI 3 - 2 Channel (Stereo)", "HDMI 3 - 8 Channel (Auro 6/8)",
      "HDMI 4 - 8 Channel (Auto)", "HDMI 4 - 2 Channel (Stereo)", "HDMI 4 - 8 Channel (Auro 6/8)"};
  // 20 physical-input names, and 12 default input names, one per connector. Out-of-range indexes
  // give an empty name.
  for (int i = 0; i < 20; ++i) EXPECT_STREQ(zor_physical_input_name(i), names[i]) << i;
  const char *defaults[] = {"ANALOG", "PHONO", "OPTICAL 1", "OPTICAL 2", "COAX 1", "COAX 2",
                            "USB",    "NETWORK", "HDMI 1", "HDMI 2", "HDMI 3", "HDMI 4"};
  for (int i = 0; i < 12; ++i) EXPECT_STREQ(zor_input_default_name(i), defaults[i]) << i;
  for (int bad : {-1, 20, 1000}) EXPECT_STREQ(zor_physical_input_name(bad), "");
  for (int bad : {-1, 12}) EXPECT_STREQ(zor_input_default_name(bad), "");
}

} // namespace
