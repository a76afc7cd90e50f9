// The offline render of the Testing signal ("Save Auralization data..."):
// the playback file's loop range played through the Testing chain block by
// block into a 16-bit WAV file.
#include "QLYDelegate.h"
#include "PlaybackState.h"

#include "analysis/wav.h"

#include <cstdio>

void QLYDelegate::wavSave()
{
    if (!canSaveAuralization())
        return;
    EngineState& s = engineState();
    const qly_project& p = s.project;
    const int mode = p.noise.mode;
    const bool binaural = mode == 1 || p.noise.save_binaural;

    // Stereo playback's binaural render needs the loudspeaker renderer, which
    // is made from a measurement.
    if (mode == 2 && p.noise.save_binaural && !s.libraryReady) {
        ui.alert(zor::ui::Icon::None, "ERROR!", "A binaural render needs a measurement.");
        return;
    }
    // The frame calibration of the other modes works up to 48000 Hz only.
    if (mode != 1 && (!s.libraryInitialised || qly_audiocalibrate_frame(&s.analysis) != 0)) {
        ui.alert(zor::ui::Icon::None, "ERROR!", "Saving is possible only at sample rates up to 48000 Hz.");
        return;
    }

    updateLibraryParams(false);
    if (mode == 1 && !startHeadphoneChain(true))
        return;
    if (s.libraryInitialised)
        qly_reset_filter_states(&s.analysisBuffers);

    const std::string chosen = ui.chooseFileToSave(
        "Save Auralization data...", preferences.getLastAuralizationFileDirectory().toStdString(), "*.wav");
    if (chosen.empty()) {
        if (mode == 1)
            freeHeadphoneConvolvers();
        return;
    }
    // The chooser's name ends with ".wav" already: it adds the extension to a
    // name that does not end with it ("take 1.5m" is "take 1.5m.wav") and has
    // asked before overwriting that file.
    const juce::File file(juce::String::fromUTF8(chosen.c_str()));
    preferences.setLastAuralizationFileDirectory(file.getParentDirectory().getFullPathName());

    const int channels = binaural ? 2 : p.measurement.nchan_spk;
    const int block = binaural ? 2048 : 512;
    wav_format format {};
    format.channels = channels;
    format.sample_rate = p.measurement.sfreq_Hz;
    format.sample_format = WAV_PCM_16;
    // The renderers first: the file is opened only for a render that runs, as
    // closing it moves it over the target, whatever it holds.
    if (!initRenderers()) {
        if (mode == 1)
            freeHeadphoneConvolvers();
        return;
    }
    wav_file* wav = wav_open(file.getFullPathName().toRawUTF8(), WAV_WRITE, &format);
    if (wav == nullptr) {
        freeRenderers();
        if (mode == 1)
            freeHeadphoneConvolvers();
        return;
    }
    publishPlaybackSettings();
    NoiseSnapshot snapshot;
    noiseSnapshot.try_read(snapshot);
    snapshot.mode = mode;

    std::vector<float> out(static_cast<size_t>(block) * static_cast<size_t>(channels));
    PlaybackFile& f = qly_playback_file;
    ui.runTask({"Writing Wav File...", true, false}, [&](zor::ui::Task& task) {
        const int saved = f.position.load();
        const int start = f.loop_start.load();
        const int end = f.loop_end.load();
        const bool endless = end - start < 3 * static_cast<int>(p.measurement.sfreq_Hz);
        if (endless)
            task.setProgress(-1);
        f.position.store(start);
        // One block per loop-range block at most: the render always ends.
        const long maxBlocks = static_cast<long>(end - start) / block + 1;
        for (long b = 0; b < maxBlocks && f.position.load() + block < end; ++b) {
            std::printf("wav_ptr = %d\n", f.position.load());
            renderNoiseBlock(snapshot, nullptr, 0, 0, 0, out.data(), block, channels, 0);
            if (wav_write_frames(wav, out.data(), block) < block)
                break;
            if (!endless)
                task.setProgress(static_cast<double>(f.position.load() - start) / static_cast<double>(end - start));
        }
        f.position.store(saved);
    });
    // Closing moves the file over the target and flushes its folder: a render
    // that could not be put in place, or may not last, is told.
    const bool written = wav_close(wav) == 0;
    if (mode == 1)
        freeHeadphoneConvolvers();
    freeRenderers();
    if (!written)
        ui.alert(zor::ui::Icon::Warning, "An error occured while saving the auralization data.\n",
                 "Please try to save again in a different directory.", "OK");
}
