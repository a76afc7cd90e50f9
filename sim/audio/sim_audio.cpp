// The simulated sound card: configuration, virtual clock, stream threads and
// the room that turns what the outputs play into what the inputs hear.
// The room runs for every simulated sample: debug builds optimise this source
// too (sim/CMakeLists.txt).
#include "sim_audio_internal.h"
#include "zor_sim.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zorsim::audio {
namespace detail {

namespace {

// Power series of the modified Bessel function I0. Each term is the previous one times (x/2k)^2.
// The loop stops after 49 terms, or once a term falls below 1e-17 of the sum.
double bessel_i0(double x)
{
    double sum = 1, term = 1;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
        if (term < 1e-17 * sum)
            break;
    }
    return sum;
}

bool finite(double v) { return std::isfinite(v); }

// Set on a stream thread while it runs a callback.
thread_local bool in_round = false;

} // namespace

// Splits u into a whole frame fl and a fraction. The fraction times kOversample picks row p, and g
// blends linearly toward row p + 1. The 2h weights apply to frames fl-h+1 through fl+h of seg,
// which starts at frame seg_first. For u = 10.25 the taps span frames 11-h to 10+h. Since q <
// kOversample, p + 1 never passes the last row.
double Kernel::interpolate(const double *seg, long seg_first, double u) const
{
    const int h = hw;
    double fl = std::floor(u);
    double q = (u - fl) * kOversample;
    auto p = long(q);
    double g = q - double(p);
    const double *r0 = &rows[size_t(p * 2 * h)];
    const double *r1 = r0 + 2 * h;
    const double *x = seg + (long(fl) - h + 1 - seg_first);
    double a0 = 0, a1 = 0;
    for (int k = 0; k < 2 * h; ++k) {
        a0 += x[k] * r0[k];
        a1 += x[k] * r1[k];
    }
    return a0 + g * (a1 - a0);
}

// A fixed frames-per-buffer wins. Otherwise the unspecified size is used, or a uniform draw from
// [min_frames, max_frames] using block_rng, which start reseeds.
int Stream::draw_block()
{
    if (fpb > 0)
        return int(fpb);
    if (!blocks.variable)
        return blocks.unspecified_frames;
    std::uniform_int_distribution<int> d(blocks.min_frames, blocks.max_frames);
    return d(block_rng);
}

// Flattens each path into taps, the direct sound followed by its reflections, at the same index as
// room.paths. It also tracks the longest delay of all, which hear uses to bound how far back a
// sound can still arrive.
std::shared_ptr<const RoomModel> build_room(const Room &room)
{
    auto m = std::make_shared<RoomModel>();
    m->room = room;
    for (const Path &p : room.paths) {
        std::vector<Tap> taps;
        taps.push_back({p.delay_s, p.gain});
        for (const Reflection &r : p.reflections)
            taps.push_back({r.delay_s, r.gain});
        for (const Tap &t : taps)
            m->max_delay_s = std::max(m->max_delay_s, t.delay_s);
        m->taps.push_back(std::move(taps));
    }
    return m;
}

Sim &Sim::get()
{
    // Never destroyed: stream threads may outlive static destruction.
    static Sim *sim = new Sim();
    return *sim;
}

Sim::Sim()
{
    for (auto &p : mic_pos)
        p.store(0);
    // Streams left running would call into a program being torn down.
    std::atexit([] {
        // close returns an error inside a callback, so an exit from inside one leaves the streams
        // alone.
        if (!in_round)
            Sim::get().close_all();
    });
    const char *follow = std::getenv("ZOR_SIM_AUDIO_MIC_FOLLOW");
    default_mic_follow = follow && std::string(follow) == "1";
    // A speed is taken only if strtod parsed something finite and non-negative; "abc" or "-1" keep
    // the built-in default.
    const char *env = std::getenv("ZOR_SIM_AUDIO_SPEED");
    if (env) {
        char *end = nullptr;
        double v = std::strtod(env, &end);
        if (end != env && finite(v) && v >= 0)
            default_speed = v;
    }
    // No lock is taken here, because get() has not yet handed this object out.
    restore_defaults_locked();
}

