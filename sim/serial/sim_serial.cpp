// Simulated serial head-tracking sensor: the master side of a pty.
#include "zor_sim_serial.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace zorsim {

namespace {

using Clock = std::chrono::steady_clock;

// The unlock command from the wire format; command() compares each complete 5-byte command against
// it as a whole.
constexpr SensorCommand kUnlock{0xFF, 0xAA, 0x69, 0x88, 0xB5};

// Maps a rate-command code byte to groups per second; any code not listed gives 0, which command()
// takes as "not a rate" and ignores.
int rateOfCode(uint8_t code)
{
    switch (code) {
    case 0x03: return 1;
    case 0x04: return 2;
    case 0x05: return 5;
    case 0x06: return 10;
    case 0x07: return 20;
    case 0x08: return 50;
    case 0x09: return 100;
    case 0x0B: return 200;
    default: return 0;
    }
}

// Only the first "%d" is replaced; the constructor has already checked that the name holds exactly
// one. For example "dir/tracker%d" with port 6 gives "dir/tracker6".
std::string replacePort(const std::string& pattern, int port)
{
    std::string s = pattern;
    auto at = s.find("%d");
    if (at != std::string::npos)
        s.replace(at, 2, std::to_string(port));
    return s;
}

} // namespace

// Counts are 32768 per 2000 deg/s. For example 45 deg/s gives 45 × 16.384 = 737.28, rounded to
// 737. NaN or infinity gives 0, and large rates are clamped to the int16 range.
int16_t rateCounts(double degreesPerSecond)
{
    if (!std::isfinite(degreesPerSecond))
        return 0;
    double c = std::round(degreesPerSecond * 32768.0 / 2000.0);
    return int16_t(std::clamp(c, -32768.0, 32767.0));
}

// Byte 0 is the 0x55 header, byte 1 the type, bytes 2..9 the data, and byte 10 the low byte of the
// sum of bytes 0..9.
SerialBytes sensorPacket(char type, const std::array<uint8_t, 8>& data)
{
    // Built in a fixed array first: growing a two-byte vector draws a false
    // bounds warning from optimised builds.
    std::array<uint8_t, 11> packet{};
    packet[0] = 0x55;
    packet[1] = uint8_t(type);
    std::copy(data.begin(), data.end(), packet.begin() + 2);
    unsigned sum = 0;
    for (size_t i = 0; i < 10; ++i)
        sum += packet[i];
    packet[10] = uint8_t(sum & 0xFF);
    return SerialBytes(packet.begin(), packet.end());
}

SerialBytes ratePacket(int16_t x, int16_t y, int16_t z)
{
    // Casting to uint16_t keeps the two's-complement bits, so the low and high bytes come out
    // little-endian; -1 becomes FF FF and 737 becomes E1 02.
    auto ux = uint16_t(x), uy = uint16_t(y), uz = uint16_t(z);
    return sensorPacket('R', {uint8_t(ux & 0xFF), uint8_t(ux >> 8), uint8_t(uy & 0xFF), uint8_t(uy >> 8),
                              uint8_t(uz & 0xFF), uint8_t(uz >> 8), 0, 0});
}

// All fields below are guarded by m. The reader thread, the runner thread and every public call
// take m before touching them.
struct SerialSensor::Impl {
    Options opt;
    bool ok = false;
    std::string error;
    std::string dir, pattern, link, slave;
    bool ownsDir = false;

    mutable std::mutex m;
    std::condition_variable wake;
    mutable std::condition_variable commandsCv;
    int master = -1;
    // Reading end [0] is polled by readLoop beside the master; a byte written to end [1] by
    // stopThreads wakes that poll.
    int stopPipe[2] = {-1, -1};
    bool stopping = false;
    std::thread reader, runner;

    // Clock.
    double manualNow = 0;
    Clock::time_point realStart = Clock::now();

    // Stream.
    int rate = 50;
    double epoch = 0;   // clock time the current rate started
    int64_t ticks = 0;  // groups due since epoch that are behind us
    // Never empty: setRateScript puts in one zero step when given none. counts() relies on back().
    std::vector<RateStep> script{{1.0, 0, 0, 0}};
    bool loop = false;
    double scriptStart = 0;
    std::string types;
    bool silent = false;
    bool split = false;
    size_t splitAt = 5;
    // Tail of the last packet cut off in split mode; writeHeld sends it ahead of any later write.
    SerialBytes held;
    // Group number mixed into the data of non-'R' packets, so each group's pattern differs.
    uint32_t group = 0;

