#!/usr/bin/env python3
"""flvjoin --mp4 judged by players nobody here wrote.

The pieces are made at test time: by ffmpeg (a second or two of 160x120 H.264 with AAC or MP3),
and for what this ffmpeg cannot put into FLV (HEVC, AV1) by flv_bytes from x265's and libaom's own
streams, as cli.timeline makes them. flvjoin joins them as a user does, and the all.mp4 it writes
is judged by:

- its boxes, read here: ftyp first, one moov before one mdat, not fragmented, every chunk inside
  the mdat and every byte of the mdat a sample's, co64 exactly when a chunk lies past 4 GiB and a
  64-bit mdat size when the mdat needs one;
- ffprobe: the streams and codecs, the durations, the start at 0;
- ffmpeg -f framemd5: every picture decodes to the picture the pieces' own decode gives (each
  piece decoded alone, or the recording they were cut from), once each, and every sound frame is
  the pieces' own, once each;
- GStreamer's qtdemux, to the end;
- Chromium, headless (browser.py): the file loads in a <video>, its duration is right, a seek to
  75 % lands and it plays on. Debian's Chromium plays no HEVC: HEVC is judged without it.

    mp4_clients.py FLVJOIN

TIMELINE_SETS=a,b runs only the sets whose names contain a or b; TIMELINE_KEEP=1 keeps the files;
QORVELA_LONG=1 adds a join past 4 GiB. MP4_JOINER=ffmpeg makes each all.mp4 with ffmpeg's concat
demuxer instead (-c copy -movflags +faststart), to see the judges pass a good file: the sets whose
pieces ffmpeg cannot read or does not mend then fail, as they should.
"""
import itertools
import json
import os
import random
import re
import sys

import browser
import clients
import flv_bytes as fb
import timeline_mends as mends
from clients import check, flvjoin, probe, run, segments

FRAME = 0.04  # seconds: one picture at 25 a second
FOUR_GIB = 1 << 32
CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"edts", b"dinf", b"mvex"}
TOP_LEVEL = {b"ftyp", b"moov", b"mdat", b"free", b"skip"}


# --- the boxes, as this test reads them ---

def boxes(f, start, end):
    """(type, offset, header size, size) of the boxes from `start` to `end` of the open file; a box
    that does not fit ends the list with size None."""
    found, at = [], start
    while at < end:
        f.seek(at)
        head = f.read(16)
        if len(head) < 8:
            return found + [(None, at, 0, None)]
        size, kind, header = int.from_bytes(head[:4], "big"), head[4:8], 8
        if size == 1 and len(head) == 16:
            size, header = int.from_bytes(head[8:16], "big"), 16
        elif size == 0:
            size = end - at
        if size < header or at + size > end:
            return found + [(kind, at, header, None)]
        found.append((kind, at, header, size))
        at += size
    return found


def full_box_entries(data, width):
    """The entries of an stco (width 4) or co64 (width 8) box's payload."""
    count = int.from_bytes(data[4:8], "big")
    return [int.from_bytes(data[8 + width * n:8 + width * (n + 1)], "big") for n in range(count)]


def sample_sizes(data):
    fixed, count = int.from_bytes(data[4:8], "big"), int.from_bytes(data[8:12], "big")
    if fixed:
        return [fixed] * count
    return [int.from_bytes(data[12 + 4 * n:16 + 4 * n], "big") for n in range(count)]


