#!/usr/bin/env python3
"""flvjoin --timeline judged by players nobody here wrote.

Segments are made by ffmpeg at test time (a few seconds of 160x120 H.264 and AAC), joined by
flvjoin as a user joins them, and the all.flv it writes is handed to ffmpeg, ffprobe, flvmeta and
GStreamer: every frame decodes, the length and onMetaData's duration are the real length, nothing
warns, no timestamp goes back, flvdemux reads to the end, and the keyframe index seeks.

    timeline_clients.py FLVJOIN
"""
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

FLVJOIN = os.path.abspath(sys.argv[1])
TOLERANCE = 0.1  # seconds
failures = []


def fail(what):
    failures.append(what)
    print("FAIL: " + what, file=sys.stderr)


def check(condition, what):
    if not condition:
        fail(what)
    return condition


def run(*command, ok=True):
    result = subprocess.run(command, capture_output=True, timeout=120)
    result.out = result.stdout.decode("utf-8", "replace")
    result.err = result.stderr.decode("utf-8", "replace")
    if ok and result.returncode != 0:
        raise RuntimeError("%s: exit %d\n%s" % (" ".join(command), result.returncode, result.err))
    return result


def flvjoin(*arguments):
    return run(FLVJOIN, *arguments, ok=False)


# --- fixtures, made by ffmpeg ---

