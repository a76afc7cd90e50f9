/* USB-MIDI head tracker: port pair, SysEx parser and driver. */
#include "midi_tracker.h"

#include <algorithm>

namespace {

// Complete SysEx messages sent as they stand; sizeof gives each byte count at its send call.
const uint8_t kConfiguration[] = {0xF0, 0x00, 0x21, 0x42, 0x00, 0x00, 0x08, 0x01, 0x01, 0x03, 0x40, 0xF7};
const uint8_t kSetting4[] = {0xF0, 0x00, 0x21, 0x42, 0x00, 0x04, 0x02, 0xF7};
const uint8_t kRequest[] = {0xF0, 0x00, 0x21, 0x42, 0x01, 0x00, 0x01, 0xF7};
const uint8_t kConnected[] = {0xF0, 0x00, 0x21, 0x42, 0x02, 0x03, 0x04, 0x11, 0xF7};

bool contains(const std::vector<std::string> &names, const std::string &name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

// ---- Tracker -----------------------------------------------------------------

float Tracker::decodeValue(uint8_t hi, uint8_t lo)
{
    // Joins two 7-bit bytes into a 14-bit two's-complement value in units of 1/2048: hi 0x10, lo 0
    // gives 1.0; hi and lo 0x7F give -1/2048. The range is -4 up to just under 4.
    int v = hi * 128 + lo;
    if (v >= 8192)
        v -= 16384;
    return static_cast<float>(v) * (1.0f / 2048.0f);
}

// body is the SysEx without its 0xF0 and 0xF7; body[3] picks the kind. Returns true for a
// recognised message even when no listener is set.
bool Tracker::parseMessage(const uint8_t *body, size_t length)
{
    if (!body)
        return false;
    if (length >= 5 && body[3] == 0x40) {
        float values[9];
        size_t count = 0;
        // Each length fits its count exactly: 5 header bytes plus two per value, e.g. 5 + 2·3 =
        // 11.
        if (length == 11 && body[4] == 0x00)
            count = 3;
        else if (length == 13 && body[4] == 0x01)
            count = 4;
        else if (length == 23 && body[4] == 0x02)
            count = 9;
        if (count) {
            for (size_t i = 0; i < count; ++i)
                values[i] = decodeValue(body[5 + 2 * i], body[6 + 2 * i]);
            if (listener) {
                if (count == 3)
                    listener->orientationAngles(values[0], values[1], values[2]);
                else if (count == 4)
                    listener->orientationQuaternion(values[0], values[1], values[2], values[3]);
                else
                    listener->orientationMatrix(values);
            }
            return true;
        }
    }
    // Settings come as number-value pairs from body[4]; the even length makes the pairs fill it,
    // e.g. length 6 holds one pair. Unknown numbers are ignored.
    if (length >= 6 && length % 2 == 0 && body[3] == 0x42) {
        for (size_t i = 4; i + 1 < length; i += 2)
            decodeSetting(body[i], body[i + 1]);
        return true;
    }
    return false;
}

void Tracker::decodeSetting(int setting, int value)
{
    switch (setting) {
    case 3: {
        // Example value 0x12: bit 0x10 set, bit 0x08 clear, low bits 2 give mode 4.
        setting3Bit4 = (value & 0x10) != 0;
        setting3Bit3Clear = (value & 0x08) == 0;
        static const int32_t kModes[4] = {0, 5, 4, 1};
        mode = kModes[value & 0x03];
        if (listener)
            listener->trackerModeChanged(mode);
        break;
    }
    case 4:
        setting4Low3 = (value & 0x03) == 0x03;
        setting4Bits14 = (value & 0x14) == 0x14;
        setting4Bits18 = (value & 0x18) == 0x18;
        break;
    case 5: {
        // Values 1 to 5 set the mode and 6 only reports a state change; 0 does nothing, and values
        // above 6 keep the mode but report it.
        static const int32_t kModes[6] = {-1, 1, 2, 3, 5, 4};
        if (value >= 1 && value <= 5)
            mode = kModes[value];
        if (value == 6) {
            if (listener)
                listener->trackerStateChanged();
        } else if (value != 0 && listener) {
            listener->trackerModeChanged(mode);
        }
        break;
    }
    case 17: {
        const int low = value & 0x07;
        setting17Code = low == 7 ? 2 : low == 6 ? 1 : 0;
        if (listener)
            listener->trackerSettingsChanged(*this);
        break;
    }
    default:
        break;
    }
}

namespace Midi {

// ---- MidiDuplex --------------------------------------------------------------

MidiDuplex::MidiDuplex(std::string portName_, std::string bootloaderPortName_)
    : portName(std::move(portName_)), bootloaderPortName(std::move(bootloaderPortName_))
{
    // Ticks only with an installed service; the lambda holds this, so the timer must go before the
    // object, as the destructor does.
    if (TimerService *service = timerService())
        timer = service->start([this] { timerCallback(0); }, kPollMs);
}

MidiDuplex::~MidiDuplex()
{
    disconnect(); // the derived class is gone: stateChanged is this class's (empty) one
    timer.reset();
}

// The main name wins over the bootloader name; its output must be listed and then an input of the
// same name, otherwise the result's name stays empty.
MidiDuplex::Lookup MidiDuplex::findPorts()
{
    Lookup found;
    MidiPortProvider *provider = portProvider();
    if (!provider)
        return found;
    const std::vector<std::string> outputs = provider->outputNames();
    std::string name;
    bool bootloader = false;
    if (contains(outputs, portName)) {
        name = portName;
    } else if (contains(outputs, bootloaderPortName)) {
        name = bootloaderPortName;
        bootloader = true;
    } else {
        return found;
    }
    if (contains(provider->inputNames(), name)) {
        found.name = name;
        found.bootloader = bootloader;
    }
    return found;
}

bool MidiDuplex::isPortPresent()
{
    MidiPortProvider *provider = portProvider();
    if (!provider)
        return false;
    const std::vector<std::string> outputs = provider->outputNames();
    const std::vector<std::string> inputs = provider->inputNames();
    return (contains(outputs, portName) && contains(inputs, portName)) ||
           (contains(outputs, bootloaderPortName) && contains(inputs, bootloaderPortName));
}

// Notifies only on change. States: 0 no port, 1 port present but closed, 2 open on the bootloader
// name, 3 open on the main name.
void MidiDuplex::setState(int32_t next)
{
    if (state.load() == next)
        return;
    state.store(next);
    stateChanged();
}

bool MidiDuplex::connect()
{
    // Old ports are closed first; the input is opened only after the output, and a failed input
    // releases the output so no half pair remains.
    disconnect();
    const Lookup ports = findPorts();
    MidiPortProvider *provider = portProvider();
    if (ports.name.empty() || !provider)
        return false;
    output = provider->openOutput(ports.name);
    if (!output)
        return false;
    input = provider->openInput(ports.name,
                                [this](const uint8_t *bytes, size_t size) { handleIncomingMidiMessage(bytes, size); });
    if (!input) {
        output.reset();
        return false;
    }
    input->start();
    const int32_t next = ports.bootloader ? 2 : 3;
    // The watchdog's 600 ms count from the connection, not from the last poll.
    if (next == 3 && watchdog && timer)
        timer->restart(kPollMs);
    setState(next);
    // Rereads state because stateChanged may have changed it.
    const int32_t now = state.load();
    return now == 2 || now == 3;
}

void MidiDuplex::stopInput()
{
    if (input)
        input->stop();
}

void MidiDuplex::disconnect()
{
    // Stopping before release keeps the callback from running while the port object is destroyed.
    stopInput();
    input.reset();
    output.reset();
    setState(0);
}

void MidiDuplex::handleIncomingMidiMessage(const uint8_t *bytes, size_t size)
{
    // Any message, SysEx or not, restarts the watchdog period.
    if (watchdog && timer)
        timer->restart(kPollMs);
    // Only complete F0…F7 frames go on, framing removed; size 2 gives an empty body.
    if (bytes && size >= 2 && bytes[0] == 0xF0 && bytes[size - 1] == 0xF7)
        handleSysEx(bytes + 1, size - 2);
}

void MidiDuplex::timerCallback(int id)
{
    if (id != 0)
        return;
    const int32_t current = state.load();
    // In state 3 a tick with the watchdog on means no message came for a full period since the
    // last restart.
    if (current == 3) {
        if (watchdog)
            disconnect();
        return;
    }
    const bool present = isPortPresent();
    if (present && current == 2)
        return;
    // With autoConnect every tick that finds the port while not in state 3 tries to connect.
    if (present && autoConnect) {
        connect();
        return;
    }
    setState(present ? 1 : 0);
}

bool MidiDuplex::send(const uint8_t *bytes, size_t size)
{
    return output && output->send(bytes, size);
}

// ---- TrackerDriver -----------------------------------------------------------

TrackerDriver::TrackerDriver() : MidiDuplex("Head Tracker", "Supperware Bootloader"), tracker(this), message{} {}

TrackerDriver::~TrackerDriver()
{
    // No message may reach this object's parser or listeners while it goes.
    stopInput();
}

void TrackerDriver::addListener(Listener *listener)
{
    // Null is ignored; a listener added twice is called twice.
    if (listener)
        listeners.push_back(listener);
}

void TrackerDriver::sendConfiguration()
{
    // Connects on demand; the message goes only if that reached state 3.
    if (state.load() != 3)
        connect();
    if (state.load() == 3) {
        std::copy(std::begin(kConfiguration), std::end(kConfiguration), message);
        send(message, sizeof kConfiguration);
    }
}

void TrackerDriver::sendSetting4()
{
    // Cleared before sending, so it reads true again only once the tracker reports setting 4 back.
    tracker.setting4Low3 = false;
    std::copy(std::begin(kSetting4), std::end(kSetting4), message);
    send(message, sizeof kSetting4);
}

void TrackerDriver::sendRequest()
{
    std::copy(std::begin(kRequest), std::end(kRequest), message);
    send(message, sizeof kRequest);
}

void TrackerDriver::handleSysEx(const uint8_t *body, size_t length) { tracker.parseMessage(body, length); }

void TrackerDriver::stateChanged()
{
    const int32_t now = state.load();
    // Also runs from connect through setState, so the connected message goes before listeners hear
    // of state 3.
    if (now == 3) {
        std::copy(std::begin(kConnected), std::end(kConnected), message);
        send(message, sizeof kConnected);
    }
    for (Listener *l : listeners)
        l->trackerStateChanged(now);
}

void TrackerDriver::orientationAngles(float yaw, float pitch, float roll)
{
    // Each orientation call fans out to every listener in the order added.
    for (Listener *l : listeners)
        l->orientationAngles(yaw, pitch, roll);
}

void TrackerDriver::orientationQuaternion(float w, float x, float y, float z)
{
    for (Listener *l : listeners)
        l->orientationQuaternion(w, x, y, z);
}

void TrackerDriver::orientationMatrix(const float *matrix)
{
    for (Listener *l : listeners)
        l->orientationMatrix(matrix);
}

void TrackerDriver::trackerModeChanged(int mode)
{
    for (Listener *l : listeners)
        l->trackerModeChanged(mode);
}

void TrackerDriver::trackerSettingsChanged(const Tracker &t)
{
    for (Listener *l : listeners)
        l->trackerSettingsChanged(t);
}

} // namespace Midi
