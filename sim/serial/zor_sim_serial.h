/* Simulated serial head-tracking sensor on a pseudo-terminal.
 *
 * The sensor owns the master side of a pty. A symbolic link named after a port
 * number points at the slave, so a program that opens port n through a path
 * pattern with one "%d" (ZOR_COM_PORT_PATH) reaches the sensor:
 *
 *     pattern()  e.g. /tmp/zor-sensor-Ab12Cd/tracker%d
 *     path()     e.g. /tmp/zor-sensor-Ab12Cd/tracker6  ->  /dev/pts/5
 *
 * Wire format. Packets of 11 bytes: 0x55, a type byte 'P'..'X', 8 data bytes,
 * and the low byte of the sum of the first 10 bytes. In an 'R' packet data
 * bytes 0-1, 2-3, 4-5 are the angular rates about x, y, z, little-endian
 * signed 16-bit counts of 2000/32768 deg/s; bytes 6-7 are 0. Other types carry
 * a fixed pattern that changes with the group number. Every output period the
 * sensor sends one group: one packet of each chosen type, in type order.
 * Commands of 5 bytes, FF AA <register> <lo> <hi>: the unlock FF AA 69 88 B5
 * and the output rate FF AA 03 <code> 00, code 03 1 Hz, 04 2 Hz, 05 5 Hz,
 * 06 10 Hz, 07 20 Hz, 08 50 Hz, 09 100 Hz, 0B 200 Hz. A rate command takes
 * effect only when the command just before it was the unlock; every command
 * consumes the unlock. The output rate is 50 Hz at start. Groups go out only
 * while a program has the slave open (the radio link is up); while it is not,
 * the sensor's clock runs on and its groups are lost, nothing piles up.
 *
 * Time. With speed 0 (the default) the sensor's clock stands still until
 * advance() moves it, and the packets due meanwhile are written at once, so
 * tests run as fast as they like. With a speed above 0 the sensor runs on its
 * own thread, its clock going speed times as fast as real time. Commands are
 * read on a thread of the sensor as they arrive, and by advance() before it
 * moves the clock; a pty passes bytes on within microseconds, not at once, so
 * a test that must see a command applied first calls waitCommands().
 *
 * All calls are thread-safe.
 */
#ifndef ZOR_SIM_SERIAL_H
#define ZOR_SIM_SERIAL_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zorsim {

using SerialBytes = std::vector<uint8_t>;
using SensorCommand = std::array<uint8_t, 5>;

/* One step of a scripted angular rate: counts about x, y, z held for seconds
 * of the sensor's clock. */
struct RateStep {
    double seconds;
    int16_t x, y, z;
};

/* Counts for an angular rate in deg/s (2000/32768 deg/s per count), rounded
 * and limited to the 16-bit range. */
int16_t rateCounts(double degreesPerSecond);

/* One 11-byte packet with a correct checksum. */
SerialBytes sensorPacket(char type, const std::array<uint8_t, 8>& data);
/* An 'R' packet with the given counts. */
SerialBytes ratePacket(int16_t x, int16_t y, int16_t z);

class SerialSensor {
public:
    struct Options {
        int port = 6;                     /* the number in the link's name */
        std::string dir;                  /* folder for the link; empty: a new temporary folder, removed at the end */
        std::string name = "tracker%d";   /* the link's name pattern in dir, with one "%d" */
        double speed = 0;                 /* 0: manual clock; above 0: free running at speed x real time */
        bool silent = false;              /* start silent */
        std::string types = "PQRSTUVWX";  /* packet types of a group */
    };

    SerialSensor();
    explicit SerialSensor(const Options& options);
    /* Closes the pty and removes the link (and the folder it made). */
    ~SerialSensor();

    SerialSensor(const SerialSensor&) = delete;
    SerialSensor& operator=(const SerialSensor&) = delete;

    /* False when the pty or the link could not be made; error() says why. */
    bool ok() const;
    std::string error() const;

    std::string pattern() const;   /* the path pattern with "%d", for ZOR_COM_PORT_PATH */
    std::string path() const;      /* the link for port() */
    std::string slavePath() const; /* the pty slave, e.g. /dev/pts/5 */
    int port() const;
    /* Sets ZOR_COM_PORT_PATH to pattern() in this process's environment. */
    void exportPattern() const;

    /* --- clock --- */

    /* Manual clock: moves it on by seconds, writing what falls due (held-back
     * split bytes first, then the groups in time order). Does nothing while
     * free running. */
    void advance(double seconds);
    /* The sensor's clock in seconds since it was made. */
    double now() const;

    /* --- stream --- */

    int outputRate() const;                  /* groups per second now */
    void setRate(int16_t x, int16_t y, int16_t z);   /* 'R' counts from now on */
    /* 'R' counts from a script starting now; after its end the last step
     * holds, or with loop set the script starts again. */
    void setRateScript(std::vector<RateStep> steps, bool loop = false);
    void setPacketTypes(const std::string& types);   /* letters 'P'..'X' */
    /* Silent: sends no groups (stop streaming); commands are still followed. */
    void setSilent(bool silent);
    /* Split mode: the last packet of each group is cut after `at` bytes (1..10);
     * the rest is written at the next tick or advance(), before anything else. */
    void setSplitPackets(bool on, size_t at = 5);

    /* --- one-off writes, at once (whether or not the slave is open) --- */

    /* Writes bytes as they are; returns how many the pty took. */
    size_t writeRaw(const SerialBytes& bytes);
    /* n bytes of noise that holds no 0x55 (seeded, repeatable). */
    SerialBytes sendGarbage(size_t n, uint32_t seed = 1);
    /* An 'R' packet (the current counts) whose checksum is one too high. */
    SerialBytes sendBadChecksum();
    /* n bytes of the stream (whole groups, the last one cut) in one write, as
     * a sensor does after a stall: returns the bytes sent. */
    SerialBytes sendBurst(size_t n);
    /* The sensor goes away: the pty's master is closed, the slave hangs up. */
    void closePort();
    bool isOpen() const;

    /* --- what happened --- */

    struct Received {
        SensorCommand bytes;
        double time;     /* the sensor's clock when it was read */
        bool applied;    /* a rate command that changed the output rate */
    };
    std::vector<Received> commands() const;
    std::vector<SensorCommand> commandBytes() const;
    /* Bytes that did not start a command (FF AA ...), dropped while resyncing. */
    size_t strayBytes() const;
    /* Waits (real time) until at least n commands were received. */
    bool waitCommands(size_t n, int timeout_ms) const;

    size_t groupsSent() const;
    size_t packetsSent(char type) const;
    size_t bytesSent() const;
    /* Bytes the pty would not take (nobody reading and its buffer full). */
    size_t bytesDropped() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace zorsim

#endif
