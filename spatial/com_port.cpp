/* Serial ports on POSIX termios: one reader thread and receive ring per port. */
#include "com_port.h"
#include "com_port_internal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A read takes at most this many bytes, so one ring_append never copies more than this. The ring
// holds 1999 bytes, so several reads fit before it fills.
constexpr int kReadChunk = 249;       // bytes per read of the reader thread
constexpr int kWriteWaitMs = 1000;    // longest wait for the port to take a command
constexpr int kErrorBackoffMs = 20;   // pause after a failed read (hung-up port)

// This is the default target of g_sleep. A zero or negative wait returns at once.
void system_sleep(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Every headtracker_sleep call loads this hook. It is atomic so a test can swap it while another
// thread is sleeping through it.
std::atomic<headtracker_sleep_fn> g_sleep{system_sleep};

// The ring has one producer and one consumer. Only the reader thread moves write_pos and only
// ReadCOMData moves read_pos, so neither needs a lock. Equal positions mean empty, so one slot is
// never filled and at most COM_RING_SIZE - 1 bytes are held.
struct ComPort {
    int fd = -1;
    int stop_pipe[2] = {-1, -1}; // the reader polls the read end; close writes to it
    std::thread reader;
    // OpenCOMDevice sets this last and CloseCOMDevices clears it first. The lock-free readers
    // check it before touching the ring.
    std::atomic<bool> open{false};
    std::atomic<uint32_t> write_pos{0}; // advanced by the reader thread
    std::atomic<uint32_t> read_pos{0};  // advanced by ReadCOMData
    std::atomic<uint64_t> taken{0};     // bytes the reader took from the port, kept or dropped
    bool overflow = false;              // reader thread only: "Error!" already printed
    uint8_t ring[COM_RING_SIZE];
};

// Entry 0 is never used, because valid_port accepts only 1..COM_PORT_MAX.
ComPort g_ports[COM_PORT_MAX + 1]; // index = port number
std::mutex g_control;              // open, send and close

std::string port_path(int port)
{
    // An unset or empty variable falls back to the default pattern. Zero or two "%d" give an empty
    // path, which OpenCOMDevice treats as failure. For example, "/dev/rfcomm%d" with port 6 gives
    // "/dev/rfcomm6".
    const char *env = std::getenv("ZOR_COM_PORT_PATH");
    std::string pattern = env && *env ? env : "/dev/rfcomm%d";
    const size_t first = pattern.find("%d");
    if (first == std::string::npos || pattern.find("%d", first + 2) != std::string::npos)
        return std::string();
    return pattern.replace(first, 2, std::to_string(port));
}

// Appends one read to the ring, or drops it whole when it does not fit.
void ring_append(ComPort &p, const uint8_t *bytes, int count)
{
    const uint32_t w = p.write_pos.load(std::memory_order_relaxed);
    // The acquire pairs with the consumer's release of read_pos, so slots it has not finished
    // copying are not overwritten.
    const uint32_t r = p.read_pos.load(std::memory_order_acquire);
    // Adding COM_RING_SIZE before the modulo keeps the unsigned difference right after a wrap. For
    // example, w = 10 and r = 1990 give used = 20 and room = 1979.
    const uint32_t used = (w + COM_RING_SIZE - r) % COM_RING_SIZE;
    const uint32_t room = COM_RING_SIZE - 1 - used;
    // The whole read is dropped rather than part of it, so the ring never holds a read with a gap
    // inside it.
    if (static_cast<uint32_t>(count) > room) {
        // This prints once per run of overflows; the next read that fits clears the flag.
        if (!p.overflow) {
            std::fputs("Error!", stdout);
            std::fflush(stdout);
            p.overflow = true;
        }
        return;
    }
    p.overflow = false;
    // The copy is split at the end of the ring. For example, w = 1995 and count = 10 put 5 bytes
    // at 1995..1999 and 5 at 0..4, and write_pos becomes 5.
    const uint32_t first = std::min<uint32_t>(count, COM_RING_SIZE - w);
    std::memcpy(p.ring + w, bytes, first);
    std::memcpy(p.ring, bytes + first, count - first);
    p.write_pos.store((w + count) % COM_RING_SIZE, std::memory_order_release);
}

void reader_thread(ComPort *p)
{
    uint8_t buffer[kReadChunk + 1];
    for (;;) {
        // The stop pipe is checked before the port, so a close request ends the thread even while
        // data is waiting. With no timeout, the thread sleeps until either descriptor is ready.
        pollfd fds[2] = {{p->stop_pipe[0], POLLIN, 0}, {p->fd, POLLIN, 0}};
        const int ready = poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (fds[0].revents)
            return;
        bool failed = ready < 0 || (fds[1].revents & (POLLERR | POLLNVAL));
        if (!failed && (fds[1].revents & (POLLIN | POLLHUP))) {
            // The port is non-blocking with VMIN and VTIME at zero, so read returns whatever is
            // there; with nothing there it fails with EAGAIN.
            const ssize_t n = read(p->fd, buffer, kReadChunk);
            if (n > 0) {
                ring_append(*p, buffer, static_cast<int>(n));
                // This is counted after the append, kept or dropped, so a caller who sees the
                // total knows those bytes were already handled.
                p->taken.fetch_add(static_cast<uint64_t>(n), std::memory_order_release);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                failed = true; // hung up or broken: keep trying, slowly
        }
        if (failed) {
            // The back-off waits on the stop pipe alone, so a close during the pause is still seen
            // at once.
            pollfd stop = {p->stop_pipe[0], POLLIN, 0};
            if (poll(&stop, 1, kErrorBackoffMs) > 0)
                return;
        }
    }
}

bool configure(int fd)
{
    termios tio;
    if (tcgetattr(fd, &tio) != 0)
        return false;
    // Raw mode turns off line editing, echo and byte translation, so the sensor's bytes arrive
    // unchanged.
    cfmakeraw(&tio);
    cfsetispeed(&tio, B115200);
    cfsetospeed(&tio, B115200);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &tio) != 0)
        return false;
    // Exclusive use; a pseudo-terminal or a port without modem lines refuses
    // the line settings (ENOTTY), which is not an error.
    ioctl(fd, TIOCEXCL);
    // DTR is raised and RTS dropped. SendCOMCommand lowers DTR around each command. The results of
    // these ioctls are ignored.
    int dtr = TIOCM_DTR, rts = TIOCM_RTS;
    ioctl(fd, TIOCMBIS, &dtr);
    ioctl(fd, TIOCMBIC, &rts);
    return true;
}

