#!/usr/bin/env python3
"""Writes the WAV files that test_wav.cpp reads back, with sox (Debian package).

Each file holds 31 frames of the pattern p(k) = (k * 2654435761 + 12345) mod 2^32
over the interleaved sample index k, cut to the file's sample size (its top bits).
Float files hold the 24-bit cut divided by 2^23, which sox passes through exactly.
sox is given raw samples already in the output encoding, so it neither converts nor
dithers. Run from this folder; the files are checked in.
"""
import struct
import subprocess

FRAMES = 31


def pattern(k):
    return (k * 2654435761 + 12345) % (1 << 32)


def raw(bits, encoding, channels):
    out = bytearray()
    for k in range(FRAMES * channels):
        u = pattern(k)
        if encoding == "unsigned":
            out += struct.pack("<B", u >> 24)
        elif encoding == "floating-point":
            v = (u >> 8) - (1 << 24) if (u >> 31) else (u >> 8)
            out += struct.pack("<f", v / float(1 << 23))
        else:
            top = u >> (32 - bits)
            out += top.to_bytes(bits // 8, "little")
    return bytes(out)


FILES = [
    # name, bits, encoding, channels, rate
    ("sox_u8_mono.wav", 8, "unsigned", 1, 8000),
    ("sox_s16_stereo.wav", 16, "signed", 2, 44100),
    ("sox_s16_6ch.wav", 16, "signed", 6, 48000),
    ("sox_s24_3ch.wav", 24, "signed", 3, 48000),
    ("sox_s32_stereo.wav", 32, "signed", 2, 96000),
    ("sox_f32_4ch.wav", 32, "floating-point", 4, 48000),
]

for name, bits, enc, ch, rate in FILES:
    args = ["-r", str(rate), "-e", enc, "-b", str(bits), "-c", str(ch)]
    subprocess.run(["sox", "-D", "-t", "raw", *args, "-", *args, name],
                   input=raw(bits, enc, ch), check=True)
