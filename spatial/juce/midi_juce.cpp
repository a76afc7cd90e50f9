/*
 * Adapts JUCE's MIDI devices and message-loop timers to the Midi namespace's port-provider and
 * timer-service interfaces. Ports are chosen by display name: the provider lists the current
 * devices, takes the first whose name matches and opens it by that device's identifier. An unknown
 * name, a failed open or, on Linux, a missing ALSA sequencer node gives null or an empty list.
 * Incoming messages reach the caller's callback as raw bytes. installJuceMidi registers one static
 * provider and one timer service for the whole process.
 */
#include "midi_juce.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

namespace Midi {
namespace {

// Names keep the device order, and duplicate names are kept as they are.
std::vector<std::string> namesOf(const juce::Array<juce::MidiDeviceInfo> &devices)
{
    std::vector<std::string> names;
    for (const auto &d : devices)
        names.push_back(d.name.toStdString());
    return names;
}

// The first device with an equal name wins, so of two devices sharing a name only the first can be
// opened; an empty identifier means no match, and the callers treat it as not found.
juce::String identifierOf(const juce::Array<juce::MidiDeviceInfo> &devices, const std::string &name)
{
    for (const auto &d : devices)
        if (d.name.toStdString() == name)
            return d.identifier;
    return {};
}

// start and stop dereference port, so they need a successful open first.
class JuceInput : public MidiPortProvider::Input, private juce::MidiInputCallback {
public:
    explicit JuceInput(MidiPortProvider::InputCallback cb) : callback(std::move(cb)) {}
    // Stops delivery in the body before the members go; port is declared after callback, so it is
    // destroyed first and the callback outlives it.
    ~JuceInput() override
    {
        if (port)
            port->stop();
    }
    bool open(const juce::String &identifier)
    {
        // The object itself is registered as the MidiInputCallback; the result is null when the
        // device cannot be opened.
        port = juce::MidiInput::openDevice(identifier, this);
        return port != nullptr;
    }
    void start() override { port->start(); }
    void stop() override { port->stop(); }

private:
    void handleIncomingMidiMessage(juce::MidiInput *, const juce::MidiMessage &message) override
    {
        callback(message.getRawData(), static_cast<size_t>(message.getRawDataSize()));
    }

    MidiPortProvider::InputCallback callback;
    std::unique_ptr<juce::MidiInput> port;
};

class JuceOutput : public MidiPortProvider::Output {
public:
    explicit JuceOutput(std::unique_ptr<juce::MidiOutput> p) : port(std::move(p)) {}
    // A null or empty buffer returns false without touching the port; anything else is sent at
    // once rather than scheduled.
    bool send(const uint8_t *bytes, size_t size) override
    {
        if (!bytes || size == 0)
            return false;
        port->sendMessageNow(juce::MidiMessage(bytes, static_cast<int>(size)));
        return true;
    }

private:
    std::unique_ptr<juce::MidiOutput> port;
};

// Counting starts in the constructor; restart calls startTimer again with the new period, and the
// destructor stops the timer so tick cannot fire after the owner is gone.
class JuceTimer : public TimerService::Timer, private juce::Timer {
public:
    JuceTimer(std::function<void()> t, int period_ms) : tick(std::move(t)) { startTimer(period_ms); }
    ~JuceTimer() override { stopTimer(); }
    void restart(int period_ms) override { startTimer(period_ms); }

private:
    void timerCallback() override { tick(); }
    std::function<void()> tick;
};

} // namespace

// On Linux the MIDI ports are the ALSA sequencer's: without its device node
// there are none, and asking for them only makes ALSA print an error on every
// poll.
static bool haveMidiSystem()
{
#if JUCE_LINUX
    return juce::File("/dev/snd/seq").exists();
#else
    return true;
#endif
}

std::vector<std::string> JuceMidiPortProvider::inputNames()
{
    if (!haveMidiSystem())
        return {};
    return namesOf(juce::MidiInput::getAvailableDevices());
}

std::vector<std::string> JuceMidiPortProvider::outputNames()
{
    if (!haveMidiSystem())
        return {};
    return namesOf(juce::MidiOutput::getAvailableDevices());
}

std::unique_ptr<MidiPortProvider::Input> JuceMidiPortProvider::openInput(const std::string &name,
                                                                         InputCallback callback)
{
    if (!haveMidiSystem())
        return nullptr;
    const juce::String id = identifierOf(juce::MidiInput::getAvailableDevices(), name);
    if (id.isEmpty())
        return nullptr;
    // The callback is moved in before the device opens, so it is in place when the first message
    // arrives; a failed open destroys the input, and port is null then.
    auto input = std::make_unique<JuceInput>(std::move(callback));
    if (!input->open(id))
        return nullptr;
    return input;
}

std::unique_ptr<MidiPortProvider::Output> JuceMidiPortProvider::openOutput(const std::string &name)
{
    if (!haveMidiSystem())
        return nullptr;
    const juce::String id = identifierOf(juce::MidiOutput::getAvailableDevices(), name);
    if (id.isEmpty())
        return nullptr;
    auto port = juce::MidiOutput::openDevice(id);
    if (!port)
        return nullptr;
    return std::make_unique<JuceOutput>(std::move(port));
}

std::unique_ptr<TimerService::Timer> JuceTimerService::start(std::function<void()> tick, int period_ms)
{
    return std::make_unique<JuceTimer>(std::move(tick), period_ms);
}

// Function-local statics live until the process ends, so the registered pointers stay valid; a
// second call registers the same two objects again.
void installJuceMidi()
{
    static JuceMidiPortProvider provider;
    static JuceTimerService timers;
    setPortProvider(&provider);
    setTimerService(&timers);
}

} // namespace Midi
