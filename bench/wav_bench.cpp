// Writes and reads a 16-channel, 10-minute, 48 kHz float WAV file with our WAV
// module, with libsndfile (its PEAK chunk off, so it does not scan the samples)
// and with plain write()/read() of the same bytes (the limit), side by side, and
// prints min and median times and the ratios. Usage:
//   wav_bench [folder] [minutes] [repeats] [fsync]
// The folder defaults to /dev/shm (memory), so that the libraries' own work is
// compared rather than the disk; with "fsync" every side flushes its file to the
// disk before its time stops. The files are removed at the end.
//
// Every timed write starts from the same state on every side, once with no file
// at its path (a new file) and once over the side's previous file of the same
// size (a file replaced: its old blocks are freed inside the timing, by the
// truncation for the others and by our rename). Before each timed write the
// folder's file system is synced, so that the write-back or the freeing left by
// an earlier write never runs inside another side's time.
#include "analysis/wav.h"

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

const int kChannels = 16;
const int kRate = 48000;
const int kBlock = 4096;  // frames per call
bool g_fsync = false;     // flush every file to the disk before its time stops

void flush_to_disk(const std::string& path)
{
    if (!g_fsync) return;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) {
        std::fprintf(stderr, "fsync of %s failed\n", path.c_str());
        std::exit(1);
    }
    ::close(fd);
}

// Completes every earlier write, and the freeing of removed or truncated files,
// outside the timing.
void settle(const std::string& dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || ::syncfs(fd) != 0) {
        std::fprintf(stderr, "syncfs of %s failed\n", dir.c_str());
        std::exit(1);
    }
    ::close(fd);
}

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A block of the test signal; later blocks are the same samples, scaled.
std::vector<float> make_block()
{
    std::vector<float> b(size_t(kBlock) * kChannels);
    for (int i = 0; i < kBlock; ++i)
        for (int c = 0; c < kChannels; ++c)
            b[size_t(i) * kChannels + c] = 0.5f * std::sin(0.001f * float(i) * float(c + 1));
    return b;
}

double write_ours(const std::string& path, const std::vector<float>& block, long frames)
{
    const double t0 = now();
    wav_format f{0, kChannels, float(kRate), WAV_FLOAT_32, 0};
    wav_file* w = wav_open(path.c_str(), WAV_WRITE, &f);
    if (!w) {
        std::fprintf(stderr, "wav_open failed for %s\n", path.c_str());
        std::exit(1);
    }
    for (long done = 0; done < frames;) {
        const int n = int(std::min<long>(kBlock, frames - done));
        if (wav_write_frames(w, block.data(), n) != n) {
            std::fprintf(stderr, "wav_write_frames fell short\n");
            std::exit(1);
        }
        done += n;
    }
    if (wav_close(w) != 0) {
        std::fprintf(stderr, "wav_close failed\n");
        std::exit(1);
    }
    flush_to_disk(path);
    return now() - t0;
}

double write_sndfile(const std::string& path, const std::vector<float>& block, long frames)
{
    const double t0 = now();
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = kChannels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* s = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!s) {
        std::fprintf(stderr, "sf_open failed: %s\n", sf_strerror(nullptr));
        std::exit(1);
    }
    sf_command(s, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    for (long done = 0; done < frames;) {
        const int n = int(std::min<long>(kBlock, frames - done));
        if (sf_writef_float(s, block.data(), n) != n) {
            std::fprintf(stderr, "sf_writef_float fell short\n");
            std::exit(1);
        }
        done += n;
    }
    sf_close(s);
    flush_to_disk(path);
    return now() - t0;
}

// The same bytes as our file (its header, then the samples as they lie in
// memory) with plain write() calls of one block each.
double write_plain(const std::string& path, const std::vector<char>& header, const std::vector<float>& block,
                   long frames)
{
    const double t0 = now();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, header.data(), header.size()) != ssize_t(header.size())) {
        std::fprintf(stderr, "plain write of %s failed\n", path.c_str());
        std::exit(1);
    }
    for (long done = 0; done < frames;) {
        const size_t bytes = size_t(std::min<long>(kBlock, frames - done)) * kChannels * sizeof(float);
        if (::write(fd, block.data(), bytes) != ssize_t(bytes)) {
            std::fprintf(stderr, "plain write fell short\n");
            std::exit(1);
        }
        done += kBlock;
    }
    ::close(fd);
    flush_to_disk(path);
    return now() - t0;
}