def layout_problems(path, facts=None):
    """What is wrong with the file's boxes for a player that seeks and a browser that streams.
    `facts`, a dict, gets the largest chunk offset."""
    problems = []
    facts = {} if facts is None else facts
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        top = boxes(f, 0, size)
        if top and top[-1][3] is None:
            problems.append("the box at byte %d (%r) does not fit in the file" % (top[-1][1], top[-1][0]))
            top = top[:-1]
        kinds = [b[0] for b in top]
        if not kinds or kinds[0] != b"ftyp":
            problems.append("the file starts with %r, not ftyp" % (kinds[:1],))
        strange = [k for k in kinds if k not in TOP_LEVEL]
        if strange:
            problems.append("top-level boxes %r (fragmented, or not ours to write)" % strange)
        if kinds.count(b"moov") != 1 or kinds.count(b"mdat") != 1:
            problems.append("%d moov and %d mdat boxes" % (kinds.count(b"moov"), kinds.count(b"mdat")))
            return problems
        moov = next(b for b in top if b[0] == b"moov")
        mdat = next(b for b in top if b[0] == b"mdat")
        if moov[1] > mdat[1]:
            problems.append("moov after mdat: a browser has to fetch the end of the file before it plays")
        if mdat[3] >= FOUR_GIB and mdat[2] != 16:
            problems.append("an mdat of %d bytes without a 64-bit size" % mdat[3])
        media_start, media_end = mdat[1] + mdat[2], mdat[1] + mdat[3]

        # Every table the check needs, track by track.
        tracks, stack = [], [(moov[1] + moov[2], moov[1] + moov[3], None)]
        while stack:
            start, end, track = stack.pop()
            for kind, at, header, length in boxes(f, start, end):
                if length is None:
                    problems.append("the box %r at byte %d does not fit in its parent" % (kind, at))
                    break
                if kind == b"mvex":
                    problems.append("an mvex box: the file is fragmented")
                if kind == b"trak":
                    track = {}
                    tracks.append(track)
                if kind in CONTAINERS:
                    stack.append((at + header, at + length, track))
                elif kind in (b"stco", b"co64", b"stsz", b"stsc") and track is not None:
                    f.seek(at + header)
                    track[kind] = f.read(length - header)
        chunk_ends, total = [], 0
        for n, track in enumerate(tracks):
            tables = [k for k in (b"stco", b"co64") if k in track]
            if len(tables) != 1:
                problems.append("track %d has %r as its chunk offsets" % (n + 1, tables))
                continue
            offsets = full_box_entries(track[tables[0]], 8 if tables[0] == b"co64" else 4)
            sizes = sample_sizes(track.get(b"stsz", b"\0" * 12))
            total += sum(sizes)
            # Which samples each chunk holds (stsc: first chunk, samples per chunk, description).
            stsc = track.get(b"stsc", b"\0" * 8)
            runs = [(int.from_bytes(stsc[8 + 12 * k:12 + 12 * k], "big"), int.from_bytes(stsc[12 + 12 * k:16 + 12 * k], "big"))
                    for k in range(int.from_bytes(stsc[4:8], "big"))]
            sample = 0
            for c, offset in enumerate(offsets):
                per = next((count for first, count in reversed(runs) if first <= c + 1), 0)
                length = sum(sizes[sample:sample + per])
                sample += per
                if not (media_start <= offset and offset + length <= media_end):
                    problems.append("track %d's chunk %d (%d bytes at %d) lies outside the mdat (%d to %d)"
                                    % (n + 1, c + 1, length, offset, media_start, media_end))
                    break
                chunk_ends.append((offset, offset + length))
            if sample != len(sizes):
                problems.append("track %d's chunks hold %d samples of %d" % (n + 1, sample, len(sizes)))
        if total != media_end - media_start:
            problems.append("the samples hold %d bytes of the mdat's %d" % (total, media_end - media_start))
        largest = max((a for a, _ in chunk_ends), default=0)
        facts["largest_offset"] = largest
        if any(b"co64" in track for track in tracks) and largest < FOUR_GIB:
            problems.append("co64 in a file whose chunks all start before 4 GiB (the largest offset is %d)" % largest)
        chunk_ends.sort()
        overlaps = [(a, b) for a, b in zip(chunk_ends, chunk_ends[1:]) if b[0] < a[1]]
        if overlaps:
            problems.append("chunks overlap: %s" % overlaps[:2])
    return problems


# --- what the clients say ---

def streams(path):
    """ffprobe's format and streams: {"format": {...}, "video": {...}, "audio": {...}}."""
    result = run("ffprobe", "-v", "error", "-show_entries",
                 "format=duration,start_time:stream=codec_type,codec_name,duration,start_time,width,height",
                 "-of", "json", path)
    parsed = json.loads(result.out)
    found = {"format": parsed.get("format", {})}
    for s in parsed.get("streams", []):
        found.setdefault(s["codec_type"], s)
    return found


