// An OSC peer on 127.0.0.1 for the link tests: a UDP socket bound to a free
// port, whose datagrams are decoded by a small OSC 1.0 decoder of its own
// (single messages with int32, float32 and string arguments).
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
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

class Peer
{
public:
    Peer() : socket(false) { socket.bindToPort(0, "127.0.0.1"); }
    int port() const { return socket.getBoundPort(); }

    // Every datagram that arrives within ms (after the last one), decoded.
    std::vector<Message> receive(int ms = 200)
    {
        std::vector<Message> all;
        uint8_t buffer[65536];
        while (socket.waitUntilReady(true, ms) == 1) {
            const int n = socket.read(buffer, sizeof buffer, false);
            if (n <= 0)
                break;
            Message m;
            const bool ok = decode(buffer, static_cast<size_t>(n), m);
            m.receivedMs = juce::Time::getMillisecondCounter();
            if (ok)
                all.push_back(m);
            else
                all.push_back(Message {"<undecodable>"});
        }
        return all;
    }

    static std::vector<std::string> texts(const std::vector<Message>& messages)
    {
        std::vector<std::string> t;
        for (const Message& m : messages)
            t.push_back(m.text());
        return t;
    }

private:
    juce::DatagramSocket socket;
};

}  // namespace osc_test
