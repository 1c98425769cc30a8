#!/usr/bin/env python3
"""flvjoin --timeline judged by players nobody here wrote.

Segments are made by ffmpeg at test time (a few seconds of 160x120 H.264 and AAC), joined by
flvjoin as a user joins them, and the all.flv it writes is handed to ffmpeg, ffprobe, flvmeta and
GStreamer: every frame decodes, the length and onMetaData's duration are the real length, nothing
warns, no timestamp goes back, flvdemux reads to the end, and the keyframe index seeks.

The clean segments come first; then the files users bring, broken as recorders, reconnects and
downloads break them (timeline_mends.py), some of them known to fail until the join mends them.

    timeline_clients.py FLVJOIN

TIMELINE_SETS=a,b runs only the sets whose names contain a or b; TIMELINE_LONG=1 adds the long
sets; TIMELINE_KEEP=1 keeps the files and names their folder.
"""
import os
import re
import shutil
import sys

import clients
from clients import check, flvjoin, joined, judge, segments
import timeline_mends


# --- clean segments ---

def main():
    clients.expected = timeline_mends.EXPECTED_TO_FAIL
    return clients.main([("clean segments", clean_segments)] + timeline_mends.SETS, "flvjoin-clients-",
                        "flvjoin --timeline: every set passes, or fails as it is known to")


def clean_segments(work):
    # Each segment restarts at 0, as most recorders and the segment muxer's -reset_timestamps give
    # them; uneven lengths.
    folder = os.path.join(work, "reset")
    inputs = segments(folder, 5, [1, 3.4])
    joined("reset timestamps", folder)
    judge("reset timestamps", folder, inputs, real_length=5, in_sync=True)

    # Joining again in the same folder: the old all.flv, listed first, adds nothing.
    first = open(os.path.join(folder, "all.flv"), "rb").read()
    listed = flvjoin("--list", folder).out.splitlines()
    check(listed[:1] == [os.path.join(folder, "all.flv") + "  [output: adds nothing]"]
          and listed[1:] == inputs, "--list after a join: %s" % listed)
    joined("joined again", folder)
    check(open(os.path.join(folder, "all.flv"), "rb").read() == first, "joined again: all.flv differs from the first join")

    # The byte join of the same segments cuts into the second one's onMetaData: one hint.
    folder = os.path.join(work, "bytes")
    shutil.copytree(os.path.join(work, "reset"), folder)
    os.remove(os.path.join(folder, "all.flv"))
    result = flvjoin(folder)
    hints = [line for line in result.err.splitlines() if "--timeline" in line]
    check(result.returncode == 0 and len(hints) == 1 and "seg_1.flv" in hints[0],
          "the byte join's hint: exit %d, %s" % (result.returncode, result.err))

    # Timestamps that run on from segment to segment, as the segment muxer leaves them by default.
    folder = os.path.join(work, "continuous")
    inputs = segments(folder, 5, [2, 2.6])
    joined("continuous timestamps", folder)
    judge("continuous timestamps", folder, inputs, real_length=5)

    # A recording that has run for hours: its timestamps pass 2^24 ms (4 h 39 min 37 s) in the
    # second segment, where the tag's extension byte takes over.
    folder = os.path.join(work, "hours")
    inputs = segments(folder, 4, [2], reset=False, offset=16775)
    joined("timestamps past 2^24 ms", folder)
    judge("timestamps past 2^24 ms", folder, inputs, real_length=4)

    # The same with names that only --natural orders as they were cut: a wrong order shows as a
    # gap and a jump back in the timeline.
    folder = os.path.join(work, "natural")
    inputs = segments(folder, 5, [1.6, 3.2], reset=False, pattern="part%d.flv", start=1)
    os.rename(inputs[2], os.path.join(folder, "part10.flv"))
    inputs = [os.path.join(folder, n) for n in ("part1.flv", "part2.flv", "part10.flv")]
    check(flvjoin("--list", "--natural", folder).out.splitlines() == inputs, "--list --natural")
    check(flvjoin("--list", folder).out.splitlines() == [inputs[0], inputs[2], inputs[1]], "--list")
    joined("--natural", folder, "--natural")
    judge("--natural", folder, inputs, real_length=5)

    # A resolution change between two recordings: the second one's decoder configuration stays.
    folder = os.path.join(work, "resolution")
    a = segments(folder, 2, [], size="160x120", pattern="a%d.flv")
    b = segments(folder, 2, [], size="240x180", pattern="b%d.flv")
    joined("a resolution change", folder)
    judge("a resolution change", folder, a + b, real_length=4, sizes=[["160,120", 50], ["240,180", 50]])

    folder = os.path.join(work, "audio")
    inputs = segments(folder, 4, [1.5, 2.5], video=False)
    joined("audio only", folder)
    judge("audio only", folder, inputs, real_length=4)

    folder = os.path.join(work, "video")
    inputs = segments(folder, 4, [1, 2], audio=False, reset=False)
    joined("video only", folder)
    judge("video only", folder, inputs, real_length=4)

    # No onMetaData in any segment, the first included: the result still gets one, with an index.
    folder = os.path.join(work, "bare")
    inputs = segments(folder, 4, [2], metadata=False)
    joined("no metadata", folder)
    judge("no metadata", folder, inputs, real_length=4)

    # A download that stopped in the middle of a tag: the whole tags before it are kept, one
    # warning names the file and where it stops.
    folder = os.path.join(work, "truncated")
    inputs = segments(folder, 5, [1.6, 3.2])
    with open(inputs[1], "r+b") as f:
        f.truncate(os.path.getsize(inputs[1]) * 6 // 10)
    result = joined("a truncated input", folder)
    warnings = [line for line in result.err.splitlines() if "seg_1.flv" in line]
    check(len(warnings) == 1 and re.search(r"\d", warnings[0].split("seg_1.flv", 1)[1]),
          "a truncated input: the warnings name seg_1.flv and an offset once: %s" % result.err)
    judge("a truncated input", folder, inputs)

    # An input that is not FLV: exit 2, it is named, and nothing is written: no all.flv, and an
    # all.flv of an earlier join stays as it was.
    folder = os.path.join(work, "notflv")
    inputs = segments(folder, 3, [1.6])
    with open(os.path.join(folder, "seg_5.flv"), "w") as f:
        f.write("this is a text file that was given the wrong name\n" * 40)
    result = flvjoin("--timeline", folder)
    check(result.returncode == 2 and "seg_5.flv" in result.err and not os.path.exists(os.path.join(folder, "all.flv")),
          "a non-FLV input: exit %d, all.flv %s: %s" % (result.returncode, os.path.exists(os.path.join(folder, "all.flv")),
                                                        result.err))
    os.rename(os.path.join(folder, "seg_5.flv"), os.path.join(folder, "seg_5.txt"))
    joined("before a non-FLV input", folder)
    before = open(os.path.join(folder, "all.flv"), "rb").read()
    os.rename(os.path.join(folder, "seg_5.txt"), os.path.join(folder, "seg_5.flv"))
    result = flvjoin("--timeline", folder)
    check(result.returncode == 2 and open(os.path.join(folder, "all.flv"), "rb").read() == before,
          "a non-FLV input after a join: exit %d, the old all.flv %s" % (
              result.returncode, "kept" if open(os.path.join(folder, "all.flv"), "rb").read() == before else "changed"))


if __name__ == "__main__":
    sys.exit(main())