def frame_hashes(path, kind, decoded=True):
    """The MD5 of every picture (decoded) or every packet of the `kind` stream, in order."""
    command = ["ffmpeg", "-v", "error", "-i", path, "-map", "0:%s:0" % kind[0], "-fps_mode", "passthrough"]
    command += ["-autoscale", "0"] if decoded else ["-c", "copy"]
    result = run(*command, "-f", "framemd5", "-")
    return [line.rsplit(",", 1)[1].strip() for line in result.out.splitlines() if line and not line.startswith("#")]


def chromium_problems(path, work, real_length, video, seek=0.75, to_end=False):
    """What Chromium does wrong with the file: its duration is the file's own length (from its first
    packet to the end of its last, as ffprobe reads them) within a picture, a seek to 75 % lands
    within a picture of where it was asked to, and it plays on from there."""
    try:
        length = clients.length(probe(path)[0])
    except clients.ClientFailed:
        length = real_length  # ffprobe cannot read it: the browser is judged by the real length alone
    found = browser.play(path, work, seek, to_end)
    problems = []
    if found.get("error") or not found.get("loaded"):
        return ["Chromium: %s (loaded: %s)" % (found.get("error"), found.get("loaded"))], found
    duration = found.get("duration") or 0
    if abs(duration - length) > FRAME or abs(duration - real_length) > clients.TOLERANCE:
        problems.append("Chromium: a duration of %.3f s, the file lasts %.3f s, the real length is %.3f s"
                        % (duration, length, real_length))
    if found.get("seeked_at") is None or abs(found["seeked_at"] - found["seek_to"]) > FRAME:
        problems.append("Chromium: a seek to %.3f s landed at %s" % (found["seek_to"], found.get("seeked_at")))
    played = (found.get("played_to") or 0) - (found.get("played_from") or 0)
    if not (found.get("ended") or (played >= 1 and not to_end)):
        problems.append("Chromium: played %.3f s from %s and did not reach the end" % (played, found.get("played_from")))
    if video and not found.get("frames"):
        problems.append("Chromium: showed no picture while it played")
    # The first picture shown after the seek is the one at the time asked for, or one of the next
    # few when the browser drops a frame under load; a seek that lands elsewhere (a keyframe
    # before it, the start) is further off.
    elif video and found.get("seeked_at") is not None and not (
            -FRAME <= found["first_frame_at"] - found["seeked_at"] <= clients.TOLERANCE):
        problems.append("Chromium: after a seek to %.3f s the first picture shown is the one at %.3f s"
                        % (found["seeked_at"], found["first_frame_at"]))
    return problems, found


