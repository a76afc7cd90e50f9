// Simulated USB-MIDI head tracker: an in-memory port provider with one device.
#include "zor_sim_midi.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace zorsim {

namespace {

using Clock = std::chrono::steady_clock;

class SimInput;

// One queued inject() request: the bytes to hand to the started inputs and the sequence number
// that inject() waits on.
struct Injected {
    MidiBytes bytes;
    uint64_t seq;
    bool taken = false;
};

} // namespace

// State shared by the tracker and every port it opens; ports hold it through shared_ptr, so a port
// that outlives the tracker still points at valid memory and simply finds itself dead. Where both
// locks are taken, delivery is locked before m.
struct MidiTracker::Core {
    mutable std::mutex m;
    // The device thread sleeps on this; anything that gives it new work or can switch streaming on
    // or off notifies it.
    std::condition_variable wake;            // the device thread
    mutable std::condition_variable changed; // waiters on received / delivered

    Presence presence = Presence::Absent;
    // Bumped on each presence change and by the destructor. Each port keeps the value it was
    // opened under, so a port from generation 1 is dead once setPresence() moves the count to 2,
    // even if the device comes back.
    uint64_t generation = 1;
    bool listIn = true, listOut = true;
    bool failIn = false, failOut = false;
    std::vector<std::string> otherIn, otherOut;

    // Every message sent to the device's output port, in order, kept until clearReceived().
    std::vector<MidiBytes> received;
    // Copies of received messages for the responder, queued only while a responder is set.
    std::deque<MidiBytes> toAnswer;
    std::function<std::vector<MidiBytes>(const MidiBytes&)> responder;

    // Raw pointers, added by openInput() and removed by the SimInput destructor, so no entry
    // outlives its object.
    std::vector<SimInput*> inputs;
    // One entry per existing output holding its generation; duplicates are normal and only their
    // count matters.
    std::vector<uint64_t> outputGenerations;
    // Successful opens since construction; never decreased when ports close.
    int inputsOpened = 0, outputsOpened = 0;

    // Angles in radians, as matrixOf() and quaternionOf() use them.
    float yaw = 0, pitch = 0, roll = 0;
    bool formAngles = true, formQuaternion = true, formMatrix = true;
    // Messages per second per form; 0 stops streaming.
    double rate = 50.0;
    bool silent = false;
    // Messages that reached at least one input, so a tick with three forms adds up to 3.
    size_t streamed = 0;
    // The zero time_point means no schedule: the next streaming tick is one full period after it
    // is noticed.
    Clock::time_point nextTick{};

    std::deque<Injected> injections;
    uint64_t injectSeq = 0;
    // Sequence number of the last injection handled; the queue is FIFO, so injectDone >= seq means
    // seq is finished.
    uint64_t injectDone = 0;
    // (seq, taken) pairs waiting for their inject() caller to collect them.
    std::vector<std::pair<uint64_t, bool>> injectResults;

    bool stop = false;
    std::thread thread;
    // Lets port calls made from inside a callback skip locking delivery, which the device thread
    // already holds; std::mutex is not recursive, so locking it again would deadlock.
    std::thread::id threadId;
    std::mutex delivery; // held while callbacks run

    const char* presentName() const
    {
        switch (presence) {
        case Presence::Tracker: return kTrackerName;
        case Presence::Bootloader: return kBootloaderName;
        default: return nullptr;
        }
    }
    // A port is usable only while the device is on the bus and no presence change happened since
    // it was opened.
    bool live(uint64_t gen) const { return presence != Presence::Absent && gen == generation; }
    bool anyStartedLive() const;
    // Returns how many inputs received the bytes.
    size_t deliver(const MidiBytes& bytes); // with m unlocked, delivery locked
    void run();
};