// Resets every setting, but not streams, runs or ids; reset() handles those.
void Sim::restore_defaults_locked()
{
    config = default_devices();
    remove_at_restart.clear();
    speed_factor = default_speed;
    // Rebasing at frontier keeps virtual time from running backwards after a reset.
    v0 = frontier;
    w0 = WallClock::now();
    blocks = Blocks{};
    extra_latency = kMaxKernelHalfWidth + 8;
    room = build_room(default_room());
    for (auto &p : mic_pos)
        p.store(0);
    zor_channel.store(0);
    mic_follow = default_mic_follow;
    input_starts = 0;
    routing = Routing::Device;
    // One entry at frame 0 for connector 0, so Schedule routing sends every frame to connector 0
    // until replaced.
    schedule = std::make_shared<const std::vector<ScheduleEntry>>(std::vector<ScheduleEntry>{{0, 0}});
    // 16 << 20 = 16,777,216 samples per run in each direction.
    capture_limit = 16L << 20;
    fail_init = fail_open = fail_start = paNoError;
    drop_next.clear();
}

// With speed > 0, virtual time is v0 plus wall time elapsed times speed, never behind frontier.
// With v0 = 2, speed 0.5 and 4 s elapsed it is 4. With speed 0 only completed rounds move the
// clock.
double Sim::virtual_now_locked() const
{
    if (speed_factor <= 0)
        return frontier;
    std::chrono::duration<double> since = WallClock::now() - w0;
    return std::max(frontier, v0 + since.count() * speed_factor);
}

// Inverse of the mapping above; it divides by speed_factor, so callers use it only when the speed
// is positive.
WallClock::time_point Sim::wall_at(double t) const
{
    double s = (t - v0) / speed_factor;
    return w0 + std::chrono::duration_cast<WallClock::duration>(std::chrono::duration<double>(s));
}

// Checked against the live list before any dereference, so a stale pointer gives paBadStreamPtr.
bool Sim::valid_locked(const Stream *s) const
{
    return s && std::find(streams.begin(), streams.end(), s) != streams.end();
}

// A stream may run only if no other running, unstopped stream is due earlier, with ties going to
// the lower id. Rounds across all threads therefore happen in virtual-time order, and each input
// round sees every earlier output round.
bool Sim::is_next_locked(const Stream *s) const
{
    for (const Stream *o : streams) {
        if (o == s || o->state != Stream::State::Running || o->stop_req)
            continue;
        if (o->next_time < s->next_time || (o->next_time == s->next_time && o->id < s->id))
            return false;
    }
    return true;
}

// Kernels are cached by cutoff in millionths of the sample rate, with cutoff clamped to [0.001,
// 0.5]. Narrower cutoffs get wider kernels: cutoff 0.25 doubles kKernelHalfWidth, up to
// kMaxKernelHalfWidth. Only a cutoff of exactly 0.5 counts as full band.
const Kernel &Sim::kernel(double cutoff)
{
    cutoff = std::clamp(cutoff, 0.001, 0.5);
    long key = std::lround(cutoff * 1e6);
    auto it = kernels.find(key);
    if (it != kernels.end())
        return it->second;
    Kernel k;
    k.cutoff = cutoff;
    k.full_band = key == 500000;
    k.hw = std::clamp(int(std::ceil(kKernelHalfWidth * 0.5 / cutoff)), kKernelHalfWidth, kMaxKernelHalfWidth);
    const int h = k.hw;
    const double beta = 8.6;
    // kOversample + 1 rows, so interpolate can always read row p + 1.
    k.rows.resize(size_t((kOversample + 1) * 2 * h));
    for (int p = 0; p <= kOversample; ++p)
        for (int j = 0; j < 2 * h; ++j) {
            // Weight of sample n0 - h + 1 + j for a position n0 + p / kOversample.
            double x = double(p) / kOversample + h - 1 - j;
            double r = x / h;
            // Kaiser window with beta 8.6; weight is 0 at and beyond |r| = 1.
            double w = std::fabs(r) >= 1 ? 0.0 : bessel_i0(beta * std::sqrt(1 - r * r)) / bessel_i0(beta);
            double y = 2 * cutoff * x;
            double sinc = std::fabs(y) < 1e-12 ? 1.0 : std::sin(M_PI * y) / (M_PI * y);
            // A windowed sinc low-pass scaled by 2 * cutoff, so its gain at DC is about 1.
            k.rows[size_t(p * 2 * h + j)] = 2 * cutoff * sinc * w;
        }
    return kernels.emplace(key, std::move(k)).first->second;
}

