/* qly_eq: the analysis library's equaliser types, their display names, and one
 * cell designed as a biquad for the plots with its magnitude response.
 * Frequencies in Hz, gains in dB. Message thread or plot code. */
#ifndef QLY_EQ_H
#define QLY_EQ_H

#include "kv_biquad.h"
#include "qly_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The equaliser types. The pairs TYPE_A / TYPE_B (and LPLR_4, HPLR_4) occupy two
 * cells of a channel that together make the named filter. */
typedef enum qly_eq_type {
    QLY_EQ_OFF = 0,
    QLY_EQ_LOW_PASS = 1,
    QLY_EQ_HIGH_PASS = 2,
    QLY_EQ_LOW_SHELVING = 3,
    QLY_EQ_HIGH_SHELVING = 4,
    QLY_EQ_BELL = 5,
    QLY_EQ_ALL_PASS = 6,
    QLY_EQ_AP_1 = 7,
    QLY_EQ_LS_1 = 8,
    QLY_EQ_LS_3_A = 9,
    QLY_EQ_LS_3_B = 10,
    QLY_EQ_LS_4_A = 11,
    QLY_EQ_LS_4_B = 12,
    QLY_EQ_HS_1 = 13,
    QLY_EQ_HS_3_A = 14,
    QLY_EQ_HS_3_B = 15,
    QLY_EQ_HS_4_A = 16,
    QLY_EQ_HS_4_B = 17,
    QLY_EQ_LP_1 = 18,
    QLY_EQ_LPLR_2 = 19,
    QLY_EQ_LP_3_A = 20,
    QLY_EQ_LP_3_B = 21,
    QLY_EQ_LP_4_A = 22,
    QLY_EQ_LP_4_B = 23,
    QLY_EQ_LPLR_4_A = 24,
    QLY_EQ_LPLR_4_B = 25,
    QLY_EQ_HP_1 = 26,
    QLY_EQ_HPLR_2 = 27,
    QLY_EQ_HP_3_A = 28,
    QLY_EQ_HP_3_B = 29,
    QLY_EQ_HP_4_A = 30,
    QLY_EQ_HP_4_B = 31,
    QLY_EQ_HPLR_4_A = 32,
    QLY_EQ_HPLR_4_B = 33,
    QLY_EQ_HP_Q = 34,
    QLY_EQ_LS_Q = 35,
    QLY_EQ_HS_Q = 36
} qly_eq_type;

#define QLY_EQ_TYPE_COUNT 37
/* Room for any display name with its terminating zero. */
#define QLY_EQ_NAME_SIZE 40

/* Copies the display name of type with its terminator into out (at most
 * QLY_EQ_NAME_SIZE chars); an unknown type gives the empty text. */
void qly_eq_type_name(char* out, int type);

/* The display name from the padded table (the same names, "Bell" padded with
 * blanks to 26 characters), in a static buffer of the library. */
const char* qly_eq_type_name_padded(int type);

/* 1 for the low- and high-pass types 1, 2 and 18..34, else 0. */
int qly_eq_is_pass(int type);

/* Designs the cell (frequency, gain, Q) as equaliser type `type` (0..36) into
 * one biquad. Returns 0. */
int qly_eq_design(kv_biquad* out, const qly_eq_cell* cell, float fs, int type);

/* out[i] = |H| of the cell's design at freqs[i] Hz, or, when freqs is null, at
 * fs / (2 (count - 1)) * i. Returns 0, or QLY_ERR_ARG for an unknown type. */
int qly_eq_response(float* out, const qly_eq_cell* cell, const float* freqs, int count, float fs);

#ifdef __cplusplus
}
#endif

#endif
