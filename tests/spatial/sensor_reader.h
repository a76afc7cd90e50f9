// The serial head tracker's tests move the simulated sensor's clock by hand.
// After each step they wait for the port's reader to have taken what the
// sensor wrote, however long a loaded machine makes it wait for its turn: the
// tracker then reads every byte in the step it was sent in.
#ifndef ZOR_TEST_SENSOR_READER_H
#define ZOR_TEST_SENSOR_READER_H

#include <chrono>
#include <thread>

#include "com_port_internal.h"
#include "zor_sim_serial.h"

// Waits until the reader of the sensor's port has taken every byte the
// sensor wrote; false after 10 s (a limit that only keeps a test from
// hanging).
inline bool readerTookAll(const zorsim::SerialSensor &sensor)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (COMTakenBytes(sensor.port()) < sensor.bytesSent()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

#endif
