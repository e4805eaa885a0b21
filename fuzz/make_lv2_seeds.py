#!/usr/bin/env python3
"""Writes the seeds of tf_lv2_fuzzer into fuzz/corpus/lv2 (layout: fuzz/lv2_fuzzer.cpp)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
KEYS = {"frame": 0, "speed": 1, "bar": 2, "barBeat": 3, "beat": 4, "beatsPerBar": 5, "bpm": 6,
        "beatUnit": 7}
RATES = {44100: 0, 48000: 1, 96000: 2, 8000: 3}


def control(k, v):
    return bytes([0, k]) + struct.pack("<f", v)


def position(at, props, otype=1):
    out = bytes([1]) + struct.pack("<I", at & 0xFFFF) + bytes([otype, len(props)])
    for key, kind, value in props:
        out += bytes([KEYS[key], kind])
        if kind == 0:
            out += struct.pack("<f", value)
        elif kind == 1:
            out += struct.pack("<q", value)
        elif kind == 2:
            out += struct.pack("<d", value)
        elif kind == 3:
            out += struct.pack("<i", value)
    return out


def run(frames):
    return bytes([5]) + struct.pack("<H", frames)


def ardour(frame, bpm, rate, speed=1.0):
    beat = frame * bpm / 60.0 / rate
    bar = int(beat // 4)
    bar_beat = round((beat - bar * 4) * 1920) / 1920
    return position(0, [("frame", 1, frame), ("speed", 0, speed), ("bar", 1, bar),
                        ("barBeat", 0, bar_beat), ("beatsPerBar", 0, 4.0), ("beatUnit", 3, 4),
                        ("bpm", 0, bpm)])


def seeds():
    roll = bytes([RATES[44100]]) + control(1, 2.0)
    for i in range(12):
        roll += ardour(i * 1024, 128.0, 44100) + run(1024)
    yield "roll_ardour", roll

    tempo = bytes([RATES[48000]]) + control(1, 4.0)
    for i, bpm in enumerate([120.0, 40.0, 250.0, 30.0, 400.0, 90.0]):
        tempo += ardour(i * 64, bpm, 48000) + run(64)
    yield "tempo_changes", tempo

    relocate = bytes([RATES[44100]]) + ardour(0, 120.0, 44100) + run(700)
    relocate += position(300, [("frame", 1, 500000), ("beat", 2, 3.25), ("speed", 0, 1.0)]) + run(2048)
    relocate += ardour(99999, 120.0, 44100, 0.0) + run(512) + bytes([3, 4]) + run(100)
    yield "relocate_stop", relocate

    hostile = bytes([RATES[8000]]) + control(0, float("nan")) + control(1, 1e30) + control(8, -1.0)
    hostile += position(0, [("bpm", 0, float("inf")), ("frame", 1, -(1 << 62))]) + run(0)
    hostile += bytes([2, 6]) + bytes(range(24)) + bytes([0]) + run(333)
    yield "hostile", hostile


if __name__ == "__main__":
    for name, data in seeds():
        with open(os.path.join(HERE, "corpus", "lv2", name), "wb") as f:
            f.write(data)
