"""What the client tests of flvjoin --timeline share: running flvjoin and the players, making
segments with ffmpeg, judging a joined all.flv by what ffmpeg, ffprobe, flvmeta and GStreamer make
of it, and running the tests as named sets, some of them known to fail until the join mends what
they break.
"""
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

FLVJOIN = None  # the program under test, set by the script that runs the sets
TOLERANCE = 0.1  # seconds
SYNC_TOLERANCE = 0.025  # seconds: about one AAC frame
failures = {}  # set name -> what failed
current = None  # the set running now
expected = {}  # set name -> why it fails today
encoded = {}  # ffmpeg's command -> a copy of the files it made, for sets that need the same ones
cache = None  # where those copies are
probed = {}  # a file's digest -> what probe found


class Skip(Exception):
    """The set cannot run here (the reason says why); it counts neither way."""


class ClientFailed(RuntimeError):
    """A program that had to succeed did not: a failure of the set, unlike an error of the test."""


def fail(what):
    failures.setdefault(current, []).append(what)
    lines = what.splitlines()
    if len(lines) > 8:
        what = "\n".join(lines[:8] + ["... %d more lines" % (len(lines) - 8)])
    print(("expected failure: " if current in expected else "FAIL: ") + what, file=sys.stderr)


def check(condition, what):
    if not condition:
        fail(what)
    return condition


def run(*command, ok=True):
    result = subprocess.run(command, capture_output=True, timeout=120)
    result.out = result.stdout.decode("utf-8", "replace")
    result.err = result.stderr.decode("utf-8", "replace")
    if ok and result.returncode != 0:
        raise ClientFailed("%s: exit %d\n%s" % (" ".join(command), result.returncode, result.err))
    return result


def flvjoin(*arguments):
    return run(FLVJOIN, *arguments, ok=False)


# --- fixtures, made by ffmpeg ---

# libx264 as the segments have it: no B-frames, five keyframes a second.
FAST_H264 = ["-preset", "ultrafast", "-g", "5"]
# As a streaming encoder sends it: two B-frames between references, a keyframe every two seconds.
B_FRAMES_H264 = ["-preset", "veryfast", "-bf", "2", "-g", "50", "-keyint_min", "50", "-sc_threshold", "0"]


# AAC as the segments have it; MP3_SOUND for MP3.
AAC_SOUND = ["-c:a", "aac", "-b:a", "32k"]
MP3_SOUND = ["-c:a", "libmp3lame", "-b:a", "32k"]


def segments(folder, seconds, cuts, size="160x120", audio=True, video=True, reset=True, metadata=True,
             pattern="seg_%d.flv", start=0, offset=0, h264=FAST_H264, sound=AAC_SOUND):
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
        command += ["-c:v", "libx264", "-pix_fmt", "yuv420p"] + h264
    if audio:
        command += sound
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
    made = [os.path.join(folder, pattern % (start + i)) for i in range(len(cuts) + 1)]
    key = tuple(command)
    if key not in encoded:
        run(*command, os.path.join(folder, pattern))
        # Kept apart, as made: the sets change their own files.
        kept = os.path.join(cache, str(len(encoded)))
        os.makedirs(kept)
        encoded[key] = [shutil.copy(path, kept) for path in made]
    for pristine, path in zip(encoded[key], made):
        shutil.copyfile(pristine, path)
    return made


def recording(folder, name, seconds, **options):
    """One file of `seconds`, uncut: `name`.flv in `folder`."""
    path = os.path.join(folder, name + ".flv")
    os.rename(segments(folder, seconds, [], pattern=name + "-%d.flv", **options)[0], path)
    return path


# --- what the clients say ---

def probe(path):
    """What ffprobe reads and decodes: (stream kind, dts, pts, duration, keyframe) of every audio
    and video packet, and the frames each kind of stream decodes to."""
    digest = hashlib.sha1()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    digest = digest.hexdigest()
    if digest not in probed:
        probed[digest] = probe_anew(path)
    return probed[digest]


def probe_anew(path):
    entries = "packet=codec_type,dts_time,pts_time,duration_time,flags"
    result = run("ffprobe", "-v", "error", "-count_frames", "-show_entries", entries + ":stream=codec_type,nb_read_frames",
                 "-of", "json", path, ok=False)
    frames = {}
    if result.returncode < 0:
        # ffprobe 5.1 counting frames crashes on a file whose script tags it takes for a subtitle
        # stream (an onFI, for one): ffmpeg counts them instead.
        result = run("ffprobe", "-v", "error", "-show_entries", entries, "-of", "json", path)
        decoded = run("ffmpeg", "-v", "error", "-i", path, "-map", "0:v?", "-map", "0:a?", "-fps_mode", "passthrough",
                      "-f", "framecrc", "-")
        kinds = dict(re.findall(r"^#media_type (\d+): (\w+)", decoded.out, re.M))
        for index in re.findall(r"^(\d+),", decoded.out, re.M):
            frames[kinds[index]] = frames.get(kinds[index], 0) + 1
    elif result.returncode != 0:
        raise ClientFailed("ffprobe %s: exit %d\n%s" % (path, result.returncode, result.err))
    parsed = json.loads(result.out)
    for s in parsed.get("streams", []):
        if s["codec_type"] in ("video", "audio"):
            frames[s["codec_type"]] = frames.get(s["codec_type"], 0) + int(s["nb_read_frames"])
    found = []
    for p in parsed.get("packets", []):
        if p["codec_type"] not in ("video", "audio"):
            continue
        number = lambda key: float(p[key]) if p.get(key) not in (None, "N/A") else None
        found.append((p["codec_type"], number("dts_time"), number("pts_time"), number("duration_time") or 0.0,
                      "K" in p.get("flags", "")))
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