    // Records.
    std::vector<Received> commands;
    SerialBytes pending;
    size_t stray = 0;
    bool unlocked = false;
    size_t groups = 0, sent = 0, dropped = 0;
    std::array<size_t, 9> perType{};

    // Free running means speed times the real time since construction: at speed 2, 1.5 s of real
    // time reads as 3.0. At speed 0 the clock only moves through advance().
    double nowLocked() const
    {
        if (opt.speed > 0)
            return opt.speed * std::chrono::duration<double>(Clock::now() - realStart).count();
        return manualNow;
    }

    // Finds the step covering script time u = t - scriptStart. Steps with negative seconds count
    // as 0 s long. For example, steps of 2 s and 2 s with u = 5: with loop, u wraps to 1 and the
    // first step is chosen. Without loop, u runs past every step and the last step holds.
    void counts(double t, int16_t& x, int16_t& y, int16_t& z) const
    {
        double total = 0;
        for (auto& s : script)
            total += std::max(0.0, s.seconds);
        double u = t - scriptStart;
        if (loop && total > 0 && u >= total)
            u = std::fmod(u, total);
        const RateStep* pick = &script.back();
        for (auto& s : script) {
            if (u < std::max(0.0, s.seconds)) {
                pick = &s;
                break;
            }
            u -= std::max(0.0, s.seconds);
        }
        x = pick->x;
        y = pick->y;
        z = pick->z;
    }

    // Builds one group with a packet per letter in types, which is sorted. It updates the group
    // and per-type counters even when the caller then drops the bytes.
    SerialBytes groupBytes(double t)
    {
        SerialBytes g;
        for (char type : types) {
            SerialBytes p;
            if (type == 'R') {
                int16_t x, y, z;
                counts(t, x, y, z);
                p = ratePacket(x, y, z);
            } else {
                std::array<uint8_t, 8> d;
                for (size_t i = 0; i < d.size(); ++i)
                    d[i] = uint8_t(type + 17 * i + group);
                p = sensorPacket(type, d);
            }
            g.insert(g.end(), p.begin(), p.end());
            // The index 0..8 is valid because setPacketTypes keeps only 'P'..'X'.
            ++perType[size_t(type - 'P')];
        }
        ++group;
        ++groups;
        return g;
    }

    // Under m. Writes what the pty takes; the rest is lost as on a full line.
    size_t write(const uint8_t* b, size_t n)
    {
        // After closePort the master is gone, so everything offered is counted as dropped.
        if (master < 0) {
            dropped += n;
            return 0;
        }
        size_t done = 0;
        while (done < n) {
            ssize_t w = ::write(master, b + done, n - done);
            if (w > 0) {
                done += size_t(w);
                continue;
            }
            if (w < 0 && errno == EINTR)
                continue;
            break;
        }
        sent += done;
        dropped += n - done;
        return done;
    }
    size_t write(const SerialBytes& b) { return write(b.data(), b.size()); }

    void writeHeld()
    {
        if (!held.empty()) {
            write(held);
            held.clear();
        }
    }

    // Clock time of the next group. At 50 Hz with epoch 0 and ticks 0 it is 0.02 s; a rate command
    // resets epoch and ticks, so the new rate counts from that command.
    double next() const { return epoch + double(ticks + 1) / rate; }

    // Under m: whether a program has the slave open (the link is up).
    bool linkUp() const
    {
        if (master < 0)
            return false;
        // With a 0 timeout poll only samples the state. POLLHUP on the master means no program
        // holds the slave open.
        pollfd p{master, POLLOUT, 0};
        return ::poll(&p, 1, 0) >= 0 && !(p.revents & POLLHUP);
    }

