// The headphone chain at 48 kHz in blocks of 2048 frames: the head-tracked
// renderer, absolute rendering and long room responses as fractions of one
// block's time (42.67 ms on one core), the room convolution side by side with
// a uniformly partitioned FFTW convolution of the same responses, and a count
// of the allocations made while blocks are processed.
#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "kv_hrtf.h"
#include "kv_rir.h"

/* ---- Allocation count: glibc's allocator behind counting entry points ------- */

extern "C" {
// glibc's own allocator entry points, declared so that the replacements below can count a call and
// then hand the request to the real allocator instead of calling themselves.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

namespace {
// Switched on only around the timed block calls. Relaxed order is enough because only the running
// total is read, after each section.
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
// Adds one per allocation call while counting is on. Frees are not counted, so the total is a
// number of allocation calls, not memory still held.
inline void count() {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

extern "C" {
// Replaces the C library's malloc for the whole process, so any code in it that calls malloc,
// calloc, realloc or posix_memalign goes through a counter first.
void* malloc(size_t n) {
    count();
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t s) {
    count();
    return __libc_calloc(n, s);
}
void* realloc(void* p, size_t n) {
    count();
    return __libc_realloc(p, n);
}
// Counted like the others. Reports failure with a nonzero code when the underlying call returns
// null and leaves the result in *p either way.
int posix_memalign(void** p, size_t a, size_t n) {
    count();
    *p = __libc_memalign(a, n);
    return *p ? 0 : 12;
}
}

namespace {

// Thread CPU time: on a busy machine wall time would also count the time the
// thread waits for a core.
struct clock_type {
    using time_point = double;
    // Thread CPU time in seconds as a double, so seconds_since is a plain subtraction.
    static time_point now() {
        timespec t;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
    }
};
constexpr float kFs = 48000.0f;
constexpr int kBlock = 2048;
constexpr int kSources = 16;
constexpr int kRoom = 24000;  // 0.5 s
// One block's real-time budget: 2048 / 48000 = 0.04267 s, the 42.67 ms that report divides every
// time by.
constexpr double kBudget = kBlock / double(kFs);

double seconds_since(clock_type::time_point t0) { return clock_type::now() - t0; }

// The best round: the least disturbed by other work on the machine.
double best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Fixed seed, so every run feeds the same inputs and room responses.
std::mt19937 rng(5);
float noise() { return std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng); }

// Noise under a falling exponential: the envelope at the last sample is e^-6, about 0.0025 of the
// first, all scaled by 0.05.
std::vector<float> response(int length) {
    std::vector<float> h(static_cast<size_t>(length));
    for (int n = 0; n < length; ++n) h[size_t(n)] = noise() * std::exp(-6.0f * n / length) * 0.05f;
    return h;
}

// Holds one renderer set-up of kSources sources with its buffers. State and buffers come from
// calloc zeroed before kv_hrtf_init, and the destructor frees them after kv_hrtf_free.
struct Chain {
    kv_hrtf_params p{};
    kv_hrtf* s = static_cast<kv_hrtf*>(std::calloc(1, sizeof(kv_hrtf)));
    kv_hrtf_buffers* b = static_cast<kv_hrtf_buffers*>(std::calloc(1, sizeof(kv_hrtf_buffers)));
    std::vector<std::vector<float>> in, out, rooms;
    std::vector<float*> inPtr, outPtr;
    explicit Chain(int inputsPerSource) {
        kv_hrtf_get_defaults(&p);
        p.sample_rate = kFs;
        p.block_size = kBlock;
        p.source_count = kSources;
        p.flags = KV_HRTF_ROOMS | KV_HRTF_OUTPUT_EQ | KV_HRTF_THIRD_OUTPUT | KV_HRTF_FOURTH_OUTPUT |
                  KV_HRTF_COMPRESSOR | KV_HRTF_LIMITER;
        p.room_length = kRoom;
        p.dyn_threshold_db[0] = p.dyn_threshold_db[1] = -20.0f;
        p.dyn_limit_db[0] = p.dyn_limit_db[1] = -6.0f;
        p.lfe_delay_ms[0] = 2.0f;
        p.lfe_delay_ms[1] = -1.0f;
        // Sources every 22.5 degrees from -180, so 16 of them go round the circle once. Elevations
        // cycle through -30, 0 and +30 degrees. Each source gets a left and a right room response.
        for (int i = 0; i < kSources; ++i) {
            p.azimuth[i] = -180.0f + 22.5f * i;
            p.elevation[i] = (i % 3 - 1) * 30.0f;
            rooms.push_back(response(kRoom));
            rooms.push_back(response(kRoom));
        }
        // Left rooms sit at even indices and right rooms at odd ones, in the order the loop above
        // pushed them.
        for (int i = 0; i < kSources; ++i) p.room_left[i] = rooms[2 * i].data(), p.room_right[i] = rooms[2 * i + 1].data();
        if (kv_hrtf_init(s, b, &p) != 0) {
            std::fprintf(stderr, "renderer init failed\n");
            std::exit(1);
        }
        // inputsPerSource x 16 input channels of one block each, plus four output buffers. The
        // pointer arrays are what the process and render calls take.
        in.assign(size_t(inputsPerSource * kSources), std::vector<float>(kBlock));
        out.assign(4, std::vector<float>(kBlock));
        for (auto& v : in) inPtr.push_back(v.data());
        for (auto& v : out) outPtr.push_back(v.data());
    }
    ~Chain() {
        kv_hrtf_free(s, b);
        std::free(s);
        std::free(b);
    }
    // Fresh noise in and zeroed outputs before every block. main calls this outside the counted
    // and timed span, so its own work is not measured.
    void fill() {
        for (auto& v : in)
            for (float& x : v) x = noise() * 0.1f;
        for (auto& v : out) std::fill(v.begin(), v.end(), 0.0f);
    }
};

/* ---- The FFTW reference: uniformly partitioned convolution ------------------- */

struct FftwConvolver {
    // The FFT is twice the block, so each transform covers the previous block and the new one.
    // bins = n/2 + 1 = 2049 for a real transform of 4096.
    int n = 2 * kBlock, parts, bins = kBlock + 1, head = 0;
    float* window;
    float* time;
    fftwf_complex* spectrum;
    std::vector<fftwf_complex*> h, x;  // partitions of the response, input spectra
    fftwf_plan fwd, bwd;
    // parts rounds up: for 24000 samples, (24000 + 2047) / 2048 = 12 partitions. Each partition is
    // zero-padded to 4096 and transformed once here. x is a ring of the last parts input spectra,
    // zeroed so that early blocks convolve silence.
    explicit FftwConvolver(const std::vector<float>& r) : parts(int((r.size() + kBlock - 1) / kBlock)) {
        window = fftwf_alloc_real(size_t(n));
        time = fftwf_alloc_real(size_t(n));
        spectrum = fftwf_alloc_complex(size_t(bins));
        fwd = fftwf_plan_dft_r2c_1d(n, window, spectrum, FFTW_MEASURE);
        bwd = fftwf_plan_dft_c2r_1d(n, spectrum, time, FFTW_MEASURE);
        for (int p = 0; p < parts; ++p) {
            std::memset(window, 0, sizeof(float) * size_t(n));
            const size_t start = size_t(p) * kBlock, count = std::min(size_t(kBlock), r.size() - start);
            std::memcpy(window, r.data() + start, count * sizeof(float));
            fftwf_execute(fwd);
            h.push_back(fftwf_alloc_complex(size_t(bins)));
            std::memcpy(h.back(), spectrum, sizeof(fftwf_complex) * size_t(bins));
            x.push_back(fftwf_alloc_complex(size_t(bins)));
            std::memset(x.back(), 0, sizeof(fftwf_complex) * size_t(bins));
        }
        // Cleared so the first process call sees zeros in the older half of the window.
        std::memset(window, 0, sizeof(float) * size_t(n));
    }
    ~FftwConvolver() {
        fftwf_destroy_plan(fwd);
        fftwf_destroy_plan(bwd);
        fftwf_free(window);
        fftwf_free(time);
        fftwf_free(spectrum);
        for (auto* v : h) fftwf_free(v);
        for (auto* v : x) fftwf_free(v);
    }
    // Slides the window by one block and appends the new input. It transforms the window into the
    // next ring slot, then sums each stored input spectrum times the partition of matching age:
    // the newest slot with h[0], the one before with h[1], wrapping round the ring.
    void process(const float* in, float* out) {
        std::memmove(window, window + kBlock, sizeof(float) * size_t(n - kBlock));
        std::memcpy(window + n - kBlock, in, sizeof(float) * kBlock);
        // Ring advance with wrap; with 12 partitions, head 11 goes back to 0.
        head = head + 1 < parts ? head + 1 : 0;
        // Writes the new spectrum straight into its ring slot through the plan made for window and
        // spectrum. The buffers come from fftwf_alloc, so they share the plan's alignment.
        fftwf_execute_dft_r2c(fwd, window, x[size_t(head)]);
        // spectrum is both the accumulator and the inverse plan's input, so it must start each
        // block at zero.
        std::memset(spectrum, 0, sizeof(fftwf_complex) * size_t(bins));
        int slot = head;
        for (int p = 0; p < parts; ++p) {
            const fftwf_complex* a = x[size_t(slot)];
            const fftwf_complex* b = h[size_t(p)];
            for (int k = 0; k < bins; ++k) {
                spectrum[k][0] += a[k][0] * b[k][0] - a[k][1] * b[k][1];
                spectrum[k][1] += a[k][0] * b[k][1] + a[k][1] * b[k][0];
            }
            slot = slot > 0 ? slot - 1 : parts - 1;
        }
        // Only the last kBlock samples of the inverse are kept, because the first half wraps round
        // circularly. The 1/n scale undoes FFTW's unnormalised round trip.
        fftwf_execute(bwd);
        const float scale = 1.0f / float(n);
        for (int i = 0; i < kBlock; ++i) out[i] = time[n - kBlock + i] * scale;
    }
};

// Our convolver for one response: created for the block size, rate and response length, loaded
// with the response, then reset before the first block.
struct OurConvolver {
    kv_rir_convolver c{};
    kv_rir_channel ch{};
    kv_rir_work w{};
    explicit OurConvolver(const std::vector<float>& r) {
        if (kv_rir_create(&c, &ch, &w, kBlock, kFs, int(r.size()), 0.0f) != 0) std::exit(1);
        kv_rir_set_response(&c, &ch, &w, r.data());
        kv_rir_reset(&c, &ch);
    }
    ~OurConvolver() { kv_rir_free(&c, &ch, &w); }
    void process(const float* in, float* out) { kv_rir_process(&c, &ch, &w, in, out, 0); }
};

// Milliseconds, share of the block budget and an OVER mark past the limit. For example, 2 ms is
// 4.69 % of 42.67 ms.
void report(const char* what, double seconds, double limit) {
    std::printf("%-58s %8.3f ms  %6.2f %% of the block (limit %.0f %%)%s\n", what, seconds * 1e3,
                100.0 * seconds / kBudget, limit * 100.0, seconds / kBudget <= limit ? "" : "  OVER");
}

}  // namespace

// Kept past their sections so that the convolution section can express them in units of the FFTW
// time.
double g_process = 0, g_render = 0;

int main(int argc, char** argv) {
    // Rounds come from the first argument, at least 3. A non-numeric argument reads as 0 and so
    // gives 3; with no argument there are 15.
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("headphone chain: 48 kHz, %d-frame blocks (%.2f ms), %d sources; load average %.2f %.2f %.2f\n",
                kBlock, kBudget * 1e3, kSources, load[0], load[1], load[2]);
    // Each round is the mean over 24 blocks, and the best round is reported.
    const int blocksPerRound = 24;
    long allocations = 0;

    // Head-tracked correction: update + process, directions moving every block.
    {
        // Two inputs per source on this path, against one for absolute rendering below.
        Chain chain(2);
        std::vector<double> times;
        std::vector<float> az(kSources), el(kSources);
        int k = 0;
        for (int r = 0; r < rounds; ++r) {
            double total = 0;
            for (int j = 0; j < blocksPerRound; ++j, ++k) {
                for (int i = 0; i < kSources; ++i) {
                    // Directions swing up to 40 degrees in azimuth and 10 in elevation around the
                    // placed ones. k keeps counting across rounds, so every block brings new
                    // directions.
                    az[size_t(i)] = chain.p.azimuth[i] - 40.0f * std::sin(0.05f * k);
                    el[size_t(i)] = chain.p.elevation[i] + 10.0f * std::sin(0.03f * k);
                }
                chain.fill();
                // Only the update and process calls are counted and timed; filling and the
                // direction maths stay outside.
                g_counting = true;
                const auto t0 = clock_type::now();
                kv_hrtf_update_sources(&chain.p, az.data(), el.data(), chain.s);
                kv_hrtf_process(chain.s, chain.b, chain.inPtr.data(), chain.outPtr.data());
                total += seconds_since(t0);
                g_counting = false;
            }
            times.push_back(total / blocksPerRound);
        }
        // exchange(0) reads and clears in one step, so each section's allocations enter the total
        // once.
        allocations += g_allocations.exchange(0);
        g_process = best(times);
        report("kv_hrtf_update_sources + kv_hrtf_process (16 pairs)", g_process, 0.05);
    }

    // Absolute rendering with colouring and rooms.
    {
        Chain chain(1);
        std::vector<double> times;
        for (int r = 0; r < rounds; ++r) {
            double total = 0;
            for (int j = 0; j < blocksPerRound; ++j) {
                chain.fill();
                g_counting = true;
                const auto t0 = clock_type::now();
                kv_hrtf_render(chain.s, chain.b, chain.inPtr.data(), chain.outPtr.data());
                total += seconds_since(t0);
                g_counting = false;
            }
            times.push_back(total / blocksPerRound);
        }
        allocations += g_allocations.exchange(0);
        g_render = best(times);
        report("kv_hrtf_render (16 sources, colouring, rooms)", g_render, 0.08);
    }

    // The 32 room convolutions alone, ours and FFTW's, alternating per round.
    {
        std::vector<std::vector<float>> responses;
        for (int c = 0; c < 2 * kSources; ++c) responses.push_back(response(kRoom));
        std::vector<OurConvolver*> ours;
        std::vector<FftwConvolver*> theirs;
        for (auto& r : responses) ours.push_back(new OurConvolver(r)), theirs.push_back(new FftwConvolver(r));
        std::vector<float> in(kBlock), a(kBlock), b(kBlock);
        std::vector<double> tOurs, tFftw;
        double worst = 0, scale = 0;
        for (int r = 0; r < rounds; ++r) {
            double sumOurs = 0, sumFftw = 0;
            for (int j = 0; j < blocksPerRound; ++j) {
                for (float& v : in) v = noise();
                // The order flips every block so that neither implementation always runs first.
                const bool oursFirst = (r + j) % 2 == 0;
                for (int pass = 0; pass < 2; ++pass) {
                    const bool doOurs = (pass == 0) == oursFirst;
                    // Only our passes are counted; FFTW's allocations stay out of the total.
                    g_counting = doOurs;
                    const auto t0 = clock_type::now();
                    // Every convolver writes into the same a or b, so afterwards both hold the
                    // last channel's output for the comparison below.
                    for (size_t c = 0; c < responses.size(); ++c) {
                        if (doOurs) ours[c]->process(in.data(), a.data());
                        else theirs[c]->process(in.data(), b.data());
                    }
                    (doOurs ? sumOurs : sumFftw) += seconds_since(t0);
                    g_counting = false;
                }
                // worst is the largest gap between the two last-channel outputs, and scale the
                // largest FFTW output, so the printed difference can be read against the signal
                // size.
                for (int i = 0; i < kBlock; ++i) worst = std::max(worst, double(std::fabs(a[size_t(i)] - b[size_t(i)]))),
                                                 scale = std::max(scale, double(std::fabs(b[size_t(i)])));
            }
            tOurs.push_back(sumOurs / blocksPerRound);
            tFftw.push_back(sumFftw / blocksPerRound);
        }
        allocations += g_allocations.exchange(0);
        const double o = best(tOurs), f = best(tFftw);
        report("32 room convolutions of 0.5 s, kv_rir_process", o, 1.0);
        report("32 room convolutions of 0.5 s, FFTW (partition 2048, FFT 4096)", f, 1.0);
        // The 1.5x limit is only printed here; it does not change the exit code.
        std::printf("  ours / FFTW = %.2fx (limit 1.5x); largest difference %.2g of the largest output %.3g\n", o / f,
                    worst, scale);
        // On a busy machine every time grows; these ratios to the FFTW
        // convolution measured in the same run carry over to a quiet one.
        std::printf("  in units of the FFTW convolution of the 32 rooms: process %.2f, render %.2f\n", g_process / f,
                    g_render / f);
        for (auto* v : ours) delete v;
        for (auto* v : theirs) delete v;
    }

    // Eight 4 s responses.
    {
        const int length = 192000;
        std::vector<std::vector<float>> responses;
        for (int c = 0; c < 8; ++c) responses.push_back(response(length));
        std::vector<OurConvolver*> ours;
        for (auto& r : responses) ours.push_back(new OurConvolver(r));
        // Times replacing the first convolver's response with another of the same length. Counting
        // is off at this point, so any allocations made by the reload are left out.
        const auto t0 = clock_type::now();
        kv_rir_set_response(&ours[0]->c, &ours[0]->ch, &ours[0]->w, responses[1].data());
        const double load1 = seconds_since(t0);
        std::vector<float> in(kBlock), out(kBlock);
        std::vector<double> times;
        for (int r = 0; r < rounds; ++r) {
            double total = 0;
            for (int j = 0; j < blocksPerRound; ++j) {
                for (float& v : in) v = noise();
                g_counting = true;
                const auto t1 = clock_type::now();
                // All eight convolvers share one input and one output buffer; only the time is of
                // interest.
                for (auto* c : ours) c->process(in.data(), out.data());
                total += seconds_since(t1);
                g_counting = false;
            }
            times.push_back(total / blocksPerRound);
        }
        allocations += g_allocations.exchange(0);
        report("kv_rir_process, eight 4 s responses", best(times), 0.10);
        std::printf("  kv_rir_set_response of one 4 s response: %.2f ms\n", load1 * 1e3);
        for (auto* v : ours) delete v;
    }

    // The sum over all four sections. The room convolution section contributes only our passes.
    std::printf("allocations while blocks were processed: %ld\n", allocations);
    return 0;
}
