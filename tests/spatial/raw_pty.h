// A bare pseudo-terminal standing in for a serial port in the port layer's own
// tests: the test holds the master side, the port layer opens the slave
// through ZOR_COM_PORT_PATH.
#ifndef ZOR_TEST_RAW_PTY_H
#define ZOR_TEST_RAW_PTY_H

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

class RawPty {
public:
    // A pty reachable as port `port` of the pattern <temp dir>/tty%d.
    explicit RawPty(int port)
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            return;
        char dir_template[] = "/tmp/zor-pty-XXXXXX";
        if (!mkdtemp(dir_template))
            return;
        dir_ = dir_template;
        link_ = dir_ + "/tty" + std::to_string(port);
        if (symlink(ptsname(master_), link_.c_str()) != 0)
            return;
        // Keep one slave descriptor open until the port layer has its own, so
        // that writes before that are kept and the master does not hang up.
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        setenv("ZOR_COM_PORT_PATH", (dir_ + "/tty%d").c_str(), 1);
    }
    ~RawPty()
    {
        close_master();
        if (slave_ >= 0)
            close(slave_);
        if (!link_.empty())
            unlink(link_.c_str());
        if (!dir_.empty())
            rmdir(dir_.c_str());
        unsetenv("ZOR_COM_PORT_PATH");
    }
    bool ok() const { return master_ >= 0 && slave_ >= 0; }
    void close_master()
    {
        if (master_ >= 0)
            close(master_);
        master_ = -1;
    }
    void close_slave()
    {
        if (slave_ >= 0)
            close(slave_);
        slave_ = -1;
    }
    // Writes all bytes (waits while the pty is full).
    bool write_all(const std::vector<uint8_t> &bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += size_t(n);
            } else if (n < 0 && errno == EAGAIN) {
                pollfd p = {master_, POLLOUT, 0};
                if (poll(&p, 1, 2000) <= 0)
                    return false;
            } else {
                return false;
            }
        }
        return true;
    }
    // Reads what the port layer wrote, waiting up to timeout_ms for want bytes.
    std::vector<uint8_t> read_some(size_t want, int timeout_ms = 2000)
    {
        std::vector<uint8_t> out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (out.size() < want && std::chrono::steady_clock::now() < end) {
            pollfd p = {master_, POLLIN, 0};
            if (poll(&p, 1, 20) > 0) {
                uint8_t buffer[256];
                const ssize_t n = ::read(master_, buffer, sizeof buffer);
                if (n > 0)
                    out.insert(out.end(), buffer, buffer + n);
            }
        }
        return out;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string dir_;
    std::string link_;
};

#endif
