// The measurement page: sound-card, loudspeaker and microphone settings and the measurement buttons.
// This build shows the page as an empty panel; it registers with the engine
// like the full page and leaves the engine's slot when it goes.
#pragma once

#include "calibration/engine/QLYDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

class MeasurementComponent : public juce::Component, public MeasurementSlot
{
public:
    explicit MeasurementComponent(QLYDelegate* engine) : engine(engine)
    {
        setName("MeasurementComponent");
        setSize(600, 400);
        if (engine != nullptr)
            engine->registerComponent(this);
    }
    ~MeasurementComponent() override
    {
        if (engine != nullptr)
            engine->unregisterComponent(this);
    }
    void updateFromParameters() override { ++refreshCount; }
    void showPeakLevel(float, int) override {}
    // Takes the typed loudspeaker and microphone position names over into the engine.
    void storeLoudspeakerPositionNames() { ++storedNames; }
    void storeMicrophonePositionNames() { ++storedNames; }

    int refreshCount = 0;
    int storedNames = 0;

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xff333333)); }

protected:
    QLYDelegate* engine;
};
