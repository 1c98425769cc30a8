#!/usr/bin/env python3
"""A long recording as one FLV, made cheaply: H.264 at 25 fps (a key frame each second) and AAC LC
at 44.1 kHz stamped with its true time rounded to the millisecond, as recorders do, every frame a
few bytes of a valid-looking NAL unit or AAC frame behind real decoder configurations. What the
MP4 join's index must hold grows with it: about 6 million samples a day.
    long_recording.py OUTPUT HOURS
"""
import sys

AVC_CONFIG = bytes.fromhex("014d400affe10017674d400aeca2136022000003000200000300651e244b2c01000568ce039c80")
AAC_CONFIG = bytes.fromhex("1210")
KEY = bytes.fromhex("1701000000") + bytes.fromhex("00000008") + bytes.fromhex("6588840021a0f7c0")
INTER = bytes.fromhex("2701000000") + bytes.fromhex("00000006") + bytes.fromhex("419a0022c0f0")
SOUND = bytes.fromhex("af01") + bytes.fromhex("2110046ffff0")


def tag(kind, time, payload):
    header = bytes([kind]) + len(payload).to_bytes(3, "big")
    header += (time & 0xFFFFFF).to_bytes(3, "big") + bytes([time >> 24 & 0xFF]) + b"\0\0\0"
    return header + payload + (11 + len(payload)).to_bytes(4, "big")


def main():
    output, hours = sys.argv[1], float(sys.argv[2])
    frames = int(hours * 3600 * 25)
    with open(output, "wb", buffering=1 << 22) as out:
        out.write(b"FLV\x01\x05\0\0\0\x09\0\0\0\0")
        out.write(tag(9, 0, bytes.fromhex("1700000000") + AVC_CONFIG))
        out.write(tag(8, 0, bytes.fromhex("af00") + AAC_CONFIG))
        sound = 0
        chunk = []
        for n in range(frames):
            time = n * 40
            while sound * 1024000 // 44100 <= time:
                chunk.append(tag(8, (sound * 1024000 + 22050) // 44100, SOUND))
                sound += 1
            chunk.append(tag(9, time, KEY if n % 25 == 0 else INTER))
            if len(chunk) > 4096:
                out.write(b"".join(chunk))
                chunk.clear()
        out.write(b"".join(chunk))
    print(f"{frames} video and {sound} audio frames")


if __name__ == "__main__":
    main()
