// Equaliser types, their names, and one cell designed for the plots.
#include "qly_eq.h"

#include <cstring>

#include "kv_iir.h"

namespace {

// Display names indexed by qly_eq_type value, so their order must follow the enum exactly. There
// are QLY_EQ_TYPE_COUNT entries, each under 40 characters.
const char* const kNames[QLY_EQ_TYPE_COUNT] = {
    "Off",
    "Low Pass (12dB/oct)",
    "High Pass (12dB/oct)",
    "Low Shelving (12dB/oct)",
    "High Shelving (12dB/oct)",
    "Bell",
    "All Pass 2 (invert band)",
    "All Pass 1 (invert high)",
    "Low Shelving (6dB/oct)",
    "Low Shelving (18dB/oct)",
    "Low Shelving (18dB/oct) B",
    "Low Shelving (24dB/oct)",
    "Low Shelving (24dB/oct) B",
    "High Shelving (6dB/oct)",
    "High Shelving (18dB/oct)",
    "High Shelving (18dB/oct) B",
    "High Shelving (24dB/oct)",
    "High Shelving (24dB/oct) B",
    "Low Pass (6dB/oct)",
    "Low Pass Lw-R (12dB/oct)",
    "Low Pass (18dB/oct)",
    "Low Pass (18dB/oct) B",
    "Low Pass (24dB/oct)",
    "Low Pass (24dB/oct) B",
    "Low Pass Lw-R (24dB/oct)",
    "Low Pass Lw-R (24dB/oct) B",
    "High Pass (6dB/oct)",
    "High Pass Lw-R (12dB/oct)",
    "High Pass (18dB/oct)",
    "High Pass (18dB/oct) B",
    "High Pass (24dB/oct)",
    "High Pass (24dB/oct) B",
    "High Pass Lw-R (24dB/oct)",
    "High Pass Lw-R (24dB/oct) B",
    "High Pass with Q (12dB/oct)",
    "Low Shelving with Q (12dB/oct)",
    "High Shelving with Q (12dB/oct)",
};

// Used only by qly_eq_type_name_padded, and only for QLY_EQ_BELL; every other type keeps its
// unpadded name there.
const char kBellPadded[] = "Bell                      ";  // 26 characters

// Guards every table lookup. Negative values and values from QLY_EQ_TYPE_COUNT up are rejected.
bool validType(int type) { return type >= 0 && type < QLY_EQ_TYPE_COUNT; }

// Copies a polynomial design into a biquad: the three numerator terms first, then the two stored
// denominator terms into the remaining two fields.
void fromPoly(kv_biquad* out, const kv_iir_poly& p) {
    *out = kv_biquad{p.num[0], p.num[1], p.num[2], p.den[0], p.den[1]};
}

// Turns the cascade's first-order section into a biquad whose second-order terms are zero. The B
// cell of a third-order pair gets this section, while the A cell gets the cascade's first biquad.
void fromFirstOrder(kv_biquad* out, const kv_iir_filter& c) {
    *out = kv_biquad{c.first[0], c.first[1], 0, c.first[2], 0};
}

}  // namespace

