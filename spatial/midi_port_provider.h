/* MIDI port provider: the few MIDI calls the head-tracker link needs.
 *
 * Midi::MidiDuplex finds, opens and talks to a pair of MIDI ports through this
 * interface only. The program installs one backed by the platform's MIDI
 * (JUCE's MidiInput/MidiOutput); tests install an in-memory device.
 *
 * Devices come and go: a device that appears or vanishes simply shows up in or
 * drops out of the name lists. A port opened on a device that later vanishes
 * stays a valid object but goes dead: it delivers nothing and sends nothing.
 * Reopening after the device is back needs new ports.
 *
 * Threads: the list and open calls and the port objects' own calls are made
 * from one thread at a time (the message thread). The input callback runs on
 * a thread of the provider (the MIDI input thread), never inside a call of the
 * caller's, and never after the input port's stop() or destructor returned.
 */
#ifndef ZOR_MIDI_PORT_PROVIDER_H
#define ZOR_MIDI_PORT_PROVIDER_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Midi {

class MidiPortProvider {
public:
    /* Receives one complete incoming MIDI message: its bytes as they came,
     * status byte first; a SysEx message runs from its 0xF0 to its 0xF7. The
     * bytes are only valid during the call. Nothing is checked on the way:
     * malformed messages (a lone 0xF0, a SysEx without 0xF7) reach the
     * callback as they came. Runs on the MIDI input thread. */
    using InputCallback = std::function<void(const uint8_t* bytes, size_t size)>;

    /* An open input port. Destroying it stops and closes it. */
    class Input {
    public:
        virtual ~Input() = default;
        /* Starts delivering messages to the callback given at opening. */
        virtual void start() = 0;
        /* Stops delivering; once it returns the callback is not running and
         * will not be called again until start(). */
        virtual void stop() = 0;
    };

    /* An open output port. Destroying it closes it. */
    class Output {
    public:
        virtual ~Output() = default;
        /* Sends one complete MIDI message (a SysEx with its 0xF0 and 0xF7).
         * Returns false when nothing was sent (the device has vanished or the
         * bytes are empty). */
        virtual bool send(const uint8_t* bytes, size_t size) = 0;
    };

    virtual ~MidiPortProvider() = default;

    /* Names of the input devices present now, in the platform's order. */
    virtual std::vector<std::string> inputNames() = 0;
    /* Names of the output devices present now, in the platform's order. */
    virtual std::vector<std::string> outputNames() = 0;

    /* Opens the first input device with exactly this name; messages go to
     * callback once the port is started. Returns null when no such device is
     * present or it cannot be opened. */
    virtual std::unique_ptr<Input> openInput(const std::string& name, InputCallback callback) = 0;
    /* Opens the first output device with exactly this name. Returns null when
     * no such device is present or it cannot be opened. */
    virtual std::unique_ptr<Output> openOutput(const std::string& name) = 0;
};

namespace detail {
inline std::atomic<MidiPortProvider*>& installedPortProvider()
{
    static std::atomic<MidiPortProvider*> provider{nullptr};
    return provider;
}
} // namespace detail

/* The provider installed for the process, or null when none is installed (the
 * program then uses the platform's MIDI). Not owned. */
inline MidiPortProvider* portProvider()
{
    return detail::installedPortProvider().load();
}

/* Installs provider (null: back to the platform's MIDI) for ports opened from
 * now on and returns the one installed before. The provider must outlive every
 * port opened from it. */
inline MidiPortProvider* setPortProvider(MidiPortProvider* provider)
{
    return detail::installedPortProvider().exchange(provider);
}

} // namespace Midi

#endif
