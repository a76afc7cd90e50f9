// An OSC peer on 127.0.0.1 for the link tests: a UDP socket bound to a free
// port, whose datagrams are decoded by a small OSC 1.0 decoder of its own
// (single messages with int32, float32 and string arguments).
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

namespace osc_test {

struct Message
{
    std::string address;
    std::string types;                 // without the leading ','
    std::vector<int32_t> ints;
    std::vector<float> floats;
    std::vector<std::string> strings;
    std::vector<uint8_t> bytes;        // the whole datagram
    juce::uint32 receivedMs = 0;       // the millisecond counter at arrival

    int32_t i() const { return ints.empty() ? INT32_MIN : ints[0]; }
    std::string s() const { return strings.empty() ? std::string() : strings[0]; }
    // "/kestrovan/n-cars 3", "/kestrovan/name-car Sedan".
    std::string text() const
    {
        std::string t = address;
        for (int32_t v : ints) t += " " + std::to_string(v);
        for (const std::string& v : strings) t += " " + v;
        return t;
    }
};

// Decodes one OSC message; false for anything else.
inline bool decode(const uint8_t* data, size_t size, Message& out)
{
    size_t pos = 0;
    const auto readString = [&](std::string& s) {
        const void* end = std::memchr(data + pos, 0, size - pos);
        if (pos >= size || end == nullptr)
            return false;
        const size_t len = static_cast<size_t>(static_cast<const uint8_t*>(end) - (data + pos));
        s.assign(reinterpret_cast<const char*>(data + pos), len);
        pos += (len + 4) & ~size_t(3);
        return pos <= size;
    };
    const auto readWord = [&](uint32_t& w) {
        if (pos + 4 > size)
            return false;
        w = (uint32_t(data[pos]) << 24) | (uint32_t(data[pos + 1]) << 16) | (uint32_t(data[pos + 2]) << 8) | data[pos + 3];
        pos += 4;
        return true;
    };
    out = Message {};
    out.bytes.assign(data, data + size);
    std::string tags;
    if (!readString(out.address) || out.address.empty() || out.address[0] != '/' || !readString(tags) || tags.empty()
        || tags[0] != ',')
        return false;
    out.types = tags.substr(1);
    for (char t : out.types) {
        uint32_t w = 0;
        std::string s;
        if (t == 'i' && readWord(w))
            out.ints.push_back(static_cast<int32_t>(w));
        else if (t == 'f' && readWord(w)) {
            float f;
            std::memcpy(&f, &w, 4);
            out.floats.push_back(f);
        } else if (t == 's' && readString(s))
            out.strings.push_back(s);
        else
            return false;
    }
    return pos == size;
}

// Reads on a thread of its own, so that every datagram is stamped when it arrives.
class Peer
{
public:
    Peer() : socket(false)
    {
        socket.bindToPort(0, "127.0.0.1");
        reader = std::thread([this] { run(); });
    }
    ~Peer()
    {
        stop = true;
        reader.join();
    }
    int port() const { return socket.getBoundPort(); }

    // Waits ms, then hands over (and forgets) everything that arrived so far.
    std::vector<Message> receive(int ms = 150)
    {
        juce::Thread::sleep(ms);
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Message> all;
        all.swap(messages);
        return all;
    }

    // Waits (at most timeoutMs) until a message with this address has arrived,
    // then hands over everything that arrived so far.
    std::vector<Message> receiveThrough(const std::string& address, int timeoutMs = 5000)
    {
        for (int waited = 0; waited < timeoutMs; waited += 5) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                for (const Message& m : messages)
                    if (m.address == address) {
                        std::vector<Message> all;
                        all.swap(messages);
                        return all;
                    }
            }
            juce::Thread::sleep(5);
        }
        return receive(0);
    }

    static std::vector<std::string> texts(const std::vector<Message>& messages)
    {
        std::vector<std::string> t;
        for (const Message& m : messages)
            t.push_back(m.text());
        return t;
    }

private:
    void run()
    {
        std::vector<uint8_t> buffer(65536);
        while (!stop) {
            if (socket.waitUntilReady(true, 20) != 1)
                continue;
            const int n = socket.read(buffer.data(), static_cast<int>(buffer.size()), false);
            if (n <= 0)
                continue;
            Message m;
            if (!decode(buffer.data(), static_cast<size_t>(n), m))
                m.address = "<undecodable>";
            m.receivedMs = juce::Time::getMillisecondCounter();
            std::lock_guard<std::mutex> lock(mutex);
            messages.push_back(std::move(m));
        }
    }

    juce::DatagramSocket socket;
    std::atomic<bool> stop {false};
    std::mutex mutex;
    std::vector<Message> messages;
    std::thread reader;
};

// A port that was free a moment ago.
inline int freePort()
{
    juce::DatagramSocket s(false);
    s.bindToPort(0, "127.0.0.1");
    return s.getBoundPort();
}

}  // namespace osc_test