// Adds into acc what position pos hears of out's playback during the input block. u_first maps
// input frame `first` onto out's frame axis, using both start times and out's output latency lout.
// With equal rates, input t0 1.0, output t0 0.9, lout 0 and 48000 Hz, first 0 maps to output frame
// 4800 with step 1.
void Sim::hear(const Stream &s, long first, int block, const Stream &out, const RoomModel &m, int pos,
                double *acc)
{
    const double rate = out.rate();
    const double step = rate / s.rate();                 // output frames per input frame
    const double u_first = (s.t0 + double(first) / s.rate() - out.t0) * rate - double(out.lout);
    const double u_last = u_first + step * (block - 1);
    const long reach = long(m.max_delay_s * rate) + kMaxKernelHalfWidth + 2;
    for (int c = 0; c < kConnectors; ++c) {
        // Skips a connector whose last played frame is older than the longest tap delay plus
        // kernel width.
        if (out.conn_last[c] < long(std::floor(u_first)) - reach)
            continue; // nothing of this loudspeaker can still be in the air
        const size_t pi = size_t(pos * kConnectors + c);
        const Path &path = m.room.paths[pi];
        // The band limit is taken as a fraction of out.fs; no limit means the full-band kernel.
        const Kernel &k = kernel(path.band_limit_hz > 0 ? path.band_limit_hz / out.fs : 0.5);
        const Loudspeaker &spk = m.room.speakers[size_t(c)];
        const int h = k.hw;
        for (const Tap &tap : m.taps[pi]) {
            if (tap.gain == 0)
                continue;
            const double shift = tap.delay_s * rate;
            // The drive of loudspeaker c over the frames this tap reaches.
            const long lo = long(std::floor(u_first - shift)) - h - 1;
            const long hi = long(std::floor(u_last - shift)) + h + 2;
            seg_.assign(size_t(hi - lo), 0.0);
            bool any = false;
            // Only frames already written and still in the ring are copied; the rest stay zero.
            // The mask indexing relies on kRingFrames being a power of two.
            const long from = std::max({lo, 0L, out.written - kRingFrames});
            const long to = std::min(hi, out.written);
            for (long n = from; n < to; ++n) {
                size_t i = size_t(n & (kRingFrames - 1));
                // Frames played while routed elsewhere, or nowhere (tag -1), are silent for this
                // loudspeaker.
                if (out.tag[i] != c)
                    continue;
                double x = out.ring[i];
                // Loudspeaker distortion: with h2 = 0.1 and x = 0.5 the second-order term adds
                // 0.025.
                x += spk.h2 * x * x + spk.h3 * x * x * x;
                seg_[size_t(n - lo)] = x;
                any = any || x != 0;
            }
            if (!any)
                continue;
            for (int j = 0; j < block; ++j) {
                double u = u_first + step * j - shift;
                double nearest = std::nearbyint(u);
                // A full-band kernel within 1e-7 of a whole frame copies that sample exactly
                // instead of interpolating.
                double v = k.full_band && std::fabs(u - nearest) < 1e-7 ? seg_[size_t(long(nearest) - lo)]
                                                                        : k.interpolate(seg_.data(), lo, u);
                acc[j] += tap.gain * v;
            }
        }
    }
}

