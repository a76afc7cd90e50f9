// Internals of the simulated sound card shared by the control API and the
// PortAudio entry points. Not for use outside sim/audio.
#ifndef ZOR_SIM_AUDIO_INTERNAL_H
#define ZOR_SIM_AUDIO_INTERNAL_H

#include "zor_sim_audio.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

namespace zorsim::audio::detail {

using WallClock = std::chrono::steady_clock;

constexpr long kRingFrames = 1L << 20;   // output history kept per stream
constexpr int kOversample = 512;         // kernel table points per frame
constexpr int kMaxBlockFrames = 1 << 16; // largest callback block

// One tap of a path: a delayed, scaled copy of the loudspeaker's drive.
struct Tap {
    double delay_s;
    double gain;
};

// Room with its paths flattened into taps, immutable once built.
struct RoomModel {
    Room room;
    std::vector<std::vector<Tap>> taps; // per path
    double max_delay_s = 0;
};

// Windowed-sinc interpolation kernel for one cutoff (fraction of the rate),
// tabulated by phase: row p holds the 2 * kKernelHalfWidth weights for a
// position p / kOversample of a frame past a sample.
struct Kernel {
    double cutoff = 0.5;
    bool full_band = true;
    int hw = kKernelHalfWidth;  // half width, frames: longer for lower cutoffs
    std::vector<double> rows; // (kOversample + 1) x (2 * hw)
    // Value at `u` (frames) of the band-limited signal whose samples are
    // seg[n - seg_first]; every sample within hw of u must be in seg.
    double interpolate(const double *seg, long seg_first, double u) const;
};

// The device list as Pa_Initialize read it; kept alive for the process so
// that names handed out stay valid even after a restart.
struct Snapshot {
    DeviceList list;
    std::vector<PaDeviceInfo> infos;
    std::vector<PaHostApiInfo> apis;
};

struct Stream {
    enum class State { Stopped, Running, Done };

    int id = 0;
    int in_dev = -1, out_dev = -1, in_ch = 0, out_ch = 0;
    double fs = 0;      // nominal rate, Hz
    double ratio = 1;   // clock ratio of the device that clocks the stream
    double start_offset_s = 0;
    unsigned long fpb = 0;
    PaStreamCallback *cb = nullptr;
    void *user = nullptr;
    PaStreamFinishedCallback *finished = nullptr;
    Blocks blocks;
    int max_block = 0;
    long lout = 0;      // output latency, frames
    PaStreamInfo info{};
    PaHostApiTypeId host_type = paALSA;

    // Guarded by the simulator's mutex.
    State state = State::Stopped;
    bool stop_req = false;
    std::thread thread;
    double t0 = 0, next_time = 0;
    long frame = 0, callbacks = 0;
    int next_block = 0;
    std::mt19937 block_rng;
    std::vector<long> drop;
    Run *run = nullptr;

    // Touched only inside rounds, which never overlap.
    std::vector<float> ring;
    std::vector<signed char> tag;
    long written = 0;
    long conn_last[kConnectors]{};
    int last_connector = -2;
    std::vector<float> in_buf, in_copy, out_buf;
    std::mt19937 noise_rng;
    std::normal_distribution<double> noise{0.0, 1.0};

    double rate() const { return fs * ratio; }
    int draw_block();
};

class Sim {
public:
    static Sim &get();

    std::mutex mu;
    std::condition_variable cv;
    std::atomic<int> waiting{0}; // callers queued for mu; stream threads step aside for them

    // Configuration.
    DeviceList config;
    std::vector<std::string> remove_at_restart;
    double speed_factor = 1, default_speed = 1;
    Blocks blocks;
    int extra_latency = kMaxKernelHalfWidth + 8;
    std::shared_ptr<const RoomModel> room;
    std::atomic<int> mic_pos[kMaxInputChannels];
    std::atomic<int> zor_channel{0};
    bool mic_follow = false, default_mic_follow = false;
    int input_starts = 0;
    Routing routing = Routing::Schedule;
    std::shared_ptr<const std::vector<ScheduleEntry>> schedule;
    long capture_limit = 16L << 20;

    // Faults.
    PaError fail_init = paNoError, fail_open = paNoError, fail_start = paNoError;
    std::vector<long> drop_next;

    // PortAudio state.
    int init_count = 0;
    Snapshot *snap = nullptr;
    std::vector<std::unique_ptr<Snapshot>> snapshots;
    std::vector<Stream *> streams;
    std::vector<std::unique_ptr<Run>> runs;
    int next_id = 1;

    // Virtual time.
    bool busy = false;
    double frontier = 0;
    double v0 = 0;
    WallClock::time_point w0 = WallClock::now();

    // Used only inside rounds.
    std::map<long, Kernel> kernels;

    double virtual_now_locked() const;
    WallClock::time_point wall_at(double t) const;
    void restore_defaults_locked();
    bool valid_locked(const Stream *s) const;
    bool is_next_locked(const Stream *s) const;

    PaError start(Stream *s);
    PaError stop(Stream *s);
    PaError close(Stream *s);
    void close_all();

private:
    Sim();
    void thread_main(Stream *s);
    // One callback of s with its input made and its output taken in; returns the callback's result.
    int round(Stream &s, int block, const RoomModel &room, const std::vector<ScheduleEntry> &schedule,
              Routing routing, size_t capture_limit);
    const Kernel &kernel(double cutoff);
    // Adds to acc[j] (j < block) what position `pos` hears from `out` at input frames first + j of s.
    void hear(const Stream &s, long first, int block, const Stream &out, const RoomModel &room, int pos,
              double *acc);

    std::vector<double> seg_, acc_; // scratch of the rounds
};

std::shared_ptr<const RoomModel> build_room(const Room &room);

// The simulator's lock as taken by callers outside the stream threads: those
// threads, racing at full speed, give way to it instead of starving it.
class ApiLock {
public:
    explicit ApiLock(Sim &sim) : sim_(sim) { lock(); }
    ~ApiLock()
    {
        if (lk_.owns_lock())
            lk_.unlock();
        sim_.cv.notify_all();
    }
    void lock()
    {
        ++sim_.waiting;
        lk_ = std::unique_lock<std::mutex>(sim_.mu);
        --sim_.waiting;
    }
    void unlock()
    {
        lk_.unlock();
        sim_.cv.notify_all();
    }
    // Waits until no round runs; stream threads start none meanwhile.
    void wait_idle()
    {
        ++sim_.waiting;
        sim_.cv.wait(lk_, [this] { return !sim_.busy; });
        --sim_.waiting;
    }

private:
    Sim &sim_;
    std::unique_lock<std::mutex> lk_;
};

} // namespace zorsim::audio::detail

#endif