    // Under m: the groups due up to the clock time t.
    void emitDue(double t)
    {
        // The tail held back from the previous call goes out first, so a split packet is finished
        // before new bytes.
        writeHeld();
        SerialBytes last;
        const bool up = linkUp();
        // Every due tick is consumed even when silent or the link is down. That is what discards
        // missed groups instead of letting them pile up. The 1e-9 absorbs rounding in next().
        while (next() <= t + 1e-9) {
            if (!silent && up && !types.empty()) {
                // A group is written only once the next one exists, so after the loop "last" holds
                // the final group. That group alone is split.
                if (!last.empty())
                    write(last);
                last = groupBytes(next());
            }
            ++ticks;
        }
        if (last.empty())
            return;
        if (split && last.size() >= 11) {
            // Cuts inside the final 11-byte packet. For example, 9 types make a 99-byte group;
            // with splitAt 5, cut is 93, 93 bytes go out and 6 are held.
            const size_t cut = last.size() - 11 + splitAt;
            write(last.data(), cut);
            held.assign(last.begin() + long(cut), last.end());
        } else {
            write(last);
        }
    }

    // Under m: one command as read.
    void command(const SensorCommand& c)
    {
        // The command is stamped with the sensor's clock when parsed, and a rate change takes that
        // same time as its new epoch.
        Received r{c, nowLocked(), false};
        if (c == kUnlock) {
            unlocked = true;
        } else {
            // The rate applies only right after an unlock, to register 03, with hi byte 00 and a
            // known code. Any command other than the unlock clears the unlock, whether or not it
            // applied.
            if (unlocked && c[2] == 0x03 && c[4] == 0x00 && rateOfCode(c[3]) > 0) {
                rate = rateOfCode(c[3]);
                epoch = r.time;
                ticks = 0;
                r.applied = true;
                // Wakes runLoop so it recomputes its wait for the new rate instead of sleeping out
                // the old one.
                wake.notify_all();
            }
            unlocked = false;
        }
        commands.push_back(r);
        commandsCv.notify_all();
    }

    // Under m: splits the bytes read into commands (FF AA and three more).
    void parse()
    {
        size_t i = 0;
        // Resyncs on FF AA one byte at a time. For example, pending 00 FF AA 03 counts one stray
        // byte, then stops at the incomplete command and keeps FF AA 03 for the next read.
        while (pending.size() - i >= 2) {
            if (pending[i] != 0xFF || pending[i + 1] != 0xAA) {
                ++stray;
                ++i;
                continue;
            }
            if (pending.size() - i < 5)
                break;
            SensorCommand c;
            std::copy_n(pending.begin() + long(i), 5, c.begin());
            command(c);
            i += 5;
        }
        // A lone trailing FF may begin the next command and is kept; any other lone byte is
        // counted as stray.
        if (pending.size() - i == 1 && pending[i] != 0xFF) {
            ++stray;
            ++i;
        }
        pending.erase(pending.begin(), pending.begin() + long(i));
    }