// One callback cycle: build the input from the room, call the callback, then record its output for
// later rounds to hear. A block that would take the capture past limit is left out of the run.
int Sim::round(Stream &s, int block, const RoomModel &m, const std::vector<ScheduleEntry> &sched,
               Routing route, size_t limit)
{
    const long first = s.frame;
    const double rate = s.rate();
    Run &run = *s.run;
    PaStreamCallbackFlags flags = 0;
    const void *input = nullptr;

    if (s.in_ch > 0) {
        // What each position hears, computed once per position in use.
        int used[kMaxInputChannels];
        int n_used = 0;
        acc_.assign(size_t(block) * size_t(std::min(s.in_ch, kMaxInputChannels)), 0.0);
        for (int ch = 0; ch < s.in_ch; ++ch) {
            // Channels past kMaxInputChannels, or at positions outside the room, get only noise.
            int pos = ch < kMaxInputChannels ? mic_pos[ch].load() : -1;
            int slot = -1;
            if (pos >= 0 && pos < m.room.positions) {
                for (int u = 0; u < n_used; ++u)
                    if (used[u] == pos)
                        slot = u;
                if (slot < 0) {
                    slot = n_used;
                    used[n_used++] = pos;
                    for (const Stream *o : streams)
                        if (o->out_ch > 0 && o->written > 0)
                            hear(s, first, block, *o, m, pos, &acc_[size_t(slot * block)]);
                }
            }
            for (int j = 0; j < block; ++j) {
                double v = slot >= 0 ? acc_[size_t(slot * block + j)] : 0.0;
                // noise_dbfs at or below -400 turns noise off; -60 dBFS scales each noise draw by
                // 0.001.
                if (m.room.noise_dbfs > -400)
                    v += std::pow(10.0, m.room.noise_dbfs / 20) * s.noise(s.noise_rng);
                if (m.room.clip)
                    v = std::clamp(v, -m.room.clip_level, m.room.clip_level);
                s.in_buf[size_t(j * s.in_ch + ch)] = float(v);
            }
        }
        size_t n = size_t(block * s.in_ch);
        // Snapshot used after the callback to detect writes into the input buffer.
        std::copy_n(s.in_buf.begin(), n, s.in_copy.begin());
        if (run.input.size() + n <= limit)
            run.input.insert(run.input.end(), s.in_buf.begin(), s.in_buf.begin() + long(n));
        // drop lists callback indices; at a listed index the callback gets null input and
        // paInputUnderflow. The block was already captured above.
        if (std::find(s.drop.begin(), s.drop.end(), s.callbacks) != s.drop.end()) {
            flags |= paInputUnderflow;
            ++run.missing_input_blocks;
        } else {
            input = s.in_buf.data();
        }
    }
    if (s.out_ch > 0)
        std::fill_n(s.out_buf.begin(), size_t(block * s.out_ch), 0.0f);

    PaStreamCallbackTimeInfo ti;
    // Times on the stream's clock: capture at block start, now at block end, playback at block
    // start plus output latency.
    ti.inputBufferAdcTime = s.t0 + double(first) / rate;
    ti.currentTime = s.t0 + double(first + block) / rate;
    ti.outputBufferDacTime = s.t0 + double(first + s.lout) / rate;
    int result = s.cb(input, s.out_ch > 0 ? s.out_buf.data() : nullptr, (unsigned long)block, &ti, flags,
                      s.user);

    if (input && std::memcmp(s.in_buf.data(), s.in_copy.data(), size_t(block * s.in_ch) * sizeof(float)) != 0)
        ++run.input_buffer_writes;

    if (s.out_ch > 0) {
        int device_conn = -1;
        if (route == Routing::Device) {
            // Measurement modes from 2 upward pick connector mode - 2 (mode 3 gives connector 1);
            // any other mode sends nothing into the room.
            int mode = zor_sim_measurement_mode();
            device_conn = mode >= 2 && mode < 2 + kConnectors ? mode - 2 : -1;
        }
        const int zch = zor_channel.load();
        for (int j = 0; j < block; ++j) {
            long n = first + j;
            int c = device_conn;
            // The schedule is sorted by frame, so the last entry with frame <= n decides the
            // connector.
            if (route == Routing::Schedule) {
                c = -1;
                for (const ScheduleEntry &e : sched)
                    if (e.frame <= n)
                        c = e.connector;
            }
            size_t i = size_t(n & (kRingFrames - 1));
            // Only output channel zch reaches the room; a zch outside the stream's channels plays
            // silence.
            s.ring[i] = zch >= 0 && zch < s.out_ch ? s.out_buf[size_t(j * s.out_ch + zch)] : 0.0f;
            s.tag[i] = (signed char)c;
            if (c >= 0)
                s.conn_last[c] = n;
            // Only changes are logged; last_connector starts at -2, so the first frame is always
            // logged.
            if (c != s.last_connector) {
                run.routing.push_back({n, c});
                s.last_connector = c;
            }
        }
        s.written = first + block;
        size_t n = size_t(block * s.out_ch);
        if (run.output.size() + n <= limit)
            run.output.insert(run.output.end(), s.out_buf.begin(), s.out_buf.begin() + long(n));
    }

    s.frame = first + block;
    ++s.callbacks;
    run.callbacks = s.callbacks;
    run.frames = s.frame;
    // A min_block of 0 means no block recorded yet.
    run.min_block = run.min_block == 0 ? block : std::min(run.min_block, block);
    run.max_block = std::max(run.max_block, block);
    return result;
}

