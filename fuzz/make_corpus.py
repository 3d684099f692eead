#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets: small RIFF WAVE images, valid ones of
every encoding and chunk the reader knows, and broken ones of each kind it refuses.

    python3 fuzz/make_corpus.py        # rewrites fuzz/corpus/read_sound*/

The files are committed; run this again only to change the seeds."""

import os
import struct
import sys

TAG_PCM = 1
TAG_VTPCM = 0xE688
TAG_ADPCM = 0xA688


def chunk(cid, data, size=None):
    body = cid.encode("ascii").ljust(4, b" ") + struct.pack("<I", len(data) if size is None else size) + data
    return body + (b"\0" if len(data) & 1 else b"")


def riff(form, body, size=None):
    data = form.encode("ascii") + body
    return chunk("RIFF", data, len(data) if size is None else size)


def fmt(tag, channels, rate, avg, align, bits, cb_size=None):
    record = struct.pack("<HHIIHH", tag, channels, rate, avg, align, bits)
    return record if cb_size is None else record + struct.pack("<H", cb_size)


def pcm_fmt(channels, bits, rate):
    align = (bits + 7) // 8 * channels
    return fmt(TAG_PCM, channels, rate, rate * align, align, bits)


def ramp(count, step=37):
    return bytes((128 + (i * step) % 97 - 48) & 0xFF for i in range(count))


def label(text):
    return chunk("DISP", struct.pack("<I", 1) + text.encode("latin-1") + b"\0")


def description(text):
    return chunk("LIST", b"INFO" + chunk("ISBJ", text.encode("latin-1") + b"\0"))


def dib(width=4, height=2, bits=8, pixels=8):
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, pixels, 0, 0, 0, 0)
    return header + bytes((i * 29) & 0xFF for i in range(pixels))


def picture(data):
    return chunk("DISP", struct.pack("<I", 8) + data)


def vtpcm_fmt(block, bits, rate):
    return fmt(TAG_VTPCM, 1, rate, block * rate // 19, block, bits, 0)


def adpcm_fmt(rate):
    return fmt(TAG_ADPCM, 1, rate, rate // 2, 256, 4, 0)


def fact(samples):
    return chunk("fact", struct.pack("<I", samples))


def read_sound_seeds():
    pcm8 = chunk("fmt ", pcm_fmt(1, 8, 8000)) + chunk("data", ramp(41))
    named = description("a door, twice") + label("Door") + picture(dib())
    seeds = {
        "pcm8_mono.wav": riff("WAVE", pcm8),
        "pcm16_stereo_named.wav": riff("WAVE", chunk("fmt ", pcm_fmt(2, 16, 22050)) + chunk("data", ramp(64)) + named),
        "pcm8_stereo_44100.wav": riff("WAVE", chunk("fmt ", pcm_fmt(2, 8, 44100)) + chunk("data", ramp(30))),
        "vtpcm_low.aud": riff("WAVE", chunk("fmt ", vtpcm_fmt(10, 4, 11025)) + fact(57) + chunk("data", ramp(30, 53))),
        "vtpcm_medium.aud": riff("WAVE", chunk("fmt ", vtpcm_fmt(8, 3, 8000)) + fact(38) + chunk("data", ramp(16, 71))),
        "vtpcm_high_named.aud": riff(
            "WAVE", chunk("fmt ", vtpcm_fmt(3, 1, 5510)) + fact(57) + chunk("data", ramp(9, 11)) + named),
        "adpcm_short_last_block.aud": riff(
            "WAVE", chunk("fmt ", adpcm_fmt(11025)) + fact(700) + chunk("data", ramp(256 + 95, 19))),
        "data_before_fmt.wav": riff("WAVE", chunk("data", ramp(20)) + chunk("junk", b"xyz") + chunk("fmt ", pcm_fmt(1, 8, 5510))),
        "empty_then_full_data.wav": riff("WAVE", chunk("fmt ", pcm_fmt(1, 8, 8000)) + chunk("data", b"") + chunk("data", ramp(5))),
        "long_fmt_record.wav": riff("WAVE", chunk("fmt ", fmt(0x0055, 1, 8000, 1000, 1, 0, 4) + b"\1\2\3\4") + chunk("data", ramp(12))),
        # A 16-bit header whose byte rate counts twice the frames the data holds.
        "pcm16_byte_rate_too_small.wav": riff("WAVE", chunk("fmt ", fmt(TAG_PCM, 1, 8000, 8000, 2, 16)) + chunk("data", ramp(40))),
        "zero_byte_rate.wav": riff("WAVE", chunk("fmt ", fmt(TAG_PCM, 1, 8000, 0, 1, 8)) + chunk("data", ramp(10))),
        # Refused or empty images.
        "zero_rate.wav": riff("WAVE", chunk("fmt ", fmt(TAG_PCM, 1, 0, 8000, 1, 8)) + chunk("data", ramp(10))),
        "no_fmt.wav": riff("WAVE", chunk("data", ramp(10))),
        "no_data.wav": riff("WAVE", chunk("fmt ", pcm_fmt(1, 8, 8000)) + label("silent")),
        "short_fmt.wav": riff("WAVE", chunk("fmt ", pcm_fmt(1, 8, 8000)[:10], 16)),
        "chunk_beyond_riff.wav": riff("WAVE", chunk("fmt ", pcm_fmt(1, 8, 8000)) + chunk("data", ramp(10), 4000)),
        "data_cut_short.wav": riff("WAVE", chunk("fmt ", pcm_fmt(1, 8, 8000)) + chunk("data", ramp(64)))[:60],
        "other_form.wav": riff("AVI ", chunk("data", ramp(8))),
        "not_riff.wav": b"this is not a sound file\n",
    }
    return seeds


def picture_seeds():
    pcm = chunk("fmt ", pcm_fmt(1, 8, 8000)) + chunk("data", ramp(9))
    return {
        "picture.wav": riff("WAVE", pcm + picture(dib())),
        "picture_after_label.wav": riff("WAVE", pcm + label("Bell") + picture(dib(3, 3, 4, 6))),
        "two_pictures.wav": riff("WAVE", picture(dib(1, 1, 1, 4)) + pcm + picture(dib(8, 8, 8, 64))),
        "other_disp_type.wav": riff("WAVE", pcm + chunk("DISP", struct.pack("<I", 2) + b"metafile")),
        "type_only_disp.wav": riff("WAVE", pcm + chunk("DISP", struct.pack("<I", 8))),
        "picture_cut_short.wav": riff("WAVE", pcm + picture(dib(16, 16, 8, 256)))[:120],
        "picture_beyond_riff.wav": riff("WAVE", pcm + picture(dib()), 40),
        "no_picture.wav": riff("WAVE", pcm + label("plain")),
        "not_riff.wav": b"RIFX\0\0\0\0WAVE",
    }


def write_all(directory, files):
    os.makedirs(directory, exist_ok=True)
    for name in os.listdir(directory):
        os.remove(os.path.join(directory, name))
    for name, data in sorted(files.items()):
        with open(os.path.join(directory, name), "wb") as out:
            out.write(data)


def main():
    root = os.path.dirname(os.path.abspath(__file__))
    write_all(os.path.join(root, "corpus", "read_sound"), read_sound_seeds())
    write_all(os.path.join(root, "corpus", "read_sound_picture"), picture_seeds())
    return 0


if __name__ == "__main__":
    sys.exit(main())
