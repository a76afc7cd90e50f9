// The simulated USB-MIDI head tracker, driven through the port provider
// interface and checked with a decoder of its own.
#include "zor_sim_midi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using zorsim::MidiBytes;
using zorsim::MidiTracker;
using Presence = MidiTracker::Presence;

// Two 7-bit bytes, hi first, a 14-bit two's complement value in units of 2^-11.
double decode(uint8_t hi, uint8_t lo)
{
    // hi carries the upper seven bits, so v spans 0..16383. For example, 0x10 0x00 gives 2048,
    // which decodes to 1.0.
    int v = hi * 128 + lo;
    // A value with the 14-bit sign bit set maps to -8192..-1. For example, 0x7F 0x7F is 16383,
    // which becomes -1 and decodes to -1/2048.
    if (v >= 8192)
        v -= 16384;
    // The result runs from -4.0 up to 8191/2048, just under 4.0.
    return v / 2048.0;
}

// Values of an orientation SysEx (F0 00 21 42 40 <form> pairs F7); empty when
// the frame is not one.
std::vector<double> decodeOrientation(const MidiBytes& m, int& form)
{
    std::vector<double> v;
    // Sizes below 8 are refused outright, and an odd count of bytes after the header is refused by
    // the last test. A frame that passes therefore holds at least one whole pair (size 9).
    if (m.size() < 8 || m.front() != 0xF0 || m.back() != 0xF7 || m[1] != 0x00 || m[2] != 0x21 || m[3] != 0x42
        || m[4] != 0x40 || (m.size() - 7) % 2 != 0)
        return v;
    // form is written only on success, so a caller's initial value survives a rejected frame.
    form = m[5];
    // The bound keeps each pair's low byte before the closing F7. For a 13-byte form-0 frame, i
    // takes 6, 8 and 10, giving three values.
    for (size_t i = 6; i + 1 < m.size() - 1; i += 2)
        v.push_back(decode(m[i], m[i + 1]));
    return v;
}

bool contains(const std::vector<std::string>& v, const std::string& s)
{
    for (auto& x : v)
        if (x == s)
            return true;
    return false;
}

