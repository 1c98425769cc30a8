#!/usr/bin/env python3
"""The window program's timeline join judged by players nobody here wrote.

ffmpeg cuts segments at test time, the end-to-end driver works the window program on them under
Wine as a user does ("合并", the question, Yes; WindowTimelineClients.* in e2e_tests.exe), and each
all.flv it leaves is judged as cli.timeline judges flvjoin --timeline's: every frame decodes, the
real length, flvmeta --check clean, GStreamer reads to the end, the index seeks. The window runs
the same engine as flvjoin --timeline, so each is also compared byte for byte with flvjoin's join
of the same segments. The same for "合并为 MP4": the window's all.mp4 has its index before its
media, ffprobe finds its streams, length and start at 0, every picture decodes to the pieces' own,
and it is flvjoin --mp4's, byte for byte.

    window_clients.py FLVJOIN E2E_TESTS_EXE
Runs inside the Wine session of tests/wine/session.sh (QORVELA_BUILD_DIR names it).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "cli"))
import clients  # noqa: E402

E2E_TESTS = os.path.abspath(sys.argv[2])
SESSION = os.path.join(here, "..", "wine", "session.sh")


def same_as_flvjoin(what, work, name, inputs, option="--timeline", result="all.flv"):
    copy = os.path.join(work, name + "-flvjoin")
    os.makedirs(copy)
    for path in inputs:
        shutil.copy(path, copy)
    clients.flvjoin(option, copy)
    window = os.path.join(work, name, result)
    ours = os.path.join(copy, result)
    clients.check(os.path.exists(ours) and os.path.exists(window) and
                  open(window, "rb").read() == open(ours, "rb").read(),
                  "%s: the window's %s differs from flvjoin %s's" % (what, result, option))


def top_boxes(path):
    """The types of the boxes at the top of an MP4 file, in order; None when one does not fit."""
    boxes = []
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        at = 0
        while at < size:
            f.seek(at)
            head = f.read(16)
            if len(head) < 8:
                return None
            length = int.from_bytes(head[:4], "big")
            if length == 1 and len(head) == 16:
                length = int.from_bytes(head[8:16], "big")
            elif length == 0:
                length = size - at
            if length < 8 or at + length > size:
                return None
            boxes.append(head[4:8].decode("latin-1"))
            at += length
    return boxes


def picture_digests(path):
    """The MD5 of every decoded picture, in order."""
    out = clients.run("ffmpeg", "-v", "error", "-i", path, "-map", "0:v", "-fps_mode", "passthrough",
                      "-f", "framemd5", "-").out
    return [line.rsplit(",", 1)[1].strip() for line in out.splitlines() if line and not line.startswith("#")]


def starts(path):
    """Where the file and each of its streams (by codec) start, and its duration, as ffprobe reads them."""
    found = json.loads(clients.run("ffprobe", "-v", "error", "-show_entries",
                                   "format=start_time,duration:stream=codec_name,start_time", "-of", "json", path).out)
    return {"start": float(found["format"]["start_time"]), "duration": float(found["format"]["duration"]),
            "streams": {s["codec_name"]: float(s["start_time"]) for s in found["streams"]}}


def judge_mp4(what, path, inputs, real_length):
    """The window's all.mp4: index first, the streams and length ffprobe reads, start at 0, and
    every picture the pieces' own."""
    if not clients.check(os.path.exists(path), "%s: no all.mp4" % what):
        return
    boxes = top_boxes(path)
    clients.check(boxes is not None and boxes[:1] == ["ftyp"] and boxes.count("moov") == 1 and
                  boxes.count("mdat") == 1 and boxes.index("moov") < boxes.index("mdat"),
                  "%s: the boxes at the top are %s, not ftyp, then moov before mdat" % (what, boxes))
    found = starts(path)
    codecs = sorted(found["streams"])
    clients.check(codecs == ["aac", "h264"], "%s: streams %s" % (what, codecs))
    # The earliest stream starts at 0, each the same distance after it as in the first piece.
    first = starts(inputs[0])
    clients.check(abs(found["start"]) < 0.001, "%s: starts at %.3f s" % (what, found["start"]))
    for codec, start in found["streams"].items():
        own = first["streams"].get(codec, first["start"]) - first["start"]
        clients.check(abs(start - own) < 0.001, "%s: the %s stream starts at %.3f s, not %.3f" % (what, codec, start, own))
    duration = found["duration"]
    clients.check(abs(duration - real_length) <= clients.TOLERANCE, "%s: %.3f s long, not %.1f" % (what, duration, real_length))
    pieces = [digest for piece in inputs for digest in picture_digests(piece)]
    clients.check(picture_digests(path) == pieces, "%s: its pictures are not the pieces' own, in order" % what)


def main():
    clients.FLVJOIN = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="window-clients-", dir=os.environ.get("QORVELA_BUILD_DIR"))
    clients.cache = os.path.join(work, "encoded")
    try:
        # Each segment restarts at 0, uneven lengths; and the same with the middle one cut short,
        # as a download that stopped.
        reset = clients.segments(os.path.join(work, "reset"), 5, [1, 3.4])
        truncated = clients.segments(os.path.join(work, "truncated"), 5, [1.6, 3.2])
        with open(truncated[1], "r+b") as f:
            f.truncate(os.path.getsize(truncated[1]) * 6 // 10)
        # The same kind of segments, joined with "合并为 MP4" checked.
        mp4 = clients.segments(os.path.join(work, "mp4"), 5, [1, 3.4])

        driver = subprocess.run([SESSION, "run64", E2E_TESTS, "--gtest_filter=WindowTimelineClients.*"],
                                env=dict(os.environ, QORVELA_CLIENT_SEGMENTS=work), timeout=600)
        clients.check(driver.returncode == 0, "the driver's cases failed (exit %d)" % driver.returncode)

        clients.judge("the window's join of segments restarting at 0", os.path.join(work, "reset"), reset, real_length=5)
        same_as_flvjoin("segments restarting at 0", work, "reset", reset)
        clients.judge("the window's join with a truncated segment", os.path.join(work, "truncated"), truncated)
        same_as_flvjoin("a truncated segment", work, "truncated", truncated)
        judge_mp4("the window's all.mp4", os.path.join(work, "mp4", "all.mp4"), mp4, real_length=5)
        same_as_flvjoin("segments joined as MP4", work, "mp4", mp4, option="--mp4", result="all.mp4")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if clients.failures:
        print("%d check(s) failed" % len(clients.failures), file=sys.stderr)
        return 1
    print("the window's timeline join: every client accepts every join")
    return 0


if __name__ == "__main__":
    sys.exit(main())
