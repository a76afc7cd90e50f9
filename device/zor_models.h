/* Models, channel roles, output connectors and loudspeaker formats of the Zor
 * device: fixed tables and the bit-mask arithmetic on them. Pure functions,
 * no device access, no state; callable from any thread.
 *
 * Masks: a role mask has bit r set for channel role r (zor_channel_role); a
 * connector mask has bit n set for output connector n (0..15). */
#ifndef ZOR_MODELS_H
#define ZOR_MODELS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Constants ---------------------------------------------------------- */

/* Model codes: (output channels << 8) | 0x41, and 0x1000 for the 16-channel
 * model of the oldest generation. Any other code is an unknown model. */
typedef int zor_model_code;
enum {
  ZOR_MODEL_A = 0x241,     /* "ZOR-A", 2 outputs */
  ZOR_MODEL_B = 0x441,     /* "ZOR-B", 4 outputs */
  ZOR_MODEL_C = 0x841,     /* "ZOR-C", 8 outputs */
  ZOR_MODEL_D = 0x1041,    /* "ZOR-D", 16 outputs */
  ZOR_MODEL_UNIT = 0x1000  /* "Zor Sound Unit", 16 outputs */
};

/* Channel roles, as bit numbers of a role mask. Slots 5, 6, 13 and 14 have
 * other names in some formats (see zor_role_name). */
typedef enum zor_channel_role {
  ZOR_ROLE_FL = 0, ZOR_ROLE_FR = 1, ZOR_ROLE_FC = 2, ZOR_ROLE_RL = 3,
  ZOR_ROLE_RR = 4, ZOR_ROLE_RLC = 5, ZOR_ROLE_RRC = 6, ZOR_ROLE_FLW = 7,
  ZOR_ROLE_FRW = 8, ZOR_ROLE_FLH = 9, ZOR_ROLE_FRH = 10, ZOR_ROLE_RLH = 11,
  ZOR_ROLE_RRH = 12, ZOR_ROLE_RLCH = 13, ZOR_ROLE_RRCH = 14, ZOR_ROLE_SUB = 15
} zor_channel_role;

#define ZOR_NUM_ROLES 16
#define ZOR_MAX_OUTPUTS 16          /* output connectors 0..15 */
#define ZOR_NUM_SPEAKER_FORMATS 84  /* zor_speaker_format 0..83 */
#define ZOR_NUM_PHYSICAL_INPUTS 20  /* zor_physical_input 0..19 */
#define ZOR_NUM_INPUT_CONNECTORS 12 /* 0..7 plain, 8..11 HDMI 1..4 */
#define ZOR_MAX_ROOMS 4
#define ZOR_DIRECTION_UNUSED (-1000) /* azimuth/elevation of an unused connector */

/* Index of a loudspeaker format, 0..83 ("2" .. "9 + 6H"). */
typedef int zor_speaker_format;

/* Physical input choice 0..19: 0..7 the plain connectors, 8..19 HDMI
 * connector 1 + (choice - 8) / 3 in HDMI mode (choice - 8) % 3
 * (0 8 channels auto, 1 2 channels stereo, 2 8 channels Auro 6/8). */
typedef int zor_physical_input;

/* A user's loudspeaker choice. All fields 32-bit; the order is relied upon by
 * the device transfers and the settings files. */
typedef struct zor_speaker_setup {
  int speaker_fmt; /* zor_speaker_format 0..83 */
  int sub;         /* subwoofer on (1) / off (0) */
  int multi_room;  /* multi-room on (1) / off (0) */
  int fl_map;      /* connector masks: the role's own connector plus its copies */
  int fr_map;
  int fc_map;
  int rl_map;
  int rr_map;
  int sub_map;     /* connectors of the subwoofer outputs */
} zor_speaker_setup;

/* Outputs grouped into rooms: count 1..4 and one connector mask per room. */
typedef struct zor_room_groups {
  int count;
  int mask[ZOR_MAX_ROOMS];
} zor_room_groups;

/* ---- Models ------------------------------------------------------------- */

/* Copies the model's name ("ZOR-A" .. "UNKNOWN") into dst, at most
 * capacity - 1 characters, always terminated when capacity > 0. Returns dst. */
char *zor_model_name(char *dst, size_t capacity, int model);

/* Number of output channels of the model: 2, 4, 8, 16, or 0 when unknown. */
int zor_model_channels(int model);

/* Mask of the connectors the model has: 0x3 (ZOR-A and unknown codes), 0xF,
 * 0xFF or 0xFFFF. */
int zor_model_connector_mask(int model);

/* Connector that the model puts role slot 0..15 on, or -1 when it has none. */
int zor_role_connector(int role, int model);