// Collects what an input delivers, with the thread it came on.
struct Sink {
    // Guards got, because the callback runs on the tracker's thread while the test reads.
    std::mutex m;
    std::vector<MidiBytes> got;
    std::atomic<bool> onCaller{false};
    // Captured when the Sink is built on the test's thread, so a delivery made on that thread sets
    // onCaller.
    std::thread::id caller = std::this_thread::get_id();
    // The lambda captures this, so the Sink must outlive any input port that holds the callback.
    Midi::MidiPortProvider::InputCallback callback()
    {
        return [this](const uint8_t* b, size_t n) {
            if (std::this_thread::get_id() == caller)
                onCaller = true;
            std::lock_guard<std::mutex> l(m);
            got.emplace_back(b, b + n);
        };
    }
    std::vector<MidiBytes> take()
    {
        std::lock_guard<std::mutex> l(m);
        // Returns a copy taken under the lock, so the test can iterate while deliveries continue.
        return got;
    }
    size_t size()
    {
        std::lock_guard<std::mutex> l(m);
        return got.size();
    }
    // Polls every 2 ms and returns true once at least n messages are held. It returns false if
    // fewer than n arrived within ms.
    bool waitFor(size_t n, int ms = 2000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (size() < n) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
};

// The tracker's ports are appended after the other devices' names, so the lists always start with
// "Keyboard" and "Synth". Before any presence is set, the tracker's output cannot be opened.
TEST(SimMidiTracker, ListsItsPortsUnderTheNameOfItsMode)
{
    MidiTracker t;
    t.setOtherDevices({"Keyboard"}, {"Synth"});
    EXPECT_EQ(t.inputNames(), std::vector<std::string>{"Keyboard"});
    EXPECT_EQ(t.outputNames(), std::vector<std::string>{"Synth"});
    EXPECT_EQ(t.openOutput("Head Tracker"), nullptr);

    t.setPresence(Presence::Tracker);
    EXPECT_EQ(t.inputNames(), (std::vector<std::string>{"Keyboard", "Head Tracker"}));
    EXPECT_EQ(t.outputNames(), (std::vector<std::string>{"Synth", "Head Tracker"}));
    // openOutput matches whole names exactly. The bootloader's name is not offered in tracker
    // mode, and a name that differs only in case is refused.
    EXPECT_EQ(t.openOutput("Supperware Bootloader"), nullptr);
    EXPECT_EQ(t.openOutput("head tracker"), nullptr);

    // In bootloader mode the bootloader's name replaces the tracker's in both lists.
    t.setPresence(Presence::Bootloader);
    EXPECT_TRUE(contains(t.inputNames(), "Supperware Bootloader"));
    EXPECT_TRUE(contains(t.outputNames(), "Supperware Bootloader"));
    EXPECT_FALSE(contains(t.outputNames(), "Head Tracker"));

    // The first flag hides the input and the second keeps the output listed. An unlisted port
    // cannot be opened, while the listed output still can.
    t.setListed(false, true);
    EXPECT_FALSE(contains(t.inputNames(), "Supperware Bootloader"));
    EXPECT_TRUE(contains(t.outputNames(), "Supperware Bootloader"));
    Sink s;
    EXPECT_EQ(t.openInput("Supperware Bootloader", s.callback()), nullptr);
    EXPECT_NE(t.openOutput("Supperware Bootloader"), nullptr);

    t.setListed(true, true);
    // With the first open-fail flag set, openInput returns null even though the input is listed
    // again.
    t.setOpenFails(true, false);
    EXPECT_EQ(t.openInput("Supperware Bootloader", s.callback()), nullptr);
}

TEST(SimMidiTracker, RecordsWhatItReceivesUntilItVanishes)
{
    MidiTracker t;
    t.setPresence(Presence::Tracker);
    auto out = t.openOutput("Head Tracker");
    ASSERT_NE(out, nullptr);
    // openOutputs counts the outputs open now and drops to 0 when the device vanishes.
    // outputsOpened (checked below) counts every opening, hence 2.
    EXPECT_EQ(t.openOutputs(), 1);
    const MidiBytes a{0xF0, 0x00, 0x21, 0x42, 0x01, 0x00, 0x01, 0xF7};
    const MidiBytes b{0xF0, 0x00, 0x21, 0x42, 0x00, 0x04, 0x02, 0xF7};
    EXPECT_TRUE(out->send(a.data(), a.size()));
    EXPECT_TRUE(out->send(b.data(), b.size()));
    // A zero-length send is refused.
    EXPECT_FALSE(out->send(a.data(), 0));
    EXPECT_EQ(t.received(), (std::vector<MidiBytes>{a, b}));

    // Vanishing kills the open port, and it stays dead when the device returns.
    t.setPresence(Presence::Absent);
    EXPECT_EQ(t.openOutputs(), 0);
    EXPECT_FALSE(out->send(a.data(), a.size()));
    t.setPresence(Presence::Tracker);
    EXPECT_FALSE(out->send(a.data(), a.size()));
    // Sends refused on the dead port are not recorded.
    EXPECT_EQ(t.receivedCount(), 2u);

    auto again = t.openOutput("Head Tracker");
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->send(b.data(), b.size()));
    // Waits up to 100 ms for three messages in all, counting the two sent through the first port.
    EXPECT_TRUE(t.waitReceived(3, 100));
    EXPECT_EQ(t.received().back(), b);
    EXPECT_EQ(t.outputsOpened(), 2);
    t.clearReceived();
    EXPECT_EQ(t.receivedCount(), 0u);
}

