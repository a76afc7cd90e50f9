// The Testing stream's callback at 48 kHz as a fraction of its block's time
// (thread CPU time): mode 0 (one loudspeaker, 512 frames, pink noise; target
// at most 1 %) and mode 1 (headphones, 2048 frames, with the head tracker
// turned from outside and depth immersion) with 0.5 s responses (target at
// most 25 %) and 4 s responses (printed; under 100 %). Mode 1 is timed while
// the filters glide towards new targets (every block hands the convolvers new
// responses: the worst case) and once they have settled. The road stream's
// callback (2048 frames, two low-frequency outputs) is printed.
#include "calibration/engine/PlaybackState.h"
#include "calibration/engine/QLYDelegate.h"
#include "bench_quiet_host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

double cpuNow()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Median of the per-call times.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

constexpr float kRate = 48000.0f;

// Times `calls` callbacks of `frames` frames; returns the median fraction of the block's time.
template <typename Call>
double fractionOfBlock(int calls, int frames, Call call)
{
    std::vector<double> t;
    for (int i = 0; i < calls; ++i) {
        const double t0 = cpuNow();
        call(i);
        t.push_back(cpuNow() - t0);
    }
    return median(t) / (frames / double(kRate));
}

// Mode 1 with responses of `seconds`: gliding and settled fractions.
bool headphones(QLYDelegate& engine, float seconds, double limit)
{
    EngineState& s = engineState();
    qly_project& p = s.project;
    qly_project_defaults(&p, 8000);
    p.measurement.sfreq_Hz = kRate;
    p.measurement.sweep_len_s = seconds + 1.0f;
    p.measurement.sweep_pad_s = 1.0f;
    p.main.ir_len_max_ms = 1000.0f * seconds;
    engine.projectImage = p;
    if (!engine.initLibrary(nullptr, 0, true)) {
        std::printf("library set-up failed\n");
        return false;
    }
    qly_noise_settings& n = p.noise;
    n.mode = 1;
    n.type = 0;
    n.rotation = 1;
    p.mixer.apply_kestrovan = 1;
    if (!engine.openHeadTracker() || !engine.startHeadphoneChain() || !engine.initRenderers()) {
        std::printf("headphone chain set-up failed\n");
        return false;
    }
    engine.publishPlaybackSettings();
    playrec_context ctx {};
    ctx.play_channels = 2;
    std::vector<float> out(2 * 2048);
    const auto call = [&](int i) {
        engine.setHeadOrientation(float(i % 90) - 45.0f, 0.0f, 0.0f);
        QLYDelegate::noiseCallback(nullptr, out.data(), 2048, nullptr, 0, &ctx);
    };
    for (int i = 0; i < 10; ++i)
        call(i);
    engine.clearHeadphoneFilters();   // new targets: the next 100 blocks glide
    const double gliding = fractionOfBlock(90, 2048, call);
    for (int i = 0; i < 20; ++i)
        call(i);
    const double settled = fractionOfBlock(100, 2048, call);
    const bool ok = gliding <= limit;
    std::printf("mode 1, %.1f s responses (%d samples), tracker and depth immersion: %.1f %% of the block while "
                "the filters glide, %.1f %% settled (limit %.0f %%) %s\n",
                seconds, s.analysis.ir_len, 100.0 * gliding, 100.0 * settled, 100.0 * limit, ok ? "ok" : "OVER");
    engine.freeRenderers();
    engine.closeHeadTracker();
    engine.freeHeadphoneConvolvers();
    return ok;
}

}  // namespace

int main()
{
    MemoryPreferences prefs;
    bench::QuietHost host(true);
    bool ok = true;
    {
        QLYDelegate engine(prefs, host);
        qly_project& p = engineState().project;

        // Mode 0: one loudspeaker.
        qly_project_defaults(&p, 8000);
        p.measurement.sfreq_Hz = kRate;
        engine.projectImage = p;
        if (!engine.initLibrary(nullptr, 0, true)) {
            std::printf("library set-up failed\n");
            return 1;
        }
        p.noise.mode = 0;
        p.noise.type = 0;
        engine.publishPlaybackSettings();
        playrec_context ctx {};
        ctx.play_channels = 1;
        std::vector<float> out(512);
        const double mode0 = fractionOfBlock(2000, 512, [&](int) {
            QLYDelegate::noiseCallback(nullptr, out.data(), 512, nullptr, 0, &ctx);
        });
        std::printf("mode 0, 512 frames, pink noise: %.2f %% of the block (limit 1 %%) %s\n", 100.0 * mode0,
                    mode0 <= 0.01 ? "ok" : "OVER");
        ok &= mode0 <= 0.01;

        ok &= headphones(engine, 0.5f, 0.25);
        ok &= headphones(engine, 4.0f, 1.0);

        // The road stream: a six-channel road file, the first pair playing,
        // both low-frequency outputs of the demo renderer.
        p.noise.binaural_sub_on = 1;
        p.noise.binaural_sub2_on = 1;
        const int frames = 48000;
        qly_road_file.samples = static_cast<float*>(std::calloc(size_t(frames) * 6, sizeof(float)));
        for (int i = 0; i < frames * 6; ++i)
            qly_road_file.samples[i] = float((i * 7919LL) % 2001 - 1000) * 1e-4f;
        qly_road_file.frames = frames;
        qly_road_file.channels = 6;
        engine.setDemoSource(1, 0.0f);
        if (!engine.createDemoRenderer()) {
            std::printf("demo renderer set-up failed\n");
            return 1;
        }
        playrec_context demo {};
        demo.play_channels = 4;
        std::vector<float> road(4 * 2048);
        const double roadFraction = fractionOfBlock(200, 2048, [&](int) {
            QLYDelegate::demoCallback(nullptr, road.data(), 2048, nullptr, 0, &demo);
        });
        std::printf("road stream, 2048 frames, 4 outputs: %.2f %% of the block\n", 100.0 * roadFraction);
        engine.freeDemoRenderer();
    }
    return ok ? 0 : 1;
}