    // Under m: reads and parses what has arrived; the read's result.
    ssize_t readCommands()
    {
        if (master < 0)
            return 0;
        uint8_t buf[512];
        // The master is non-blocking, so this read under m returns at once, with -1 and EAGAIN
        // when empty or an error such as EIO while the slave is closed.
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0) {
            pending.insert(pending.end(), buf, buf + n);
            parse();
        }
        return n;
    }

    void readLoop()
    {
        for (;;) {
            int fd;
            {
                std::lock_guard<std::mutex> l(m);
                if (stopping || master < 0)
                    return;
                fd = master;
            }
            // The fd is copied under m but polled without it, so other calls are not blocked while
            // waiting for input.
            pollfd p[2] = {{fd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
            int r = ::poll(p, 2, -1);
            if (r < 0 && errno != EINTR)
                return;
            // Any activity on the stop pipe ends the thread; stopThreads writes to it.
            if (p[1].revents)
                return;
            if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t n;
            int err;
            {
                std::lock_guard<std::mutex> l(m);
                n = readCommands();
                // errno is saved while still under m, before another call on this thread can
                // change it.
                err = errno;
            }
            if (n > 0 || (n < 0 && (err == EAGAIN || err == EINTR)))
                continue;
            // The slave is not open (EIO): wait for it without spinning.
            pollfd s{stopPipe[0], POLLIN, 0};
            if (::poll(&s, 1, 2) > 0)
                return;
        }
    }

    void runLoop()
    {
        std::unique_lock<std::mutex> l(m);
        while (!stopping) {
            const double t = nowLocked();
            emitDue(t);
            // The gap is in sensor seconds; dividing by speed gives real seconds. speed is above 0
            // here because runLoop only starts then. The cap of 0.5 s bounds how long a missed
            // wake can delay output.
            double wait = (next() - nowLocked()) / opt.speed;
            wait = std::clamp(wait, 0.0, 0.5);
            wake.wait_for(l, std::chrono::duration<double>(wait));
        }
    }

    void stopThreads()
    {
        {
            std::lock_guard<std::mutex> l(m);
            stopping = true;
            wake.notify_all();
        }
        // Only the pipe byte wakes readLoop from its poll with no timeout; the stopping flag and
        // the notify cover runLoop.
        if (stopPipe[1] >= 0) {
            const char c = 1;
            [[maybe_unused]] ssize_t w = ::write(stopPipe[1], &c, 1);
        }
        if (reader.joinable())
            reader.join();
        if (runner.joinable())
            runner.join();
    }
};

SerialSensor::SerialSensor() : SerialSensor(Options{}) {}

SerialSensor::SerialSensor(const Options& options) : impl_(std::make_unique<Impl>())
{
    Impl& s = *impl_;
    s.opt = options;
    s.silent = options.silent;
    // Filters the types before threads exist; the lock inside setPacketTypes is still taken.
    setPacketTypes(options.types);
    if (!std::isfinite(s.opt.speed) || s.opt.speed < 0)
        s.opt.speed = 0;

    // Appends strerror(errno) only when errno is set; callers clear errno first for checks that
    // are not system calls.
    auto fail = [&](const std::string& what) {
        s.error = what + (errno ? std::string(": ") + std::strerror(errno) : std::string());
    };
    const auto first = options.name.find("%d");
    if (first == std::string::npos || options.name.find("%d", first + 1) != std::string::npos
        || options.name.find('/') != std::string::npos
        || std::count(options.name.begin(), options.name.end(), '%') != 1) {
        errno = 0;
        fail("the link name needs exactly one %d and no other % or /");
        return;
    }
    // mkdtemp replaces the XXXXXX in place and creates the folder with a unique name; ownsDir
    // makes the destructor remove it.
    if (options.dir.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/zor-sensor-XXXXXX";
        if (!mkdtemp(templ.data())) {
            fail("cannot make a folder for the link");
            return;
        }
        s.dir = templ;
        s.ownsDir = true;
    } else {
        s.dir = options.dir;
    }
    // A % in the folder would put a second conversion into pattern() next to the name's single %d.
    if (s.dir.find('%') != std::string::npos) {
        errno = 0;
        fail("the folder's path holds a %");
        return;
    }
    s.pattern = s.dir + "/" + options.name;
    s.link = replacePort(s.pattern, options.port);

    s.master = posix_openpt(O_RDWR | O_NOCTTY);
    // grantpt and unlockpt are needed before the slave named by ptsname can be opened.
    if (s.master < 0 || grantpt(s.master) != 0 || unlockpt(s.master) != 0) {
        fail("cannot open a pseudo-terminal");
        return;
    }
    const char* name = ptsname(s.master);
    if (!name) {
        fail("no name for the pseudo-terminal");
        return;
    }
    s.slave = name;
    // Raw from the start, before anyone opens the slave, so nothing that is
    // written early is echoed back or translated.
    termios t{};
    if (tcgetattr(s.master, &t) == 0) {
        cfmakeraw(&t);
        cfsetispeed(&t, B115200);
        cfsetospeed(&t, B115200);
        tcsetattr(s.master, TCSANOW, &t);
    }
    // One open and close of the slave: from now on the master sees a hang-up
    // whenever no program has the slave open.
    const int once = ::open(s.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (once >= 0)
        ::close(once);
    // Non-blocking, so reads and writes under m never stall the sensor; a full pty buffer shows up
    // as dropped bytes.
    fcntl(s.master, F_SETFL, fcntl(s.master, F_GETFL) | O_NONBLOCK);
    fcntl(s.master, F_SETFD, FD_CLOEXEC);
    if (pipe2(s.stopPipe, O_CLOEXEC) != 0) {
        fail("cannot make a pipe");
        return;
    }
    ::unlink(s.link.c_str());
    // The unlink just before it removes a leftover link of the same name, so symlink does not fail
    // on it.
    if (::symlink(s.slave.c_str(), s.link.c_str()) != 0) {
        fail("cannot make the link " + s.link);
        return;
    }
    s.ok = true;
    // The threads capture the Impl by reference; impl_ owns it until the destructor has joined
    // them.
    s.reader = std::thread([&s] { s.readLoop(); });
    if (s.opt.speed > 0)
        s.runner = std::thread([&s] { s.runLoop(); });
}

SerialSensor::~SerialSensor()
{
    Impl& s = *impl_;
    // The threads are joined before the master and the pipe are closed, so neither thread polls or
    // reads a closed descriptor.
    s.stopThreads();
    if (s.master >= 0)
        ::close(s.master);
    for (int fd : s.stopPipe)
        if (fd >= 0)
            ::close(fd);
    if (s.ok) {
        struct stat st;
        // lstat checks the link itself; the link is removed only if it is still a symbolic link.
        if (::lstat(s.link.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            ::unlink(s.link.c_str());
    }
    // rmdir removes the folder only when it is empty.
    if (s.ownsDir)
        ::rmdir(s.dir.c_str());
}

bool SerialSensor::ok() const { return impl_->ok; }
std::string SerialSensor::error() const { return impl_->error; }
std::string SerialSensor::pattern() const { return impl_->pattern; }
std::string SerialSensor::path() const { return impl_->link; }
std::string SerialSensor::slavePath() const { return impl_->slave; }
int SerialSensor::port() const { return impl_->opt.port; }

void SerialSensor::exportPattern() const
{
    ::setenv("ZOR_COM_PORT_PATH", impl_->pattern.c_str(), 1);
}

void SerialSensor::advance(double seconds)
{
    Impl& s = *impl_;
    std::lock_guard<std::mutex> l(s.m);
    // Ignored while free running, or for negative or non-finite steps, so the manual clock only
    // moves forward.
    if (s.opt.speed > 0 || !std::isfinite(seconds) || seconds < 0)
        return;
    // Commands already on the line count before the clock moves on.
    while (s.readCommands() > 0) {
    }
    // Groups are emitted at their own due times up to the new clock, so a 0.1 s step at 50 Hz
    // writes five groups, or just the last in split mode with its tail held.
    s.manualNow += seconds;
    s.emitDue(s.manualNow);
}

double SerialSensor::now() const
{
    std::lock_guard<std::mutex> l(impl_->m);
    return impl_->nowLocked();
}

int SerialSensor::outputRate() const
{
    std::lock_guard<std::mutex> l(impl_->m);
    return impl_->rate;
}

void SerialSensor::setRate(int16_t x, int16_t y, int16_t z)
{
    setRateScript({{1.0, x, y, z}}, false);
}

void SerialSensor::setRateScript(std::vector<RateStep> steps, bool loop)
{
    Impl& s = *impl_;
    std::lock_guard<std::mutex> l(s.m);
    // Treats an empty script as zero rotation, keeping script non-empty for counts().
    if (steps.empty())
        steps.push_back({1.0, 0, 0, 0});
    s.script = std::move(steps);
    s.loop = loop;
    // Script time 0 is now, on either clock; a manual clock's script thus starts at the current
    // manualNow.
    s.scriptStart = s.nowLocked();
}

void SerialSensor::setPacketTypes(const std::string& types)
{
    std::string t;
    for (char c : types)
        if (c >= 'P' && c <= 'X')
            t += c;
    // Sorting and deduplicating put the group in type order with one packet per letter. For
    // example, "XRRq" becomes "RX".
    std::sort(t.begin(), t.end());
    t.erase(std::unique(t.begin(), t.end()), t.end());
    std::lock_guard<std::mutex> l(impl_->m);
    impl_->types = t;
}

void SerialSensor::setSilent(bool silent)
{
    std::lock_guard<std::mutex> l(impl_->m);
    impl_->silent = silent;
    // Wakes runLoop so the change is seen without waiting out its current sleep.
    impl_->wake.notify_all();
}

void SerialSensor::setSplitPackets(bool on, size_t at)
{
    std::lock_guard<std::mutex> l(impl_->m);
    impl_->split = on;
    // Keeps at least one byte on each side of the cut within the 11-byte packet.
    impl_->splitAt = std::clamp<size_t>(at, 1, 10);
}

size_t SerialSensor::writeRaw(const SerialBytes& bytes)
{
    std::lock_guard<std::mutex> l(impl_->m);
    // Finishes any split packet before these bytes, so raw bytes never land inside it.
    impl_->writeHeld();
    return impl_->write(bytes);
}

SerialBytes SerialSensor::sendGarbage(size_t n, uint32_t seed)
{
    SerialBytes g(n);
    // xorshift32 from state 0 stays 0, so seed 0 is replaced by 1. The same seed gives the same
    // bytes.
    uint32_t x = seed ? seed : 1;
    for (auto& b : g) {
        // The top byte of each state is used; a draw of 0x55 is drawn again, so the noise never
        // holds a packet header.
        do {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = uint8_t(x >> 24);
        } while (b == 0x55);
    }
    writeRaw(g);
    return g;
}

SerialBytes SerialSensor::sendBadChecksum()
{
    Impl& s = *impl_;
    std::lock_guard<std::mutex> l(s.m);
    int16_t x, y, z;
    s.counts(s.nowLocked(), x, y, z);
    SerialBytes p = ratePacket(x, y, z);
    // Adds one to the checksum byte, wrapping FF to 00.
    p.back() = uint8_t(p.back() + 1);
    s.writeHeld();
    s.write(p);
    return p;
}

SerialBytes SerialSensor::sendBurst(size_t n)
{
    Impl& s = *impl_;
    std::lock_guard<std::mutex> l(s.m);
    SerialBytes b;
    const double t = s.nowLocked();
    // Uses the configured types, or 'R' alone when none are set. Swapping them in and back leaves
    // s.types unchanged afterwards.
    std::string types = s.types.empty() ? std::string("R") : s.types;
    std::swap(types, s.types);
    // Every group is built for the same time t, and each one advances the group and per-type
    // counters.
    while (b.size() < n) {
        auto g = s.groupBytes(t);
        b.insert(b.end(), g.begin(), g.end());
    }
    std::swap(types, s.types);
    // Cuts the last group. For example, n = 25 with types "R" builds three 11-byte groups (33
    // bytes) and sends 25.
    b.resize(n);
    s.writeHeld();
    s.write(b);
    return b;
}

void SerialSensor::closePort()
{
    Impl& s = *impl_;
    // The threads are stopped and not restarted. Later writes count as dropped, and advance() sees
    // the link down.
    s.stopThreads();
    std::lock_guard<std::mutex> l(s.m);
    if (s.master >= 0) {
        ::close(s.master);
        s.master = -1;
    }
    // Drops any held split tail; it has nowhere to go.
    s.held.clear();
}

bool SerialSensor::isOpen() const
{
    std::lock_guard<std::mutex> l(impl_->m);
    return impl_->master >= 0;
}

std::vector<SerialSensor::Received> SerialSensor::commands() const
{
    std::lock_guard<std::mutex> l(impl_->m);
    return impl_->commands;
}

std::vector<SensorCommand> SerialSensor::commandBytes() const
{
    std::lock_guard<std::mutex> l(impl_->m);
    std::vector<SensorCommand> v;
    for (auto& c : impl_->commands)
        v.push_back(c.bytes);
    return v;
}

size_t SerialSensor::strayBytes() const
{
    std::lock_guard<std::mutex> l(impl_->m);
    return impl_->stray;
}

bool SerialSensor::waitCommands(size_t n, int timeout_ms) const
{
    std::unique_lock<std::mutex> l(impl_->m);
    // Blocks on commandsCv, which command() notifies; returns false if fewer than n commands
    // arrived within the timeout.
    return impl_->commandsCv.wait_for(l, std::chrono::milliseconds(timeout_ms),
                                      [&] { return impl_->commands.size() >= n; });
}

size_t SerialSensor::groupsSent() const
{
    std::lock_guard<std::mutex> l(impl_->m);
    return impl_->groups;
}

size_t SerialSensor::packetsSent(char type) const
{
    // Letters outside 'P'..'X' have no counter and report 0.
    if (type < 'P' || type > 'X')
        return 0;
    std::lock_guard<std::mutex> l(impl_->m);
    return impl_->perType[size_t(type - 'P')];
}

size_t SerialSensor::bytesSent() const
{
    std::lock_guard<std::mutex> l(impl_->m);
    return impl_->sent;
}

size_t SerialSensor::bytesDropped() const
{
    std::lock_guard<std::mutex> l(impl_->m);
    return impl_->dropped;
}

} // namespace zorsim