def judge_mp4(what, folder, references, real_length, codecs, pictures=None, in_browser=True):
    """Every check of a joined all.mp4. `references`: the files whose own decode, one after the
    other, is what the join must show and sound (the pieces, or the recording they were cut from);
    `pictures`: a file of the pictures alone to decode instead (a raw HEVC or AV1 stream).
    `codecs`: {"video": "h264", "audio": "aac"} as ffprobe names them."""
    out = os.path.join(folder, "all.mp4")
    if not check(os.path.exists(out), "%s: no all.mp4" % what):
        return
    for problem in layout_problems(out):
        check(False, "%s: %s" % (what, problem))

    found = streams(out)
    check({k: found[k]["codec_name"] for k in ("video", "audio") if k in found} == codecs,
          "%s: streams %s, the pieces hold %s" % (what, {k: found[k].get("codec_name") for k in ("video", "audio") if k in found},
                                                 codecs))
    # The file starts at 0; a stream may start a little later, as in the pieces (AAC's priming
    # before the first picture).
    for kind in ["format"] + sorted(codecs):
        entry = found.get(kind, {})
        start, duration = float(entry.get("start_time", "nan")), float(entry.get("duration", "nan"))
        check(abs(start) <= 0.001 if kind == "format" else 0 <= start <= 0.05,
              "%s: the %s starts at %s s" % (what, kind, entry.get("start_time")))
        check(abs(duration - real_length) <= clients.TOLERANCE,
              "%s: the %s lasts %s s, the real length is %.3f s" % (what, kind, entry.get("duration"), real_length))

    if "video" in codecs:
        theirs = [h for r in ([pictures] if pictures else references) for h in frame_hashes(r, "video")]
        ours = frame_hashes(out, "video")
        check(theirs, "%s: the pieces' own decode gives no picture" % what)
        differ = next((n for n, (a, b) in enumerate(zip(ours, theirs)) if a != b), None)
        check(ours == theirs, "%s: %d pictures decode, %d expected; the first that differs is number %s"
              % (what, len(ours), len(theirs), differ))
    if "audio" in codecs:
        theirs = [h for r in references for h in frame_hashes(r, "audio", decoded=False)]
        ours = frame_hashes(out, "audio", decoded=False)
        check(theirs, "%s: the pieces hold no sound frame" % what)
        differ = next((n for n, (a, b) in enumerate(zip(ours, theirs)) if a != b), None)
        check(ours == theirs, "%s: %d sound frames, %d expected; the first that differs is number %s"
              % (what, len(ours), len(theirs), differ))

    packets, _ = probe(out)
    kinds = sorted(codecs)
    status, seen, err = clients.demuxed_by_gstreamer(out, kinds, "qtdemux", "%s_0")
    check(status == 0 and not err, "%s: GStreamer's qtdemux failed: %s" % (what, err.strip()))
    for kind in kinds:
        count, last = seen.get(kind, [0, 0.0])
        wanted = sum(1 for p in packets if p[0] == kind)
        check(count == wanted, "%s: qtdemux gave %d %s buffers of %d" % (what, count, kind, wanted))
        check(last >= real_length - 2 * clients.TOLERANCE - 0.05,
              "%s: qtdemux's last %s buffer is at %.3f s of %.3f s" % (what, kind, last, real_length))

    if in_browser and browser.available():
        for problem in chromium_problems(out, folder, real_length, "video" in codecs)[0]:
            check(False, "%s: %s" % (what, problem))


def joined(what, folder, *options):
    """all.mp4 of the folder's pieces: flvjoin --mp4's, or with MP4_JOINER=ffmpeg ffmpeg's."""
    out = os.path.join(folder, "all.mp4")
    if os.environ.get("MP4_JOINER") == "ffmpeg":
        listed = flvjoin("--list", *options, folder).out.splitlines()
        playlist = os.path.join(folder, "pieces.txt")
        with open(playlist, "w") as f:
            f.writelines("file '%s'\n" % path for path in listed if not path.endswith("  [output: adds nothing]"))
        made = run("ffmpeg", "-v", "error", "-y", "-f", "concat", "-safe", "0", "-i", playlist, "-c", "copy",
                   "-movflags", "+faststart", out + ".tmp.mp4", ok=False)
        os.remove(playlist)
        if made.returncode == 0:
            os.replace(out + ".tmp.mp4", out)
        check(made.returncode == 0, "%s: ffmpeg's concat: %s" % (what, made.err))
        return made
    result = flvjoin("--mp4", *options, folder)
    check(result.returncode == 0, "%s: flvjoin --mp4 exit %d: %s" % (what, result.returncode, result.err))
    check(result.out == out + "\n", "%s: flvjoin printed %r" % (what, result.out))
    return result


# --- the sets ---

H264_AAC = {"video": "h264", "audio": "aac"}


def reset_timestamps(folder):
    inputs = segments(folder, 3, [1, 2])
    joined("reset timestamps", folder)
    judge_mp4("reset timestamps", folder, inputs, 3, H264_AAC)
    # The same inputs give the same bytes.
    first = open(os.path.join(folder, "all.mp4"), "rb").read()
    joined("joined again", folder)
    check(open(os.path.join(folder, "all.mp4"), "rb").read() == first, "joined again: all.mp4 differs from the first join")