// Each stream thread waits under mu while a round is in progress, while API calls are waiting, or
// while another stream is due first. With speed > 0 it also waits until the wall time of its
// deadline. The round runs unlocked on snapshots, so setters called meanwhile apply to later
// rounds.
void Sim::thread_main(Stream *s)
{
    std::unique_lock<std::mutex> lk(mu);
    while (!s->stop_req && s->state == Stream::State::Running) {
        if (busy || waiting.load() > 0 || !is_next_locked(s)) {
            cv.wait(lk);
            continue;
        }
        if (speed_factor > 0) {
            auto due = wall_at(s->next_time);
            if (WallClock::now() < due) {
                cv.wait_until(lk, due);
                continue;
            }
        }
        busy = true;
        // Holding these shared pointers keeps the room and schedule alive even if a setter
        // replaces them during the round.
        auto m = room;
        auto sched = schedule;
        Routing route = routing;
        int block = s->next_block;
        double when = s->next_time;
        size_t limit = size_t(capture_limit);
        lk.unlock();
        in_round = true;
        int result = round(*s, block, *m, *sched, route, limit);
        in_round = false;
        lk.lock();
        busy = false;
        // Any result other than paContinue ends the stream.
        if (result != paContinue)
            s->state = Stream::State::Done;
        frontier = std::max(frontier, when);
        s->next_block = s->draw_block();
        // The next deadline is the virtual time of the next block's last frame.
        s->next_time = s->t0 + double(s->frame + s->next_block) / s->rate();
        cv.notify_all();
    }
    s->run->running = false;
    PaStreamFinishedCallback *fin = s->finished;
    void *user = s->user;
    // Unlocked so the finished callback can call functions that take the lock.
    lk.unlock();
    if (fin)
        fin(user);
    lk.lock();
    cv.notify_all();
}

