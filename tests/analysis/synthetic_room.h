// A synthetic room for the analysis tests: recordings made from an excitation
// through known impulse responses (direct sound with integer or fractional
// delay, gain and polarity, reflections, second and third harmonic, noise).
#ifndef ZOR_TESTS_SYNTHETIC_ROOM_H
#define ZOR_TESTS_SYNTHETIC_ROOM_H

#include <vector>

namespace room {

struct Tap {
    double delay;  // samples after the direct sound
    float gain;    // relative to the direct sound
};

// One loudspeaker heard at one microphone position.
struct Path {
    double delay = 0;           // samples from the start of the excitation to the direct sound
    float gain = 1.0f;          // linear; negative = inverted polarity
    std::vector<Tap> reflections;
    float h2 = 0, h3 = 0;       // amplitude of x^2 and x^3 added to the excitation
};

// The recording of n excitation samples through path, plus white noise of
// noise_rms (seeded), n samples long.
std::vector<float> record(const float* x, int n, const Path& path, float noise_rms, unsigned seed);

// Adds gain * x delayed by `delay` samples (fractional: windowed sinc) into out.
void add_delayed(std::vector<float>& out, const std::vector<float>& x, double delay, float gain);

}  // namespace room

#endif
