/* Device parameters: every setting of the Zor device as a numbered parameter
 * (group, index[, sub-index]) with its unit encoding, range and firmware gate.
 *
 * Getters take (handle, destination[, index]) and return 0, 4 for an index out
 * of range, or 1 when the reply is too short or the value read is out of its
 * range; on failure the destination keeps its content. Setters take (handle,
 * value[, index]) and return 0 when the value was sent or skipped for outdated
 * firmware, 4 for an index or value out of range (non-finite numbers included),
 * 1 for a refused name or choice, or the negative link result of the write.
 *
 * Outdated firmware is not an error: a gated getter stores its default and a
 * gated setter sends nothing; both return 0, with a warning on stderr where the
 * parameter has one. Firmware versions are major * 100 + minor.
 *
 * Name getters pass the device's bytes through the name alphabet as
 * zor_sanitize_name does (lower case to upper, anything else outside it to a
 * space), so a name read never holds a line end, ';' or '#'.
 *
 * Units: gains in dB, delays in ms, frequencies in Hz, levels 0..1.
 * Indexes: preset 0..9, input 0..15, output channel 0..15, crossover 0..1,
 * room 0..3 (room names 0..15), EQ cell 0..9. */
#ifndef ZOR_PARAMS_H
#define ZOR_PARAMS_H

#include "zor_device.h"
#include "zor_settings.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Network information of parameter (1,4). */
typedef struct zor_network_info {
    uint8_t ip[4];   /* IPv4 address, shown "%u.%u.%u.%u" of ip[3], ip[2], ip[1], ip[0] */
    uint8_t mac[6];  /* MAC address, shown "%02X %02X %02X %02X %02X %02X" */
    uint8_t extra;   /* one further byte, kept as read */
} zor_network_info;

/* ---- Unit encodings (pure) -------------------------------------------- */

/* Each encoder returns 0 and the wire value cut to its field, or 4 for a
 * non-finite value or one too large to convert. */
int zor_encode_gain(double dB, uint16_t *wire);          /* floor(dB * 20 + 1920 + 0.5) */
int zor_encode_level(double v, uint8_t *wire);           /* floor(v * 26 + 0.5) */
int zor_encode_frequency(double Hz, uint16_t *wire);     /* floor(Hz + 0.5) */
int zor_encode_output_delay(double ms, uint16_t *wire);  /* floor(ms * 100 + 0.5), signed */
int zor_encode_q(double q, uint16_t *wire);              /* floor(Q * 100 + 0.5) */
int zor_encode_reverb_gain(double dB, uint8_t *wire);    /* floor(0.5 - dB * 10) */
double zor_decode_gain(uint16_t wire);                   /* (signed wire - 1920) * 0.05 dB */
double zor_decode_level(uint8_t wire);                   /* wire / 26 */

/* Packed crossover byte: order + 5 lp_inv + 10 f_overlap + 20 lp_off + 40 hp_off;
 * 0 is OFF. Unpacking a byte above 80 returns 1 and leaves x as it was. */
uint8_t zor_pack_xover(const zor_xover *x);
int zor_unpack_xover(uint8_t packed, zor_xover *x);

/* ---- Group 0: device and display --------------------------------------- */

zor_status zor_get_brightness(zor_device *dev, float *v);               /* 0..1 */
zor_status zor_set_brightness(zor_device *dev, float v);                /* 0..1, else 4 */
zor_status zor_get_remote(zor_device *dev, int *pairing, uint8_t *id);   /* pairing switch, remote id */
zor_status zor_get_measurement_mode(zor_device *dev, int *mode, int *flag); /* mode 0..17 */
zor_status zor_set_measurement_mode(zor_device *dev, int mode, int flag);   /* mode 18+: 1 */
zor_status zor_reset_device(zor_device *dev);                            /* command (0,5) */
zor_status zor_get_standby_led(zor_device *dev, float *v);               /* 0.025..1 */
zor_status zor_get_volume_off(zor_device *dev, int *on);                 /* from 3.02 */
zor_status zor_set_volume_off(zor_device *dev, int on);
zor_status zor_get_save_off(zor_device *dev, int *on);                   /* from 3.02 */
zor_status zor_get_output_digital(zor_device *dev, int *on);             /* from 3.02 */
zor_status zor_set_output_digital(zor_device *dev, int on);
zor_status zor_save_to_eeprom(zor_device *dev);                          /* waits up to 5000 ms */

