// The in-car tuning page's full-sync reply over UDP on 127.0.0.1 with the
// largest lists the page holds: 30 cars, 10 seats, 10 presets, 50 songs, 30
// speeds and 12 road noises (189 datagrams). From the message's arrival at the
// page to its return, min / median / max of 20 repetitions. Target: 20 ms.
#include "analysis/wav.h"
#include "calibration/demo/YLMOComponent.h"
#include "calibration/engine/EngineState.h"
#include "bench_quiet_host.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

using bench::QuietHost;

// Writes 480 frames of silence, 10 ms at 48 kHz, as 32-bit float; if wav_open fails, no file is
// written and nothing is reported.
void writeRoad(const juce::File& file, int channels)
{
    // Interleaved frames, so the buffer holds 480 samples per channel.
    std::vector<float> v(static_cast<size_t>(480 * channels), 0.0f);
    wav_format format {};
    format.channels = channels;
    format.sample_rate = 48000.0f;
    format.sample_format = WAV_FLOAT_32;
    if (wav_file* wav = wav_open(file.getFullPathName().toRawUTF8(), WAV_WRITE, &format)) {
        wav_write_frames(wav, v.data(), 480);
        wav_close(wav);
    }
}

}  // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::DatagramSocket peer(false);
    // Port 0 lets the system pick a free port; the port it picks becomes the page's send port
    // through the preferences below.
    peer.bindToPort(0, "127.0.0.1");

    const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("bench-incar-link");
    // Deleting first removes files from an earlier run, so the lists hold only what is created
    // here.
    folder.deleteRecursively();
    folder.createDirectory();
    for (int i = 1; i <= 30; ++i)
        folder.getChildFile("C" + juce::String(i) + " Car number " + juce::String(i) + ".zorc").replaceWithText("");
    for (int i = 1; i <= 50; ++i)
        folder.getChildFile("S" + juce::String(i) + " Song number " + juce::String(i) + ".wav").replaceWithText("");
    for (int i = 1; i <= 12; ++i)
        writeRoad(folder.getChildFile("R" + juce::String(i) + " Road " + juce::String(i) + ".wav"), 58);

    MemoryPreferences prefs;
    prefs.values["lastIPAddress"] = "127.0.0.1";
    prefs.values["lastSendPort"] = juce::String(peer.getBoundPort());
    prefs.values["lastYLMOdirectory"] = folder.getFullPathName();
    QuietHost host;
    // The defaults go into the shared engine state, are copied into the engine's image, changed
    // there, and copied back at the end, so both hold the same ten enabled, named presets.
    qly_project_defaults(&engineState().project, 8000);
    QLYDelegate engine(prefs, host);
    engine.projectImage = engineState().project;
    engine.modelClass = 8000;
    for (int p = 0; p < 10; ++p) {
        engine.projectImage.noise.auralization_on[p] = 1;
        engine.projectImage.main.preset_on[p] = 1;
        qly_set_name(engine.projectImage.main.preset_name[p], ("Preset " + std::to_string(p + 1)).c_str());
    }
    engine.projectImage.main.preset = 0;
    engineState().project = engine.projectImage;

    YLMOComponent page(engine);
    // On failure the bench exits with 1 before any timing.
    if (!page.restoreDataDirectory()) {
        std::printf("the data folder did not restore\n");
        return 1;
    }
    std::printf("lists: %d cars, %d seats, %d presets, %d songs, %d speeds, %d roads\n", page.getCarCount(),
                page.seatCombo.getNumItems(), page.presetCombo.getNumItems(), page.getSongCount(), page.getSpeedCount(),
                page.getRoadCount());

    const juce::OSCMessage sync(juce::OSCAddressPattern("/kestrovan/full-sync"), (juce::int32) 1);
    page.oscMessageReceived(sync);   // connects the sender
    std::vector<double> ms;
    std::vector<char> drain(65536);
    for (int r = 0; r < 20; ++r) {
        // Waiting datagrams are read with a zero timeout, outside the timed span, so leftovers of
        // the previous reply are cleared before each repetition.
        while (peer.waitUntilReady(true, 0) == 1)
            peer.read(drain.data(), (int) drain.size(), false);
        // Only the synchronous handling of the message is timed.
        const auto t0 = clock_type::now();
        page.oscMessageReceived(sync);
        ms.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - t0).count());
    }
    int datagrams = 0;   // of the last reply, as far as the peer's socket buffer held them
    // Each wait allows up to 50 ms for the next datagram; the count stops at the first wait that
    // times out.
    while (peer.waitUntilReady(true, 50) == 1 && peer.read(drain.data(), (int) drain.size(), false) > 0)
        ++datagrams;
    // With 20 sorted times, the median printed is ms[10], the upper of the two middle values.
    std::sort(ms.begin(), ms.end());
    std::printf("full-sync reply (%d datagrams): min %.3f ms, median %.3f ms, max %.3f ms (target 20 ms) %s\n",
                datagrams, ms.front(), ms[ms.size() / 2], ms.back(), ms[ms.size() / 2] <= 20.0 ? "ok" : "SLOW");
    folder.deleteRecursively();
    return 0;
}
