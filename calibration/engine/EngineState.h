// The calibration engine's module state: the project records, the device's
// records and handle, the audio contexts and the analysis library's instance.
// One instance exists, in static storage, shared by the engine object, the
// audio callbacks and the project-file code. Tests put it back to its start
// state with resetEngineState().
#pragma once

#include "qly_project.h"

#include "analysis/playrec.h"
#include "analysis/qly_analysis.h"
#include "device/zor_device.h"
#include "device/zor_settings.h"

#include <atomic>
#include <vector>

struct EngineState
{
    qly_project project {};          // the working project
    qly_project savedProject {};     // at the last save, open or start-up
    qly_mixer deviceMixer {};        // the tuning as the device holds it
    // The output connector whose values each loudspeaker entry of deviceMixer
    // (gain, delay, polarity, size, EQ cells) describes, -1 when unknown: an
    // entry describes the device only for the connector it was read from or
    // last sent to, and an unknown entry is sent whole by the next send.
    int deviceConnectors[QLY_PROJECT_SPKS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    qly_mixer sendBackup {};         // the working mixer during a send
    qly_mixer beforeAfterMixer {};   // the working mixer set aside while "Before" is on
    qly_mixer defaultMixer {};       // the default configuration ("Default DSP Config") while a preset is current

    zor_device deviceRecord {};      // the handle's storage
    zor_device* device = nullptr;    // &deviceRecord while a device is open, else null (offline)
    int modelCode = 0;

    zor_calibration deviceCalibration {};
    zor_control deviceControl {};
    zor_setup deviceSetup {};
    zor_inputs deviceInputs {};
    zor_presets devicePresets {};
    int connectionState = 0;         // 0 defaults, 1 read from the device, 2 valid without a device
    int sendStatus = 0;
    int readStatus = 0;

    playrec_context measurementContext {};
    playrec_context demoContext {};

    qly_context analysis {};         // the analysis library's parameter block
    qly_buffers analysisBuffers {};  // and its buffer block

    // The excitation and the recorded responses (per microphone position, then
    // per loudspeaker, each as long as the excitation); empty when there are none.
    std::vector<float> excitationBuffer;
    std::vector<float> measurementBuffer;
    // Counts every replacement of measurementBuffer (a new measurement, an
    // open, a discard), so that new data count as a change even when the new
    // buffer lies where the old one was.
    unsigned long measurementGeneration = 0;

    // The parameters the analysis library was last initialised with; its
    // excitation length and counts are the engine's working dimensions. The
    // pointers in it are not kept valid after the initialisation.
    qly_init_params libraryParams {};
    bool libraryInitialised = false;  // analysis and analysisBuffers hold an instance
    bool libraryReady = false;        // the instance holds submitted responses the views can show

    // Per loudspeaker: the second-order section {b0, b1, b2, a1, a2} that shapes
    // the excitation played to it (low cut and level).
    float spkExcitationFilters[QLY_PROJECT_SPKS][5] {};
    // ---- Measurements and verification ----
    // The output connectors one recording steps through, in order.
    int measurementOutputs[QLY_PROJECT_SPKS] {};
    int measurementOutputCount = 0;
    // The sound card's devices as last listed.
    playrec_device_list inputDevices {};
    playrec_device_list outputDevices {};
    // The test sweep's level monitor: the watched input channel (-1 all) and
    // the largest absolute sample seen; written on the audio thread.
    std::atomic<int> monitorChannel {-1};
    std::atomic<float> monitorPeak {0.0f};
    // The verification curves: per loudspeaker a frequency curve (dB) of
    // verificationPoints[s] values (kVerificationFreqPoints apart) and a time
    // curve of verificationTimeLength samples (kVerificationTimePoints apart);
    // empty until the first verification.
    static constexpr int kVerificationFreqPoints = 2048;
    static constexpr int kVerificationTimePoints = 192000;
    std::vector<float> verificationFreq;
    std::vector<float> verificationTime;
    int verificationPoints[QLY_PROJECT_SPKS] {};
    const char* verificationNames[QLY_PROJECT_SPKS] {};
    int verificationFlags[QLY_PROJECT_SPKS] {};
    int verificationTimeLength = 0;

    // Loudspeaker directions in whole degrees, for the binaural renderer.
    int spkAzimuth[QLY_PROJECT_SPKS] {};
    int spkElevation[QLY_PROJECT_SPKS] {};
};

// The one instance.
EngineState& engineState();

// Frees the analysis instance, the buffers and the audio contexts' buffers and
// puts every field back to its start value. The device handle is closed first
// when one is open. Message thread; no stream may run.
void resetEngineState();