/* ---- Group 1: control --------------------------------------------------- */

zor_status zor_get_power(zor_device *dev, int *power);                   /* 0 standby, else on */
zor_status zor_set_power(zor_device *dev, int on);                       /* waits up to 5100 ms */
zor_status zor_get_input(zor_device *dev, int *input);                   /* 0..15, else 1 */
zor_status zor_set_input(zor_device *dev, int input);                    /* 0..15, else 1 */
zor_status zor_get_volume(zor_device *dev, float *dB);
zor_status zor_get_network_info(zor_device *dev, zor_network_info *info);
zor_status zor_set_mute(zor_device *dev, int on);
zor_status zor_get_room_mute(zor_device *dev, int *on, unsigned room);   /* from 3.00 */
zor_status zor_get_room_gain(zor_device *dev, float *dB, unsigned room); /* from 3.00 */
zor_status zor_set_room_gain(zor_device *dev, float dB, unsigned room);
/* Room names: room 0..15, at most 14 characters (name needs 15 bytes). From 3.00;
 * the default is "ROOM n" with n = room + 1. */
zor_status zor_get_room_name(zor_device *dev, char *name, unsigned room);
zor_status zor_set_room_name(zor_device *dev, const char *name, unsigned room);
zor_status zor_get_adhoc_center_gain(zor_device *dev, float *dB);       /* from 3.00 */
zor_status zor_set_adhoc_center_gain(zor_device *dev, float dB);
zor_status zor_get_adhoc_sub_gain(zor_device *dev, float *dB);          /* from 3.00 */
zor_status zor_set_adhoc_sub_gain(zor_device *dev, float dB);
zor_status zor_get_adhoc_balance(zor_device *dev, float *balance);      /* from 3.00 */
zor_status zor_set_adhoc_balance(zor_device *dev, float balance);

/* ---- Group 2: presets (index = preset 0..9) ------------------------------ */

zor_status zor_get_preset_immersion(zor_device *dev, float *v, unsigned preset);
zor_status zor_set_preset_immersion(zor_device *dev, float v, unsigned preset);
zor_status zor_get_preset_depth(zor_device *dev, float *v, unsigned preset);
zor_status zor_set_preset_depth(zor_device *dev, float v, unsigned preset);
zor_status zor_get_preset_center(zor_device *dev, float *v, unsigned preset);
zor_status zor_set_preset_center(zor_device *dev, float v, unsigned preset);
zor_status zor_get_preset_wide_stereo(zor_device *dev, int *on, unsigned preset); /* 4.00 only, else 0 */
zor_status zor_get_preset_bass_gain(zor_device *dev, float *dB, unsigned preset);
zor_status zor_set_preset_bass_gain(zor_device *dev, float dB, unsigned preset);
zor_status zor_get_preset_bass_freq(zor_device *dev, float *Hz, unsigned preset);
zor_status zor_set_preset_bass_freq(zor_device *dev, float Hz, unsigned preset);
zor_status zor_get_preset_treble_gain(zor_device *dev, float *dB, unsigned preset);
zor_status zor_set_preset_treble_gain(zor_device *dev, float dB, unsigned preset);
zor_status zor_get_preset_treble_freq(zor_device *dev, float *Hz, unsigned preset);
zor_status zor_set_preset_treble_freq(zor_device *dev, float Hz, unsigned preset);
/* The six switches bmgt, eq, trim, immersive_audio, tone_control, hide. */
zor_status zor_get_preset_flags(zor_device *dev, zor_preset *flags, unsigned preset);
zor_status zor_set_preset_flags(zor_device *dev, int bmgt, int eq, int trim, int immersive_audio,
                                int tone_control, int hide, unsigned preset);