def demuxed_by_gstreamer(path, kinds, demuxer="flvdemux", pad="%s"):
    """Buffers the demuxer (flvdemux, or qtdemux with pad "%s_0") hands each stream's sink, and the
    last one's pts in seconds. Counted from the pads' own log of each buffer they take: fakesink's
    last-message notes are dropped under load."""
    command = ["gst-launch-1.0", "-q", "filesrc", "location=" + path, "!", demuxer, "name=d"]
    for kind in kinds:
        command += ["d." + pad % kind, "!", "queue", "!", "fakesink", "name=%s" % kind, "sync=false"]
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


def judge(what, folder, inputs, real_length=None, sizes=None, in_sync=False, tolerated=None):
    """Every check of a joined all.flv against its inputs. `real_length` is the length of what was
    encoded; without it the inputs' own lengths add up to it. `in_sync`: each input's audio starts
    as far from its video in the result as in the input. `tolerated`: what ffmpeg may say (a
    regular expression a line matches)."""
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
    if in_sync:
        starts = {"video": 0, "audio": 0}
        for n, part in enumerate(own):
            first = {}
            for kind in ("video", "audio"):
                theirs = [p[2] for p in part if p[0] == kind]
                ours = [p[2] for p in found if p[0] == kind][starts[kind]:starts[kind] + len(theirs)]
                starts[kind] += len(theirs)
                if theirs and ours:
                    first[kind] = (theirs[0], ours[0])
            if len(first) == 2:
                (video_in, video_out), (audio_in, audio_out) = first["video"], first["audio"]
                drift = (audio_out - video_out) - (audio_in - video_in)
                check(abs(drift) <= SYNC_TOLERANCE,
                      "%s: input %d's audio starts %+.3f s from its video in the result, %+.3f s in the input"
                      % (what, n + 1, audio_out - video_out, audio_in - video_in))

    meta = metadata(out)
    check(abs(float(meta.get("duration", -1)) - expected_length) <= TOLERANCE,
          "%s: onMetaData.duration %s, the real length is %.3f s" % (what, meta.get("duration"), expected_length))
    if "filesize" in meta:
        check(int(meta["filesize"]) == os.path.getsize(out),
              "%s: onMetaData.filesize %s, the file has %d bytes" % (what, meta["filesize"], os.path.getsize(out)))

    warnings = run("ffmpeg", "-v", "warning", "-i", out, "-f", "null", "-", ok=False)
    said = [line for line in warnings.err.splitlines() if line.strip() and not (tolerated and re.search(tolerated, line))]
    check(warnings.returncode == 0 and not said, "%s: ffmpeg says: %s" % (what, "\n".join(said)))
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




# --- the sets ---

def run_sets(work, sets):
    """Runs each (name, function) in a folder of its own under `work`. A set named in `expected`
    that fails is reported and not counted; one that passes is an error, so that the list shrinks
    with every mend. TIMELINE_SETS=a,b runs only the sets whose names contain a or b. Returns the
    exit status."""
    global current, cache
    cache = os.path.join(work, "encoded")
    only = [s for s in os.environ.get("TIMELINE_SETS", "").split(",") if s]
    counted, passed_unexpectedly, broken = 0, [], []
    for name, function in sets:
        if only and not any(o in name for o in only):
            continue
        current = name
        folder = os.path.join(work, re.sub(r"\W+", "_", name).strip("_"))
        os.makedirs(folder)
        started = time.monotonic()
        try:
            function(folder)
        except Skip as reason:
            print("skipped  %s: %s" % (name, reason), file=sys.stderr)
            continue
        except ClientFailed as failed:
            fail("%s: stopped: %s" % (name, failed))
        except Exception:
            # The test itself is wrong: counted whether or not the set is expected to fail.
            print(traceback.format_exc(), file=sys.stderr)
            broken.append(name)
            print("BROKEN   %s" % name, file=sys.stderr)
            continue
        seconds = time.monotonic() - started
        found = failures.get(name, [])
        if name in expected:
            if found:
                print("xfail    %s (%.1f s): %d check(s) fail, as expected: %s" % (name, seconds, len(found), expected[name]),
                      file=sys.stderr)
            else:
                passed_unexpectedly.append(name)
                print("XPASS    %s (%.1f s): passes now; take it off the list of sets expected to fail" % (name, seconds),
                      file=sys.stderr)
        else:
            counted += len(found)
            print("%s %s (%.1f s)" % ("FAILED  " if found else "ok      ", name, seconds), file=sys.stderr)
    if counted or passed_unexpectedly or broken:
        print("%d check(s) failed; sets expected to fail that pass now: %s; sets the test broke off: %s"
              % (counted, ", ".join(passed_unexpectedly) or "none", ", ".join(broken) or "none"), file=sys.stderr)
        return 1
    return 0


def main(sets, prefix, passed, where=None):
    """Runs `sets` on the program named on the command line, in a folder of their own (made with
    `prefix` in `where`, or the system's temporary folder), removed after them unless
    TIMELINE_KEEP=1; prints `passed` when every set passes or fails as expected. Returns the exit
    status."""
    global FLVJOIN
    FLVJOIN = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix=prefix, dir=where)
    try:
        status = run_sets(work, sets)
    finally:
        if os.environ.get("TIMELINE_KEEP"):
            print("the files are kept in " + work, file=sys.stderr)
        else:
            shutil.rmtree(work, ignore_errors=True)
    if status == 0:
        print(passed)
    return status