// Reads the file with plain read() calls of one block each, after its header.
double read_plain(const std::string& path, size_t header, std::vector<float>& buf, double* sum, long* frames)
{
    const double t0 = now();
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::vector<char> h(header);
    if (fd < 0 || ::read(fd, h.data(), header) != ssize_t(header)) {
        std::fprintf(stderr, "plain read of %s failed\n", path.c_str());
        std::exit(1);
    }
    double s = 0.0;
    long total = 0;
    ssize_t got;
    const size_t frame_bytes = kChannels * sizeof(float);
    while ((got = ::read(fd, buf.data(), size_t(kBlock) * frame_bytes)) > 0) {
        const long n = long(size_t(got) / frame_bytes);
        if (n == 0) break;
        s += buf[0] + buf[size_t(n) * kChannels - 1];
        total += n;
    }
    ::close(fd);
    *sum = s;
    *frames = total;
    return now() - t0;
}

struct Times {
    std::vector<double> t;
    double min() const { return *std::min_element(t.begin(), t.end()); }
    double median() const
    {
        std::vector<double> v = t;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

double read_ours(const std::string& path, std::vector<float>& buf, double* sum, long* frames)
{
    const double t0 = now();
    wav_format f{};
    wav_file* w = wav_open(path.c_str(), WAV_READ, &f);
    if (!w) {
        std::fprintf(stderr, "wav_open failed for %s\n", path.c_str());
        std::exit(1);
    }
    double s = 0.0;
    long total = 0;
    int n;
    while ((n = wav_read_frames(w, buf.data(), kBlock)) > 0) {
        s += buf[0] + buf[size_t(n) * kChannels - 1];
        total += n;
    }
    wav_close(w);
    *sum = s;
    *frames = total;
    return now() - t0;
}

double read_sndfile(const std::string& path, std::vector<float>& buf, double* sum, long* frames)
{
    const double t0 = now();
    SF_INFO info{};
    SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
    if (!sf) {
        std::fprintf(stderr, "sf_open failed: %s\n", sf_strerror(nullptr));
        std::exit(1);
    }
    double s = 0.0;
    long total = 0;
    sf_count_t n;
    while ((n = sf_readf_float(sf, buf.data(), kBlock)) > 0) {
        s += buf[0] + buf[size_t(n) * kChannels - 1];
        total += long(n);
    }
    sf_close(sf);
    *sum = s;
    *frames = total;
    return now() - t0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string dir = argc > 1 ? argv[1] : "/dev/shm";
    const double minutes = argc > 2 ? std::atof(argv[2]) : 10.0;
    const int repeats = argc > 3 ? std::max(5, std::atoi(argv[3])) : 5;
    g_fsync = argc > 4 && std::strcmp(argv[4], "fsync") == 0;
    const long frames = long(minutes * 60.0 * kRate);
    const std::string ours = dir + "/zor_wav_bench_ours.wav";
    const std::string theirs = dir + "/zor_wav_bench_sndfile.wav";
    const std::string plain = dir + "/zor_wav_bench_plain.wav";
    const std::vector<float> block = make_block();
    std::vector<float> buf(size_t(kBlock) * kChannels);

    std::printf("%d channels, %.1f min at %d Hz, 32-bit float: %.2f GB per file, %d repeats, in %s%s\n", kChannels,
                minutes, kRate, double(frames) * kChannels * 4 / 1e9, repeats, dir.c_str(),
                g_fsync ? ", fsync on every side" : "");

    // Our file's header, for the plain writer.
    write_ours(ours, block, frames);
    std::vector<char> header;
    {
        FILE* f = std::fopen(ours.c_str(), "rb");
        if (!f || std::fseek(f, 0, SEEK_END) != 0) return 1;
        const long size = std::ftell(f);
        const long data = frames * kChannels * long(sizeof(float));
        header.resize(size_t(size - data));
        std::rewind(f);
        if (std::fread(header.data(), 1, header.size(), f) != header.size()) return 1;
        std::fclose(f);
    }

    // One side's timed write, over its previous file or with its path freed first.
    auto write_side = [&](int who, bool replace) {
        const std::string& path = who == 0 ? ours : who == 1 ? theirs : plain;
        if (!replace)
            std::remove(path.c_str());
        settle(dir);
        return who == 0 ? write_ours(path, block, frames)
               : who == 1 ? write_sndfile(path, block, frames)
                          : write_plain(path, header, block, frames);
    };

    Times w_ours, w_sf, w_plain, wr_ours, wr_sf, wr_plain, r_ours, r_sf, r_plain;
    for (int r = 0; r < repeats; ++r) {
        // Rotate which writer goes first. Every side writes a new file, then
        // replaces that file with the same bytes.
        for (int replace = 0; replace < 2; ++replace) {
            for (int k = 0; k < 3; ++k) {
                const int who = (r + k) % 3;
                const double t = write_side(who, replace != 0);
                Times& to = who == 0 ? (replace ? wr_ours : w_ours)
                            : who == 1 ? (replace ? wr_sf : w_sf)
                                       : (replace ? wr_plain : w_plain);
                to.t.push_back(t);
            }
        }
        double s[3];
        long f[3];
        // All three read the file our module wrote, in rotating order, so none
        // always meets a cold cache.
        for (int k = 0; k < 3; ++k) {
            const int who = (r + k) % 3;
            if (who == 0) r_ours.t.push_back(read_ours(ours, buf, &s[0], &f[0]));
            else if (who == 1) r_sf.t.push_back(read_sndfile(ours, buf, &s[1], &f[1]));
            else r_plain.t.push_back(read_plain(ours, header.size(), buf, &s[2], &f[2]));
        }
        if (f[0] != frames || f[1] != frames || f[2] != frames || s[0] != s[1] || s[0] != s[2]) {
            std::fprintf(stderr, "results differ: frames %ld / %ld / %ld of %ld, sums %g / %g / %g\n", f[0], f[1],
                         f[2], frames, s[0], s[1], s[2]);
            return 1;
        }
        double s3;
        long f3;
        read_ours(theirs, buf, &s3, &f3);  // and ours reads libsndfile's file
        if (f3 != frames || s3 != s[0]) {
            std::fprintf(stderr, "libsndfile's file reads back differently: %ld frames, sum %g\n", f3, s3);
            return 1;
        }
        read_ours(plain, buf, &s3, &f3);  // and the plain bytes are a WAV file equal to ours
        if (f3 != frames || s3 != s[0]) {
            std::fprintf(stderr, "the plain file reads back differently: %ld frames, sum %g\n", f3, s3);
            return 1;
        }
    }
    std::remove(ours.c_str());
    std::remove(theirs.c_str());
    std::remove(plain.c_str());

    std::printf("seconds, min / median       %15s %15s %15s   %s\n", "ours", "libsndfile", "write()/read()",
                "ours: ratio to libsndfile, throughput of the plain calls");
    auto row = [](const char* what, const Times& a, const Times& b, const Times& c) {
        std::printf("%-28s %6.3f / %6.3f %6.3f / %6.3f %6.3f / %6.3f   %.2fx, %.0f %%\n", what, a.min(), a.median(),
                    b.min(), b.median(), c.min(), c.median(), a.min() / b.min(), 100.0 * c.min() / a.min());
    };
    row("write, new file", w_ours, w_sf, w_plain);
    row("write, file replaced", wr_ours, wr_sf, wr_plain);
    row("read", r_ours, r_sf, r_plain);
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    const bool ok = w_plain.min() / w_ours.min() >= 0.95 && wr_plain.min() / wr_ours.min() >= 0.95 &&
                    r_plain.min() / r_ours.min() >= 0.95;
    std::printf("%s: at least 95 %% of the plain write()/read() throughput (by the minima)\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