/* Names: at most 14 characters (12 on firmware 2.03 and older); name needs 15 bytes. */
zor_status zor_get_preset_name(zor_device *dev, char *name, unsigned preset);
zor_status zor_set_preset_name(zor_device *dev, const char *name, unsigned preset);
zor_status zor_get_preset_broadcast(zor_device *dev, int *on, unsigned preset); /* 0 below 3.02 */
zor_status zor_set_preset_broadcast(zor_device *dev, int on, unsigned preset);
zor_status zor_apply_current_preset(zor_device *dev);                    /* command (2,14) */
/* Sends (2,14) when the current input selects this preset; otherwise 0. */
zor_status zor_apply_preset_if_current(zor_device *dev, unsigned preset);
zor_status zor_get_preset_orientation(zor_device *dev, int *mode, unsigned preset); /* from 2.04 */
zor_status zor_set_preset_orientation(zor_device *dev, int mode, unsigned preset);
zor_status zor_get_preset_clarity(zor_device *dev, float *v, unsigned preset);       /* from 2.05 */
zor_status zor_set_preset_clarity(zor_device *dev, float v, unsigned preset);
zor_status zor_get_preset_dynamic_range(zor_device *dev, float *v, unsigned preset); /* from 2.07 */
zor_status zor_set_preset_dynamic_range(zor_device *dev, float v, unsigned preset);
zor_status zor_get_preset_gain(zor_device *dev, float *dB, unsigned preset);         /* from 3.02 */
zor_status zor_set_preset_gain(zor_device *dev, float dB, unsigned preset);
zor_status zor_get_preset_lowcut(zor_device *dev, float *Hz, unsigned preset);       /* from 4.00 */
zor_status zor_set_preset_lowcut(zor_device *dev, float Hz, unsigned preset);
zor_status zor_get_preset_center_gain(zor_device *dev, float *dB, unsigned preset);  /* from 4.00 */
zor_status zor_set_preset_center_gain(zor_device *dev, float dB, unsigned preset);
/* Width: a level above 4.00; on 4.00 -1 when the wide-stereo switch is set
 * (the center level then is the width), else 0; 0 below 4.00. */
zor_status zor_get_preset_width(zor_device *dev, float *v, unsigned preset);
zor_status zor_set_preset_width(zor_device *dev, float v, unsigned preset);          /* from 4.01 */
/* 1 while the calibration program is connected, 0 when it lets go. */
zor_status zor_set_calibration_active(zor_device *dev, int active);

/* Clarity tuning (from 3.00; room 0..3 is checked first). */
zor_status zor_get_clarity_tuning(zor_device *dev, int *on);
zor_status zor_set_clarity_tuning(zor_device *dev, int on);
zor_status zor_get_clarity_er(zor_device *dev, float *ms, unsigned room);        /* default 20 ms */
zor_status zor_set_clarity_er(zor_device *dev, float ms, unsigned room);
zor_status zor_get_clarity_reverb_gain(zor_device *dev, float *dB, unsigned room); /* default -3 dB */
zor_status zor_set_clarity_reverb_gain(zor_device *dev, float dB, unsigned room);
zor_status zor_get_clarity_rt60(zor_device *dev, float *ms, unsigned room);      /* default 600 ms */
zor_status zor_set_clarity_rt60(zor_device *dev, float ms, unsigned room);

/* ---- Group 3: inputs (index = input 0..15) ------------------------------ */