def continuing_timestamps(folder):
    inputs = segments(folder, 3, [1.4], reset=False)
    joined("continuing timestamps", folder)
    judge_mp4("continuing timestamps", folder, inputs, 3, H264_AAC)


def b_frames_cut(folder):
    """Pieces cut mid-GOP, with B-frames: only the recording they were cut from decodes whole."""
    src, join = mends.folders(folder)
    choice = random.Random(16)
    whole = mends.cut_pieces(src, join, 3, sorted(choice.random() for _ in range(5)))
    joined("B-frames cut mid-GOP", join)
    judge_mp4("B-frames cut mid-GOP", join, [whole], 3, H264_AAC)


def reconnect_repeat(folder):
    """A reconnect's repeat: the second file begins with the last second of the first again."""
    src, join = mends.folders(folder)
    whole = mends.reconnect_pieces(src, join, reset=True, seconds=3, resend=1000, cut=2000)
    result = joined("a reconnect's repeat", join)
    check("seg_1.flv" in result.err, "a reconnect's repeat: no line names seg_1.flv: %s" % result.err)
    judge_mp4("a reconnect's repeat", join, [whole], 3, H264_AAC)


def packed(folder, what, tags, codec, stream, codecs, in_browser):
    src, join = mends.folders(folder)
    sound, _, _ = mends.packed_pieces(src, join, tags, 2, codec)
    joined(what, join)
    judge_mp4(what, join, [sound], 2, codecs, pictures=stream, in_browser=in_browser)


def hevc(folder, what, enhanced):
    stream = mends.hevc_stream(folder, 2)
    packed(folder, what, fb.hevc_tags(open(stream, "rb").read(), enhanced),
           int.from_bytes(b"hvc1", "big") if enhanced else 12, stream, {"video": "hevc", "audio": "aac"}, False)


def hevc_legacy(folder):
    hevc(folder, "HEVC as codec id 12", enhanced=False)


def hevc_enhanced(folder):
    hevc(folder, "HEVC as Enhanced RTMP hvc1", enhanced=True)


def av1(folder):
    stream = mends.av1_stream(folder, 2)
    packed(folder, "AV1", fb.av1_tags(open(stream, "rb").read()), int.from_bytes(b"av01", "big"), stream,
           {"video": "av1", "audio": "aac"}, True)


def mp3(folder):
    inputs = segments(folder, 3, [1.5], sound=clients.MP3_SOUND)
    joined("MP3", folder)
    judge_mp4("MP3", folder, inputs, 3, {"video": "h264", "audio": "mp3"})


def audio_only(folder):
    inputs = segments(folder, 3, [1, 2], video=False)
    joined("audio only", folder)
    judge_mp4("audio only", folder, inputs, 3, {"audio": "aac"})


def video_only(folder):
    inputs = segments(folder, 3, [1.4], audio=False, reset=False)
    joined("video only", folder)
    judge_mp4("video only", folder, inputs, 3, {"video": "h264"})