PaError Sim::start(Stream *s)
{
    ApiLock lk(*this);
    if (!valid_locked(s))
        return paBadStreamPtr;
    if (s->state != Stream::State::Stopped)
        return paStreamIsNotStopped;
    // The injected failure is used up by this call.
    if (fail_start != paNoError) {
        PaError e = fail_start;
        fail_start = paNoError;
        return e;
    }
    lk.wait_idle(); // other streams' rounds read this one's history
    if (s->state != Stream::State::Stopped)
        return paStreamIsNotStopped;
    auto run = std::make_unique<Run>();
    run->stream = s->id;
    run->input_device = s->in_dev;
    run->output_device = s->out_dev;
    run->input_channels = s->in_ch;
    run->output_channels = s->out_ch;
    run->sample_rate = s->fs;
    run->clock_ratio = s->ratio;
    run->frames_per_buffer = s->fpb;
    run->output_latency_frames = s->lout;
    run->running = true;
    s->run = run.get();
    if (s->in_ch > 0) {
        s->drop = drop_next;
        drop_next.clear();
        // Each input start after the first moves every microphone to the next position, wrapping:
        // with 3 positions, position 2 moves to 0.
        if (mic_follow && input_starts++ > 0) {
            int next = (mic_pos[0].load() + 1) % std::max(1, room->room.positions);
            for (auto &p : mic_pos)
                p.store(next);
        }
    } else {
        s->drop.clear();
    }
    // Reseeded at each start, so block sizes repeat per seed; noise depends on the room seed plus
    // the stream id.
    s->block_rng.seed(s->blocks.seed);
    s->noise_rng.seed(room->room.seed + unsigned(s->id));
    // Starts at the current virtual time plus the stream's start offset.
    s->t0 = virtual_now_locked() + s->start_offset_s;
    run->start_time_s = s->t0;
    runs.push_back(std::move(run));
    s->frame = 0;
    s->callbacks = 0;
    s->written = 0;
    s->last_connector = -2;
    // Marks every connector as never played, so hear skips them until output arrives.
    std::fill(std::begin(s->conn_last), std::end(s->conn_last), LONG_MIN / 2);
    std::fill(s->tag.begin(), s->tag.end(), (signed char)-1);
    s->next_block = s->draw_block();
    s->next_time = s->t0 + double(s->next_block) / s->rate();
    s->stop_req = false;
    s->state = Stream::State::Running;
    s->thread = std::thread([this, s] { thread_main(s); });
    cv.notify_all();
    return paNoError;
}

// Sets stop_req, then joins without the lock, since thread_main must take mu to notice the
// request. Calls from the stream's own thread are refused because joining would wait on itself.
PaError Sim::stop(Stream *s)
{
    ApiLock lk(*this);
    if (!valid_locked(s))
        return paBadStreamPtr;
    if (s->state == Stream::State::Stopped)
        return paStreamIsStopped;
    if (s->thread.get_id() == std::this_thread::get_id())
        return paInternalError; // not from inside the stream's own callback
    s->stop_req = true;
    cv.notify_all();
    lk.unlock();
    if (s->thread.joinable())
        s->thread.join();
    lk.lock();
    s->state = Stream::State::Stopped;
    s->stop_req = false;
    return paNoError;
}

// Refuses from any callback, stops the stream, waits until no round is reading its history,
// unlists it, then deletes it outside the lock.
PaError Sim::close(Stream *s)
{
    {
        ApiLock lk(*this);
        if (!valid_locked(s))
            return paBadStreamPtr;
    }
    if (in_round)
        return paInternalError; // not from inside a callback
    stop(s);
    ApiLock lk(*this);
    // Another stream's round may be reading this one's history.
    lk.wait_idle();
    streams.erase(std::find(streams.begin(), streams.end(), s));
    lk.unlock();
    delete s;
    return paNoError;
}

// Copies the list under the lock, then closes each stream without holding it, since close takes
// the lock itself.
void Sim::close_all()
{
    std::vector<Stream *> all;
    {
        ApiLock lk(*this);
        all = streams;
    }
    for (Stream *s : all)
        close(s);
}

} // namespace detail

using detail::Sim;

// Six devices, with index 0 as both defaults. The two "Sim Interface" entries are one input-only
// and one output-only device. The mic runs 40 ppm fast and starts 3.1 ms late; the line out is on
// the second host API and runs 25 ppm slow.
DeviceList default_devices()
{
    DeviceList l;
    l.host_apis = {{"ALSA", paALSA}, {"JACK Audio Connection Kit", paJACK}};
    auto dev = [](const char *name, int api, int in, int out) {
        Device d;
        d.name = name;
        d.host_api = api;
        d.max_inputs = in;
        d.max_outputs = out;
        return d;
    };
    l.devices.push_back(dev("Sim USB Audio", 0, 2, 2));
    Device mic = dev("Sim Measurement Mic", 0, 1, 0);
    mic.drift_ppm = 40;
    mic.start_offset_s = 0.0031;
    l.devices.push_back(mic);
    l.devices.push_back(dev("Sim Headphones", 0, 0, 2));
    l.devices.push_back(dev("Sim Interface", 0, 8, 0));
    l.devices.push_back(dev("Sim Interface", 0, 0, 8));
    Device line = dev("Sim Line Out", 1, 0, 1);
    line.drift_ppm = -25;
    l.devices.push_back(line);
    l.default_input = 0;
    l.default_output = 0;
    return l;
}

