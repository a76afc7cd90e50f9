/* The platform's MIDI and message-loop timers (JUCE) behind the head-tracker
 * link's port provider and timer service. Linked by the program only; the
 * spatial library itself does not use JUCE. */
#ifndef ZOR_MIDI_JUCE_H
#define ZOR_MIDI_JUCE_H

#include <memory>
#include <string>
#include <vector>

#include "midi_port_provider.h"
#include "midi_timer.h"

namespace Midi {

/* MIDI ports through juce::MidiInput and juce::MidiOutput. */
class JuceMidiPortProvider : public MidiPortProvider {
public:
    std::vector<std::string> inputNames() override;
    std::vector<std::string> outputNames() override;
    std::unique_ptr<Input> openInput(const std::string &name, InputCallback callback) override;
    std::unique_ptr<Output> openOutput(const std::string &name) override;
};

/* Timers through juce::Timer, ticking on the message thread. */
class JuceTimerService : public TimerService {
public:
    std::unique_ptr<Timer> start(std::function<void()> tick, int period_ms) override;
};

/* Installs both for the process (call on the message thread at start-up,
 * before any Midi::TrackerDriver is made). */
void installJuceMidi();

} // namespace Midi

#endif