def resolution_change(folder):
    """A resolution change between two recordings: every picture decodes at its own size, and the
    browser plays through the change to the end."""
    a = segments(folder, 1.6, [], size="160x120", pattern="a%d.flv")
    b = segments(folder, 1.6, [], size="240x180", pattern="b%d.flv")
    result = joined("a resolution change", folder)
    made = sorted(n for n in os.listdir(folder) if n.endswith(".mp4"))
    check(made == ["all.mp4"], "a resolution change: the join wrote %s; it said: %s" % (made, result.err))
    judge_mp4("a resolution change", folder, a + b, 3.2, H264_AAC)
    sizes = re.findall(r"^(\d+,\d+)", run("ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                          "frame=width,height", "-of", "csv=p=0", os.path.join(folder, "all.mp4")).out, re.M)
    runs = [[s, len(list(g))] for s, g in itertools.groupby(sizes)]
    check(runs == [["160,120", 40], ["240,180", 40]], "a resolution change: decoded picture sizes %s" % runs)
    # The browser plays through the change to the end, and shows both sizes.
    if browser.available():
        problems, found = chromium_problems(os.path.join(folder, "all.mp4"), folder, 3.2, True, seek=0.25, to_end=True)
        check(not problems and found.get("sizes") == [[160, 120], [240, 180]],
              "a resolution change in Chromium, from 25 %% to the end: %s; sizes shown %s" % (problems, found.get("sizes")))


def unsupported_codec(folder):
    """A piece in Sorenson H.263 among H.264 ones: exit 2, the file and its codec named, nothing
    written; an all.mp4 of an earlier join keeps its bytes."""
    segments(folder, 2, [1])
    run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-t", "1", "-c:v", "flv1",
        os.path.join(folder, "seg_2.flv"))
    result = flvjoin("--mp4", folder)
    named = [line for line in result.err.splitlines() if "seg_2.flv" in line and "Sorenson H.263" in line]
    check(result.returncode == 2 and named and not os.path.exists(os.path.join(folder, "all.mp4")),
          "an H.263 piece: exit %d, all.mp4 %s: %s" % (result.returncode, os.path.exists(os.path.join(folder, "all.mp4")),
                                                      result.err))
    os.rename(os.path.join(folder, "seg_2.flv"), os.path.join(folder, "seg_2.txt"))
    joined("before an H.263 piece", folder)
    before = open(os.path.join(folder, "all.mp4"), "rb").read()
    os.rename(os.path.join(folder, "seg_2.txt"), os.path.join(folder, "seg_2.flv"))
    result = flvjoin("--mp4", "--report=json", folder)
    report = json.loads(result.out) if result.out.startswith("{") else {}
    refused = [i for i in report.get("inputs", []) if not i.get("joined")]
    check(result.returncode == 2 and open(os.path.join(folder, "all.mp4"), "rb").read() == before,
          "an H.263 piece after a join: exit %d, the old all.mp4 %s" % (
              result.returncode, "kept" if open(os.path.join(folder, "all.mp4"), "rb").read() == before else "changed"))
    said = [e for e in refused[0]["events"] if e["kind"] == "codec_not_for_mp4"] if len(refused) == 1 else []
    check(len(refused) == 1 and refused[0]["path"].endswith("seg_2.flv") and said and "Sorenson H.263" in said[0]["message"],
          "an H.263 piece: the JSON report says %s" % refused)


def past_4_gib(folder):
    """A recording whose pictures each carry 16 MiB of filler (holes in the pieces, real bytes in
    the result): the result passes 4 GiB, and its sound's chunks between the pictures start past
    it, so its chunk offsets need co64 and its mdat a 64-bit size; every picture still decodes."""
    src, join = mends.folders(folder)
    whole = clients.recording(src, "whole", 11)
    head, body = mends.head_and_body(mends.tags_of(whole))
    for n, part in enumerate((body[:len(body) // 2], body[len(body) // 2:])):
        with open(os.path.join(join, "seg_%d.flv" % n), "wb") as f:
            f.write(fb.header())
            for t in head + part:
                if t.kind == fb.VIDEO and t.is_frame():
                    # A filler NAL unit (type 12) of zeros after the picture's own, up to the
                    # largest tag FLV holds.
                    filler = (1 << 24) - 1 - len(t.payload) - 4
                    size = len(t.payload) + 4 + filler
                    f.write(bytes([fb.VIDEO]) + size.to_bytes(3, "big") + (t.time & 0xFFFFFF).to_bytes(3, "big") +
                            bytes([t.time >> 24, 0, 0, 0]) + t.payload + (filler).to_bytes(4, "big") + b"\x0c")
                    f.seek(filler - 1, 1)
                    f.write((11 + size).to_bytes(4, "big"))
                else:
                    f.write(fb.tag_bytes(t))
    joined("past 4 GiB", join)
    out = os.path.join(join, "all.mp4")
    facts = {}
    layout_problems(out, facts)
    check(facts.get("largest_offset", 0) >= FOUR_GIB, "past 4 GiB: all.mp4 holds %d bytes, its last chunk starts at %s"
          % (os.path.getsize(out), facts.get("largest_offset")))
    judge_mp4("past 4 GiB", join, [whole], 11, H264_AAC, in_browser=False)
    with open(out, "rb") as f:
        moov = next(b for b in boxes(f, 0, os.path.getsize(out)) if b[0] == b"moov")
        f.seek(moov[1])
        check(b"co64" in f.read(moov[3]), "past 4 GiB: no co64 box")


def judges_themselves(folder):
    """The judges pass ffmpeg's own MP4 of the pieces and fail it broken: moov after mdat, the moov
    cut short, the mdat cut short."""
    inputs = segments(folder, 2, [1])
    good = os.path.join(folder, "good.mp4")
    listed = os.path.join(folder, "pieces.txt")
    with open(listed, "w") as f:
        f.writelines("file '%s'\n" % p for p in inputs)
    run("ffmpeg", "-v", "error", "-f", "concat", "-safe", "0", "-i", listed, "-c", "copy", "-movflags", "+faststart", good)
    check(not layout_problems(good), "ffmpeg's MP4: %s" % layout_problems(good))
    problems, _ = chromium_problems(good, folder, 2, True)
    check(not problems, "ffmpeg's MP4 in Chromium: %s" % problems)
    status, seen, err = clients.demuxed_by_gstreamer(good, ["video", "audio"], "qtdemux", "%s_0")
    check(status == 0 and seen["video"][0] == 50, "ffmpeg's MP4 in qtdemux: %s %s %s" % (status, seen, err))

    late = os.path.join(folder, "late.mp4")
    run("ffmpeg", "-v", "error", "-f", "concat", "-safe", "0", "-i", listed, "-c", "copy", late)
    check(any("moov after mdat" in p for p in layout_problems(late)), "moov after mdat passes: %s" % layout_problems(late))
    data = open(good, "rb").read()
    with open(good, "rb") as f:
        moov = next(b for b in boxes(f, 0, len(data)) if b[0] == b"moov")
    cut = os.path.join(folder, "cut.mp4")
    # The moov loses its last kilobyte: its tables no longer fit.
    open(cut, "wb").write(data[:moov[1] + moov[3] - 1024] + data[moov[1] + moov[3]:])
    check(layout_problems(cut), "a moov cut short passes the box reader")
    check(chromium_problems(cut, folder, 2, True)[0], "a moov cut short plays in Chromium")
    check(run("ffprobe", "-v", "error", cut, ok=False).returncode != 0, "a moov cut short passes ffprobe")
    short = os.path.join(folder, "short.mp4")
    open(short, "wb").write(data[:len(data) * 2 // 3])
    check(layout_problems(short), "an mdat cut short passes the box reader")
    status, seen, err = clients.demuxed_by_gstreamer(short, ["video", "audio"], "qtdemux", "%s_0")
    check(status != 0 or err or seen["video"][0] < 50, "an mdat cut short passes qtdemux: %s" % seen)
    check(chromium_problems(short, folder, 2, True)[0], "an mdat cut short plays to its end in Chromium")


SETS = [
    ("the judges on ffmpeg's MP4 and broken ones", judges_themselves),
    ("reset timestamps", reset_timestamps),
    ("continuing timestamps", continuing_timestamps),
    ("B-frames cut mid-GOP", b_frames_cut),
    ("a reconnect's repeat", reconnect_repeat),
    ("HEVC as codec id 12", hevc_legacy),
    ("HEVC as Enhanced RTMP hvc1", hevc_enhanced),
    ("AV1", av1),
    ("MP3", mp3),
    ("audio only", audio_only),
    ("video only", video_only),
    ("a resolution change", resolution_change),
    ("an unsupported codec", unsupported_codec),
]
if os.environ.get("QORVELA_LONG"):
    SETS.append(("past 4 GiB", past_4_gib))


def main():
    # Under the build folder, where CTest starts us: the browser's profile goes there too.
    return clients.main(SETS, "flvjoin-mp4-", "flvjoin --mp4: every set passes", where=os.getcwd())


if __name__ == "__main__":
    sys.exit(main())
