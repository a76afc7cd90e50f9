// MIDI head-tracker messages as they come from the port: the driver's SysEx
// framing, the parser and the setting decoder.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "spatial/midi_tracker.h"

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

bool inRange(float v) { return std::isfinite(v) && v >= -4.0f * 4 && v < 4.0f * 4; }

struct Checker : Midi::TrackerDriver::Listener {
    void orientationAngles(float y, float p, float r) override { check(inRange(y) && inRange(p) && inRange(r)); }
    void orientationQuaternion(float w, float x, float y, float z) override
    {
        check(inRange(w) && inRange(x) && inRange(y) && inRange(z));
    }
    void orientationMatrix(const float *m) override
    {
        for (int i = 0; i < 9; ++i)
            check(inRange(m[i]));
    }
    void trackerModeChanged(int mode) override { check(mode >= 0 && mode <= 5); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // No port provider and no timer: the driver only parses what it is handed.
    static Checker checker;
    static Midi::TrackerDriver *driver = [] {
        auto *d = new Midi::TrackerDriver;
        d->addListener(&checker);
        return d;
    }();
    driver->handleIncomingMidiMessage(data, size);

    Tracker tracker;
    tracker.parseMessage(data, size);
    check(tracker.mode >= 0 && tracker.mode <= 5);
    check(tracker.setting17Code >= 0 && tracker.setting17Code <= 2);
    return 0;
}
