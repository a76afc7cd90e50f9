/* Simulated USB-MIDI head tracker.
 *
 * An in-memory Midi::MidiPortProvider holding one head tracker that appears
 * and vanishes as a MIDI input and output pair named "Head Tracker" (running)
 * or "Supperware Bootloader" (in its bootloader). It records every message
 * sent to its output and, while running with a started input, streams its
 * orientation from its own thread (the MIDI input thread) as SysEx:
 *
 *   F0 00 21 42 40 00 <yaw> <pitch> <roll> F7                 angles (radians)
 *   F0 00 21 42 40 01 <w> <x> <y> <z> F7                      quaternion
 *   F0 00 21 42 40 02 <m00> <m01> ... <m22> F7                matrix, row by row
 *
 * each value two bytes hi, lo: v = round(value x 2048) limited to -8192..8191,
 * plus 16384 when negative, hi = v / 128, lo = v % 128. The quaternion and the
 * matrix are those of the Z-Y-X rotation yaw, pitch, roll.
 *
 * Tests install it with Midi::setPortProvider(&tracker). Every call below is
 * thread-safe.
 */
#ifndef ZOR_SIM_MIDI_H
#define ZOR_SIM_MIDI_H

#include "spatial/midi_port_provider.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zorsim {

using MidiBytes = std::vector<uint8_t>;

class MidiTracker : public Midi::MidiPortProvider {
public:
    static constexpr const char* kTrackerName = "Head Tracker";
    static constexpr const char* kBootloaderName = "Supperware Bootloader";

    enum class Presence { Absent, Tracker, Bootloader };

    /* Absent; streams all three forms at 50 messages per second each once
     * present and started; orientation 0, 0, 0. */
    MidiTracker();
    /* Stops the device thread; ports still open go dead. */
    ~MidiTracker() override;

    MidiTracker(const MidiTracker&) = delete;
    MidiTracker& operator=(const MidiTracker&) = delete;

    /* --- Midi::MidiPortProvider --- */
    std::vector<std::string> inputNames() override;
    std::vector<std::string> outputNames() override;
    std::unique_ptr<Input> openInput(const std::string& name, InputCallback callback) override;
    std::unique_ptr<Output> openOutput(const std::string& name) override;

    /* --- presence --- */

    /* Appears under the tracker's or the bootloader's name, or vanishes. Any
     * change makes the ports opened before it dead. */
    void setPresence(Presence presence);
    Presence presence() const;
    /* Which halves of the device are listed while present (both by default):
     * for a device whose input or output is missing. */
    void setListed(bool input, bool output);
    /* Other devices listed before the tracker, as inputs and as outputs. */
    void setOtherDevices(std::vector<std::string> inputs, std::vector<std::string> outputs);
    /* Makes openInput / openOutput fail although the device is listed. */
    void setOpenFails(bool input, bool output);

    /* --- what it received --- */

    /* Every message sent to a live output port, in order. */
    std::vector<MidiBytes> received() const;
    size_t receivedCount() const;
    void clearReceived();
    /* Waits until at least count messages were received; false on time-out. */
    bool waitReceived(size_t count, int timeout_ms) const;

    /* Called on the device thread for each received message; the messages it
     * returns are delivered to the started inputs (a scripted reply). Empty
     * function: no replies. */
    void setResponder(std::function<std::vector<MidiBytes>(const MidiBytes&)> responder);

    /* --- ports --- */

    /* Live (not dead) ports currently open, and how many were ever opened. */
    int openInputs() const;
    int startedInputs() const;
    int openOutputs() const;
    int inputsOpened() const;
    int outputsOpened() const;

    /* --- streaming --- */

    /* Orientation streamed from now on, radians. */
    void setOrientation(float yaw, float pitch, float roll);
    /* Which forms are streamed each period (all three by default). */
    void setStreamForms(bool angles, bool quaternion, bool matrix);
    /* Periods per second (each period sends every chosen form); 0 stops. */
    void setStreamRate(double hz);
    /* Silent: streams nothing (injected messages and replies still go). */
    void setSilent(bool silent);
    /* Orientation messages delivered so far. */
    size_t streamedCount() const;

    /* Delivers bytes as one message, exactly as given, to every started live
     * input, on the device thread. With wait set returns once delivered (at
     * most 2 s); false when no input took it or on time-out. */
    bool inject(const MidiBytes& bytes, bool wait = true);

    /* --- wire format helpers --- */

    /* The two bytes that carry value; the value as the receiver gets it back. */
    static std::array<uint8_t, 2> encodeValue(float value);
    static float quantise(float value);
    static MidiBytes anglesMessage(float yaw, float pitch, float roll);
    static MidiBytes quaternionMessage(float w, float x, float y, float z);
    static MidiBytes matrixMessage(const std::array<float, 9>& m);
    /* Quaternion (w, x, y, z) and row-major matrix of the Z-Y-X rotation. */
    static std::array<float, 4> quaternionOf(float yaw, float pitch, float roll);
    static std::array<float, 9> matrixOf(float yaw, float pitch, float roll);

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

} // namespace zorsim

#endif
