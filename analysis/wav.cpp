/*
 * Implements the WAV module: wav_open parses or builds the header, wav_read_frames and
 * wav_write_frames move interleaved floats through the handle's conversion buffer, and wav_close
 * finishes a written file. Reading walks all chunks with wav_read_header, keeping the last fmt and
 * data chunk, and wav_get_format turns the stored chunk into the caller's description on every
 * frame call. Writing builds the chunk with wav_make_fmt into a newly created temporary file,
 * grows data_size and riff_size together per write, and on close pads, rewrites the header, syncs
 * and renames.
 */
#include "wav.h"

#include "device/zor_sync.h"
#include "device/zor_utf8.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "float samples are copied as they are: a little-endian host is required"
#endif

namespace {

// The standard tail of the subformat GUID {tag}-0000-0010-8000-00AA00389B71.
const uint8_t kGuidTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

const uint16_t kTagPcm = 1;
const uint16_t kTagFloat = 3;
const uint16_t kTagExtensible = 0xFFFE;

// Largest RIFF size the 32-bit field holds.
const int64_t kMaxRiffSize = 0xFFFFFFFFLL;

// Uses the 64-bit position calls so offsets past 2 GiB work where long is 32 bits; returns -1 on
// failure.
int64_t tell64(FILE* f)
{
#ifdef _WIN32
    return _ftelli64(f);
#else
    return ftello(f);
#endif
}

// Flushes what stdio holds of the file, then the file's bytes to the disk.
bool sync_file(FILE* f)
{
    // fflush comes first because fsync and _commit only reach bytes already handed to the system,
    // not those still in the stdio buffer.
    if (std::fflush(f) != 0)
        return false;
#ifdef _WIN32
    return _commit(_fileno(f)) == 0;
#else
    return fsync(fileno(f)) == 0;
#endif
}

bool seek64(FILE* f, int64_t pos)
{
#ifdef _WIN32
    return _fseeki64(f, pos, SEEK_SET) == 0;
#else
    return fseeko(f, static_cast<off_t>(pos), SEEK_SET) == 0;
#endif
}

// Seeks to the end to measure, then back to offset 0, which the header read relies on; -1 when
// either seek fails, and the tell's own -1 passes through.
int64_t file_size(FILE* f)
{
#ifdef _WIN32
    if (_fseeki64(f, 0, SEEK_END) != 0)
        return -1;
#else
    if (fseeko(f, 0, SEEK_END) != 0)
        return -1;
#endif
    const int64_t size = tell64(f);
    return seek64(f, 0) ? size : -1;
}

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
void put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

int bytes_per_sample(int sample_format) { return sample_format == WAV_PCM_8 ? 1 : sample_format == WAV_PCM_16 ? 2 : sample_format == WAV_PCM_24 ? 3 : 4; }

// Samples per pass through the conversion buffer; 24-bit keeps one byte spare.
int samples_per_pass(int sample_format)
{
    // With 8192 bytes this gives 8192 samples of 8 bits, 4096 of 16 bits, 2730 of 24 bits (8190
    // bytes) and 2048 of 32 bits or float.
    return sample_format == WAV_PCM_24 ? (WAV_BUFFER_BYTES - 1) / 3 : WAV_BUFFER_BYTES / bytes_per_sample(sample_format);
}

// Maps a bit depth to a PCM sample format; any other depth prints the given message, with an empty
// name for its %s, and gives -1.
int pcm_format(int bits, const char* message)
{
    switch (bits) {
    case 8: return WAV_PCM_8;
    case 16: return WAV_PCM_16;
    case 24: return WAV_PCM_24;
    case 32: return WAV_PCM_32;
    default:
        std::fprintf(stderr, message, "", bits);
        return -1;
    }
}

// Derives the caller's description from a format chunk and the data size.
// Returns 0, or -1 when the format cannot be read.
int wav_get_format(const wav_fmt_chunk& fmt, uint32_t data_size, wav_format* out)
{
    int sample_format;
    if (fmt.format_tag == kTagPcm) {
        sample_format = pcm_format(fmt.bits, "%s: Unsupported WAVE PCM format for reading(%d bits/sample)\n");
    } else if (fmt.format_tag == kTagFloat) {
        sample_format = WAV_FLOAT_32;
    } else if (fmt.format_tag == kTagExtensible) {
        if (fmt.size < 40)
            return -1;
        // The subformat tag sits in the GUID's first four bytes. A 40-byte chunk whose ext_size
        // was 21 or less left the GUID zero and lands in the unsupported branch.
        const uint32_t sub = get32(fmt.guid);
        if (sub == kTagPcm) {
            sample_format = pcm_format(fmt.bits, "%s: Unsupported WAVE PCM format for reading (%d bits/sample)\n");
        } else if (sub == kTagFloat) {
            sample_format = WAV_FLOAT_32;
        } else {
            std::fprintf(stderr, "%s: Unsupported WAVE extensible format for reading (%#x)\n", "", sub);
            return -1;
        }
    } else {
        return -1;
    }
    if (sample_format < 0)
        return -1;
    // Every conversion assumes frames of channels x sample size bytes.
    if (fmt.channels == 0 || fmt.block_align != fmt.channels * bytes_per_sample(sample_format))
        return -1;

    // Bytes short of a whole frame are dropped: 1001 data bytes at a block_align of 4 give 250
    // frames. Only 8-bit mono can exceed INT32_MAX frames, and is capped.
    const uint32_t frames = data_size / fmt.block_align;
    out->frames = frames > INT32_MAX ? INT32_MAX : static_cast<int32_t>(frames);
    out->channels = fmt.channels;
    out->sample_rate = static_cast<float>(fmt.sample_rate);
    out->sample_format = sample_format;
    // PCM keeps the header's bits, which pcm_format limited to 8, 16, 24 or 32; float reports 32
    // whatever the header holds.
    out->bits = sample_format == WAV_FLOAT_32 ? 32 : fmt.bits;
    return 0;
}

// Builds a format chunk for writing. Returns 0, or -1 for what a header cannot hold.
int wav_make_fmt(const wav_format& in, wav_fmt_chunk* fmt)
{
    static const uint16_t kBits[5] = {8, 16, 24, 32, 32};
    const int sf = in.sample_format;
    if (sf < 0 || sf > WAV_FLOAT_32) {
        std::fprintf(stderr, "%s: Unsupported WAVE format for writing (%#x)\n", "", static_cast<unsigned>(sf));
        return -1;
    }
    // Computed in 64 bits so an oversized channel count is refused, not wrapped: 65536 channels of
    // 8 bits give 65536 bytes, one past the 16-bit field.
    const int64_t block_align = static_cast<int64_t>(in.channels) * kBits[sf] / 8;
    if (in.channels < 1 || block_align > 0xFFFF)
        return -1;
    if (!std::isfinite(in.sample_rate) || in.sample_rate < 0.5f)
        return -1;
    const int64_t rate = std::llround(static_cast<double>(in.sample_rate));
    // byte_rate must fit its 32-bit field: 192000 Hz with 8 channels of 4 bytes gives 6144000, far
    // inside.
    if (rate * block_align > kMaxRiffSize)
        return -1;

    *fmt = wav_fmt_chunk{};
    std::memcpy(fmt->tag, "fmt ", 4);
    fmt->channels = static_cast<uint16_t>(in.channels);
    fmt->sample_rate = static_cast<uint32_t>(rate);
    fmt->bits = kBits[sf];
    fmt->block_align = static_cast<uint16_t>(block_align);
    fmt->byte_rate = static_cast<uint32_t>(rate * block_align);
    if (sf == WAV_FLOAT_32) {
        fmt->size = 18;
        fmt->format_tag = kTagFloat;
        fmt->ext_size = 0;
    } else if (sf <= WAV_PCM_16 && in.channels <= 2) {
        fmt->size = 16;
        fmt->format_tag = kTagPcm;
    } else {
        fmt->size = 40;
        fmt->format_tag = kTagExtensible;
        fmt->ext_size = 22;
        fmt->valid_bits = fmt->bits;
        fmt->channel_mask = 0;
        put32(fmt->guid, sf == WAV_FLOAT_32 ? kTagFloat : kTagPcm);
        std::memcpy(fmt->guid + 4, kGuidTail, 12);
    }
    return 0;
}

// Seeks past a chunk's body and its pad byte. A chunk whose body runs past the
// end of the file is refused; a missing pad byte after the last chunk is not.
bool skip_chunk(FILE* f, int64_t body, uint32_t size, int64_t end)
{
    // body + size is computed in 64 bits, so a size near 4 GiB cannot wrap. An odd size also skips
    // its pad byte: a 7-byte body at offset 100 moves to 108.
    if (body + size > end)
        return false;
    return seek64(f, body + size + (size & 1));
}

// Reads the RIFF header and walks the chunks. Returns 0, or -1 when the file is
// not a readable WAVE file.
int wav_read_header(wav_file* w)
{
    FILE* f = w->file;
    const int64_t end = file_size(f);
    uint8_t b[40];
    if (end < 12 || std::fread(b, 1, 12, f) != 12)
        return -1;
    if (std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0)
        return -1;
    std::memcpy(w->riff_tag, b, 4);
    w->riff_size = get32(b + 4);
    std::memcpy(w->form_type, b + 8, 4);

    bool have_fmt = false;
    for (;;) {
        // Any short read of an 8-byte chunk header, including a stray tail of fewer than 8 bytes,
        // ends the walk without error.
        if (std::fread(b, 1, 8, f) != 8)
            break;  // the normal end of the walk
        const uint32_t size = get32(b + 4);
        const int64_t body = tell64(f);
        if (body < 0)
            return -1;
        if (std::memcmp(b, "fmt ", 4) == 0) {
            wav_fmt_chunk& fmt = w->fmt;
            fmt = wav_fmt_chunk{};
            std::memcpy(fmt.tag, b, 4);
            fmt.size = size;
            // b holds at most 40 bytes, so only that much of a longer fmt body is parsed and
            // skip_chunk steps over the rest; fields the body does not reach stay zero from the
            // reset.
            const size_t want = size < 40 ? size : 40;
            if (body + size > end || std::fread(b, 1, want, f) != want)
                return -1;
            // A body under 16 bytes leaves block_align zero, which the check after the walk
            // refuses.
            if (size >= 16) {
                fmt.format_tag = get16(b);
                fmt.channels = get16(b + 2);
                fmt.sample_rate = get32(b + 4);
                fmt.byte_rate = get32(b + 8);
                fmt.block_align = get16(b + 12);
                fmt.bits = get16(b + 14);
            }
            if (size > 17)
                fmt.ext_size = get16(b + 16);
            // The extension is read only where the chunk holds it.
            if (fmt.ext_size > 21 && size >= 40) {
                fmt.valid_bits = get16(b + 18);
                fmt.channel_mask = get32(b + 20);
                std::memcpy(fmt.guid, b + 24, 16);
                // The GUID's last 12 bytes must be the standard tail; only the first four may
                // vary.
                if (std::memcmp(fmt.guid + 4, kGuidTail, 12) != 0) {
                    std::fprintf(stderr, "%s: Invalid GUID in WAVE extensible format chunk (%#x-%#x-%#x)\n", "",
                                 get32(fmt.guid + 4), get32(fmt.guid + 8), get32(fmt.guid + 12));
                    return -1;
                }
            }
            have_fmt = true;
        } else if (std::memcmp(b, "data", 4) == 0) {
            std::memcpy(w->data_tag, b, 4);
            w->data_size = size;
            w->data_start = body;
        }
        if (!skip_chunk(f, body, size, end))
            return -1;
    }
    if (!have_fmt || w->fmt.block_align == 0)
        return -1;
    return 0;
}

// Writes the whole header at the start of the file and returns to the current
// position. Returns 0, or -1 on inconsistent sizes or a failed write or seek.
int wav_write_header(wav_file* w)
{
    const wav_fmt_chunk& fmt = w->fmt;
    // riff_size must cover form type, fmt header and body, data header, data and pad: a 16-byte
    // fmt with 1001 data bytes needs 1001 + 16 + 1 + 20 = 1038. wav_pad_data, which adds the pad
    // to riff_size, therefore runs before this at close.
    const int64_t expected = int64_t{w->data_size} + fmt.size + (w->data_size & 1) + 20;
    if (int64_t{w->riff_size} != expected) {
        std::fprintf(stderr, "%s: ERROR: WAVE file size (%d) is not equal to the sum of its header (%d) and data (%d)!\n", "",
                     static_cast<int>(w->riff_size), static_cast<int>(fmt.size), static_cast<int>(w->data_size));
        return -1;
    }
    FILE* f = w->file;
    const int64_t here = tell64(f);
    if (here < 0 || !seek64(f, 0))
        return -1;

    uint8_t b[20 + 40];
    std::memcpy(b, w->riff_tag, 4);
    put32(b + 4, w->riff_size);
    std::memcpy(b + 8, w->form_type, 4);
    std::memcpy(b + 12, fmt.tag, 4);
    put32(b + 16, fmt.size);
    size_t n = 20;
    if (fmt.size >= 16) {
        put16(b + 20, fmt.format_tag);
        put16(b + 22, fmt.channels);
        put32(b + 24, fmt.sample_rate);
        put32(b + 28, fmt.byte_rate);
        put16(b + 32, fmt.block_align);
        put16(b + 34, fmt.bits);
        n = 36;
    }
    if (fmt.size > 17) {
        put16(b + 36, fmt.ext_size);
        n = 38;
    }
    if (fmt.size >= 40 && fmt.ext_size > 21) {
        put16(b + 38, fmt.valid_bits);
        put32(b + 40, fmt.channel_mask);
        std::memcpy(b + 44, fmt.guid, 16);
        n = 60;
    }
    if (std::fwrite(b, 1, n, f) != n)
        return -1;
    const int64_t covered = static_cast<int64_t>(n) - 20;
    // A size larger than the fields written is zero-filled so the data chunk lands where riff_size
    // counts it: size 20 writes 18 body bytes and pads 2.
    if (fmt.size > covered) {
        const long pad = static_cast<long>(fmt.size - covered);
        std::fprintf(stderr, "%s: WARNING: zero padding WAVE header by %ld bytes. Something fishy happend!\n", "", pad);
        for (long i = 0; i < pad; ++i)
            if (std::fputc(0, f) == EOF)
                return -1;
    }
    std::memcpy(b, w->data_tag, 4);
    put32(b + 4, w->data_size);
    if (std::fwrite(b, 1, 8, f) != 8)
        return -1;
    w->data_start = tell64(f);
    if (w->data_start < 0 || !seek64(f, here))
        return -1;
    return 0;
}

// Appends a zero byte after an odd-sized data chunk, as RIFF requires.
int wav_pad_data(wav_file* w)
{
    if ((w->data_size & 1) == 0)
        return 0;
    if (!seek64(w->file, w->data_start + w->data_size) || std::fputc(0, w->file) == EOF)
        return -1;
    w->riff_size += 1;
    return 0;
}

// Round to nearest, halves away from zero, limited to lo..hi; NaN gives 0.
// 'limit_first' limits before rounding (the 24-bit rule).
inline int32_t quantise(float x, double scale, double lo, double hi, bool limit_first = false)
{
    // With a 16-bit scale, 0.5 gives 16384, 1.0 gives 32768 and is limited to 32767, and -1.0
    // gives -32768 exactly.
    if (std::isnan(x))
        return 0;
    double v = static_cast<double>(x) * scale;
    if (!limit_first)
        v = std::round(v);
    v = v < lo ? lo : v > hi ? hi : v;
    return static_cast<int32_t>(limit_first ? std::round(v) : v);
}

// Converts n floats into the buffer in the file's sample format.
void encode(int sf, const float* in, uint8_t* out, int n)
{
    switch (sf) {
    case WAV_PCM_8:
        for (int i = 0; i < n; ++i)
            out[i] = static_cast<uint8_t>(quantise(in[i], 128.0, -128.0, 127.0) + 128);
        break;
    case WAV_PCM_16:
        for (int i = 0; i < n; ++i)
            put16(out + 2 * i, static_cast<uint16_t>(quantise(in[i], 32768.0, -32768.0, 32767.0)));
        break;
    case WAV_PCM_24:
        for (int i = 0; i < n; ++i) {
            // Only the low three bytes of the two's-complement value are stored: -1 becomes FF FF
            // FF.
            const uint32_t u = static_cast<uint32_t>(quantise(in[i], 8388608.0, -8388608.0, 8388607.0, true));
            out[3 * i] = static_cast<uint8_t>(u);
            out[3 * i + 1] = static_cast<uint8_t>(u >> 8);
            out[3 * i + 2] = static_cast<uint8_t>(u >> 16);
        }
        break;
    case WAV_PCM_32:
        for (int i = 0; i < n; ++i)
            put32(out + 4 * i, static_cast<uint32_t>(quantise(in[i], 2147483648.0, -2147483648.0, 2147483647.0)));
        break;
    default:
        std::memcpy(out, in, static_cast<size_t>(n) * 4);
        break;
    }
}

// Converts n samples of the buffer into floats.
void decode(int sf, const uint8_t* in, float* out, int n)
{
    switch (sf) {
    case WAV_PCM_8:
        for (int i = 0; i < n; ++i)
            out[i] = static_cast<float>(in[i] - 128) * (1.0f / 128.0f);
        break;
    case WAV_PCM_16:
        for (int i = 0; i < n; ++i)
            out[i] = static_cast<float>(static_cast<int16_t>(get16(in + 2 * i))) * (1.0f / 32768.0f);
        break;
    case WAV_PCM_24:
        for (int i = 0; i < n; ++i) {
            // The three bytes fill the top of a 32-bit word so the int32 cast carries the sign;
            // scaling by 2^-31 then equals value × 2^-23: FF FF 7F reads as 0x7FFFFF00.
            const uint32_t u = (static_cast<uint32_t>(in[3 * i]) << 8) | (static_cast<uint32_t>(in[3 * i + 1]) << 16) |
                               (static_cast<uint32_t>(in[3 * i + 2]) << 24);
            out[i] = static_cast<float>(static_cast<int32_t>(u)) * (1.0f / 2147483648.0f);
        }
        break;
    case WAV_PCM_32:
        for (int i = 0; i < n; ++i)
            out[i] = static_cast<float>(static_cast<int32_t>(get32(in + 4 * i))) * (1.0f / 2147483648.0f);
        break;
    default:
        std::memcpy(out, in, static_cast<size_t>(n) * 4);
        break;
    }
}

// Reads up to n samples through the conversion buffer; returns the samples read.
int64_t wav_read_samples(wav_file* w, int sf, float* out, int64_t n)
{
    if (sf == WAV_FLOAT_32)
        return static_cast<int64_t>(std::fread(out, 4, static_cast<size_t>(n), w->file));
    const int size = bytes_per_sample(sf);
    const int per_pass = samples_per_pass(sf);
    int64_t done = 0;
    while (done < n) {
        const int want = static_cast<int>(n - done < per_pass ? n - done : per_pass);
        const int got = static_cast<int>(std::fread(w->buffer, static_cast<size_t>(size), static_cast<size_t>(want), w->file));
        // A read of zero ends the loop at end of file or on error; the caller tells them apart
        // with ferror.
        if (got <= 0)
            break;
        decode(sf, w->buffer, out + done, got);
        done += got;
    }
    return done;
}

// Converts and writes n samples through the conversion buffer; returns the samples written.
int64_t wav_write_samples(wav_file* w, int sf, const float* in, int64_t n)
{
    if (sf == WAV_FLOAT_32)  // nothing to convert: written straight from the caller's samples
        return static_cast<int64_t>(std::fwrite(in, 4, static_cast<size_t>(n), w->file));
    const int size = bytes_per_sample(sf);
    const int per_pass = samples_per_pass(sf);
    int64_t done = 0;
    while (done < n) {
        const int want = static_cast<int>(n - done < per_pass ? n - done : per_pass);
        encode(sf, in + done, w->buffer, want);
        const int put = static_cast<int>(std::fwrite(w->buffer, static_cast<size_t>(size), static_cast<size_t>(want), w->file));
        // The count fwrite reported is kept even when short, so the caller learns how much reached
        // the file.
        done += put;
        if (put < want)
            break;
    }
    return done;
}

char* copy_text(const std::string& s)
{
    char* p = static_cast<char*>(std::malloc(s.size() + 1));
    if (p)
        std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

void free_handle(wav_file* w)
{
    std::free(w->path);
    std::free(w->temp_path);
    std::free(w);
}

// Creates a new temporary file beside the target, never reusing an existing one.
FILE* open_temp(const char* path, wav_file* w)
{
    // Tries "<path>.tmp", then "<path>.tmp1" to "<path>.tmp99". Only a failure with EEXIST moves
    // on to the next name; any other error, or all 100 taken, gives null.
    for (int i = 0; i < 100; ++i) {
        std::string name = std::string(path) + ".tmp";
        if (i > 0)
            name += std::to_string(i);
        errno = 0;
        FILE* f = fopen_utf8(name.c_str(), "wbx");
        if (f) {
            w->temp_path = copy_text(name);
            w->path = copy_text(path);
            if (w->temp_path && w->path)
                return f;
            std::fclose(f);
            // The new file is removed; a path that was already copied stays in the handle for
            // wav_open's cleanup to free.
            remove_utf8(name.c_str());
            return nullptr;
        }
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

}  // namespace

extern "C" wav_file* wav_open(const char* path, int mode, wav_format* format)
{
    if (!path || !format || (mode != WAV_READ && mode != WAV_WRITE))
        return nullptr;
    auto* w = static_cast<wav_file*>(std::calloc(1, sizeof(wav_file)));
    if (!w)
        return nullptr;
    w->buffer_size = WAV_BUFFER_BYTES;
    w->mode = mode;

    bool ok = false;
    if (mode == WAV_WRITE) {
        if (wav_make_fmt(*format, &w->fmt) == 0 && (w->file = open_temp(path, w)) != nullptr) {
            std::memcpy(w->riff_tag, "RIFF", 4);
            std::memcpy(w->form_type, "WAVE", 4);
            std::memcpy(w->data_tag, "data", 4);
            w->riff_size = w->fmt.size + 20;
            // The header is written at once, then the stream moves to data_start so samples follow
            // it.
            ok = wav_write_header(w) == 0 && seek64(w->file, w->data_start);
        }
    } else {
        errno = 0;
        w->file = fopen_utf8(path, "rb");
        wav_format read{};
        if (w->file && wav_read_header(w) == 0 && seek64(w->file, w->data_start) &&
            wav_get_format(w->fmt, w->data_size, &read) == 0) {
            *format = read;
            ok = true;
        }
    }
    if (ok)
        return w;
    // A file that opened and was read without error is not a WAV file.
    int error = errno;
    // For a reader that opened, a stream error keeps the read's errno, or EIO when none was set;
    // otherwise EINVAL. Other failures keep errno as the failing step left it.
    if (mode == WAV_READ && w->file)
        error = std::ferror(w->file) ? (error != 0 ? error : EIO) : EINVAL;
    if (w->file)
        std::fclose(w->file);
    if (w->temp_path)
        remove_utf8(w->temp_path);
    free_handle(w);
    errno = error;
    return nullptr;
}

extern "C" int wav_close(wav_file* wav)
{
    if (!wav)
        return 0;
    // The first step that fails gives the result and its error.
    int rc = WAV_CLOSED;
    int error = 0;
    // fail records only the first failure: later steps still run, but cannot replace its result or
    // error.
    const auto fail = [&](int e) {
        if (rc == WAV_CLOSED) {
            rc = WAV_CLOSE_FAILED;
            error = e;
        }
    };
    if (wav->mode == WAV_WRITE) {
        errno = 0;
        // After a short sample write the header is not completed; the temporary file is closed and
        // removed below.
        if (wav->failed)
            fail(wav->error);
        else if (wav_pad_data(wav) != 0 || wav_write_header(wav) != 0 || !sync_file(wav->file))
            fail(errno != 0 ? errno : EIO);
    }
    if (std::fclose(wav->file) != 0)
        fail(errno);
    if (wav->mode == WAV_WRITE) {
        // The rename runs only when every step succeeded, so the target is replaced only by a
        // complete file.
        if (rc == WAV_CLOSED && rename_utf8(wav->temp_path, wav->path) != 0)
            fail(errno);
        if (rc != WAV_CLOSED) {
            errno = 0;
            // A temporary file that is already gone (ENOENT) does not count as left behind.
            if (remove_utf8(wav->temp_path) != 0 && errno != ENOENT)
                rc = WAV_TEMP_LEFT;
        } else if (zor_sync_folder_of(wav->path) != 0) {
            // The completed file is in place, but may not last a power cut.
            fail(errno);
        }
    }
    free_handle(wav);
    errno = error;
    return rc;
}

extern "C" int wav_read_frames(wav_file* wav, float* samples, int frames)
{
    if (!wav || !samples || frames < 1 || wav->mode != WAV_READ)
        return 0;
    wav_format fmt{};
    // The format is derived again on each call from the stored chunk; the handle keeps no copy of
    // it.
    if (wav_get_format(wav->fmt, wav->data_size, &fmt) != 0)
        return 0;
    const int64_t pos = tell64(wav->file);
    if (pos < 0)
        return 0;
    // Whole frames left from the current position: with data_start 44, data_size 4000, position
    // 1044 and block_align 4, 750 remain.
    const int64_t left = (wav->data_start + int64_t{wav->data_size} - pos) / wav->fmt.block_align;
    const int64_t want = frames < left ? frames : left;
    if (want < 1)
        return 0;
    errno = 0;
    const int64_t got = wav_read_samples(wav, fmt.sample_format, samples, want * fmt.channels);
    if (got < want * fmt.channels) {
        // The data chunk lies within the file (the open checked it): a
        // short read is the read's error, or a file that shrank meanwhile.
        const int error = errno;
        errno = std::ferror(wav->file) ? (error != 0 ? error : EIO) : EINVAL;
    }
    // Dividing by channels drops a partial frame from a short read, though its samples were
    // stored.
    return static_cast<int>(got / fmt.channels);
}

extern "C" int wav_write_frames(wav_file* wav, const float* samples, int frames)
{
    if (!wav || !samples || frames < 1 || wav->mode != WAV_WRITE || wav->failed)
        return 0;
    wav_format fmt{};
    if (wav_get_format(wav->fmt, 0, &fmt) != 0)
        return 0;
    // Keep the RIFF size, pad byte included, within its 32 bits.
    const int64_t room = kMaxRiffSize - 20 - wav->fmt.size - 1 - wav->data_size;
    // With a 16-byte fmt and no data yet, room is 4294967258 bytes, which fits 1073741814 frames
    // of 4 bytes.
    const int64_t fit = room / wav->fmt.block_align;
    const int64_t n = frames < fit ? frames : fit;
    if (n < 1)
        return 0;
    const int64_t put = wav_write_samples(wav, fmt.sample_format, samples, n * fmt.channels);
    const int64_t written = put / fmt.channels;
    // Once failed is set, further writes are refused and wav_close discards the file.
    if (put != n * fmt.channels) {
        wav->failed = 1;  // a partial write leaves the file unusable
        wav->error = errno != 0 ? errno : EIO;
    }
    // Only whole frames are counted, so data_size stays a multiple of block_align; both sizes grow
    // by the same amount.
    wav->data_size += static_cast<uint32_t>(written * wav->fmt.block_align);
    wav->riff_size += static_cast<uint32_t>(written * wav->fmt.block_align);
    return static_cast<int>(written);
}