zor_status zor_get_input_name(zor_device *dev, char *name, unsigned input);   /* name: 15 bytes */
zor_status zor_set_input_name(zor_device *dev, const char *name, unsigned input);
zor_status zor_get_input_delay(zor_device *dev, float *ms, unsigned input);
zor_status zor_set_input_delay(zor_device *dev, float ms, unsigned input);    /* negative: 4 */
zor_status zor_get_input_gain(zor_device *dev, float *dB, unsigned input);
zor_status zor_set_input_gain(zor_device *dev, float dB, unsigned input);     /* below 2.07 at most 10 dB */
zor_status zor_get_input_hide(zor_device *dev, int *on, unsigned input);
zor_status zor_get_input_hdmi_output(zor_device *dev, int *out, unsigned input); /* 0..4 */
zor_status zor_get_input_physical(zor_device *dev, int *choice, unsigned input); /* 0..19 */
zor_status zor_set_input_physical(zor_device *dev, int choice, unsigned input);
zor_status zor_get_input_preset(zor_device *dev, int *preset, unsigned input);   /* 0..9 */
zor_status zor_set_input_preset(zor_device *dev, int preset, unsigned input);
/* Re-reads the identification first; waits up to 100 ms. Editions below LX send 2 and 3 as 0. */
zor_status zor_set_phono_type(zor_device *dev, int type);
zor_status zor_set_usb_audio_class(zor_device *dev, int on);
zor_status zor_get_dlna_name(zor_device *dev, char *name);                    /* name: 15 bytes */
zor_status zor_set_dlna_name(zor_device *dev, const char *name);
/* Analog input filter: 0 "FLAT", 1 "RIAA" (2 accepted); input must be 0. */
zor_status zor_set_input_filter_type(zor_device *dev, int type, int input);

/* ---- Group 4: outputs (index = output channel 0..15) -------------------- */

/* -20.1 dB switches the output off. Firmware below 3.00 limits the value. */
zor_status zor_get_output_gain(zor_device *dev, float *dB, unsigned channel);
zor_status zor_set_output_gain(zor_device *dev, float dB, unsigned channel);
zor_status zor_get_output_delay(zor_device *dev, float *ms, unsigned channel);
zor_status zor_set_output_delay(zor_device *dev, float ms, unsigned channel);  /* -50..50 */
zor_status zor_get_output_polarity(zor_device *dev, int *inverted, unsigned channel);
zor_status zor_set_limiter(zor_device *dev, int limiter);      /* 0 OFF, 1 SUB ONLY, 2 ALL */
zor_status zor_get_subsonic(zor_device *dev, float *Hz);        /* 0 off */
zor_status zor_set_subsonic(zor_device *dev, float Hz);

/* ---- Group 5: bass management ------------------------------------------ */

zor_status zor_get_speaker_size(zor_device *dev, int *size, unsigned channel); /* 0..2 */
/* Crossover index 0..1: the order with its four flags (the cutoff is untouched). */
zor_status zor_get_xover(zor_device *dev, zor_xover *x, unsigned index);
zor_status zor_set_xover_order(zor_device *dev, const zor_xover *x, unsigned index);
zor_status zor_set_xover_cutoff(zor_device *dev, float Hz, unsigned index);
zor_status zor_set_sub_overhead(zor_device *dev, float dB);    /* below 3.00 at least -10 dB */
zor_status zor_set_bass_trim(zor_device *dev, float dB);

/* ---- Group 6: equalisers ------------------------------------------------ */

/* One EQ cell of an output channel (0..15), cell 0..9. A type code above 32
 * gives 1 with the other fields already stored. */
zor_status zor_get_eq(zor_device *dev, zor_eq *eq, unsigned channel, unsigned cell);
zor_status zor_set_eq(zor_device *dev, const zor_eq *eq, unsigned channel, unsigned cell);
zor_status zor_set_eq_on_gain(zor_device *dev, float dB);      /* from 2.04 */

/* ---- Group 7: loudspeaker setup ---------------------------------------- */

/* Fills speaker_fmt, sub and multi_room. */
zor_status zor_get_speaker_format(zor_device *dev, zor_speaker_setup *setup);
/* Connector mask of role slot 0..4 (FL, FR, FC, RL, RR) or 15 (SUB). */
zor_status zor_get_speaker_map(zor_device *dev, int *mask, unsigned slot);

#ifdef __cplusplus
}
#endif

#endif