/* Name of role slot 0..15 in name variant 0..2 ("FL", "RLC/RC", ...);
 * "" for a slot or variant out of range. */
const char *zor_role_name(int role, int variant);

/* Connector mask of the roles in role_mask on the model; roles without a
 * connector add nothing. */
int zor_output_mask_for_roles(int role_mask, int model);

/* ---- Speaker formats ---------------------------------------------------- */

/* The format's name ("2", "2 + 2H", ... "9 + 6H"); "" when out of 0..83. */
const char *zor_speaker_format_name(int fmt);

/* Role mask of the format (top role not included); 0 when out of range. */
int zor_speaker_format_roles(int fmt);

/* 1 if the model offers the format, else 0 (also for an index out of range). */
int zor_speaker_format_supported(int fmt, int model);

/* 1 when the format has a centre (FC) loudspeaker; 0 when out of range. */
int zor_speaker_format_has_center(int fmt);

/* 1 when the format has rear (RL, RR) loudspeakers; 0 when out of range. */
int zor_speaker_format_has_rear(int fmt);

/* 1 for the multichannel formats 4..83. */
int zor_speaker_format_is_multichannel(int fmt);

/* Decodes a setup for the model. Returns the mask of connectors it uses.
 * Outputs (each may be null): the format's roles including the top role, the
 * subwoofer connectors (0 when sub is off), the top role's bit (0 if none),
 * the name variant of slots 13/14 and the rear-centre flag. */
int zor_speaker_format_decode(const zor_speaker_setup *setup, int model,
                              int *role_mask, int *sub_outputs, int *top_mask,
                              int *variant, int *rear_center);

/* As zor_speaker_format_decode, without variant and rear-centre flag. */
int zor_speaker_setup_outputs(const zor_speaker_setup *setup, int model,
                              int *role_mask, int *sub_outputs, int *top_mask);

/* Role slot 0..15 that the setup puts on the connector, or -1. */
int zor_output_role(int connector, const zor_speaker_setup *setup, int model);

/* Number of connectors in sub_map when sub is on, else 0. */
int zor_sub_output_count(const zor_speaker_setup *setup);

/* Makes a setup consistent for the model (format offered, flags 0/1, maps
 * limited to free connectors, overlaps removed without multi-room). dst may
 * be src. Returns 1 if the result differs from src, else 0. */
int zor_normalize_speaker_setup(zor_speaker_setup *dst, const zor_speaker_setup *src,
                                int model);

/* Splits the used outputs into rooms. Fills *groups (count at most 4) and
 * returns the number of rooms before that limit. */
int zor_room_output_groups(zor_room_groups *groups, const zor_speaker_setup *setup,
                           int model);

/* Writes the channel name of the connector ("FL", "TOP", "FL 2", "SUB 1",
 * "FL+FR 2", "UNUSED", at most 14 characters) into dst (at least 15 bytes).
 * Returns its length, or -1 with dst empty for a connector outside 0..15. */
int zor_output_channel_name(char *dst, const zor_speaker_setup *setup, int model,
                            int connector);

/* Writes the model's name of the output connector (at most 15 characters)
 * into dst (at least 16 bytes) and returns its length. Returns -1 with dst
 * empty when the model has no such connector; with skip_used set, returns 0
 * with dst empty when the setup uses the connector. */
int zor_connector_name(char *dst, const zor_speaker_setup *setup, int model,
                       int connector, int skip_used);

/* Direction of the loudspeaker on the connector, degrees (azimuth positive to
 * the left); ZOR_DIRECTION_UNUSED when the setup does not use it. */
int zor_output_azimuth(const zor_speaker_setup *setup, int model, int connector);
int zor_output_elevation(const zor_speaker_setup *setup, int model, int connector);

/* ---- Physical inputs ---------------------------------------------------- */

/* Input connector 0..11 of a physical choice (8 for 20 and above). Outputs
 * (may be null): is-HDMI (choice > 7) and the HDMI mode 0..2. */
int zor_split_physical_input(int choice, int *is_hdmi, int *hdmi_mode);

/* Physical choice of an input connector in an HDMI mode: connectors below 8
 * unchanged, 8 for above 11, connector * 3 + mode - 16 for 8..11. */
int zor_join_physical_input(int connector, int hdmi_mode);

/* Name of a physical choice ("ANALOG" .. "HDMI 4 - 8 Channel (Auro 6/8)");
 * "" when out of 0..19. */
const char *zor_physical_input_name(int choice);

/* Default name of input connector 0..11 ("ANALOG" .. "HDMI 4"); "" when out
 * of range. */
const char *zor_input_default_name(int connector);

#ifdef __cplusplus
}
#endif

#endif
