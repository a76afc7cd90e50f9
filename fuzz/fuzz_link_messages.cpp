// Messages of the in-car tuning link as the VR and DSP applications might send
// them: any address (one of the link's, one near it, or anything), any number
// of int32, float32, string or other arguments with any values. Every request
// must come out with a value that is safe to use.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calibration/demo/LinkMessage.h"

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

const char* const kNames[] = {"full-sync", "index-seat", "index-preset", "index-speed", "index-road", "index-song",
                              "index-car", "audio-start", "audio-stop", "volume", "balance", "bass", "treble",
                              "arnc", "esg", "skip-forwards", "skip-backwards", "euler-yaw", "euler-pitch",
                              "euler-roll", "dsp_params_start", "dsp_params_stop", "dsp_params_ack", "dsp_params"};

struct Input
{
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
    uint32_t word()
    {
        uint32_t w = 0;
        for (int k = 0; k < 4; ++k)
            w = (w << 8) | byte();
        return w;
    }
    std::string text()
    {
        const size_t n = byte() % 16;
        std::string s;
        for (size_t k = 0; k < n; ++k)
            s += static_cast<char>(byte());
        return s;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using link_message::Kind;
    Input in {data, size};
    const uint8_t pick = in.byte();
    std::string address;
    const size_t names = sizeof kNames / sizeof kNames[0];
    if (pick % 4 == 3)
        address = in.text();
    else
        address = std::string("/kestrovan/") + kNames[pick % names] + (pick % 4 == 2 ? in.text() : std::string());

    std::vector<link_message::Argument> args(in.byte() % 4);
    for (auto& a : args) {
        const uint8_t t = in.byte();
        a.type = "ifsb"[t % 4];
        const uint32_t w = in.word();
        a.i = static_cast<int32_t>(w);
        std::memcpy(&a.f, &w, sizeof a.f);
        a.s = in.text();
    }

    const link_message::Request r = link_message::decode(address, args);
    check(std::isfinite(r.value));
    switch (r.kind) {
        case Kind::Volume:
            check(r.value >= 0.0f && r.value <= 100.0f);
            break;
        case Kind::Balance:
        case Kind::Bass:
        case Kind::Treble:
            check(r.value >= -10.0f && r.value <= 10.0f);
            break;
        case Kind::EulerYaw:
        case Kind::EulerPitch:
        case Kind::EulerRoll:
            check(r.value >= -180.0f && r.value <= 180.0f);
            break;
        case Kind::None:
            check(!link_message::isDspTransfer(r.kind));
            break;
        default:
            break;
    }
    // Only exactly one argument of the expected type makes a request of the VR set.
    if (r.kind != Kind::None && !link_message::isDspTransfer(r.kind))
        check(args.size() == 1 && (args[0].type == 'i' || args[0].type == 'f'));
    if (r.kind == Kind::DspChunk)
        check(args.size() == 1 && args[0].type == 's' && r.text == args[0].s);
    return 0;
}
