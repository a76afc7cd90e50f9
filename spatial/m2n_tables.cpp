// Channel-format tables of the depth-immersion engine and the unit conversions
// that every sub-engine uses.
#include <cmath>

#include "m2n_internal.h"

#define E -1
// Input formats: position codes of the input channels in order.
const int8_t m2n_input_formats[M2N_N_FORMATS][16] = {
    {0, 2, E, E, E, E, E, E, E, E, E, E, E, E, E, E},
    {0, 2, 6, 7, E, E, E, E, E, E, E, E, E, E, E, E},
    {0, 2, 1, E, E, E, E, E, E, E, E, E, E, E, E, E},
    {0, 2, 1, 3, 6, 7, E, E, E, E, E, E, E, E, E, E},
    {0, 2, 1, 3, 6, 7, 8, 9, E, E, E, E, E, E, E, E},
    {0, 2, 1, 3, 6, 7, 15, 16, E, E, E, E, E, E, E, E},
    {0, 2, 1, 3, 6, 7, 15, 16, 17, 18, E, E, E, E, E, E},
    {0, 2, 1, 3, 6, 7, 8, 9, 15, 16, E, E, E, E, E, E},
    {0, 2, 1, 3, 6, 7, 8, 9, 15, 16, 17, 18, E, E, E, E},
    {0, 2, 1, 3, 6, 7, 8, 9, 15, 16, 17, 18, 19, 20, E, E},
    {0, 2, 1, 3, 6, 7, 8, 9, 4, 5, E, E, E, E, E, E},
    {0, 2, 1, 3, 6, 7, 8, 9, 4, 5, 15, 16, E, E, E, E},
    {0, 2, 1, 3, 6, 7, 8, 9, 4, 5, 15, 16, 17, 18, E, E},
    {0, 2, 1, 3, 6, 7, 8, 9, 4, 5, 15, 16, 17, 18, 19, 20},
};

// Output layouts: position code of each output slot; -1 slots stay silent.
const int8_t m2n_output_layouts[M2N_N_LAYOUTS][16] = {
    {0, 2, E, E, E, E, E, E, E, E, E, E, E, E, E, E},
    {0, 2, E, E, 6, 7, E, E, E, E, E, E, E, E, E, E},
    {0, 2, 1, E, E, E, E, E, E, E, E, E, E, E, E, E},
    {0, 2, 1, 3, 6, 7, E, E, E, E, E, E, E, E, E, E},
    {0, 2, 1, 3, 6, 7, 8, 9, E, E, E, E, E, E, E, E},
    {0, 2, 1, 3, 6, 7, E, E, 15, 16, E, E, E, E, E, E},
    {0, 2, 1, 3, 6, 7, E, E, 15, 16, 17, 18, E, E, E, E},
    {0, 2, 1, 3, 6, 7, 8, 9, 15, 16, E, E, E, E, E, E},
    {0, 2, 1, 3, 6, 7, 8, 9, 15, 16, 17, 18, E, E, E, E},
    {0, 2, 1, 3, 6, 7, 8, 9, 15, 16, 17, 18, 19, 20, E, E},
    {0, 2, 1, 3, 6, 7, 8, 9, 4, 5, E, E, E, E, E, E},
    {0, 2, 1, 3, 6, 7, 8, 9, 4, 5, 15, 16, E, E, E, E},
    {0, 2, 1, 3, 6, 7, 8, 9, 4, 5, 15, 16, 17, 18, E, E},
    {0, 2, 1, 3, 6, 7, 8, 9, 4, 5, 15, 16, 17, 18, 19, 20},
};

// Downmix rules: source, first target, second target, gain dB. Source 32
// continues the row above; the table ends with a row of -1.
const m2n_downmix_rule m2n_downmix_rules[] = {
    {1, 0, 2, -3},    {6, 4, E, -3},    {6, 0, E, -3},    {7, 5, E, -3},    {7, 2, E, -3},
    {8, 6, E, 0},     {8, 4, E, -3},    {8, 0, E, -3},    {9, 7, E, 0},     {9, 5, E, -3},
    {9, 2, E, -3},    {11, 10, 12, -3}, {11, 1, E, 0},    {11, 0, 2, -3},   {3, 0, 2, -3},
    {21, 17, 18, -6}, {32, 19, 20, -6}, {15, 0, E, -3},   {16, 2, E, -3},   {17, 10, 13, -3},
    {17, 10, 6, -3},  {17, 0, 6, -3},   {17, 0, E, -3},   {18, 12, 14, -3}, {18, 12, 7, -3},
    {18, 2, 7, -3},   {18, 2, E, -3},   {19, 6, E, -3},   {19, 0, E, -3},   {20, 7, E, -3},
    {20, 2, E, -3},   {21, 10, 12, -6}, {32, 13, 14, -6}, {21, 10, 12, -3}, {21, 0, 2, -6},
    {32, 6, 7, -6},   {21, 0, 2, -3},   {4, 0, 6, -3},    {4, 0, E, 0},     {5, 2, 7, -3},
    {5, 2, E, 0},     {10, 0, E, 0},    {12, 2, E, 0},    {13, 6, E, 0},    {13, 17, E, -3},
    {13, 4, E, -3},   {13, 10, E, -3},  {13, 0, E, -3},   {14, 7, E, 0},    {14, 18, E, -3},
    {14, 5, E, -3},   {14, 12, E, -3},  {14, 2, E, -3},   {22, 0, E, 0},    {23, 2, E, 0},
    {24, 1, E, 0},    {24, 0, 2, -3},   {E, E, E, -1},
};
#undef E

int m2n_row_count(const int8_t row[16]) {
    int n = 0;
    for (int i = 0; i < 16; ++i)
        if (row[i] != -1) n = i + 1;
    return n;
}

float m2n_amp(float db) { return std::pow(10.0f, db / 20.0f); }
float m2n_pow(float db) { return std::pow(10.0f, db / 10.0f); }

// 1 - exp(-B / (t fs / 1000)): smoothing once per frame of B samples.
float m2n_frame_coeff(float ms, float fs, int b, bool floor) {
    if (floor ? ms <= 0.01f : ms <= 0.0f) return 1.0f;
    return static_cast<float>(1.0 - std::exp(-static_cast<double>(b) / (ms * 0.001 * fs)));
}

// 1 - exp(-1 / (t fs / 1000)): smoothing once per sample.
float m2n_sample_coeff(float ms, float fs, bool floor) {
    if (floor ? ms <= 0.01f : ms <= 0.0f) return 1.0f;
    return static_cast<float>(1.0 - std::exp(-1.0 / (ms * 0.001 * fs)));
}

// The largest B / 2^k that does not exceed max(1, min(round(t fs / 1000), B)).
int m2n_block(float ms, float fs, int b) {
    double t = std::round(ms * 0.001 * fs);
    if (t > b) t = b;
    if (!(t >= 1)) t = 1;
    int blk = b;
    while (blk > t && blk > 1) blk /= 2;
    return blk;
}
