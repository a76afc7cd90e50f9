// WAV reading and writing: exact headers, conversions, round trips, files from
// sox, malformed and random input, and the temporary-file rule for writers.
#include "analysis/wav.h"
#include "folder_flushes.h"
#include "planted_entries.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Each test writes into the output folder under the prefix "wav_", and one name is reused across a
// test's cases, so every case overwrites the file left by the one before.
std::string out_path(const std::string& name) { return std::string(ZOR_TEST_OUTPUT_DIR) + "/wav_" + name; }
std::string fixture(const std::string& name) { return std::string(ZOR_TEST_DATA_DIR) + "/wav_fixtures/" + name; }

// The file is read whole as bytes. A file that cannot be opened gives an empty vector, because the
// failed stream makes the iterator range empty.
Bytes slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The file is opened with trunc, so shorter contents fully replace longer ones. This matters where
// cases take turns writing one file such as "bad.wav".
void spit(const std::string& path, const Bytes& b)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// True only when the file opens for reading, so a file that is present but unreadable counts as
// absent here.
bool exists(const std::string& path)
{
    std::ifstream in(path);
    return in.good();
}

// Little-endian, least significant byte first. Only the low 16 bits are kept: 0x1234 appends 0x34
// then 0x12.
void le16(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void le32(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
void tag(Bytes& b, const char* t) { b.insert(b.end(), t, t + 4); }

// Writes frames x channels samples and returns the file's bytes.
Bytes write_file(const std::string& name, int sample_format, int channels, float rate, const std::vector<float>& samples)
{
    const std::string path = out_path(name);
    // frames and bits are left 0. The writer is given only channels, rate and sample format.
    wav_format f{0, channels, rate, sample_format, 0};
    wav_file* w = wav_open(path.c_str(), WAV_WRITE, &f);
    EXPECT_NE(w, nullptr);
    if (!w)
        return {};
    // Integer division drops any trailing partial frame. With zero frames no write is made, so a
    // file that is nothing but a header can be produced.
    const int frames = static_cast<int>(samples.size()) / channels;
    if (frames > 0) {
        EXPECT_EQ(wav_write_frames(w, samples.data(), frames), frames);
    }
    // The bytes are read only after close. The target name gets the finished file only then, as
    // the temporary-file test checks.
    EXPECT_EQ(wav_close(w), 0);
    return slurp(path);
}

// Reads every frame of a file.
std::vector<float> read_all(const std::string& path, wav_format* f)
{
    // wav_open fills f, so the block can only be sized from f->channels after it. Frames come 64
    // at a time, and n * channels samples are appended until a read returns 0.
    wav_file* w = wav_open(path.c_str(), WAV_READ, f);
    EXPECT_NE(w, nullptr) << path;
    if (!w)
        return {};
    std::vector<float> all, block(64 * size_t(f->channels));
    int n;
    while ((n = wav_read_frames(w, block.data(), 64)) > 0)
        all.insert(all.end(), block.begin(), block.begin() + n * f->channels);
    EXPECT_EQ(wav_close(w), 0);
    return all;
}

// A header laid out field by field, as a reader of any other program expects it.
struct HeaderCase {
    // The fields expected in the written header. fmt_size is 16, 18 or 40, and subformat is used
    // only in the 40-byte form.
    const char* name;
    int sample_format, channels, frames;
    uint32_t fmt_size, format_tag, block_align, bits, subformat;
};

// The RIFF size counts everything after its own 8 bytes. That is fmt_size + data + pad + 20, where
// 20 covers "WAVE" and the 8-byte headers of "fmt " and "data". For pcm8_mono_odd: data 3, pad 1,
// so 16 + 3 + 1 + 20 = 40.
Bytes expected_header(const HeaderCase& c, uint32_t rate)
{
    const uint32_t data = c.block_align * c.frames;
    Bytes b;
    tag(b, "RIFF");
    le32(b, c.fmt_size + data + (data & 1) + 20);
    tag(b, "WAVE");
    tag(b, "fmt ");
    le32(b, c.fmt_size);
    le16(b, c.format_tag);
    le16(b, c.channels);
    le32(b, rate);
    // The byte rate is rate x block align, e.g. 48000 x 4 = 192000 for 16-bit stereo.
    le32(b, rate * c.block_align);
    le16(b, c.block_align);
    le16(b, c.bits);
    // An 18-byte chunk ends with an extension size of 0. The 40-byte form declares 22 extension
    // bytes, filled by the lines below.
    if (c.fmt_size >= 18)
        le16(b, c.fmt_size == 40 ? 22 : 0);
    if (c.fmt_size == 40) {
        // Valid bits equal container bits, the channel mask is 0, then come the subformat and the
        // fixed remainder of its identifier.
        le16(b, c.bits);
        le32(b, 0);
        le32(b, c.subformat);
        b.insert(b.end(), {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    }
    tag(b, "data");
    le32(b, data);
    return b;
}

// The rate is given as 47999.6 but expected as 48000, so the writer rounds to the nearest integer.
// Mono and stereo 8- or 16-bit get the 16-byte chunk with tag 1. More channels, or 24 and 32 bits,
// get the 40-byte extensible chunk with tag 0xFFFE. Float gets an 18-byte chunk with tag 3.
TEST(WavWrite, HeaderIsChosenByFormatAndChannelsAndCompletedAtClose)
{
    const HeaderCase cases[] = {
        {"pcm8_mono_odd", WAV_PCM_8, 1, 3, 16, 1, 1, 8, 0},
        {"pcm8_stereo", WAV_PCM_8, 2, 5, 16, 1, 2, 8, 0},
        {"pcm16_mono", WAV_PCM_16, 1, 3, 16, 1, 2, 16, 0},
        {"pcm16_stereo", WAV_PCM_16, 2, 4, 16, 1, 4, 16, 0},
        {"pcm8_3ch", WAV_PCM_8, 3, 3, 40, 0xFFFE, 3, 8, 1},
        {"pcm16_6ch", WAV_PCM_16, 6, 2, 40, 0xFFFE, 12, 16, 1},
        {"pcm24_mono_odd", WAV_PCM_24, 1, 3, 40, 0xFFFE, 3, 24, 1},
        {"pcm32_stereo", WAV_PCM_32, 2, 2, 40, 0xFFFE, 8, 32, 1},
        {"float_stereo", WAV_FLOAT_32, 2, 3, 18, 3, 8, 32, 0},
        {"float_16ch", WAV_FLOAT_32, 16, 1, 18, 3, 64, 32, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = write_file(c.name, c.sample_format, c.channels, 47999.6f,
                                      std::vector<float>(size_t(c.frames) * c.channels, 0.0f));
        const Bytes head = expected_header(c, 48000);
        const uint32_t data = c.block_align * c.frames;
        // The file holds the header, the data and one zero pad byte when the data size is odd.
        ASSERT_EQ(file.size(), head.size() + data + (data & 1));
        EXPECT_EQ(Bytes(file.begin(), file.begin() + long(head.size())), head);
        if (data & 1) {
            EXPECT_EQ(file.back(), 0);  // the pad byte
        }
    }
}

TEST(WavWrite, SixChannelExtensibleHeaderIsByteExact)
{
    // Pinned literally, independent of the field-by-field builder above.
    const Bytes expected = {
        'R', 'I', 'F', 'F', 84, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 40, 0, 0, 0,
        0xFE, 0xFF, 6, 0, 0x80, 0xBB, 0, 0, 0x00, 0xCA, 0x08, 0, 12, 0, 16, 0,
        22, 0, 16, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71,
        'd', 'a', 't', 'a', 24, 0, 0, 0};
    // 68 header bytes = 12 (RIFF) + 8 + 40 (fmt) + 8 (data header). There are 12 samples of 2
    // bytes, giving 24 data bytes, so RIFF size = 40 + 24 + 20 = 84.
    const Bytes file = write_file("six.wav", WAV_PCM_16, 6, 48000.0f, std::vector<float>(12, 0.0f));
    ASSERT_EQ(file.size(), 68u + 24u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 68), expected);
}

// Full scale maps to the top code and is clipped beyond it. Half a step rounds away from zero:
// 0.5/32768 gives 1 at 16 bits, 128 at 24 bits and 32768 at 32 bits. NaN writes silence and
// infinity writes the top code. 8-bit is unsigned with 128 as zero.
TEST(WavWrite, SamplesAreRoundedAndLimitedPerFormat)
{
    const float in[] = {1.0f, -1.0f, 0.0f, 2.0f, -2.0f, 0.5f / 32768.0f, -0.5f / 32768.0f,
                        std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    const std::vector<float> v(std::begin(in), std::end(in));
    struct Case {
        int sample_format, bytes;
        std::vector<int64_t> want;
    } cases[] = {
        {WAV_PCM_8, 1, {255, 0, 128, 255, 0, 128, 128, 128, 255}},
        {WAV_PCM_16, 2, {32767, -32768, 0, 32767, -32768, 1, -1, 0, 32767}},
        {WAV_PCM_24, 3, {8388607, -8388608, 0, 8388607, -8388608, 128, -128, 0, 8388607}},
        {WAV_PCM_32, 4, {2147483647, -2147483648LL, 0, 2147483647, -2147483648LL, 32768, -32768, 0, 2147483647}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sample_format);
        const Bytes file = write_file("conv.wav", c.sample_format, 1, 48000.0f, v);
        // The samples sit at the end of the file, before any pad byte. Nine 1-byte or 3-byte
        // samples are odd in size, so a pad follows them.
        const size_t start = file.size() - v.size() * c.bytes - ((v.size() * c.bytes) & 1);
        for (size_t i = 0; i < v.size(); ++i) {
            int64_t x = 0;
            // The value is assembled little-endian, from the most significant byte down.
            for (int k = c.bytes - 1; k >= 0; --k)
                x = (x << 8) | file[start + i * c.bytes + k];
            // Multi-byte samples are signed: 16-bit 0xFFFF becomes 65535 - 65536 = -1. 8-bit stays
            // unsigned.
            if (c.bytes > 1 && (x >> (8 * c.bytes - 1)))
                x -= int64_t(1) << (8 * c.bytes);
            EXPECT_EQ(x, c.want[i]) << "sample " << i;
        }
    }
}

// Each format must read back within half its quantisation step of what was written. The float case
// has a step of 0 and must come back exact.
TEST(WavRoundTrip, EveryFormatReadsBackWithinItsStep)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-0.99f, 0.99f);  // clear of the 8-bit clip at 127/128
    std::vector<float> v(3 * 5001);  // more than one pass through the buffer, odd frame count
    for (auto& x : v)
        x = u(rng);
    const struct {
        int sample_format;
        float step;
    } cases[] = {{WAV_PCM_8, 1.0f / 128}, {WAV_PCM_16, 1.0f / 32768}, {WAV_PCM_24, 1.0f / 8388608},
                 {WAV_PCM_32, 1.0f / 2147483648.0f}, {WAV_FLOAT_32, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sample_format);
        write_file("trip.wav", c.sample_format, 3, 44100.0f, v);
        wav_format f{};
        const std::vector<float> back = read_all(out_path("trip.wav"), &f);
        EXPECT_EQ(f.frames, 5001);
        EXPECT_EQ(f.channels, 3);
        EXPECT_EQ(f.sample_rate, 44100.0f);
        EXPECT_EQ(f.sample_format, c.sample_format);
        // The bit depth reported on reading follows from the sample format: 8, 16, 24, or 32 for
        // both 32-bit PCM and float.
        EXPECT_EQ(f.bits, c.sample_format == WAV_PCM_8 ? 8 : c.sample_format == WAV_PCM_16 ? 16 : c.sample_format == WAV_PCM_24 ? 24 : 32);
        ASSERT_EQ(back.size(), v.size());
        float worst = 0.0f;
        for (size_t i = 0; i < v.size(); ++i)
            worst = std::max(worst, std::fabs(back[i] - v[i]));
        // At 32 bits the integer step is finer than a float can hold near 1, where float spacing
        // is 2^-24, about 6e-8.
        if (c.sample_format == WAV_PCM_32)
            EXPECT_LE(worst, 6e-8f);  // float resolution near 1
        else
            EXPECT_LE(worst, c.step * 0.5f);
    }
}

// The pattern of make_fixtures.py, as the float the reader must return.
float fixture_sample(uint32_t k, int bits, bool is_float)
{
    // k runs over interleaved samples, not frames. Float uses the top 24 bits as a signed fraction
    // of 2^23. 8-bit uses the top byte minus 128 over 128. The other widths use the top `bits`
    // bits, signed, over 2^(bits-1).
    const uint32_t u = k * 2654435761u + 12345u;
    if (is_float)
        return static_cast<float>(static_cast<int32_t>(u) >> 8) / 8388608.0f;
    if (bits == 8)
        return (static_cast<int>(u >> 24) - 128) / 128.0f;
    return static_cast<float>(static_cast<int32_t>(u) >> (32 - bits)) / static_cast<float>(1u << (bits - 1));
}

// Every fixture holds 31 frames. Samples are compared with exact equality, so the reader must
// scale by exactly the same divisor as fixture_sample.
TEST(WavRead, FilesWrittenBySoxReadBackSampleExact)
{
    const struct {
        const char* name;
        int channels, bits, sample_format;
        float rate;
    } cases[] = {
        {"sox_u8_mono.wav", 1, 8, WAV_PCM_8, 8000},        // odd data size, pad byte
        {"sox_s16_stereo.wav", 2, 16, WAV_PCM_16, 44100},
        {"sox_s16_6ch.wav", 6, 16, WAV_PCM_16, 48000},     // extensible, a fact chunk
        {"sox_s24_3ch.wav", 3, 24, WAV_PCM_24, 48000},     // extensible, odd data size
        {"sox_s32_stereo.wav", 2, 32, WAV_PCM_32, 96000},
        {"sox_f32_4ch.wav", 4, 32, WAV_FLOAT_32, 48000},   // float with an 18-byte chunk
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wav_format f{};
        const std::vector<float> got = read_all(fixture(c.name), &f);
        EXPECT_EQ(f.frames, 31);
        EXPECT_EQ(f.channels, c.channels);
        EXPECT_EQ(f.bits, c.bits);
        EXPECT_EQ(f.sample_format, c.sample_format);
        EXPECT_EQ(f.sample_rate, c.rate);
        ASSERT_EQ(got.size(), size_t(31) * c.channels);
        for (uint32_t k = 0; k < got.size(); ++k)
            ASSERT_EQ(got[k], fixture_sample(k, c.bits, c.sample_format == WAV_FLOAT_32)) << "sample " << k;
    }
}

// A well-formed 16-bit file with the given channels and frames (sample i = i).
Bytes pcm16_file(int channels, int frames, const Bytes& before_data = {})
{
    // Sample i holds the value i, which reads back as i / 32768. before_data goes between the
    // format and data chunks. The fields sit at fixed offsets: format tag 20, channels 22, block
    // align 32, bits 34, data size 40.
    Bytes b;
    tag(b, "RIFF");
    le32(b, 0);  // readers do not rely on it
    tag(b, "WAVE");
    tag(b, "fmt ");
    le32(b, 16);
    le16(b, 1);
    le16(b, channels);
    le32(b, 48000);
    le32(b, 48000 * 2 * channels);
    le16(b, 2 * channels);
    le16(b, 16);
    b.insert(b.end(), before_data.begin(), before_data.end());
    tag(b, "data");
    le32(b, 2 * channels * frames);
    for (int i = 0; i < channels * frames; ++i)
        le16(b, i);
    return b;
}

TEST(WavRead, OddSizedChunkBeforeDataIsSkippedWithItsPadByte)
{
    // The LIST chunk declares 5 bytes, so the reader must step over 5 + 1 pad = 6 bytes to land on
    // "data".
    Bytes list;
    tag(list, "LIST");
    le32(list, 5);
    list.insert(list.end(), {'a', 'b', 'c', 'd', 'e', 0 /* pad */});
    spit(out_path("list.wav"), pcm16_file(2, 4, list));
    wav_format f{};
    const std::vector<float> got = read_all(out_path("list.wav"), &f);
    ASSERT_EQ(got.size(), 8u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(got[i], i / 32768.0f);
}

TEST(WavRead, ReadsStopAtTheEndOfTheDataChunk)
{
    // 1400 frames, then a 4-byte "junk" chunk. Reads give 1000, then the remaining 400 (last value
    // 1399/32768), then 0. A request for 0 frames also gives 0.
    Bytes file = pcm16_file(1, 1400);  // a chunk after the data must not be read as samples
    tag(file, "junk");
    le32(file, 4);
    le32(file, 0x7FFF7FFF);
    spit(out_path("end.wav"), file);
    wav_format f{};
    wav_file* w = wav_open(out_path("end.wav").c_str(), WAV_READ, &f);
    ASSERT_NE(w, nullptr);
    std::vector<float> buf(1000);
    EXPECT_EQ(wav_read_frames(w, buf.data(), 1000), 1000);
    EXPECT_EQ(wav_read_frames(w, buf.data(), 1000), 400);
    EXPECT_EQ(buf[399], 1399 / 32768.0f);
    EXPECT_EQ(wav_read_frames(w, buf.data(), 1000), 0);
    EXPECT_EQ(wav_read_frames(w, buf.data(), 0), 0);
    EXPECT_EQ(wav_close(w), 0);
}

// A data chunk that ends early, because the file shrank after the open, is
// told from a read that failed.
TEST(WavRead, AReadCutShortByAFileThatShrankSetsEinval)
{
    const std::string path = out_path("shrank.wav");
    spit(path, pcm16_file(1, 100000));
    wav_format f{};
    wav_file* w = wav_open(path.c_str(), WAV_READ, &f);
    ASSERT_NE(w, nullptr);
    // The file is cut to 100000 data bytes, which is 50000 mono 16-bit frames, after the header
    // was read at open.
    std::filesystem::resize_file(path, static_cast<uintmax_t>(w->data_start) + 2 * 50000);
    std::vector<float> buf(100000);
    // errno is cleared first so that a stale EINVAL cannot satisfy the check.
    errno = 0;
    EXPECT_EQ(wav_read_frames(w, buf.data(), 100000), 50000);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(wav_close(w), 0);
}

// Returns a copy with a 16-bit or 32-bit field replaced.
Bytes patch16(Bytes b, size_t at, uint16_t v)
{
    // The bytes are taken by value, so each case patches its own copy and good stays intact for
    // the others.
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
    return b;
}
Bytes patch32(Bytes b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
    return b;
}

TEST(WavRead, MalformedFilesAreRefusedAtOpen)
{
    const Bytes good = pcm16_file(2, 10);  // fmt at 12, data tag at 36, data size at 40
    Bytes odd_unpadded;                   // an odd chunk without its pad byte misaligns the walk
    tag(odd_unpadded, "LIST");
    le32(odd_unpadded, 5);
    odd_unpadded.insert(odd_unpadded.end(), {'a', 'b', 'c', 'd', 'e'});
    Bytes huge;
    tag(huge, "LIST");
    // A size of 0xFFFFFFF8 plus its 8-byte header totals 2^32, which wraps to 0 in 32-bit
    // arithmetic.
    le32(huge, 0xFFFFFFF8u);
    Bytes no_fmt = good;
    // With the tag at offset 12 renamed, the chunk walk never meets a format chunk.
    std::memcpy(no_fmt.data() + 12, "xxxx", 4);
    const Bytes sox6 = slurp(fixture("sox_s16_6ch.wav"));

    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"empty", {}},
        {"truncated in the RIFF header", Bytes(good.begin(), good.begin() + 10)},
        {"truncated in the format chunk", Bytes(good.begin(), good.begin() + 30)},
        {"truncated in the samples", Bytes(good.begin(), good.end() - 1)},
        {"not RIFF", patch32(good, 0, 0x58464952)},
        {"not WAVE", patch32(good, 8, 0x45564157 + 1)},
        {"no format chunk", no_fmt},
        {"zero channels", patch16(patch16(good, 22, 0), 32, 0)},
        {"zero channels, block align kept", patch16(good, 22, 0)},
        {"block align 0", patch16(good, 32, 0)},
        {"block align not channels x sample size", patch16(good, 32, 6)},
        {"data size past the end", patch32(good, 40, 41)},
        {"data size 0xFFFFFFFF", patch32(good, 40, 0xFFFFFFFFu)},
        {"format chunk size past the end", patch32(good, 16, 0xFFFFFFF0u)},
        {"huge chunk before the data", pcm16_file(2, 10, huge)},
        {"odd chunk without its pad byte", pcm16_file(2, 10, odd_unpadded)},
        {"ADPCM", patch16(good, 20, 2)},
        {"A-law", patch16(good, 20, 6)},
        {"extensible tag in a 16-byte format chunk", patch16(good, 20, 0xFFFE)},
        {"extensible with subformat A-law", patch32(sox6, 44, 6)},
        {"extensible float with block align of 16-bit", patch32(sox6, 44, 3)},
    };
    // Every case reuses "bad.wav". Each open must fail, and closing a null handle returns 0 as the
    // wrong-handle test shows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        spit(out_path("bad.wav"), c.file);
        wav_format f{};
        wav_file* w = wav_open(out_path("bad.wav").c_str(), WAV_READ, &f);
        EXPECT_EQ(w, nullptr);
        wav_close(w);
    }
}

TEST(WavRead, UnsupportedFormatsPrintTheirMessages)
{
    const Bytes sox6 = slurp(fixture("sox_s16_6ch.wav"));
    const struct {
        const char* name;
        Bytes file;
        const char* message;
    } cases[] = {
        {"12-bit PCM", patch16(pcm16_file(1, 4), 34, 12), ": Unsupported WAVE PCM format for reading(12 bits/sample)\n"},
        {"12-bit extensible", patch16(sox6, 34, 12), ": Unsupported WAVE PCM format for reading (12 bits/sample)\n"},
        {"extensible subformat 6", patch32(sox6, 44, 6), ": Unsupported WAVE extensible format for reading (0x6)\n"},
        {"bad GUID", patch32(sox6, 48, 0x00110000), ": Invalid GUID in WAVE extensible format chunk (0x110000-0xaa000080-0x719b3800)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        spit(out_path("msg.wav"), c.file);
        wav_format f{};
        // stderr is captured across the open, and the message must match byte for byte.
        testing::internal::CaptureStderr();
        wav_file* w = wav_open(out_path("msg.wav").c_str(), WAV_READ, &f);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(w, nullptr);
    }
}

// Only the unknown sample format prints a message; the other refusals are silent. No refusal may
// leave the target or its ".tmp" behind.
TEST(WavWrite, UnwritableFormatsAreRefused)
{
    const struct {
        const char* name;
        wav_format f;
        const char* message;
    } cases[] = {
        {"sample format 5", {0, 1, 48000, 5, 0}, ": Unsupported WAVE format for writing (0x5)\n"},
        {"no channels", {0, 0, 48000, WAV_PCM_16, 0}, ""},
        {"negative channels", {0, -2, 48000, WAV_PCM_16, 0}, ""},
        {"block align above 16 bits", {0, 16384, 48000, WAV_FLOAT_32, 0}, ""},
        {"rate not a number", {0, 1, std::nanf(""), WAV_PCM_16, 0}, ""},
        {"rate 0", {0, 1, 0.0f, WAV_PCM_16, 0}, ""},
        {"byte rate above 32 bits", {0, 16383, 96000, WAV_FLOAT_32, 0}, ""},
    };
    const std::string path = out_path("refused.wav");
    // The file is removed first, so the exists checks below can only see files made by these
    // opens.
    std::remove(path.c_str());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wav_format f = c.f;
        testing::internal::CaptureStderr();
        EXPECT_EQ(wav_open(path.c_str(), WAV_WRITE, &f), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_FALSE(exists(path));
        EXPECT_FALSE(exists(path + ".tmp"));
    }
    wav_format f{0, 1, 48000, WAV_PCM_16, 0};
    // An open mode of 2 is refused, as is a path inside a folder that does not exist.
    EXPECT_EQ(wav_open(path.c_str(), 2, &f), nullptr);
    EXPECT_EQ(wav_open((std::string(ZOR_TEST_OUTPUT_DIR) + "/no/such/dir.wav").c_str(), WAV_WRITE, &f), nullptr);
}

// The temporary name "<path>.tmp" is one anybody who may add to the folder can
// guess: what they put there first is passed over (the file is written as
// "<path>.tmp1"), nothing is written through a link and their entry stays.
TEST(WavWrite, TargetIsReplacedOnlyWhenTheFileIsCompleteAndPastWhatOthersPutAtTheTemporaryName)
{
    const std::string folder = out_path("replace");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder + "/outside");
    const std::string path = folder + "/take.wav";
    for (const planted::Case& c : planted::cases) {
        SCOPED_TRACE(c.name);
        spit(path, {'o', 'l', 'd'});
        const planted::Entry entry(c.kind, path + ".tmp", folder + "/outside/victim.wav");
        wav_format f{0, 1, 48000, WAV_PCM_16, 0};
        // Each planted case puts an entry at "<path>.tmp" that refers into "outside".
        wav_file* w = wav_open(path.c_str(), WAV_WRITE, &f);
        ASSERT_NE(w, nullptr);
        const float s[2] = {0.25f, -0.25f};
        EXPECT_EQ(wav_write_frames(w, s, 2), 2);
        EXPECT_EQ(slurp(path), (Bytes{'o', 'l', 'd'}));  // untouched while writing
        EXPECT_EQ(wav_close(w), 0);
        // The finished file is 44 header bytes plus 2 frames x 2 bytes = 48.
        EXPECT_EQ(slurp(path).size(), 48u);
        EXPECT_TRUE(entry.untouched());
        // The planted ".tmp" entry is still listed, and the writer's own temporary file is gone.
        EXPECT_EQ(planted::namesIn(folder), (std::vector<std::string>{"outside", "take.wav", "take.wav.tmp"}));
    }
    std::filesystem::remove_all(folder);
}

// Closing flushes the completed file before its rename and the folder after
// it, so that neither the file's bytes nor its name are lost to a power cut.
// A folder flush that fails fails the close (the file is then in place); a
// file system that cannot flush folders at all closes as usual.
TEST(WavWrite, TheFileIsFlushedBeforeItsRenameAndTheFolderAfterIt)
{
    const std::string folder = out_path("flushes");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/take.wav";
    for (const folder_flushes::FlushCase& c : folder_flushes::kFlushCases) {
        SCOPED_TRACE(c.name);
        spit(path, {'o', 'l', 'd'});
        wav_format f{0, 1, 48000, WAV_PCM_16, 0};
        wav_file* w = wav_open(path.c_str(), WAV_WRITE, &f);
        ASSERT_NE(w, nullptr);
        const float s[2] = {0.25f, -0.25f};
        EXPECT_EQ(wav_write_frames(w, s, 2), 2);
        int closed = -1;
        {
            // The FolderFlushes object is active only inside this scope. It records the flush
            // steps of the close and makes the folder flush fail with c.error.
            folder_flushes::FolderFlushes flushes(c.error);
            closed = wav_close(w);
            EXPECT_EQ(flushes.steps, folder_flushes::stepsOfAWriteTo(path));
        }
        // Whether the close succeeds depends on the case. The file must still read back and be the
        // only entry left.
        EXPECT_EQ(closed == 0, c.succeeds) << closed;
        wav_format read{};
        EXPECT_EQ(read_all(path, &read), (std::vector<float>{0.25f, -0.25f}));
        EXPECT_EQ(planted::namesIn(folder), (std::vector<std::string>{"take.wav"}));
    }
    std::filesystem::remove_all(folder);
}

// A null handle, a null buffer or a zero count returns 0. So does a call in the wrong direction,
// which leaves the handle usable.
TEST(WavFrames, CallsOnTheWrongHandleOrCountDoNothing)
{
    float buf[4] = {};
    EXPECT_EQ(wav_read_frames(nullptr, buf, 1), 0);
    EXPECT_EQ(wav_write_frames(nullptr, buf, 1), 0);
    EXPECT_EQ(wav_close(nullptr), 0);
    wav_format f{0, 2, 48000, WAV_PCM_16, 0};
    wav_file* w = wav_open(out_path("calls.wav").c_str(), WAV_WRITE, &f);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(wav_write_frames(w, nullptr, 1), 0);
    EXPECT_EQ(wav_write_frames(w, buf, 0), 0);
    EXPECT_EQ(wav_read_frames(w, buf, 1), 0);  // a writer cannot be read
    EXPECT_EQ(wav_close(w), 0);
    w = wav_open(out_path("calls.wav").c_str(), WAV_READ, &f);
    ASSERT_NE(w, nullptr);
    // A writer closed after nothing was written still leaves a valid file of 0 frames.
    EXPECT_EQ(f.frames, 0);
    EXPECT_EQ(wav_read_frames(w, buf, 1), 0);
    EXPECT_EQ(wav_write_frames(w, buf, 1), 0);  // a reader cannot be written
    EXPECT_EQ(wav_close(w), 0);
}

// Mutated and truncated headers must open cleanly or be refused; an opened file
// never yields more frames than its header announced.
TEST(WavRead, RandomInputIsHandledCleanly)
{
    std::vector<Bytes> seeds;
    for (const char* name : {"sox_u8_mono.wav", "sox_s16_6ch.wav", "sox_s24_3ch.wav", "sox_f32_4ch.wav"})
        seeds.push_back(slurp(fixture(name)));
    Bytes list;
    tag(list, "LIST");
    le32(list, 3);
    list.insert(list.end(), {1, 2, 3, 0});
    seeds.push_back(pcm16_file(2, 5, list));

    // The fixed seed makes every run apply the same mutations.
    std::mt19937 rng(12345);
    const std::string path = out_path("fuzz.wav");
    // The channel count is a 16-bit field, so 65535 x 4 floats hold any 4-frame read.
    std::vector<float> buf(65535 * 4);
    int opened = 0;
    for (int iter = 0; iter < 2500; ++iter) {
        Bytes b = seeds[rng() % seeds.size()];
        const int edits = 1 + int(rng() % 6);
        for (int e = 0; e < edits; ++e) {
            // Offsets are limited to the first 96 bytes, which mostly hit the headers. The file
            // may be as short as one byte.
            const size_t at = rng() % std::min<size_t>(b.size(), 96);  // mostly the headers
            switch (rng() % 4) {
            case 0: b[at] = uint8_t(rng()); break;
            case 1: b[at] ^= uint8_t(1u << (rng() % 8)); break;
            // Cutting to at + 1 bytes truncates the file right after the chosen byte.
            case 2: b.resize(at + 1); break;
            default: b.insert(b.begin() + long(at), uint8_t(rng())); break;
            }
        }
        spit(path, b);
        wav_format f{};
        wav_file* w = wav_open(path.c_str(), WAV_READ, &f);
        if (!w)
            continue;
        ++opened;
        ASSERT_GE(f.channels, 1);
        ASSERT_GE(f.frames, 0);
        int64_t total = 0;
        int n;
        while ((n = wav_read_frames(w, buf.data(), 4)) > 0)
            total += n;
        // The reader must never deliver more frames than the header announced.
        EXPECT_LE(total, f.frames);
        EXPECT_EQ(wav_close(w), 0);
    }
    EXPECT_GT(opened, 0);  // the mutations leave some files readable
}

}  // namespace