TEST(SimMidiTracker, StreamsItsOrientationInThreeFormsFromItsOwnThread)
{
    MidiTracker t;
    t.setPresence(Presence::Tracker);
    const float yaw = 0.5f, pitch = -0.25f, roll = 1.0f;
    t.setOrientation(yaw, pitch, roll);
    // 200 messages per second, so the 30 awaited below take about 0.15 s.
    t.setStreamRate(200);
    Sink s;
    auto in = t.openInput("Head Tracker", s.callback());
    ASSERT_NE(in, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(s.size(), 0u) << "nothing before the input is started";
    in->start();
    // The 2 s default wait only keeps the test from hanging.
    ASSERT_TRUE(s.waitFor(30));
    in->stop();
    // Every delivery comes from a thread other than the test's.
    EXPECT_FALSE(s.onCaller);

    // One step of the 14-bit encoding serves as the tolerance.
    const double lsb = 1.0 / 2048;
    int seen[3] = {0, 0, 0};
    for (auto& m : s.take()) {
        int form = -1;
        auto v = decodeOrientation(m, form);
        ASSERT_FALSE(v.empty());
        ASSERT_TRUE(form >= 0 && form <= 2);
        ++seen[form];
        if (form == 0) {
            ASSERT_EQ(m.size(), 13u); // body of 11 between F0 and F7
            EXPECT_NEAR(v[0], yaw, lsb);
            EXPECT_NEAR(v[1], pitch, lsb);
            EXPECT_NEAR(v[2], roll, lsb);
        } else if (form == 1) {
            // 15 bytes hold the 6 header bytes, 4 pairs and F7: a quaternion with w first, then x,
            // y, z.
            ASSERT_EQ(m.size(), 15u);
            // Z-Y-X: rotate by roll about x, then pitch about y, then yaw about z.
            const double cy = std::cos(yaw / 2), sy = std::sin(yaw / 2), cp = std::cos(pitch / 2),
                         sp = std::sin(pitch / 2), cr = std::cos(roll / 2), sr = std::sin(roll / 2);
            EXPECT_NEAR(v[0], cr * cp * cy + sr * sp * sy, lsb);
            EXPECT_NEAR(v[1], sr * cp * cy - cr * sp * sy, lsb);
            EXPECT_NEAR(v[2], cr * sp * cy + sr * cp * sy, lsb);
            EXPECT_NEAR(v[3], cr * cp * sy - sr * sp * cy, lsb);
        } else {
            // 25 bytes hold 9 pairs: a 3x3 matrix in row-major order.
            ASSERT_EQ(m.size(), 25u);
            // The x axis goes to (cos y cos p, sin y cos p, -sin p): the first column.
            EXPECT_NEAR(v[0], std::cos(yaw) * std::cos(pitch), lsb);
            // In row-major order, v[3] and v[6] are rows 1 and 2 of column 0.
            EXPECT_NEAR(v[3], std::sin(yaw) * std::cos(pitch), lsb);
            EXPECT_NEAR(v[6], -std::sin(pitch), lsb);
            // Rows orthonormal.
            for (int r = 0; r < 3; ++r)
                for (int q = 0; q < 3; ++q) {
                    double dot = 0;
                    for (int k = 0; k < 3; ++k)
                        dot += v[r * 3 + k] * v[q * 3 + k];
                    // Each dot product sums three products of quantised values, so the tolerance
                    // is four steps rather than one.
                    EXPECT_NEAR(dot, r == q ? 1.0 : 0.0, 4 * lsb);
                }
        }
    }
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
    EXPECT_GT(seen[2], 0);
    // Forms 0 and 2 must be sent equally often, give or take the one that stopping may cut off.
    EXPECT_LE(std::abs(seen[0] - seen[2]), 1);
    // streamedCount is kept by the tracker itself and must cover at least what the sink awaited.
    EXPECT_GE(t.streamedCount(), 30u);
}

TEST(SimMidiTracker, StreamsAtTheSetRate)
{
    MidiTracker t;
    t.setPresence(Presence::Tracker);
    // Only form 0 is streamed, so the message count can be compared with the rate directly.
    t.setStreamForms(true, false, false);
    t.setStreamRate(100);
    Sink s;
    auto in = t.openInput("Head Tracker", s.callback());
    const auto start = std::chrono::steady_clock::now();
    in->start();
    ASSERT_TRUE(s.waitFor(20, 60000)); // a limit that only keeps the test from hanging
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    in->stop();
    // Never faster than the rate. A loaded machine may lose periods and
    // deliver late, so how much slower it is says nothing.
    EXPECT_LE(double(s.size()), elapsed * 100.0 + 2.0);
    // 20 messages at 100 per second span at least 19 periods after the first, which is 0.19 s.
    EXPECT_GE(elapsed, 0.19);
}

TEST(SimMidiTracker, StaysQuietWhenSilentVanishedOrInItsBootloader)
{
    MidiTracker t;
    t.setPresence(Presence::Tracker);
    // At 500 per second, messages are likely still on their way when silence is switched on.
    t.setStreamRate(500);
    Sink s;
    auto in = t.openInput("Head Tracker", s.callback());
    in->start();
    ASSERT_TRUE(s.waitFor(3));

    // An injected message goes after whatever the stream still had on its
    // way: once it is delivered, nothing more may come.
    const MidiBytes marker{0xF8};
    t.setSilent(true);
    // inject reports whether a live, started input took the message.
    ASSERT_TRUE(t.inject(marker));
    size_t n = s.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(s.size(), n) << "silent";
    t.setSilent(false);
    // Streaming resumes once silence is lifted.
    ASSERT_TRUE(s.waitFor(n + 3));

    t.setPresence(Presence::Absent);
    EXPECT_FALSE(t.inject(marker)) << "no live input takes it";
    n = s.size();
    t.setPresence(Presence::Tracker); // the old port stays dead
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(s.size(), n) << "dead port";

    t.setPresence(Presence::Bootloader);
    Sink b;
    auto boot = t.openInput("Supperware Bootloader", b.callback());
    // The bootloader's input opens and starts, but it sends nothing.
    ASSERT_NE(boot, nullptr);
    boot->start();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(b.size(), 0u) << "bootloader streams nothing";
    // Only the bootloader's input counts; the tracker input killed by the vanishing does not.
    EXPECT_EQ(t.openInputs(), 1);
    EXPECT_EQ(t.startedInputs(), 1);
}

TEST(SimMidiTracker, InjectsRawBytesExactlyAsGiven)
{
    MidiTracker t;
    t.setPresence(Presence::Tracker);
    // A rate of 0 turns streaming off, so only injected messages arrive and the comparison below
    // is exact.
    t.setStreamRate(0);
    Sink s;
    auto in = t.openInput("Head Tracker", s.callback());
    EXPECT_FALSE(t.inject({0xF0, 0xF7})) << "not started: nobody takes it";
    in->start();
    // Truncated and malformed frames, and a non-SysEx channel message, are mixed in: inject passes
    // any bytes unchanged.
    const std::vector<MidiBytes> raw{{0xF0}, {0xF0, 0xF7}, {0xF0, 0x7E, 0xF7}, {0x90, 0x40, 0x7F},
                                     MidiTracker::anglesMessage(-4.0f, 0, 0)};
    for (auto& r : raw)
        EXPECT_TRUE(t.inject(r));
    // Order is kept and no message is merged, split or altered.
    EXPECT_EQ(s.take(), raw);
    // Injected messages, too, are delivered off the test's thread.
    EXPECT_FALSE(s.onCaller);
}

TEST(SimMidiTracker, StopAndCloseWaitForARunningCallback)
{
    MidiTracker t;
    t.setPresence(Presence::Tracker);
    // At 2000 per second, stop and reset often land while a callback is running.
    t.setStreamRate(2000);
    for (int round = 0; round < 20; ++round) {
        std::atomic<bool> inCallback{false};
        std::atomic<int> calls{0};
        // The 300 µs sleep widens the window in which stop or destruction meets a running
        // callback.
        auto in = t.openInput("Head Tracker", [&](const uint8_t*, size_t) {
            inCallback = true;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            ++calls;
            inCallback = false;
        });
        in->start();
        // Makes sure delivery has begun before stopping.
        while (calls == 0)
            std::this_thread::yield();
        // Odd rounds stop before destroying the port, and even rounds destroy it directly, so both
        // paths are tested.
        if (round % 2) {
            in->stop();
            EXPECT_FALSE(inCallback);
            int c = calls;
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            // After stop returns, the count stays frozen over 3 ms, about six periods at this
            // rate.
            EXPECT_EQ(calls, c);
        }
        // Destroying the port must wait for a running callback, because the callback's captured
        // locals end with the round.
        in.reset(); // under ASan: no callback on a destroyed port
        EXPECT_FALSE(inCallback);
    }
}

TEST(SimMidiTracker, ResponderRepliesToWhatItReceives)
{
    MidiTracker t;
    t.setPresence(Presence::Tracker);
    // Streaming is off, so only the responder's replies reach the sink.
    t.setStreamRate(0);
    const MidiBytes request{0xF0, 0x00, 0x21, 0x42, 0x01, 0x00, 0x01, 0xF7};
    const MidiBytes report{0xF0, 0x00, 0x21, 0x42, 0x42, 0x03, 0x13, 0xF7};
    // The responder gets each message sent to the tracker and returns the messages the tracker
    // sends back. Here only request gets a reply.
    t.setResponder([&](const MidiBytes& m) { return m == request ? std::vector<MidiBytes>{report} : std::vector<MidiBytes>{}; });
    Sink s;
    auto in = t.openInput("Head Tracker", s.callback());
    in->start();
    auto out = t.openOutput("Head Tracker");
    const MidiBytes other{0xF0, 0x00, 0x21, 0x42, 0x00, 0x04, 0x02, 0xF7};
    out->send(other.data(), other.size());
    out->send(request.data(), request.size());
    ASSERT_TRUE(s.waitFor(1));
    // The extra 20 ms lets any reply to other show up before the exact comparison.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(s.take(), std::vector<MidiBytes>{report});
}

TEST(SimMidiTracker, EncodesValuesAsFourteenBitTwosComplement)
{
    struct Case {
        float value;
        uint8_t hi, lo;
    };
    // 1/2048 is the smallest step (0x00 0x01), 8191/2048 is the largest value and -4 the lowest. 9
    // and -9 lie outside the range and must clamp to those ends.
    const Case cases[] = {
        {0.0f, 0x00, 0x00},        {1.0f / 2048, 0x00, 0x01}, {8191.0f / 2048, 0x3F, 0x7F}, {-4.0f, 0x40, 0x00},
        {-1.0f / 2048, 0x7F, 0x7F}, {1.0f, 0x10, 0x00},        {-1.0f, 0x70, 0x00},          {9.0f, 0x3F, 0x7F},
        {-9.0f, 0x40, 0x00},
    };
    for (const auto& c : cases) {
        auto e = MidiTracker::encodeValue(c.value);
        EXPECT_EQ(e[0], c.hi) << c.value;
        EXPECT_EQ(e[1], c.lo) << c.value;
        // quantise gives the value the encoding can hold, so for 9.0 both sides are 8191/2048.
        EXPECT_FLOAT_EQ(float(decode(e[0], e[1])), MidiTracker::quantise(c.value)) << c.value;
    }
    // Form 0 carries yaw, pitch and roll as three pairs. -4 becomes 0x40 0x00, and each zero
    // becomes 0x00 0x00.
    EXPECT_EQ(MidiTracker::anglesMessage(-4.0f, 0, 0),
              (MidiBytes{0xF0, 0x00, 0x21, 0x42, 0x40, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF7}));
}

} // namespace
