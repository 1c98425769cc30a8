#!/usr/bin/env python3
"""Inputs that no recorder writes but any file can hold, for the timeline join's bounds: each a
folder with one FLV file of about SIZE MiB.

    hostile_inputs.py KIND SIZE FOLDER

KIND is one of
  clean    ordinary small tags: a picture of 200 to 1200 bytes (random bytes) and two audio frames
           of 64 bytes, 25 a second (small tags: many of them, each a jump or a damaged stretch)
  jumps    the same tags, each one's timestamp an hour away from the one before
  damage   the same tags, every other one's header overwritten: a damaged stretch each
  random   a valid header and the first second of clean tags, then random bytes
"""
import os
import random
import struct
import sys

HEADER = b"FLV\x01\x05\x00\x00\x00\x09" + b"\x00\x00\x00\x00"


def tag(kind: int, time: int, payload: bytes) -> bytes:
    size = len(payload)
    header = struct.pack(">B3sI3s", kind, size.to_bytes(3, "big"), 0, b"\x00\x00\x00")
    # Timestamps are 24 bits then an extension byte, not one big-endian 32-bit number.
    header = header[:4] + (time & 0xFFFFFF).to_bytes(3, "big") + bytes([(time >> 24) & 0xFF]) + header[8:]
    return header + payload + struct.pack(">I", 11 + size)


def tags(seconds_or_none, noise: bytes, rng: random.Random):
    """Endless ordinary tags: (is_video, time, bytes)."""
    yield False, 0, tag(8, 0, b"\xaf\x00\x12\x10")
    yield True, 0, tag(9, 0, b"\x17\x00\x00\x00\x00\x01\x64\x00\x1f\xff\xe1\x00\x04\x67\x64\x00\x1f\x01\x00\x04\x68\xee\x3c\x80")
    frame = 0
    while True:
        time = frame * 40
        size = rng.randrange(200, 1200)
        start = rng.randrange(0, len(noise) - size)
        key = frame % 25 == 0
        yield True, time, tag(9, time, (b"\x17\x01" if key else b"\x27\x01") + b"\x00\x00\x00" + noise[start:start + size])
        for k in range(2):
            a = rng.randrange(0, len(noise) - 400)
            yield False, time + 3 + 20 * k, tag(8, time + 3 + 20 * k, b"\xaf\x01" + noise[a:a + 62])
        frame += 1


def main() -> None:
    kind, size_mib, folder = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    os.makedirs(folder, exist_ok=True)
    want = size_mib << 20
    rng = random.Random(21)
    noise = rng.randbytes(1 << 20)
    with open(os.path.join(folder, kind + ".flv"), "wb") as out:
        out.write(HEADER)
        written = len(HEADER)
        if kind == "random":
            for _, time, data in tags(None, noise, rng):
                if time >= 1000:
                    break
                out.write(data)
                written += len(data)
            while written < want:
                block = os.urandom(min(1 << 20, want - written))
                out.write(block)
                written += len(block)
            return
        for number, (_, time, data) in enumerate(tags(None, noise, rng)):
            if written >= want:
                break
            data = bytearray(data)
            if kind == "jumps" and number % 2 == 1:
                hour = time + 3_600_000
                data[4:7] = (hour & 0xFFFFFF).to_bytes(3, "big")
                data[7] = (hour >> 24) & 0xFF
            if kind == "damage" and number % 2 == 1 and number > 2:
                data[0:8] = b"\x55" * 8
            out.write(data)
            written += len(data)


if __name__ == "__main__":
    main()
