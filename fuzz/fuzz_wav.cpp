// WAV reader: the input is a file. It opens, every frame reads in pieces of
// varying size and the reader closes; the frames read are the frames the
// header promised. A refused file leaves the caller's format record and the
// folder untouched (an open reader changes nothing in the folder either).
#include "fuzz_support.h"

#include "analysis/wav.h"

#include <cstring>
#include <vector>

using namespace zorfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = write_file("input.wav", data, size);
    const auto folder = folder_contents(work_dir());

    wav_format format;
    std::memset(&format, 0x5A, sizeof format);
    wav_format before;
    std::memcpy(&before, &format, sizeof format);
    wav_file* wav = wav_open(path.c_str(), WAV_READ, &format);
    if (wav == nullptr) {
        ZOR_FUZZ_CHECK(std::memcmp(&before, &format, sizeof format) == 0);
        ZOR_FUZZ_CHECK(folder_contents(work_dir()) == folder);
        return 0;
    }
    ZOR_FUZZ_CHECK(format.channels > 0);
    ZOR_FUZZ_CHECK(format.frames >= 0);
    // Piece sizes cycle through a set chosen by the input's size.
    static const int kPieces[] = { 1, 3, 64, 7, 1000, 2, 4096, 13 };
    std::vector<float> samples;
    int64_t total = 0;
    for (size_t k = size % 8;; ++k) {
        const int piece = kPieces[k % 8];
        samples.assign(static_cast<size_t>(piece) * static_cast<size_t>(format.channels), 0.0f);
        const int n = wav_read_frames(wav, samples.data(), piece);
        ZOR_FUZZ_CHECK(n >= 0 && n <= piece);
        if (n == 0)
            break;
        total += n;
        ZOR_FUZZ_CHECK(total <= format.frames);
    }
    ZOR_FUZZ_CHECK(total == format.frames);
    ZOR_FUZZ_CHECK(wav_close(wav) == 0);
    ZOR_FUZZ_CHECK(folder_contents(work_dir()) == folder);
    return 0;
}