void set_devices(const DeviceList &list)
{
    Sim &s = Sim::get();
    detail::ApiLock lk(s);
    s.config = list;
}

void set_speed(double factor)
{
    Sim &s = Sim::get();
    detail::ApiLock lk(s);
    if (!std::isfinite(factor) || factor < 0)
        return;
    // Rebased at the current virtual time, so changing speed never makes virtual time jump.
    double now = s.virtual_now_locked();
    s.speed_factor = factor;
    s.v0 = now;
    s.w0 = detail::WallClock::now();
    s.cv.notify_all();
}

double speed()
{
    Sim &s = Sim::get();
    detail::ApiLock lk(s);
    return s.speed_factor;
}

void set_blocks(const Blocks &blocks)
{
    Sim &s = Sim::get();
    detail::ApiLock lk(s);
    Blocks b = blocks;
    // Sizes are clamped to [1, kMaxBlockFrames] and max to at least min: min 0 and max -5 become 1
    // and 1.
    b.unspecified_frames = std::clamp(b.unspecified_frames, 1, detail::kMaxBlockFrames);
    b.min_frames = std::clamp(b.min_frames, 1, detail::kMaxBlockFrames);
    b.max_frames = std::clamp(b.max_frames, b.min_frames, detail::kMaxBlockFrames);
    s.blocks = b;
}

void set_extra_output_latency(int frames)
{
    Sim &s = Sim::get();
    detail::ApiLock lk(s);
    s.extra_latency = std::clamp(frames, 0, 1 << 16);
}

Room default_room(int positions)
{
    Room r;
    r.positions = std::max(1, positions);
    r.paths.resize(size_t(r.positions * kConnectors));
    r.speakers.resize(kConnectors);
    for (int p = 0; p < r.positions; ++p)
        for (int c = 0; c < kConnectors; ++c) {
            Path &path = r.path(p, c);
            // Delay grows 0.25 ms per connector and 0.5 ms per position, and gain is 0.5 × 0.95^c.
            // Position 1, connector 2 gives 3 ms and 0.45125, with reflections at 6, 14, 40 and
            // 116 ms.
            path.delay_s = 0.002 + 0.00025 * c + 0.0005 * p;
            path.gain = 0.5 * std::pow(0.95, c);
            path.reflections = {{path.delay_s + 0.003, -0.3 * path.gain},
                                {path.delay_s + 0.011, 0.15 * path.gain},
                                {path.delay_s + 0.037, -0.06 * path.gain},
                                {path.delay_s + 0.113, 0.02 * path.gain}};
        }
    return r;
}

int set_room(const Room &room)
{
    auto bad = [](double v, double lo, double hi) { return !std::isfinite(v) || v < lo || v > hi; };
    // Any value out of range returns -1 and keeps the current room.
    if (room.positions < 1 || room.paths.size() != size_t(room.positions * kConnectors) ||
        room.speakers.size() != size_t(kConnectors) || bad(room.clip_level, 0, 1e6) || !std::isfinite(room.noise_dbfs))
        return -1;
    for (const Path &p : room.paths) {
        if (bad(p.delay_s, 0, 5) || bad(p.gain, -1e6, 1e6) || bad(p.band_limit_hz, 0, 1e7))
            return -1;
        for (const Reflection &r : p.reflections)
            if (bad(r.delay_s, 0, 5) || bad(r.gain, -1e6, 1e6))
                return -1;
    }
    for (const Loudspeaker &l : room.speakers)
        if (bad(l.h2, -1e3, 1e3) || bad(l.h3, -1e3, 1e3))
            return -1;
    // Built before locking; rounds already running keep the room they copied.
    auto m = detail::build_room(room);
    Sim &s = Sim::get();
    detail::ApiLock lk(s);
    s.room = m;
    return 0;
}

Room room()
{
    Sim &s = Sim::get();
    detail::ApiLock lk(s);
    return s.room->room;
}