namespace {

class SimInput : public Midi::MidiPortProvider::Input {
public:
    SimInput(std::shared_ptr<MidiTracker::Core> core, uint64_t gen, Midi::MidiPortProvider::InputCallback cb)
        : core_(std::move(core)), gen_(gen), cb_(std::move(cb))
    {
    }
    // Waits for any delivery in progress before unregistering, so no callback can reach this
    // object after removal.
    ~SimInput() override
    {
        stop();
        std::unique_lock<std::mutex> d(core_->delivery, std::defer_lock);
        if (std::this_thread::get_id() != core_->threadId)
            d.lock();
        std::lock_guard<std::mutex> l(core_->m);
        auto& v = core_->inputs;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
    // Wakes the device thread, since a started live input may be what streaming was waiting for.
    void start() override
    {
        std::lock_guard<std::mutex> l(core_->m);
        started_ = true;
        core_->wake.notify_all();
    }
    // Off the device thread, taking delivery first makes stop() wait until a batch already being
    // delivered has finished.
    void stop() override
    {
        std::unique_lock<std::mutex> d(core_->delivery, std::defer_lock);
        if (std::this_thread::get_id() != core_->threadId)
            d.lock();
        std::lock_guard<std::mutex> l(core_->m);
        started_ = false;
    }
    // Under core->m.
    bool takes() const { return started_ && core_->live(gen_); }
    uint64_t generation() const { return gen_; }
    void call(const MidiBytes& b) { cb_(b.data(), b.size()); }

private:
    std::shared_ptr<MidiTracker::Core> core_;
    uint64_t gen_;
    Midi::MidiPortProvider::InputCallback cb_;
    bool started_ = false;
};

class SimOutput : public Midi::MidiPortProvider::Output {
public:
    // Registers its generation under m itself, which is why openOutput() constructs it with m
    // released.
    SimOutput(std::shared_ptr<MidiTracker::Core> core, uint64_t gen) : core_(std::move(core)), gen_(gen)
    {
        std::lock_guard<std::mutex> l(core_->m);
        core_->outputGenerations.push_back(gen_);
    }
    // Erases a single matching entry; any entry with the same generation will do.
    ~SimOutput() override
    {
        std::lock_guard<std::mutex> l(core_->m);
        auto& v = core_->outputGenerations;
        auto it = std::find(v.begin(), v.end(), gen_);
        if (it != v.end())
            v.erase(it);
    }
    // Fails on null or empty input and on a dead port; otherwise records the message, queues it
    // for the responder if one is set, and wakes waitReceived() callers.
    bool send(const uint8_t* bytes, size_t size) override
    {
        if (!bytes || size == 0)
            return false;
        std::lock_guard<std::mutex> l(core_->m);
        if (!core_->live(gen_))
            return false;
        core_->received.emplace_back(bytes, bytes + size);
        if (core_->responder) {
            core_->toAnswer.push_back(core_->received.back());
            core_->wake.notify_all();
        }
        core_->changed.notify_all();
        return true;
    }

private:
    std::shared_ptr<MidiTracker::Core> core_;
    uint64_t gen_;
};

} // namespace

bool MidiTracker::Core::anyStartedLive() const
{
    for (auto* in : inputs)
        if (in->takes())
            return true;
    return false;
}

// Snapshots the takers under m, then calls them with m released so a callback may call back into
// the tracker without deadlocking.
size_t MidiTracker::Core::deliver(const MidiBytes& bytes)
{
    std::vector<SimInput*> to;
    {
        std::lock_guard<std::mutex> l(m);
        for (auto* in : inputs)
            if (in->takes())
                to.push_back(in);
    }
    // The inputs cannot be destroyed or stopped meanwhile: both wait for the
    // delivery lock that the caller holds.
    for (auto* in : to)
        in->call(bytes);
    return to.size();
}

// Each pass handles one thing in priority order: a pending injection, then a message for the
// responder, then a streaming tick; m is released around every callback.
void MidiTracker::Core::run()
{
    std::unique_lock<std::mutex> l(m);
    while (!stop) {
        if (!injections.empty()) {
            Injected inj = std::move(injections.front());
            injections.pop_front();
            l.unlock();
            bool taken;
            {
                std::lock_guard<std::mutex> d(delivery);
                taken = deliver(inj.bytes) > 0;
            }
            l.lock();
            injectResults.emplace_back(inj.seq, taken);
            injectDone = inj.seq;
            changed.notify_all();
            continue;
        }
        if (!toAnswer.empty()) {
            MidiBytes msg = std::move(toAnswer.front());
            toAnswer.pop_front();
            // Copied so the responder can run without m while setResponder() replaces it.
            auto fn = responder;
            l.unlock();
            if (fn) {
                auto replies = fn(msg);
                std::lock_guard<std::mutex> d(delivery);
                for (auto& r : replies)
                    deliver(r);
            }
            l.lock();
            continue;
        }
        // Streaming needs the application firmware present, a positive rate, not silenced, at
        // least one started live input and at least one form.
        const bool streaming = presence == Presence::Tracker && rate > 0 && !silent && anyStartedLive()
            && (formAngles || formQuaternion || formMatrix);
        if (!streaming) {
            // Clearing the schedule means a resumed stream starts a full period later instead of
            // catching up on the idle time.
            nextTick = Clock::time_point{};
            wake.wait(l);
            continue;
        }
        // For example, 50 Hz gives a 20 ms period.
        const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
        const auto now = Clock::now();
        if (nextTick == Clock::time_point{})
            nextTick = now + period;
        if (now < nextTick) {
            wake.wait_until(l, nextTick);
            continue;
        }
        // When the thread has fallen behind by more than a period, missed ticks are skipped
        // instead of sent in a burst: period 20 ms, nextTick t, now t+50 ms gives t+20 < now, so
        // the next tick is now+20 ms.
        nextTick += period;
        if (nextTick < now)
            nextTick = now + period;
        // Built while m is held so all forms in one tick describe the same orientation.
        std::vector<MidiBytes> msgs;
        if (formAngles)
            msgs.push_back(anglesMessage(yaw, pitch, roll));
        if (formQuaternion) {
            auto q = quaternionOf(yaw, pitch, roll);
            msgs.push_back(quaternionMessage(q[0], q[1], q[2], q[3]));
        }
        if (formMatrix)
            msgs.push_back(matrixMessage(matrixOf(yaw, pitch, roll)));
        l.unlock();
        size_t sent = 0;
        {
            std::lock_guard<std::mutex> d(delivery);
            for (auto& msg : msgs)
                if (deliver(msg) > 0)
                    ++sent;
        }
        l.lock();
        streamed += sent;
        changed.notify_all();
    }
}

// m is held while the thread starts, so run(), which locks m first, cannot begin before threadId
// is set.
MidiTracker::MidiTracker() : core_(std::make_shared<Core>())
{
    Core* c = core_.get();
    std::lock_guard<std::mutex> l(c->m);
    c->thread = std::thread([c] { c->run(); });
    c->threadId = c->thread.get_id();
}

// Marks the device absent and bumps the generation so every surviving port goes dead, then stops
// and joins the thread.
MidiTracker::~MidiTracker()
{
    {
        std::lock_guard<std::mutex> l(core_->m);
        core_->stop = true;
        core_->presence = Presence::Absent;
        ++core_->generation;
        core_->wake.notify_all();
        core_->changed.notify_all();
    }
    core_->thread.join();
}

// Other devices come first; the simulated port is appended only while present and listed.
std::vector<std::string> MidiTracker::inputNames()
{
    std::lock_guard<std::mutex> l(core_->m);
    auto names = core_->otherIn;
    if (core_->presentName() && core_->listIn)
        names.emplace_back(core_->presentName());
    return names;
}

std::vector<std::string> MidiTracker::outputNames()
{
    std::lock_guard<std::mutex> l(core_->m);
    auto names = core_->otherOut;
    if (core_->presentName() && core_->listOut)
        names.emplace_back(core_->presentName());
    return names;
}

// Returns null when the device is absent, unlisted, set to fail, named differently or given an
// empty callback. The new input is not started until start() is called.
std::unique_ptr<Midi::MidiPortProvider::Input> MidiTracker::openInput(const std::string& name, InputCallback callback)
{
    std::lock_guard<std::mutex> l(core_->m);
    const char* present = core_->presentName();
    if (!present || !core_->listIn || core_->failIn || name != present || !callback)
        return nullptr;
    auto in = std::make_unique<SimInput>(core_, core_->generation, std::move(callback));
    core_->inputs.push_back(in.get());
    ++core_->inputsOpened;
    return in;
}

// The generation is read under m but the port is built after m is released; a presence change in
// between leaves the new port already dead.
std::unique_ptr<Midi::MidiPortProvider::Output> MidiTracker::openOutput(const std::string& name)
{
    uint64_t gen;
    {
        std::lock_guard<std::mutex> l(core_->m);
        const char* present = core_->presentName();
        if (!present || !core_->listOut || core_->failOut || name != present)
            return nullptr;
        gen = core_->generation;
        ++core_->outputsOpened;
    }
    return std::make_unique<SimOutput>(core_, gen);
}

// Setting the current presence again keeps existing ports live; any real change kills them all.
void MidiTracker::setPresence(Presence presence)
{
    std::lock_guard<std::mutex> l(core_->m);
    if (presence == core_->presence)
        return;
    core_->presence = presence;
    ++core_->generation;
    core_->wake.notify_all();
}

MidiTracker::Presence MidiTracker::presence() const
{
    std::lock_guard<std::mutex> l(core_->m);
    return core_->presence;
}

void MidiTracker::setListed(bool input, bool output)
{
    std::lock_guard<std::mutex> l(core_->m);
    core_->listIn = input;
    core_->listOut = output;
}

void MidiTracker::setOtherDevices(std::vector<std::string> inputs, std::vector<std::string> outputs)
{
    std::lock_guard<std::mutex> l(core_->m);
    core_->otherIn = std::move(inputs);
    core_->otherOut = std::move(outputs);
}

void MidiTracker::setOpenFails(bool input, bool output)
{
    std::lock_guard<std::mutex> l(core_->m);
    core_->failIn = input;
    core_->failOut = output;
}

std::vector<MidiBytes> MidiTracker::received() const
{
    std::lock_guard<std::mutex> l(core_->m);
    return core_->received;
}

size_t MidiTracker::receivedCount() const
{
    std::lock_guard<std::mutex> l(core_->m);
    return core_->received.size();
}

void MidiTracker::clearReceived()
{
    std::lock_guard<std::mutex> l(core_->m);
    core_->received.clear();
}

// True once count messages have arrived within the time-out, false if the time-out passes first.
bool MidiTracker::waitReceived(size_t count, int timeout_ms) const
{
    std::unique_lock<std::mutex> l(core_->m);
    return core_->changed.wait_for(l, std::chrono::milliseconds(timeout_ms),
                                   [&] { return core_->received.size() >= count; });
}

// Removing the responder also drops messages still waiting for it.
void MidiTracker::setResponder(std::function<std::vector<MidiBytes>(const MidiBytes&)> responder)
{
    std::lock_guard<std::mutex> l(core_->m);
    core_->responder = std::move(responder);
    if (!core_->responder)
        core_->toAnswer.clear();
}

// Counts live inputs whether started or not, unlike startedInputs().
int MidiTracker::openInputs() const
{
    std::lock_guard<std::mutex> l(core_->m);
    int n = 0;
    for (auto* in : core_->inputs)
        if (core_->live(in->generation()))
            ++n;
    return n;
}

int MidiTracker::startedInputs() const
{
    std::lock_guard<std::mutex> l(core_->m);
    int n = 0;
    for (auto* in : core_->inputs)
        if (in->takes())
            ++n;
    return n;
}

int MidiTracker::openOutputs() const
{
    std::lock_guard<std::mutex> l(core_->m);
    int n = 0;
    for (auto g : core_->outputGenerations)
        if (core_->live(g))
            ++n;
    return n;
}

int MidiTracker::inputsOpened() const
{
    std::lock_guard<std::mutex> l(core_->m);
    return core_->inputsOpened;
}

int MidiTracker::outputsOpened() const
{
    std::lock_guard<std::mutex> l(core_->m);
    return core_->outputsOpened;
}

void MidiTracker::setOrientation(float yaw, float pitch, float roll)
{
    std::lock_guard<std::mutex> l(core_->m);
    core_->yaw = yaw;
    core_->pitch = pitch;
    core_->roll = roll;
}

void MidiTracker::setStreamForms(bool angles, bool quaternion, bool matrix)
{
    std::lock_guard<std::mutex> l(core_->m);
    core_->formAngles = angles;
    core_->formQuaternion = quaternion;
    core_->formMatrix = matrix;
    core_->wake.notify_all();
}

void MidiTracker::setStreamRate(double hz)
{
    std::lock_guard<std::mutex> l(core_->m);
    // NaN, infinity, zero and negative rates all become 0, which stops streaming; the schedule
    // restarts with the new period.
    core_->rate = (std::isfinite(hz) && hz > 0) ? hz : 0.0;
    core_->nextTick = Clock::time_point{};
    core_->wake.notify_all();
}

void MidiTracker::setSilent(bool silent)
{
    std::lock_guard<std::mutex> l(core_->m);
    core_->silent = silent;
    core_->wake.notify_all();
}

size_t MidiTracker::streamedCount() const
{
    std::lock_guard<std::mutex> l(core_->m);
    return core_->streamed;
}

// Without waiting, or on the device thread, which would otherwise wait on itself, this returns
// true at once. Otherwise it waits up to 2 s and returns true only if the bytes were handled and
// reached at least one started live input.
bool MidiTracker::inject(const MidiBytes& bytes, bool wait)
{
    std::unique_lock<std::mutex> l(core_->m);
    const uint64_t seq = ++core_->injectSeq;
    core_->injections.push_back(Injected{bytes, seq});
    core_->wake.notify_all();
    if (!wait || std::this_thread::get_id() == core_->threadId)
        return true;
    const bool done = core_->changed.wait_for(l, std::chrono::seconds(2),
                                              [&] { return core_->injectDone >= seq || core_->stop; });
    auto& results = core_->injectResults;
    bool taken = false;
    for (auto it = results.begin(); it != results.end(); ++it)
        if (it->first == seq) {
            taken = it->second;
            results.erase(it);
            break;
        }
    // Results nobody waits for any more are dropped.
    results.erase(std::remove_if(results.begin(), results.end(),
                                 [&](const std::pair<uint64_t, bool>& r) { return r.first < seq; }),
                  results.end());
    return done && taken;
}

// Fixed point with 1/2048 steps, clamped to 14-bit two's complement and split into two 7-bit data
// bytes. For example, 1.0 gives 2048, which is bytes 10 00; -1.0 gives -2048 + 16384 = 14336,
// which is bytes 70 00. The range is -4.0 to about 3.9995; NaN and infinity become 0.
std::array<uint8_t, 2> MidiTracker::encodeValue(float value)
{
    long v = std::isfinite(value) ? std::lround(double(value) * 2048.0) : 0;
    v = std::clamp(v, -8192L, 8191L);
    if (v < 0)
        v += 16384;
    return {uint8_t((v >> 7) & 0x7F), uint8_t(v & 0x7F)};
}

// The value a receiver decodes after encodeValue(): 0.3 gives 614.4, rounded to 614, which is
// 0.2998046875.
float MidiTracker::quantise(float value)
{
    long v = std::isfinite(value) ? std::lround(double(value) * 2048.0) : 0;
    v = std::clamp(v, -8192L, 8191L);
    return float(double(v) / 2048.0);
}

namespace {

// A SysEx frame of the fixed six-byte header with the form byte, two bytes per value, and F7 at
// the end: 13 bytes for angles, 15 for a quaternion, 25 for a matrix.
MidiBytes orientationMessage(uint8_t form, const float* values, size_t n)
{
    MidiBytes b{0xF0, 0x00, 0x21, 0x42, 0x40, form};
    for (size_t i = 0; i < n; ++i) {
        auto e = MidiTracker::encodeValue(values[i]);
        b.push_back(e[0]);
        b.push_back(e[1]);
    }
    b.push_back(0xF7);
    return b;
}

} // namespace

MidiBytes MidiTracker::anglesMessage(float yaw, float pitch, float roll)
{
    const float v[3] = {yaw, pitch, roll};
    return orientationMessage(0x00, v, 3);
}

MidiBytes MidiTracker::quaternionMessage(float w, float x, float y, float z)
{
    const float v[4] = {w, x, y, z};
    return orientationMessage(0x01, v, 4);
}

MidiBytes MidiTracker::matrixMessage(const std::array<float, 9>& m)
{
    return orientationMessage(0x02, m.data(), 9);
}

// Uses half angles and the same yaw-pitch-roll order as matrixOf(), returning w, x, y, z; all-zero
// angles give (1, 0, 0, 0).
std::array<float, 4> MidiTracker::quaternionOf(float yaw, float pitch, float roll)
{
    const double cy = std::cos(yaw / 2.0), sy = std::sin(yaw / 2.0);
    const double cp = std::cos(pitch / 2.0), sp = std::sin(pitch / 2.0);
    const double cr = std::cos(roll / 2.0), sr = std::sin(roll / 2.0);
    return {float(cr * cp * cy + sr * sp * sy), float(sr * cp * cy - cr * sp * sy),
            float(cr * sp * cy + sr * cp * sy), float(cr * cp * sy - sr * sp * cy)};
}

std::array<float, 9> MidiTracker::matrixOf(float yaw, float pitch, float roll)
{
    const double cy = std::cos(yaw), sy = std::sin(yaw);
    const double cp = std::cos(pitch), sp = std::sin(pitch);
    const double cr = std::cos(roll), sr = std::sin(roll);
    // Rz(yaw) * Ry(pitch) * Rx(roll), row by row.
    return {float(cy * cp), float(cy * sp * sr - sy * cr), float(cy * sp * cr + sy * sr),
            float(sy * cp), float(sy * sp * sr + cy * cr), float(sy * sp * cr - cy * sr),
            float(-sp),     float(cp * sr),                float(cp * cr)};
}

} // namespace zorsim
