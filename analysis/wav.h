// WAV files: RIFF/WAVE sound files read and written frame by frame as
// interleaved single-precision samples.
//
// Reading accepts PCM of 8, 16, 24 and 32 bits, IEEE float and the extensible
// header with a PCM or float subformat, chunks in any order. Writing picks the
// header from the sample format and channel count: float always gets the float
// header; 8- and 16-bit PCM with at most 2 channels the plain PCM header; every
// other PCM file the extensible header.
//
// A file being written lives as a temporary file "<path>.tmp…" in the target's
// folder; wav_close completes its header, flushes the file to the disk, renames
// it over the target and flushes the folder. A failed or abandoned write never
// touches an existing file at the target.
//
// Sample conversion (x is the float sample, nominal range -1..1):
//   8-bit   round(x*128)+128 limited to 0..255     read (byte-128) * 2^-7
//   16-bit  round(x*32768) limited to 16 bits      read value * 2^-15
//   24-bit  x*8388608 limited, then rounded        read value * 2^-23
//   32-bit  round(x*2^31) limited to 32 bits       read value * 2^-31
//   float   copied                                  copied
// round() is to the nearest integer, halves away from zero; NaN is written as
// silence (0, or 128 for 8-bit).
//
// A wav_file belongs to one thread at a time; the module keeps no shared state.
// No call allocates after wav_open.
#ifndef ZOR_WAV_H
#define ZOR_WAV_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Constants ---------------------------------------------------------- */

enum {
    WAV_PCM_8 = 0,     /* 8-bit unsigned PCM */
    WAV_PCM_16 = 1,    /* 16-bit signed PCM */
    WAV_PCM_24 = 2,    /* 24-bit signed PCM */
    WAV_PCM_32 = 3,    /* 32-bit signed PCM */
    WAV_FLOAT_32 = 4   /* 32-bit IEEE float */
};

enum { WAV_READ = 0, WAV_WRITE = 1 };

#define WAV_BUFFER_BYTES 8192

/* ---- Records ------------------------------------------------------------ */

/* The caller's description of a file: filled by reading, taken by writing. */
typedef struct wav_format {
    int32_t frames;        /* frames in the data chunk (read); ignored for writing */
    int32_t channels;      /* channels per frame */
    float sample_rate;     /* frames per second (Hz); written rounded to an integer */
    int32_t sample_format; /* WAV_PCM_8 .. WAV_FLOAT_32 */
    int32_t bits;          /* bits per sample (read); ignored for writing */
} wav_format;

/* The format chunk as stored in the file. */
typedef struct wav_fmt_chunk {
    char tag[4];           /* "fmt " */
    uint32_t size;         /* 16 PCM, 18 float, 40 extensible */
    uint16_t format_tag;   /* 1 PCM, 3 IEEE float, 0xFFFE extensible */
    uint16_t channels;
    uint32_t sample_rate;  /* Hz */
    uint32_t byte_rate;    /* bytes per second */
    uint16_t block_align;  /* bytes per frame */
    uint16_t bits;         /* bits per sample */
    uint16_t ext_size;     /* 0 float, 22 extensible */
    uint16_t valid_bits;   /* extensible only */
    uint32_t channel_mask; /* extensible only */
    uint8_t guid[16];      /* extensible only: subformat tag then the standard tail */
} wav_fmt_chunk;

/* One open file, from wav_open to wav_close. Allocated zero-filled by wav_open,
   freed by wav_close; callers use the functions below, not the fields. */
typedef struct wav_file {
    char riff_tag[4];      /* "RIFF" */
    uint32_t riff_size;    /* bytes after the first 8 */
    char form_type[4];     /* "WAVE" */
    wav_fmt_chunk fmt;
    char data_tag[4];      /* "data" */
    uint32_t data_size;    /* sample bytes, without the pad byte */
    int64_t data_start;    /* file position of the first sample */
    FILE* file;
    unsigned char buffer[WAV_BUFFER_BYTES]; /* conversion buffer */
    int32_t buffer_size;
    int32_t mode;          /* WAV_READ or WAV_WRITE */
    /* Writers only: */
    int32_t failed;        /* a sample write fell short: the file is not kept */
    int32_t error;         /* the error of that write (0: none given) */
    char* path;            /* the target */
    char* temp_path;       /* the file being written */
} wav_file;

/* ---- Open and close ----------------------------------------------------- */

/* Opens the UTF-8 path for reading (mode WAV_READ: fills *format from the header)
   or writing (mode WAV_WRITE: takes channels, sample_rate and sample_format from
   *format and writes a header with a data size of 0). Returns the handle positioned
   at the first sample, or NULL on any failure with nothing left open or allocated.
   Refused on reading: no format chunk, no channels, a block alignment that is not
   channels x sample size, a chunk running past the end of the file, unsupported
   formats. Refused on writing: channels, rate or format the header cannot hold.
   On a failure to read, errno says why: the open's error when the file could not
   be opened (ENOENT: there is none), EINVAL for a file that is not a WAV file of
   a form this module reads, and the read's error (EIO when it gave none) for a
   read that failed. */
wav_file* wav_open(const char* path, int mode, wav_format* format);

/* What wav_close returns. */
enum {
    WAV_CLOSED = 0,       /* done */
    WAV_CLOSE_FAILED = 1, /* a step failed */
    WAV_TEMP_LEFT = 2     /* a writer's step failed, and its temporary file could not be removed */
};

/* Writers: pads the data to an even size, rewrites the header with the final sizes,
   flushes the file to the disk, moves the completed file over the target and
   flushes the target's folder (zor_sync_folder_of). Closes the file and frees the
   handle in every case. Returns WAV_CLOSED, or WAV_CLOSE_FAILED when a write, seek,
   flush, close or the rename failed (the target is then left as it was, and the
   temporary file removed) or when the folder's flush failed (the completed file is
   then at the target, but may not last a power cut); WAV_TEMP_LEFT when a step
   before the rename failed and the temporary file could not be removed either (it
   stays at its name). errno then holds the error of the first step that failed (0
   when it gave none). NULL returns WAV_CLOSED. */
int wav_close(wav_file* wav);

/* ---- Frames ------------------------------------------------------------- */

/* Reads at most 'frames' frames, and at most those left in the data chunk, as
   interleaved floats into 'samples' (frames x channels floats). Returns the whole
   frames read: 0 at the end, for a count below 1, for a writer or an unreadable
   format. When fewer frames than the data chunk holds were read, errno says why:
   the read's error (EIO when it gave none), or EINVAL when the file ended before
   its data chunk. */
int wav_read_frames(wav_file* wav, float* samples, int frames);

/* Converts and appends 'frames' interleaved frames. Returns the whole frames
   written: 0 for a NULL handle or samples, a count below 1, a reader or an
   unwritable format; fewer when the disk fills or the file would pass the 4 GiB
   that its sizes can hold. */
int wav_write_frames(wav_file* wav, const float* samples, int frames);

#ifdef __cplusplus
}
#endif

#endif
