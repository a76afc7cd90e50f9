// Writes and reads a 16-channel, 10-minute, 48 kHz float WAV file with our WAV
// module and with libsndfile, side by side, and prints the times and the ratio
// ours / libsndfile. Usage: wav_bench [folder] [minutes] [repeats]
// The folder defaults to /dev/shm (memory), so that the libraries' own work is
// compared rather than the disk; the files are removed at the end.
#include "analysis/wav.h"

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const int kChannels = 16;
const int kRate = 48000;
const int kBlock = 4096;  // frames per call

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
    for (long done = 0; done < frames;) {
        const int n = int(std::min<long>(kBlock, frames - done));
        if (sf_writef_float(s, block.data(), n) != n) {
            std::fprintf(stderr, "sf_writef_float fell short\n");
            std::exit(1);
        }
        done += n;
    }
    sf_close(s);
    return now() - t0;
}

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
    const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const long frames = long(minutes * 60.0 * kRate);
    const std::string ours = dir + "/zor_wav_bench_ours.wav";
    const std::string theirs = dir + "/zor_wav_bench_sndfile.wav";
    const std::vector<float> block = make_block();
    std::vector<float> buf(size_t(kBlock) * kChannels);

    std::printf("%d channels, %.1f min at %d Hz, 32-bit float: %.2f GB per file, best of %d, in %s\n", kChannels,
                minutes, kRate, double(frames) * kChannels * 4 / 1e9, repeats, dir.c_str());

    double w_ours = 1e30, w_sf = 1e30, r_ours = 1e30, r_sf = 1e30;
    for (int r = 0; r < repeats; ++r) {
        w_ours = std::min(w_ours, write_ours(ours, block, frames));
        w_sf = std::min(w_sf, write_sndfile(theirs, block, frames));
        double s1, s2;
        long f1, f2;
        // Both read the same file, the one our module wrote.
        // Alternate which goes first, so neither always meets a cold cache.
        if (r % 2 == 0) {
            r_ours = std::min(r_ours, read_ours(ours, buf, &s1, &f1));
            r_sf = std::min(r_sf, read_sndfile(ours, buf, &s2, &f2));
        } else {
            r_sf = std::min(r_sf, read_sndfile(ours, buf, &s2, &f2));
            r_ours = std::min(r_ours, read_ours(ours, buf, &s1, &f1));
        }
        if (f1 != frames || f2 != frames || s1 != s2) {
            std::fprintf(stderr, "results differ: frames %ld / %ld of %ld, sums %g / %g\n", f1, f2, frames, s1, s2);
            return 1;
        }
        double s3;
        long f3;
        read_ours(theirs, buf, &s3, &f3);  // and ours reads libsndfile's file
        if (f3 != frames || s3 != s1) {
            std::fprintf(stderr, "libsndfile's file reads back differently: %ld frames, sum %g\n", f3, s3);
            return 1;
        }
    }
    std::remove(ours.c_str());
    std::remove(theirs.c_str());

    std::printf("%-8s %12s %14s %8s\n", "", "ours (s)", "libsndfile (s)", "ratio");
    std::printf("%-8s %12.3f %14.3f %8.2f\n", "write", w_ours, w_sf, w_ours / w_sf);
    std::printf("%-8s %12.3f %14.3f %8.2f\n", "read", r_ours, r_sf, r_ours / r_sf);
    const bool ok = w_ours / w_sf <= 1.5 && r_ours / r_sf <= 1.5;
    std::printf("%s: at most 1.5x libsndfile\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
