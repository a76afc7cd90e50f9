// Depth-immersion engine: cost of one 512-sample frame as a fraction of its
// time budget (10.67 ms at 48 kHz) on one core, for the stereo engine the
// calibration program runs and for 16 inputs into 16 outputs; a frame after
// 10 s of silence against a loud frame (denormals are flushed); and the count
// of heap allocations made during frames (must be 0).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "m2n_api.h"

// Counts calls into the C heap while `counting` is set (glibc forwards).
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
}
namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace
extern "C" {
void* malloc(size_t n) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
void* calloc(size_t a, size_t b) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(a, b);
}
void* realloc(void* p, size_t n) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
}

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int kFrame = 512;
constexpr double kBudgetMs = 1000.0 * kFrame / 48000.0;

struct Engine {
    m2n* e = nullptr;
    int n_in = 0, n_out = 0;
    std::vector<std::vector<float>> in, out;
    std::vector<float*> in_ptr, out_ptr;
    std::mt19937 rng{1};
    std::normal_distribution<float> noise{0.0f, 0.1f};
    double phase = 0;

    Engine(int format, int layout) {
        m2n_config cfg;
        m2n_params p;
        m2n_get_defaults(&cfg, &p);
        cfg.input_format = format;
        cfg.output_layout = layout;
        if (m2n_create(&e, &cfg, &p) != 0) {
            std::fprintf(stderr, "creation failed\n");
            std::exit(1);
        }
        n_in = cfg.n_inputs;
        n_out = cfg.n_outputs;
        in.assign(n_in, std::vector<float>(kFrame));
        out.assign(n_out, std::vector<float>(kFrame));
        for (auto& c : in) in_ptr.push_back(c.data());
        for (auto& c : out) out_ptr.push_back(c.data());
    }
    ~Engine() { m2n_free(e); }

    // A loud frame: a 1 kHz tone at -6 dBFS plus noise in every channel.
    void fill_loud() {
        for (int k = 0; k < kFrame; ++k) {
            const float s = 0.5f * static_cast<float>(std::sin(phase));
            phase += 2 * M_PI * 1000.0 / 48000.0;
            for (auto& c : in) c[k] = s + noise(rng);
        }
    }
    void fill_silent() {
        for (auto& c : in) std::fill(c.begin(), c.end(), 0.0f);
    }
    // Milliseconds of one frame, the best of `reps` repeats of `frames` frames.
    double time_frames(int frames, int reps, bool loud) {
        double best = 1e9;
        for (int r = 0; r < reps; ++r) {
            double total = 0;
            for (int f = 0; f < frames; ++f) {
                loud ? fill_loud() : fill_silent();
                const auto t0 = clock_type::now();
                m2n_process(e, in_ptr.data(), out_ptr.data());
                total += std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
            }
            best = std::min(best, total / frames);
        }
        return best;
    }
};

bool report(const char* name, double ms, double limit_pct) {
    const double pct = 100.0 * ms / kBudgetMs;
    const bool ok = pct <= limit_pct;
    std::printf("%-34s %8.4f ms per frame  %6.2f %% of %.2f ms (limit %.1f %%)  %s\n", name, ms, pct, kBudgetMs,
                limit_pct, ok ? "ok" : "OVER");
    return ok;
}

}  // namespace

int main() {
    bool ok = true;
    std::printf("depth-immersion engine, frame %d at 48 kHz (times are the best of several runs on a loaded machine)\n",
                kFrame);
    {
        Engine stereo(0, 0);
        for (int f = 0; f < 200; ++f) {
            stereo.fill_loud();
            m2n_process(stereo.e, stereo.in_ptr.data(), stereo.out_ptr.data());
        }
        ok &= report("stereo (format 0, layout 0)", stereo.time_frames(200, 5, true), 2.0);

        // Silence: 10 s, then the cost of silent frames against loud ones.
        for (int f = 0; f < 10 * 48000 / kFrame; ++f) {
            stereo.fill_silent();
            m2n_process(stereo.e, stereo.in_ptr.data(), stereo.out_ptr.data());
        }
        const double silent = stereo.time_frames(100, 5, false);
        const double loud = stereo.time_frames(100, 5, true);
        const double ratio = silent / loud;
        std::printf("%-34s %8.4f ms per frame, loud %.4f ms: ratio %.2f (limit 1.50)  %s\n",
                    "stereo after 10 s of silence", silent, loud, ratio, ratio <= 1.5 ? "ok" : "OVER");
        ok &= ratio <= 1.5;
    }
    {
        Engine big(13, 13);
        for (int f = 0; f < 100; ++f) {
            big.fill_loud();
            m2n_process(big.e, big.in_ptr.data(), big.out_ptr.data());
        }
        ok &= report("16 in, 16 out (format 13, layout 13)", big.time_frames(100, 5, true), 5.0);
    }
    {
        // The counter sees the allocations of a creation ...
        allocations = 0;
        counting = true;
        Engine e(3, 9);
        counting = false;
        const long at_creation = allocations.load();
        std::printf("%-34s %ld\n", "heap allocations at creation", at_creation);
        ok &= at_creation > 0;
        // ... and none in frames.
        e.fill_loud();
        m2n_process(e.e, e.in_ptr.data(), e.out_ptr.data());
        allocations = 0;
        counting = true;
        for (int f = 0; f < 200; ++f) {
            f < 100 ? e.fill_loud() : e.fill_silent();
            m2n_process(e.e, e.in_ptr.data(), e.out_ptr.data());
        }
        counting = false;
        std::printf("%-34s %ld  %s\n", "heap allocations in 200 frames", allocations.load(),
                    allocations.load() == 0 ? "ok" : "FAIL");
        ok &= allocations.load() == 0;
    }
    return ok ? 0 : 1;
}
