// What a message of the in-car tuning link asks for: the address and the
// arguments of one received OSC message, checked and turned into one request
// with its value made safe to use (finite, within its range). Plain C++ so
// that the fuzz target can drive it without the framework.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace link_message {

// One argument of a received message: type 'i' (int32), 'f' (float32), 's' (string) or another tag.
struct Argument
{
    char type = 0;
    int32_t i = 0;
    float f = 0.0f;
    std::string s;
};

enum class Kind
{
    None,           // an address of the VR application's set that matches nothing: ignored
    FullSync,
    IndexSeat,
    IndexPreset,
    IndexSpeed,
    IndexRoad,
    IndexSong,
    IndexCar,
    AudioStart,
    AudioStop,
    Volume,         // value 0..100
    Balance,        // value -10..10, likewise Bass and Treble
    Bass,
    Treble,
    Arnc,           // on
    Esg,
    SkipForwards,
    SkipBackwards,
    EulerYaw,       // value in degrees, -180..180
    EulerPitch,
    EulerRoll,
    DspStart,       // the transfer's messages: every other form of these four addresses is DspOther
    DspStop,
    DspAck,         // index: the acknowledgement
    DspChunk,       // text
    DspOther
};

struct Request
{
    Kind kind = Kind::None;
    int32_t index = 0;
    float value = 0.0f;
    bool on = false;
    std::string text;
};

inline bool isDspTransfer(Kind k)
{
    return k == Kind::DspStart || k == Kind::DspStop || k == Kind::DspAck || k == Kind::DspChunk
           || k == Kind::DspOther;
}

// Degrees wrapped into -180..180.
inline float wrapDegrees(float a)
{
    float w = std::fmod(a + 180.0f, 360.0f);
    if (w < 0.0f)
        w += 360.0f;
    return w - 180.0f;
}

inline Request decode(const std::string& address, const std::vector<Argument>& args)
{
    Request r;
    const std::string prefix = "/kestrovan/";
    if (address.compare(0, prefix.size(), prefix) != 0)
        return r;
    const std::string name = address.substr(prefix.size());
    const bool one = args.size() == 1;
    const bool isInt = one && args[0].type == 'i';
    const bool isFloat = one && args[0].type == 'f';
    const bool isString = one && args[0].type == 's';

    if (name == "dsp_params_start" || name == "dsp_params_stop" || name == "dsp_params_ack" || name == "dsp_params") {
        r.kind = Kind::DspOther;
        if (isInt && name == "dsp_params_start")
            r.kind = Kind::DspStart;
        else if (isInt && name == "dsp_params_stop")
            r.kind = Kind::DspStop;
        else if (isInt && name == "dsp_params_ack")
            r.kind = Kind::DspAck;
        else if (isString && name == "dsp_params")
            r.kind = Kind::DspChunk;
        if (isInt)
            r.index = args[0].i;
        if (isString)
            r.text = args[0].s;
        return r;
    }

    struct Entry
    {
        const char* name;
        char type;
        Kind kind;
    };
    static const Entry table[] = {
        {"full-sync", 'i', Kind::FullSync},       {"index-seat", 'i', Kind::IndexSeat},
        {"index-preset", 'i', Kind::IndexPreset}, {"index-speed", 'i', Kind::IndexSpeed},
        {"index-road", 'i', Kind::IndexRoad},     {"index-song", 'i', Kind::IndexSong},
        {"index-car", 'i', Kind::IndexCar},       {"audio-start", 'i', Kind::AudioStart},
        {"audio-stop", 'i', Kind::AudioStop},     {"volume", 'f', Kind::Volume},
        {"balance", 'f', Kind::Balance},          {"bass", 'f', Kind::Bass},
        {"treble", 'f', Kind::Treble},            {"arnc", 'f', Kind::Arnc},
        {"esg", 'f', Kind::Esg},                  {"skip-forwards", 'i', Kind::SkipForwards},
        {"skip-backwards", 'i', Kind::SkipBackwards}, {"euler-yaw", 'f', Kind::EulerYaw},
        {"euler-pitch", 'f', Kind::EulerPitch},   {"euler-roll", 'f', Kind::EulerRoll},
    };
    for (const Entry& e : table) {
        if (name != e.name || !((e.type == 'i' && isInt) || (e.type == 'f' && isFloat)))
            continue;
        if (isInt)
            r.index = args[0].i;
        const float f = isFloat ? args[0].f : 0.0f;
        switch (e.kind) {
            case Kind::Arnc:
            case Kind::Esg:
                r.on = f != 0.0f;   // NaN counts as on
                break;
            case Kind::Volume:
            case Kind::Balance:
            case Kind::Bass:
            case Kind::Treble:
            case Kind::EulerYaw:
            case Kind::EulerPitch:
            case Kind::EulerRoll:
                // A value that is no number is dropped.
                if (!std::isfinite(f))
                    return r;
                if (e.kind == Kind::Volume)
                    r.value = f < 0.0f ? 0.0f : (f > 100.0f ? 100.0f : f);
                else if (e.kind == Kind::Balance || e.kind == Kind::Bass || e.kind == Kind::Treble)
                    r.value = f < -10.0f ? -10.0f : (f > 10.0f ? 10.0f : f);
                else
                    r.value = wrapDegrees(f);
                break;
            default:
                break;
        }
        r.kind = e.kind;
        return r;
    }
    return r;
}

}  // namespace link_message