void set_microphone_position(int input_channel, int position)
{
    // An atomic store with no range check on position; round reads it once per channel per round.
    if (input_channel >= 0 && input_channel < kMaxInputChannels)
        Sim::get().mic_pos[input_channel].store(position);
}

void set_all_microphone_positions(int position)
{
    for (auto &p : Sim::get().mic_pos)
        p.store(position);
}

void set_microphone_follows_starts(bool on)
{
    Sim &s = Sim::get();
    detail::ApiLock lk(s);
    s.mic_follow = on;
    // Resetting the count means the next input start does not move the microphones.
    s.input_starts = 0;
}

void set_zor_output_channel(int channel) { Sim::get().zor_channel.store(channel); }

void set_routing(Routing routing)
{
    Sim &s = Sim::get();
    detail::ApiLock lk(s);
    s.routing = routing;
}

void set_schedule(const std::vector<ScheduleEntry> &entries)
{
    auto sorted = entries;
    // A stable sort keeps listed order within a frame, so the later entry for the same frame wins
    // in round.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ScheduleEntry &a, const ScheduleEntry &b) { return a.frame < b.frame; });
    // Unknown connectors become -1, which routes those frames nowhere.
    for (auto &e : sorted)
        if (e.connector < -1 || e.connector >= kConnectors)
            e.connector = -1;
    Sim &s = Sim::get();
    detail::ApiLock lk(s);
    s.schedule = std::make_shared<const std::vector<ScheduleEntry>>(std::move(sorted));
}

void fail_next_initialize(PaError error)
{
    Sim &s = Sim::get();
    detail::ApiLock lk(s);
    s.fail_init = error;
}

void fail_next_open(PaError error)
{
    Sim &s = Sim::get();
    detail::ApiLock lk(s);
    s.fail_open = error;
}

void fail_next_start(PaError error)
{
    Sim &s = Sim::get();
    detail::ApiLock lk(s);
    s.fail_start = error;
}

void drop_input_blocks(const std::vector<long> &callbacks)
{
    Sim &s = Sim::get();
    detail::ApiLock lk(s);
    // Replaces any earlier list; start hands it to the next stream with inputs and clears it.
    s.drop_next = callbacks;
}

void remove_device_at_restart(const std::string &name)
{
    Sim &s = Sim::get();
    detail::ApiLock lk(s);
    s.remove_at_restart.push_back(name);
}

std::vector<Run> runs()
{
    Sim &s = Sim::get();
    detail::ApiLock lk(s);
    // Waits until no round is running, so no Run is copied halfway through an update.
    lk.wait_idle();
    std::vector<Run> out;
    for (const auto &r : s.runs)
        out.push_back(*r);
    return out;
}

int open_streams()
{
    Sim &s = Sim::get();
    detail::ApiLock lk(s);
    return int(s.streams.size());
}

void set_capture_limit(long samples)
{
    Sim &s = Sim::get();
    detail::ApiLock lk(s);
    s.capture_limit = std::max(0L, samples);
}

double arrival_frame(const Run &out, double output_frame, const Run &in, double delay_s)
{
    // Emission time is start + (frame + latency) / (rate × ratio); adding the delay and converting
    // gives an input frame. Output starting at 1.0 s at 48000 Hz, frame 48000, delay 0.003 s, and
    // input starting at 1.5 s gives (2.003 - 1.5) × 48000 = 24144.
    double emitted = out.start_time_s +
                     (output_frame + double(out.output_latency_frames)) / (out.sample_rate * out.clock_ratio);
    return (emitted + delay_s - in.start_time_s) * in.sample_rate * in.clock_ratio;
}

// Ratios 1.00004 and 1.0 give 40 ppm.
double drift_ppm(const Run &in, const Run &out) { return (in.clock_ratio / out.clock_ratio - 1) * 1e6; }

void reset()
{
    Sim &s = Sim::get();
    // Streams are closed before the lock is taken, because close_all takes it itself.
    s.close_all();
    detail::ApiLock lk(s);
    s.init_count = 0;
    s.snap = nullptr;
    s.runs.clear();
    s.next_id = 1;
    s.restore_defaults_locked();
}

} // namespace zorsim::audio
