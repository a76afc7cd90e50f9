/* USB-MIDI head tracker: a pair of MIDI ports found by name, the tracker's
 * SysEx messages and the commands sent to it.
 *
 * Midi::MidiDuplex keeps an input and an output port of one name (or of the
 * bootloader's name), polls their presence every 600 ms, opens and closes
 * them, disconnects after 600 ms without input and hands every incoming SysEx
 * body to handleSysEx. Tracker parses the tracker's messages for one listener;
 * Midi::TrackerDriver joins both, sends the tracker's commands and forwards
 * everything to its listeners.
 *
 * Ports come from the installed Midi::MidiPortProvider, the timer from the
 * installed Midi::TimerService.
 *
 * Threads: construction, connect, disconnect, the sends, the poll and
 * stateChanged run on the message thread; incoming messages, the parser and
 * every orientation, mode and settings callback on the MIDI input thread.
 * Listeners are added before connecting and hand what they receive on safely
 * themselves. SysEx values are 14-bit two's complement numbers in units of
 * 2^-11 (-4.0 .. 3.9995); angles are radians. */
#ifndef ZOR_MIDI_TRACKER_H
#define ZOR_MIDI_TRACKER_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midi_port_provider.h"
#include "midi_timer.h"

class Tracker {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void orientationAngles(float /*yaw*/, float /*pitch*/, float /*roll*/) {}
        virtual void orientationQuaternion(float /*w*/, float /*x*/, float /*y*/, float /*z*/) {}
        /* Nine values in the order received. */
        virtual void orientationMatrix(const float * /*matrix*/) {}
        virtual void trackerModeChanged(int /*mode*/) {}
        virtual void trackerSettingsChanged(const Tracker & /*tracker*/) {}
        /* Setting 5 reported with value 6. */
        virtual void trackerStateChanged() {}
    };

    explicit Tracker(Listener *listener = nullptr) : listener(listener) {}

    /* One SysEx body (without F0 and F7). True when it was an orientation in
     * one of its three forms or a setting report. */
    bool parseMessage(const uint8_t *body, size_t length);
    /* One (setting, value) pair of a setting report. */
    void decodeSetting(int setting, int value);

    /* The value of a byte pair: hi * 128 + lo as 14-bit two's complement,
     * times 2^-11. */
    static float decodeValue(uint8_t hi, uint8_t lo);

    std::atomic<bool> setting4Low3{false};      /* setting 4: low two bits are 3 */
    std::atomic<bool> setting3Bit4{false};      /* setting 3: bit 0x10 */
    std::atomic<bool> setting3Bit3Clear{false}; /* setting 3: bit 0x08 clear */
    std::atomic<bool> setting4Bits14{false};    /* setting 4: bits 0x14 both set */
    std::atomic<bool> setting4Bits18{false};    /* setting 4: bits 0x18 both set */
    std::atomic<int32_t> setting17Code{0};      /* setting 17: 2 low bits 7, 1 low bits 6, else 0 */
    std::atomic<int32_t> mode{0};               /* mode code 0..5 */
    Listener *listener;
};

namespace Midi {

class MidiDuplex {
public:
    enum { kPollMs = 600 };

    /* No ports, state 0; starts the 600 ms timer. */
    MidiDuplex(std::string portName, std::string bootloaderPortName);
    /* Disconnects without telling the derived class, stops the timer. */
    virtual ~MidiDuplex();

    MidiDuplex(const MidiDuplex &) = delete;
    MidiDuplex &operator=(const MidiDuplex &) = delete;

    /* Both an output and an input of the port name, or else of the
     * bootloader name, are present. */
    bool isPortPresent();
    /* Closes any open ports, finds and opens the output, then the input, and
     * starts it. True when the state became 2 (bootloader) or 3 (tracker). */
    bool connect();
    /* Closes the ports; state 0 (stateChanged when it was not 0). */
    void disconnect();

    /* 0 no ports, 1 ports present but not open, 2 bootloader ports open,
     * 3 tracker ports open. */
    int32_t getState() const { return state.load(); }

    /* One incoming message (MIDI input thread): restarts the watchdog and
     * hands a SysEx body (F0 ... F7, at least 2 bytes) to handleSysEx. */
    virtual void handleIncomingMidiMessage(const uint8_t *bytes, size_t size);
    /* Body of an incoming SysEx message without its F0 and F7. */
    virtual void handleSysEx(const uint8_t * /*body*/, size_t /*length*/) {}
    /* After every change of state (message thread). */
    virtual void stateChanged() {}

    /* The poll and watchdog (timer 0). */
    void timerCallback(int id);

protected:
    /* Sends one message through the open output; nothing without one. */
    bool send(const uint8_t *bytes, size_t size);
    /* Stops the input so that no more messages arrive; ports stay. */
    void stopInput();

    std::unique_ptr<MidiPortProvider::Output> output;
    std::unique_ptr<MidiPortProvider::Input> input;
    const std::string portName;
    const std::string bootloaderPortName;
    std::atomic<int32_t> state{0};
    bool autoConnect = false; /* connect as soon as the ports are present */
    bool watchdog = true;     /* disconnect after 600 ms without input */

private:
    struct Lookup {
        std::string name; /* empty: not found */
        bool bootloader = false;
    };
    Lookup findPorts();
    void setState(int32_t next);

    std::unique_ptr<TimerService::Timer> timer;
};

class TrackerDriver : public MidiDuplex, public Tracker::Listener {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void orientationAngles(float /*yaw*/, float /*pitch*/, float /*roll*/) {}
        virtual void orientationQuaternion(float /*w*/, float /*x*/, float /*y*/, float /*z*/) {}
        virtual void orientationMatrix(const float * /*matrix*/) {}
        virtual void trackerModeChanged(int /*mode*/) {}
        virtual void trackerSettingsChanged(const Tracker & /*tracker*/) {}
        virtual void trackerStateChanged(int /*state*/) {}
    };

    /* Ports "Head Tracker", bootloader "Supperware Bootloader". */
    TrackerDriver();
    ~TrackerDriver() override;

    /* Appends a listener (not owned; no removal: it must outlive the driver). */
    void addListener(Listener *listener);

    /* Connects unless in state 3; then, in state 3, sends the configuration. */
    void sendConfiguration();
    /* Clears the tracker's setting4Low3 and sends the setting message. */
    void sendSetting4();
    /* Sends the request message. */
    void sendRequest();

    const Tracker &getTracker() const { return tracker; }

    void handleSysEx(const uint8_t *body, size_t length) override;
    void stateChanged() override;

    void orientationAngles(float yaw, float pitch, float roll) override;
    void orientationQuaternion(float w, float x, float y, float z) override;
    void orientationMatrix(const float *matrix) override;
    void trackerModeChanged(int mode) override;
    void trackerSettingsChanged(const Tracker &tracker) override;

private:
    std::vector<Listener *> listeners;
    Tracker tracker;
    uint8_t message[16];
};

} // namespace Midi

#endif