def segments(folder, seconds, cuts, size="160x120", audio=True, video=True, reset=True, metadata=True,
             pattern="seg_%d.flv", start=0, offset=0):
    """Encodes `seconds` of test picture and tone and cuts it with the segment muxer at `cuts`
    (seconds; the cut lands on the next keyframe, five a second). Returns the files in order."""
    os.makedirs(folder, exist_ok=True)
    command = ["ffmpeg", "-v", "error", "-y"]
    if video:
        command += ["-f", "lavfi", "-i", "testsrc2=size=%s:rate=25" % size]
    if audio:
        command += ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100"]
    command += ["-t", str(seconds)]
    if video:
        command += ["-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "5"]
    if audio:
        command += ["-c:a", "aac", "-b:a", "32k"]
    if offset:
        command += ["-output_ts_offset", str(offset)]
    command += ["-f", "segment", "-segment_format", "flv", "-segment_start_number", str(start)]
    if cuts:
        command += ["-segment_times", ",".join(str(c) for c in cuts)]
    else:
        command += ["-segment_time", "3600"]
    if reset:
        command += ["-reset_timestamps", "1"]
    if not metadata:
        command += ["-segment_format_options", "flvflags=no_metadata"]
    run(*command, os.path.join(folder, pattern))
    count = len(cuts) + 1
    return [os.path.join(folder, pattern % (start + i)) for i in range(count)]


# --- what the clients say ---

def probe(path):
    """What ffprobe reads and decodes: (stream kind, dts, pts, duration, keyframe) of every packet,
    and the frames each kind of stream decodes to."""
    result = run("ffprobe", "-v", "error", "-count_frames", "-show_entries",
                 "packet=codec_type,dts_time,pts_time,duration_time,flags:stream=codec_type,nb_read_frames",
                 "-of", "json", path)
    parsed = json.loads(result.out)
    found = []
    for p in parsed.get("packets", []):
        number = lambda key: float(p[key]) if p.get(key) not in (None, "N/A") else None
        found.append((p["codec_type"], number("dts_time"), number("pts_time"), number("duration_time") or 0.0,
                      "K" in p.get("flags", "")))
    frames = {}
    for s in parsed.get("streams", []):
        frames[s["codec_type"]] = frames.get(s["codec_type"], 0) + int(s["nb_read_frames"])
    return found, frames


def length(found):
    """From the first packet's start to the last one's end, over all streams."""
    starts = [p[2] for p in found if p[2] is not None]
    ends = [p[2] + p[3] for p in found if p[2] is not None]
    return max(ends) - min(starts) if starts else 0.0


def metadata(path):
    result = run("flvmeta", "--dump", "--json", path, ok=False)
    try:
        return json.loads(result.out)
    except ValueError:
        return {}


def tag_at(data, position):
    """Type, timestamp in ms and first data byte of the FLV tag at `position`."""
    if position + 12 > len(data):
        return None
    kind = data[position] & 0x1F
    stamp = int.from_bytes(data[position + 4:position + 7], "big") | (data[position + 7] << 24)
    return kind, stamp, data[position + 11]


def demuxed_by_gstreamer(path, kinds):
    """Buffers flvdemux hands each stream's sink, and the last one's pts in seconds. Counted from
    the pads' own log of each buffer they take: fakesink's last-message notes are dropped under load."""
    command = ["gst-launch-1.0", "-q", "filesrc", "location=" + path, "!", "flvdemux", "name=d"]
    for kind in kinds:
        command += ["d.%s" % kind, "!", "queue", "!", "fakesink", "name=%s" % kind, "sync=false"]
    environment = dict(os.environ, GST_DEBUG="GST_SCHEDULING:6", GST_DEBUG_NO_COLOR="1")
    result = subprocess.run(command, capture_output=True, timeout=120, env=environment)
    log = result.stderr.decode("utf-8", "replace")
    seen = {kind: [0, 0.0] for kind in kinds}
    for m in re.finditer(r"<(\w+):sink> calling chainfunction .*? pts (\d+):(\d+):([\d.]+)", log):
        entry = seen.setdefault(m.group(1), [0, 0.0])
        entry[0] += 1
        entry[1] = max(entry[1], int(m.group(2)) * 3600 + int(m.group(3)) * 60 + float(m.group(4)))
    problems = "\n".join(line for line in log.splitlines() if "ERROR" in line)
    return result.returncode, seen, problems


def judge(what, folder, inputs, real_length=None, sizes=None):
    """Every check of a joined all.flv against its inputs. `real_length` is the length of what was
    encoded; without it the inputs' own lengths add up to it."""
    out = os.path.join(folder, "all.flv")
    if not check(os.path.exists(out), "%s: no all.flv" % what):
        return
    own = []
    expected_frames = {}
    for p in inputs:
        found, frames = probe(p)
        own.append(found)
        for kind, n in frames.items():
            expected_frames[kind] = expected_frames.get(kind, 0) + n
    expected_length = real_length if real_length is not None else sum(length(p) for p in own)

    found, frames = probe(out)
    check(frames == expected_frames, "%s: frames decoded %s, the inputs decode to %s" % (what, frames, expected_frames))
    check(abs(length(found) - expected_length) <= TOLERANCE,
          "%s: plays %.3f s, the real length is %.3f s" % (what, length(found), expected_length))
    for kind in ("video", "audio"):
        stamps = [p[1] for p in found if p[0] == kind]
        back = [(a, b) for a, b in zip(stamps, stamps[1:]) if b < a]
        check(not back, "%s: %s timestamps go back: %s" % (what, kind, back[:3]))

    meta = metadata(out)
    check(abs(float(meta.get("duration", -1)) - expected_length) <= TOLERANCE,
          "%s: onMetaData.duration %s, the real length is %.3f s" % (what, meta.get("duration"), expected_length))
    if "filesize" in meta:
        check(int(meta["filesize"]) == os.path.getsize(out),
              "%s: onMetaData.filesize %s, the file has %d bytes" % (what, meta["filesize"], os.path.getsize(out)))

    warnings = run("ffmpeg", "-v", "warning", "-i", out, "-f", "null", "-", ok=False)
    check(warnings.returncode == 0 and warnings.err.strip() == "", "%s: ffmpeg says: %s" % (what, warnings.err.strip()))
    flvmeta = run("flvmeta", "--check", "--level=error", out, ok=False)
    check(flvmeta.returncode == 0, "%s: flvmeta --check: %s" % (what, flvmeta.out.strip()))

    kinds = [k for k in ("video", "audio") if k in expected_frames]
    status, seen, err = demuxed_by_gstreamer(out, kinds)
    check(status == 0, "%s: GStreamer's flvdemux failed: %s" % (what, err.strip()))
    for kind in kinds:
        count, last = seen.get(kind, [0, 0.0])
        wanted = sum(1 for p in found if p[0] == kind)
        check(count == wanted, "%s: flvdemux gave %d %s buffers of %d" % (what, count, kind, wanted))
        check(last >= expected_length - 2 * TOLERANCE - 0.05,
              "%s: flvdemux's last %s buffer is at %.3f s of %.3f s" % (what, kind, last, expected_length))
    if "video" in expected_frames:
        # The index: every video keyframe, each entry the keyframe tag at its file position.
        data = open(out, "rb").read()
        index = meta.get("keyframes", {})
        times, positions = index.get("times", []), index.get("filepositions", [])
        keyframes = sum(1 for p in found if p[0] == "video" and p[4])
        check(len(times) == len(positions) == keyframes,
              "%s: the index has %d times and %d positions for %d keyframes" % (what, len(times), len(positions), keyframes))
        for t, position in zip(times, positions):
            position = int(position)
            tag = tag_at(data, position)
            # An entry may point at the H.264 configuration before its keyframe (other streams'
            # tags between them), so that a seek there hands the decoder what it needs first.
            if tag is not None and tag[0] == 9 and tag[2] == 0x17 and data[position + 12] == 0:
                for _ in range(8):
                    position += 11 + int.from_bytes(data[position + 1:position + 4], "big") + 4
                    tag = tag_at(data, position)
                    if tag is None or tag[0] == 9:
                        break
            if not check(tag is not None and tag[0] == 9 and tag[2] >> 4 == 1 and abs(tag[1] - t * 1000) <= 1,
                         "%s: the index entry %.3f s at byte %d is not that keyframe's tag: %s" % (what, t, position, tag)):
                break
        # A seek into the last segment lands on one of its keyframes. (ffmpeg seeking by an index
        # takes the keyframe after the time asked for as often as the one before it.)
        origin = min(p[2] for p in found if p[2] is not None)
        last_start = origin + expected_length - length(own[-1])
        target = last_start + 0.3 * length(own[-1])
        seek = run("ffprobe", "-v", "error", "-read_intervals", "%.3f%%+#1" % target, "-select_streams", "v",
                    "-show_entries", "packet=pts_time,flags", "-of", "csv=p=0", out)
        first = seek.out.strip().splitlines()[:1]
        landed = first[0].split(",") if first else ["nan", ""]
        check("K" in landed[1] and last_start - 0.05 <= float(landed[0]) <= origin + expected_length,
              "%s: a seek to %.3f s landed on %s (the last segment starts at %.3f s)" % (what, target, first, last_start))
    if sizes:
        result = run("ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "frame=width,height",
                     "-of", "csv=p=0", out)
        runs = []
        for line in re.findall(r"^(\d+,\d+)", result.out, re.M):
            if not runs or runs[-1][0] != line:
                runs.append([line, 0])
            runs[-1][1] += 1
        check(runs == sizes, "%s: decoded picture sizes %s, expected %s" % (what, runs, sizes))


def joined(what, folder, *options):
    result = flvjoin("--timeline", *options, folder)
    check(result.returncode == 0, "%s: flvjoin --timeline exit %d: %s" % (what, result.returncode, result.err))
    check(result.out == os.path.join(folder, "all.flv") + "\n", "%s: flvjoin printed %r" % (what, result.out))
    return result


# --- the cases ---

def main():
    work = tempfile.mkdtemp(prefix="flvjoin-clients-")
    try:
        cases(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures), file=sys.stderr)
        return 1
    print("flvjoin --timeline: every client accepts every join")
    return 0


def cases(work):
    # Each segment restarts at 0, as most recorders and the segment muxer's -reset_timestamps give
    # them; uneven lengths.
    folder = os.path.join(work, "reset")
    inputs = segments(folder, 5, [1, 3.4])
    joined("reset timestamps", folder)
    judge("reset timestamps", folder, inputs, real_length=5)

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