void set_dtr(int fd, bool on)
{
    int dtr = TIOCM_DTR;
    ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &dtr);
}

bool valid_port(int port) { return port >= 1 && port <= COM_PORT_MAX; }

} // namespace

extern "C" {

// A null hook restores the system sleep, so g_sleep is never null.
void headtracker_set_sleep(headtracker_sleep_fn sleep_ms) { g_sleep.store(sleep_ms ? sleep_ms : system_sleep); }

void headtracker_sleep(int ms) { g_sleep.load()(ms); }

int OpenCOMDevice(int port)
{
    if (!valid_port(port)) {
        std::fputs("\nerror: exceed the max com port num\n", stdout);
        std::fflush(stdout);
        return 255;
    }
    {
        std::lock_guard<std::mutex> lock(g_control);
        ComPort &p = g_ports[port];
        // A second open of the same number fails instead of starting a second reader.
        if (p.open.load())
            return 255;
        const std::string path = port_path(port);
        if (path.empty())
            return 255;
        const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return 255;
        // The pipe is made only after configure succeeds. On either failure the descriptor is
        // closed and the port stays closed.
        if (!configure(fd) || pipe2(p.stop_pipe, O_CLOEXEC) != 0) {
            close(fd);
            return 255;
        }
        p.fd = fd;
        // These are reset before the thread starts, because the reader updates them as soon as it
        // runs.
        p.overflow = false;
        p.read_pos.store(0);
        p.write_pos.store(0);
        p.taken.store(0);
        p.reader = std::thread(reader_thread, &p);
        // The release comes after the reset and the thread start, so any thread that sees open
        // also sees the reset positions.
        p.open.store(true, std::memory_order_release);
    }
    // This waits outside the lock, so a send or close from elsewhere is not held up by the
    // settling delay.
    headtracker_sleep(200);
    return 0;
}

void CloseCOMDevices(void)
{
    std::lock_guard<std::mutex> lock(g_control);
    for (int port = 1; port <= COM_PORT_MAX; ++port) {
        ComPort &p = g_ports[port];
        if (!p.open.load())
            continue;
        // This is cleared before the reader stops, so ReadCOMData and the queries return 0 from
        // here on.
        p.open.store(false, std::memory_order_release);
        const char stop = 1;
        // One byte in the pipe wakes the reader's poll. The write is retried only when a signal
        // interrupted it.
        while (write(p.stop_pipe[1], &stop, 1) < 0 && errno == EINTR) {
        }
        // The join comes before closing the descriptors, so the reader never polls or reads a
        // closed or reused number.
        p.reader.join();
        tcflush(p.fd, TCIOFLUSH);
        close(p.fd);
        close(p.stop_pipe[0]);
        close(p.stop_pipe[1]);
        p.fd = p.stop_pipe[0] = p.stop_pipe[1] = -1;
        p.read_pos.store(0);
        p.write_pos.store(0);
    }
}

int SendCOMCommand(int port, const uint8_t command[COM_COMMAND_SIZE])
{
    if (!valid_port(port) || !command)
        return 255;
    std::lock_guard<std::mutex> lock(g_control);
    ComPort &p = g_ports[port];
    if (!p.open.load())
        return 255;
    set_dtr(p.fd, false);
    int written = 0;
    // One deadline covers all partial writes, so the 5 bytes together get at most kWriteWaitMs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteWaitMs);
    while (written < COM_COMMAND_SIZE) {
        const ssize_t n = write(p.fd, command + written, COM_COMMAND_SIZE - written);
        if (n > 0) {
            written += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            break;
        // Reaching here means a zero-byte write or EAGAIN, so the code waits for the port to take
        // more bytes.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        pollfd out = {p.fd, POLLOUT, 0};
        // A failure here leaves written below COM_COMMAND_SIZE, so the result is 255, but DTR is
        // still raised again.
        if (left <= 0 || poll(&out, 1, static_cast<int>(left)) <= 0 || (out.revents & (POLLERR | POLLHUP | POLLNVAL)))
            break;
    }
    headtracker_sleep(10);
    set_dtr(p.fd, true);
    headtracker_sleep(10);
    return written == COM_COMMAND_SIZE ? 0 : 255;
}

int ReadCOMData(int port, uint8_t *destination)
{
    if (!valid_port(port) || !destination)
        return 0;
    ComPort &p = g_ports[port];
    if (!p.open.load(std::memory_order_acquire))
        return 0;
    // The acquire makes the bytes up to w visible. Everything up to w is taken in one call, so
    // destination needs room for COM_RING_SIZE - 1 bytes.
    const uint32_t w = p.write_pos.load(std::memory_order_acquire);
    const uint32_t r = p.read_pos.load(std::memory_order_relaxed);
    if (w == r)
        return 0;
    int count = 0;
    if (w > r) {
        count = static_cast<int>(w - r);
        std::memcpy(destination, p.ring + r, count);
    } else {
        // When the contents wrap, r = 1990 and w = 5 copy 10 bytes from the end and then 5 from
        // the start, returning 15.
        const int tail = COM_RING_SIZE - static_cast<int>(r);
        std::memcpy(destination, p.ring + r, tail);
        std::memcpy(destination + tail, p.ring, w);
        count = tail + static_cast<int>(w);
    }
    // The release hands the slots back to the reader only after both copies are done.
    p.read_pos.store(w, std::memory_order_release);
    return count;
}

int COMPendingBytes(int port)
{
    if (!valid_port(port))
        return 0;
    const ComPort &p = g_ports[port];
    if (!p.open.load(std::memory_order_acquire))
        return 0;
    const uint32_t w = p.write_pos.load(std::memory_order_acquire);
    const uint32_t r = p.read_pos.load(std::memory_order_acquire);
    return static_cast<int>((w + COM_RING_SIZE - r) % COM_RING_SIZE);
}

unsigned long long COMTakenBytes(int port)
{
    if (!valid_port(port))
        return 0;
    const ComPort &p = g_ports[port];
    if (!p.open.load(std::memory_order_acquire))
        return 0;
    return p.taken.load(std::memory_order_acquire);
}

} // extern "C"
