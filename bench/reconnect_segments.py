#!/usr/bin/env python3
"""Makes a reconnect-heavy copy of FLV segments: every file after the first begins again with the
last SECONDS of the one before (its tags from the last keyframe at least that far from its end),
as a recorder writes after each reconnect, then goes on with its own tags.

    reconnect_segments.py SECONDS OUT_FOLDER SEGMENT...

Tags are copied as they are, a block at a time; nothing is held whole.
"""
import os
import shutil
import sys


def tags(path):
    """(offset, end, frame, timestamp, keyframe) of each whole tag, its size field included in end;
    frame: an audio or video tag that is no decoder configuration."""
    found = []
    with open(path, "rb") as f:
        head = f.read(9)
        position = int.from_bytes(head[5:9], "big") + 4
        size = os.path.getsize(path)
        while position + 11 <= size:
            f.seek(position)
            header = f.read(13)
            length = int.from_bytes(header[1:4], "big")
            end = position + 11 + length + 4
            if end > size:
                break
            stamp = int.from_bytes(header[4:7], "big") | header[7] << 24
            kind, first, second = header[0] & 0x1F, header[11], header[12]
            config = (kind == 9 and first & 0x0F in (7, 12) or kind == 8 and first >> 4 == 10) and second == 0
            frame = kind in (8, 9) and length >= 2 and not config
            found.append((position, end, frame, stamp, kind == 9 and frame and first >> 4 == 1))
            position = end
    return found


def copy(source, start, end, into):
    with open(source, "rb") as f:
        f.seek(start)
        left = end - start
        while left > 0:
            block = f.read(min(left, 8 << 20))
            into.write(block)
            left -= len(block)


def main():
    seconds, out, inputs = float(sys.argv[1]), sys.argv[2], sys.argv[3:]
    os.makedirs(out, exist_ok=True)
    shutil.copy(inputs[0], out)
    for before, path in zip(inputs, inputs[1:]):
        theirs, mine = tags(before), tags(path)
        last = max(t[3] for t in theirs)
        resent = [t for t in theirs if t[4] and t[3] <= last - seconds * 1000]
        start = resent[-1][0] if resent else theirs[0][0]
        first_frame = next(t for t in mine if t[2])
        with open(os.path.join(out, os.path.basename(path)), "wb") as f:
            copy(path, 0, first_frame[0], f)  # the header, the onMetaData and configurations
            copy(before, start, theirs[-1][1], f)
            copy(path, first_frame[0], mine[-1][1], f)


if __name__ == "__main__":
    main()
