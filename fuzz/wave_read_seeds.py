#!/usr/bin/env python3
"""Writes the seed corpus of the wave_read fuzzer: small valid WAVs of every rate class,
8 and 16 bit, mono and stereo, and damaged ones (lying sizes, truncation, odd formats).

    python3 fuzz/wave_read_seeds.py fuzz/corpus/wave_read
"""
import math
import os
import struct
import sys


def chunk(cid, body, size=None):
    pad = b"\0" if len(body) & 1 else b""
    return cid + struct.pack("<I", len(body) if size is None else size) + body + pad


def fmt(tag=1, channels=1, rate=8000, bits=8, align=None, extra=b""):
    align = channels * bits // 8 if align is None else align
    return struct.pack("<HHIIHH", tag, channels, rate, rate * align, align, bits) + extra


def samples(channels, bits, frames, rate):
    out = bytearray()
    for i in range(frames):
        v = math.sin(2 * math.pi * 440 * i / rate)
        for c in range(channels):
            s = v if c == 0 else -v
            out += bytes([int(128 + 100 * s)]) if bits == 8 else struct.pack("<h", int(20000 * s))
    return bytes(out)


def wave(fmt_body, data, riff_size=None, before=b""):
    body = b"WAVE" + before + chunk(b"fmt ", fmt_body) + chunk(b"data", data)
    return b"RIFF" + struct.pack("<I", len(body) if riff_size is None else riff_size) + body


def main(out):
    os.makedirs(out, exist_ok=True)
    seeds = {}
    for rate in (8000, 11025, 22050, 44100):
        for bits in (8, 16):
            for channels in (1, 2):
                frames = 300 // (channels * bits // 8)
                seeds[f"valid_{rate}_{bits}_{channels}"] = wave(
                    fmt(1, channels, rate, bits), samples(channels, bits, frames, rate))
    good = seeds["valid_8000_8_1"]
    seeds["adpcm"] = wave(fmt(2, 1, 8000, 4), b"\x11" * 64)
    seeds["no_riff"] = b"RIFX" + good[4:]
    seeds["not_wave"] = good[:8] + b"AVI " + good[12:]
    seeds["no_fmt"] = b"RIFF" + struct.pack("<I", 4 + 8 + 16) + b"WAVE" + chunk(b"data", b"\x80" * 16)
    seeds["no_data"] = b"RIFF" + struct.pack("<I", 4 + 24) + b"WAVE" + chunk(b"fmt ", fmt())
    seeds["empty_data"] = wave(fmt(), b"")
    seeds["zero_channels"] = wave(fmt(1, 0, 8000, 8, 1), b"\x80" * 32)
    seeds["zero_align"] = wave(fmt(1, 1, 8000, 8, 0), b"\x80" * 32)
    seeds["wide_frames"] = wave(fmt(1, 1, 44100, 16, 0xFFFF), b"\x01" * 200)
    seeds["many_channels"] = wave(fmt(1, 0xFFFF, 22050, 16, 0xFFFE), b"\x00\x80" * 100)
    seeds["fmt_short"] = b"RIFF" + struct.pack("<I", 4 + 8 + 10) + b"WAVE" + chunk(b"fmt ", fmt()[:10])
    seeds["fmt_huge"] = wave(fmt(), b"\x80" * 8)[:12] + b"fmt " + struct.pack("<I", 0xFFFFFFF0) + fmt()
    seeds["fmt_long"] = wave(fmt(extra=b"\0\0extra!"), b"\x80" * 40)
    seeds["data_huge"] = wave(fmt(1, 2, 11025, 16), b"\x00\x10" * 80)[:40] + struct.pack("<I", 0xFFFFFFFF) + b"\x00\x10" * 80
    seeds["riff_huge"] = wave(fmt(), b"\x80" * 64, riff_size=0xFFFFFFFF)
    seeds["riff_small"] = wave(fmt(), b"\x80" * 64, riff_size=4)
    seeds["list_before"] = wave(fmt(), b"\x80" * 50, before=chunk(b"LIST", b"INFOabc"))
    seeds["odd_chunk_loop"] = wave(fmt(), b"\x80" * 10, before=b"junk" + struct.pack("<I", 0xFFFFFFF8))
    seeds["truncated_header"] = good[:30]
    seeds["truncated_data"] = good[:60]
    seeds["two_riffs"] = b"RIFF" + struct.pack("<I", 4) + b"AVI " + good
    seeds["align_3_rate_12000"] = wave(fmt(1, 1, 12000, 24, 3), bytes(range(240)))
    seeds["eight_bit_stereo_align_1"] = wave(fmt(1, 2, 8000, 8, 1), bytes(range(100)))
    for name, blob in seeds.items():
        with open(os.path.join(out, name + ".wav"), "wb") as f:
            f.write(blob)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus", "wave_read"))