extern "C" {

// An unknown type copies only the terminator, so out becomes the empty string.
void qly_eq_type_name(char* out, int type) {
    // The name and its terminator only: a buffer that just fits the name is
    // not written past.
    const char* name = validType(type) ? kNames[type] : "";
    std::memcpy(out, name, std::strlen(name) + 1);
}

// Every call returns the same static buffer and overwrites the previous text, so a caller must
// copy the name before calling again.
const char* qly_eq_type_name_padded(int type) {
    static char buffer[QLY_EQ_NAME_SIZE];
    const char* name = !validType(type) ? "" : type == QLY_EQ_BELL ? kBellPadded : kNames[type];
    // strncpy writes no terminator when a name fills the room, so the next line always terminates
    // the last byte.
    std::strncpy(buffer, name, sizeof buffer - 1);
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}

// The range LP_1..HP_Q takes in every type from 18 to 34, including the high pass with Q. Shelving
// and all-pass types give 0.
int qly_eq_is_pass(int type) {
    return (type == QLY_EQ_LOW_PASS || type == QLY_EQ_HIGH_PASS || (type >= QLY_EQ_LP_1 && type <= QLY_EQ_HP_Q)) ? 1 : 0;
}

// The type argument, not cell->type, chooses the design. Four-pole A and B cells take biquad 0 or
// 1 of the same cascade. Both cells of a Lw-R four-pole pair design the same kv_iir_lowpass2 or
// kv_iir_highpass2 section.
int qly_eq_design(kv_biquad* out, const qly_eq_cell* cell, float fs, int type) {
    const float f = cell->freq, g = cell->gain, q = cell->qfct;
    kv_iir_poly poly;
    kv_iir_filter cascade;
    switch (type) {
        case QLY_EQ_LOW_PASS: kv_iir_butterworth_lp(&poly, 2, f, fs); fromPoly(out, poly); break;
        case QLY_EQ_HIGH_PASS: kv_iir_butterworth_hp(&poly, 2, f, fs); fromPoly(out, poly); break;
        case QLY_EQ_LOW_SHELVING: kv_iir_lowshelving(out, f, g, fs); break;
        case QLY_EQ_HIGH_SHELVING: kv_iir_highshelving(out, f, g, fs); break;
        case QLY_EQ_BELL: kv_iir_bell(out, f, g, q, fs); break;
        case QLY_EQ_ALL_PASS: kv_iir_allpass2(out, f, q, fs); break;
        case QLY_EQ_AP_1: kv_iir_allpass1(out, f, fs); break;
        case QLY_EQ_LS_1: kv_iir_lowshelving1(out, f, g, fs); break;
        case QLY_EQ_LS_3_A: kv_iir_lowshelvingN(&cascade, 3, f, g, fs); *out = cascade.biquad[0]; break;
        case QLY_EQ_LS_3_B: kv_iir_lowshelvingN(&cascade, 3, f, g, fs); fromFirstOrder(out, cascade); break;
        case QLY_EQ_LS_4_A: kv_iir_lowshelvingN(&cascade, 4, f, g, fs); *out = cascade.biquad[0]; break;
        case QLY_EQ_LS_4_B: kv_iir_lowshelvingN(&cascade, 4, f, g, fs); *out = cascade.biquad[1]; break;
        case QLY_EQ_HS_1: kv_iir_highshelving1(out, f, g, fs); break;
        case QLY_EQ_HS_3_A: kv_iir_highshelvingN(&cascade, 3, f, g, fs); *out = cascade.biquad[0]; break;
        case QLY_EQ_HS_3_B: kv_iir_highshelvingN(&cascade, 3, f, g, fs); fromFirstOrder(out, cascade); break;
        case QLY_EQ_HS_4_A: kv_iir_highshelvingN(&cascade, 4, f, g, fs); *out = cascade.biquad[0]; break;
        case QLY_EQ_HS_4_B: kv_iir_highshelvingN(&cascade, 4, f, g, fs); *out = cascade.biquad[1]; break;
        case QLY_EQ_LP_1: kv_iir_lowpass1(out, f, fs); break;
        case QLY_EQ_LPLR_2: kv_iir_lplr2(&poly, 2, f, fs); fromPoly(out, poly); break;
        case QLY_EQ_LP_3_A: kv_iir_lpbutterworthf(&cascade, 3, f, fs); *out = cascade.biquad[0]; break;
        case QLY_EQ_LP_3_B: kv_iir_lpbutterworthf(&cascade, 3, f, fs); fromFirstOrder(out, cascade); break;
        case QLY_EQ_LP_4_A: kv_iir_lpbutterworthf(&cascade, 4, f, fs); *out = cascade.biquad[0]; break;
        case QLY_EQ_LP_4_B: kv_iir_lpbutterworthf(&cascade, 4, f, fs); *out = cascade.biquad[1]; break;
        case QLY_EQ_LPLR_4_A:
        case QLY_EQ_LPLR_4_B: kv_iir_lowpass2(out, f, fs); break;
        case QLY_EQ_HP_1: kv_iir_highpass1(out, f, fs); break;
        case QLY_EQ_HPLR_2: kv_iir_hplr2(&poly, 2, f, fs); fromPoly(out, poly); break;
        case QLY_EQ_HP_3_A: kv_iir_hpbutterworthf(&cascade, 3, f, fs); *out = cascade.biquad[0]; break;
        case QLY_EQ_HP_3_B: kv_iir_hpbutterworthf(&cascade, 3, f, fs); fromFirstOrder(out, cascade); break;
        case QLY_EQ_HP_4_A: kv_iir_hpbutterworthf(&cascade, 4, f, fs); *out = cascade.biquad[0]; break;
        case QLY_EQ_HP_4_B: kv_iir_hpbutterworthf(&cascade, 4, f, fs); *out = cascade.biquad[1]; break;
        case QLY_EQ_HPLR_4_A:
        case QLY_EQ_HPLR_4_B: kv_iir_highpass2(out, f, fs); break;
        case QLY_EQ_HP_Q: kv_biquad_hp_q(out, f, q, fs); break;
        case QLY_EQ_LS_Q: kv_biquad_ls_q(out, f, g, q, fs); break;
        case QLY_EQ_HS_Q: kv_biquad_hs_q(out, f, g, q, fs); break;
        // Every type without a case, QLY_EQ_OFF and any out-of-range value alike, gives b0 = 1 and
        // every other coefficient 0.
        default: *out = kv_biquad{1, 0, 0, 0, 0}; break;  // off
    }
    return 0;
}

int qly_eq_response(float* out, const qly_eq_cell* cell, const float* freqs, int count, float fs) {
    // Checked before the design, so an unknown type leaves out untouched.
    if (!validType(cell->type)) return QLY_ERR_ARG;
    kv_biquad bq;
    qly_eq_design(&bq, cell, fs, cell->type);
    // Without a frequency list the points run evenly from 0 Hz to half the rate. For example,
    // count 5 at fs 48000 gives step 6000 and points 0, 6000, ..., 24000. Count 1 gives one point
    // at 0 Hz, and count 0 or below writes nothing.
    const float step = count > 1 ? fs / (2.0f * (count - 1)) : 0.0f;
    for (int i = 0; i < count; ++i) {
        const float f = freqs ? freqs[i] : step * i;
        out[i] = kv_iir_biquad_magnitude(&bq, fs, f);
    }
    return 0;
}

}  // extern "C"
