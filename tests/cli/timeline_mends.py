"""flvjoin --timeline on the files users bring: recordings of live streams with reconnects inside and
between files, pieces of one recording cut anywhere, damaged and cut-short files, empty files,
tags that stop players, onMetaData that lies, and HEVC and AV1 in FLV.

Each set starts from files ffmpeg makes and breaks them the way recorders, reconnects and
downloads do, with small edits of their tags (flv_bytes), then judges the join by what the players
make of it. HEVC and AV1, which this ffmpeg cannot read in FLV, are packed into FLV here and judged
by decoding the stream taken back out of the join.
"""
import errno
import itertools
import json
import os
import random
import re
import shutil
import subprocess
import tempfile

import clients
import flv_bytes as fb
from clients import Skip, check, flvjoin, joined, judge, probe, recording, run, segments

# The sets that fail until the join mends what they break; whoever mends one takes it off.
EXPECTED_TO_FAIL = {
}


# --- tags: where a recording's tags go when files are cut, joined, repeated or damaged ---

def tags_of(path):
    _, tags, _ = fb.read(path)
    return tags


def head_and_body(tags):
    """The tags before the first frame (onMetaData and the decoder configurations), and the rest."""
    first = next(n for n, t in enumerate(tags) if t.is_frame())
    return tags[:first], tags[first:]


def without_metadata(tags):
    return [t for t in tags if t.script_name() != "onMetaData"]


def shifted(tags, by):
    return [t.copy(time=t.time + by) for t in tags]


def frames(tags):
    """(kind, time, payload) of the tags that play."""
    return [(t.kind, t.time, t.payload) for t in tags if t.is_frame()]


def played(path):
    """What the file plays, per stream: (time from its first frame, payload) of every frame."""
    found = frames(tags_of(path))
    origin = min(time for _, time, _ in found)
    return {kind: [(time - origin, payload) for k, time, payload in found if k == kind] for kind in (fb.AUDIO, fb.VIDEO)}


def check_plays_as(what, out, expected, times=True):
    """The result plays `expected` ({kind: [(time, payload)]}, times from the first frame): every
    frame once, in order, and with `times` at the same times."""
    got = played(out)
    for kind, name in ((fb.VIDEO, "video"), (fb.AUDIO, "audio")):
        ours, theirs = got[kind], expected[kind]
        if not times:
            ours, theirs = [p for _, p in ours], [p for _, p in theirs]
        if ours == theirs:
            continue
        first = next((n for n, (a, b) in enumerate(zip(ours, theirs)) if a != b), min(len(ours), len(theirs)))
        payloads = [p for _, p in got[kind]]
        at = lambda time: " (at %d ms)" % time if times else ""
        if first >= len(ours):
            differs = "the result ends after frame %d" % first
        elif first >= len(theirs):
            differs = "the result goes on after frame %d" % first
        else:
            mine = got[kind][first]
            same = [n for n, (_, p) in enumerate(expected[kind]) if p == mine[1]]
            if same and same[0] == first:
                differs = "frame %d is at %d ms, expected at %d ms" % (first, mine[0], expected[kind][first][0])
            elif same:
                differs = "frame %d%s is expected frame %d%s" % (first, at(mine[0]), same[0], at(expected[kind][same[0]][0]))
            else:
                differs = "frame %d%s is none of the expected frames" % (first, at(mine[0]))
        check(False, "%s: %s plays %d frames (%d repeated) of %d expected; %s"
              % (what, name, len(ours), len(payloads) - len(set(payloads)), len(theirs), differs))


def concatenated(paths):
    """What the inputs play one after another (times left out: each restarts)."""
    whole = {fb.AUDIO: [], fb.VIDEO: []}
    for path in paths:
        for kind, found in played(path).items():
            whole[kind] += found
    return whole


def warnings_naming(result, name):
    return [line for line in result.err.splitlines() if name in line]


def numbers_after(line, name):
    """The numbers a line says after naming a file."""
    return set(int(n) for n in re.findall(r"\d+", line.split(name, 1)[-1]))


def flip_size_bit(path, tag, bit):
    """Flips one bit of the tag's 24-bit size field in the file."""
    data = bytearray(open(path, "rb").read())
    data[tag.offset + 1 + (2 - bit // 8)] ^= 1 << (bit % 8)
    open(path, "wb").write(data)


def same_file_without(source, path, keep):
    """`source` written to `path` with only the tags `keep` accepts."""
    flags, tags, _ = fb.read(source)
    fb.write(path, [t for t in tags if keep(t)], audio=bool(flags & 4), video=bool(flags & 1))
    return path


def folders(folder):
    src, join = os.path.join(folder, "src"), os.path.join(folder, "join")
    os.makedirs(src)
    os.makedirs(join)
    return src, join


# --- 1. timestamps that jump inside one file ---

def jump_inside(folder, what, jump):
    """An encoder reconnect inside a recording: the second stream's tags (its decoder
    configurations again, no second onMetaData) follow the first's in the same file, its timestamps
    restarting at `jump`; a second file follows from 0."""
    src, join = folders(folder)
    x, y, z = (recording(src, name, 2) for name in ("x", "y", "z"))
    fb.write(os.path.join(join, "seg_0.flv"), tags_of(x) + shifted(without_metadata(tags_of(y)), jump))
    shutil.copy(z, os.path.join(join, "seg_1.flv"))
    joined(what, join)
    judge(what, join, [x, y, z], in_sync=True)


def jump_back(folder):
    jump_inside(folder, "a jump back to 0 inside a file", 0)


def jump_forward(folder):
    jump_inside(folder, "an hour's jump forward inside a file", 3600 * 1000)


# --- 2. the overlap a reconnect leaves ---

def reconnect_pieces(src, join, reset, seconds=8, resend=3000, cut=5000):
    """A recording of `seconds` as two files in `join`: the first holds it up to `cut` ms; the
    recorder reconnected and the server sent again from the keyframe at `resend` ms, so the second
    holds the rest from there, the same tags, its timestamps running on or restarting at 0. Returns
    the recording, which the user expects once."""
    whole = recording(src, "whole", seconds)
    head, body = head_and_body(tags_of(whole))
    resent = next(t.time for t in body if t.is_keyframe() and t.time >= resend)
    again = [t for t in body if t.time >= resent]
    fb.write(os.path.join(join, "seg_0.flv"), head + [t for t in body if t.time < cut])
    fb.write(os.path.join(join, "seg_1.flv"), head + (shifted(again, -resent) if reset else again))
    return whole


def reconnect_overlap(folder, what, reset):
    """8 s recorded as two files: the first holds 0-5 s, the second 3-8 s again. The user expects
    the 8 s once."""
    src, join = folders(folder)
    whole = reconnect_pieces(src, join, reset)
    joined(what, join)
    judge(what, join, [whole])
    check_plays_as(what, os.path.join(join, "all.flv"), played(whole))


def overlap_running_on(folder):
    reconnect_overlap(folder, "a reconnect's overlap, timestamps running on", reset=False)


def overlap_from_zero(folder):
    reconnect_overlap(folder, "a reconnect's overlap, timestamps from 0", reset=True)


# --- 3. one recording cut anywhere ---

def packets(path):
    """(kind, dts, pts) of every packet, in ms from the first dts, as ffprobe reads them."""
    found, _ = probe(path)
    origin = min(p[1] for p in found if p[1] is not None)
    return [(p[0], round((p[1] - origin) * 1000), round((p[2] - origin) * 1000)) for p in found]


def cut_pieces(src, join, seconds, marks):
    """A recording with B-frames, cut by size at the tag boundaries after the fractions `marks` of
    its bytes (moved on past a keyframe) into pieces in `join`. Each piece keeps the recording's
    timestamps and starts with a header and, as a recorder writes them, the recording's onMetaData
    and its decoder configurations; every third piece only with the header, as a plain splitter
    leaves it. Returns the recording."""
    whole = recording(src, "whole", seconds, h264=clients.B_FRAMES_H264)
    head, body = head_and_body(tags_of(whole))
    total = sum(t.size for t in body)
    cuts, position, n = [], 0, 0
    for mark in marks:
        # Every piece gets at least one tag and starts with no keyframe.
        while n < len(body) and (position < total * mark or body[n].is_keyframe() or n == (cuts[-1] if cuts else 0)):
            position += body[n].size
            n += 1
        if n == len(body):
            break
        cuts.append(n)
    metadata, configs = [t for t in head if not t.is_config()], [t for t in head if t.is_config()]
    for k, (start, end) in enumerate(zip([0] + cuts, cuts + [len(body)])):
        first = body[start].time
        start_tags = head if k == 0 else [] if k % 3 == 2 else metadata + [t.copy(time=first) for t in configs]
        fb.write(os.path.join(join, "piece%02d.flv" % k), start_tags + body[start:end])
    return whole


def cut_anywhere(folder, what, seconds, marks):
    """The pieces of a recording with B-frames cut anywhere: the join must give back the
    recording's own timestamps."""
    src, join = folders(folder)
    whole = cut_pieces(src, join, seconds, marks)
    joined(what, join)
    judge(what, join, [whole])
    ours, theirs = packets(os.path.join(join, "all.flv")), packets(whole)
    moved = [(a, b) for a, b in zip(ours, theirs) if a != b]
    check(len(ours) == len(theirs) and not moved,
          "%s: %d packets, the recording %d; %d with other timestamps, the first (kind, dts, pts in ms) %s where the "
          "recording has %s" % (what, len(ours), len(theirs), len(moved), moved[0][0] if moved else "-",
                                moved[0][1] if moved else "-"))


def b_frames_cut(folder):
    choice = random.Random(16)
    cut_anywhere(folder, "a recording with B-frames cut anywhere", 6, sorted(choice.random() for _ in range(11)))


def b_frames_cut_often(folder):
    """The same, longer, cut at many more places, five times over."""
    for seed in range(5):
        choice = random.Random(seed)
        cut_anywhere(os.path.join(folder, str(seed)), "a recording with B-frames cut at 60 places (seed %d)" % seed, 20,
                     sorted(choice.random() for _ in range(60)))


# --- 4. damage ---

def flipped_size_bit(folder):
    what = "a flipped bit in a tag's size"
    src, join = folders(folder)
    inputs = segments(src, 4.5, [1.5, 3])
    for path in inputs:
        shutil.copy(path, join)
    damaged = os.path.join(join, "seg_1.flv")
    tags = tags_of(damaged)
    audio = [t for t in tags if t.kind == fb.AUDIO and t.is_frame()]
    victim = audio[len(audio) // 2]
    # Bit 11: the size grows by 2 KiB, over the next tags but not past the end.
    assert not len(victim.payload) & 0x800 and victim.offset + victim.size + 0x800 < os.path.getsize(damaged)
    flip_size_bit(damaged, victim, 11)
    kept = same_file_without(inputs[1], os.path.join(src, "kept.flv"), lambda t: t.offset != victim.offset)
    result = joined(what, join)
    start, end = victim.offset, victim.offset + victim.size
    lines = warnings_naming(result, "seg_1.flv")
    check(len(lines) == 1 and start in numbers_after(lines[0], "seg_1.flv") and
          numbers_after(lines[0], "seg_1.flv") & {end, end - 1},
          "%s: one warning naming seg_1.flv and the bytes %d to %d skipped: %s" % (what, start, end, result.err.strip()))
    judge(what, join, [inputs[0], kept, inputs[2]])
    check_plays_as(what, os.path.join(join, "all.flv"), concatenated([inputs[0], kept, inputs[2]]), times=False)


def flipped_back_pointer(folder):
    """One flipped bit in the previous-tag-size right after the first file's H.264 configuration:
    the configuration's own size leads exactly to the next tag, which its own previous-tag-size
    confirms, so the configuration is whole and kept; without it nothing would decode."""
    what = "a flipped bit in the previous-tag-size after the decoder configuration"
    src, join = folders(folder)
    inputs = segments(src, 6, [2, 4])
    for path in inputs:
        shutil.copy(path, join)
    damaged = os.path.join(join, "seg_0.flv")
    config = next(t for t in tags_of(damaged) if t.kind == fb.VIDEO and t.is_config())
    data = bytearray(open(damaged, "rb").read())
    data[config.offset + config.size - 2] ^= 0x10
    open(damaged, "wb").write(data)
    result = joined(what, join)
    check(not any("damaged" in line for line in warnings_naming(result, "seg_0.flv")),
          "%s: nothing of seg_0.flv is damaged beyond its back-pointer: %s" % (what, result.err.strip()))
    judge(what, join, inputs)
    check_plays_as(what, os.path.join(join, "all.flv"), concatenated(inputs), times=False)


def zero_filled_tail(folder):
    """Power went off while a recorder wrote: the file has its full length, but from some byte on
    only zeros, the tag they cut into included. The tag's own back-pointer, zero, shows it is cut."""
    what = "a zero-filled tail"
    src, join = folders(folder)
    inputs = segments(src, 4, [2])
    for path in inputs:
        shutil.copy(path, join)
    damaged = os.path.join(join, "seg_1.flv")
    size = os.path.getsize(damaged)
    video = [t for t in tags_of(damaged) if t.kind == fb.VIDEO and t.is_frame() and t.offset > size * 6 // 10]
    victim = video[0]
    zeros_from = victim.offset + 11 + len(victim.payload) // 2
    with open(damaged, "r+b") as f:
        f.seek(zeros_from)
        f.write(bytes(size - zeros_from))
    kept = same_file_without(inputs[1], os.path.join(src, "kept.flv"), lambda t: t.offset < victim.offset)
    result = joined(what, join)
    lines = warnings_naming(result, "seg_1.flv")
    check(len(lines) == 1 and victim.offset in numbers_after(lines[0], "seg_1.flv") and
          numbers_after(lines[0], "seg_1.flv") & {size, size - 1},
          "%s: one warning naming seg_1.flv and the bytes %d to %d skipped: %s"
          % (what, victim.offset, size, result.err.strip()))
    judge(what, join, [inputs[0], kept])
    check_plays_as(what, os.path.join(join, "all.flv"), concatenated([inputs[0], kept]), times=False)


def back_pointer_habit(folder):
    """A writer that puts the payload size without the tag header in every previous-tag-size: a
    habit, not damage. Every tag is kept."""
    what = "back-pointers all wrong the same way"
    src, join = folders(folder)
    inputs = segments(src, 3, [1.5])
    shutil.copy(inputs[0], join)
    tags = tags_of(inputs[1])
    with open(os.path.join(join, "seg_1.flv"), "wb") as f:
        f.write(fb.header())
        for tag in tags:
            f.write(fb.tag_bytes(tag)[:-4] + len(tag.payload).to_bytes(4, "big"))
    joined(what, join)
    judge(what, join, inputs)
    check_plays_as(what, os.path.join(join, "all.flv"), concatenated(inputs), times=False)


# --- 5, 6, 7. inputs that are empty, unreadable or still growing ---

def small_inputs(folder):
    """An aborted download (0 bytes), a recorder that wrote the header and stopped (13 bytes), and
    one that wrote its onMetaData too, among good segments: each adds nothing, with a warning for
    the first two."""
    what = "empty and header-only files"
    src, join = folders(folder)
    inputs = segments(src, 4.5, [1.5, 3])
    names = ["seg_0.flv", "seg_1.flv", "seg_2.flv", "seg_3.flv", "seg_4.flv", "seg_5.flv"]
    open(os.path.join(join, names[0]), "wb").close()
    shutil.copy(inputs[0], os.path.join(join, names[1]))
    open(os.path.join(join, names[2]), "wb").write(fb.header())
    shutil.copy(inputs[1], os.path.join(join, names[3]))
    shutil.copy(inputs[2], os.path.join(join, names[4]))
    fb.write(os.path.join(join, names[5]), [t for t in tags_of(inputs[2]) if t.script_name() == "onMetaData"])
    result = joined(what, join)
    for name in (names[0], names[2]):
        check(len(warnings_naming(result, name)) == 1, "%s: one warning naming %s: %s" % (what, name, result.err.strip()))
    if os.path.exists(os.path.join(join, "all.flv")):
        judge(what, join, inputs)


def as_nobody(command):
    """`command` run by an unprivileged user when this runs as root, whom no permission stops."""
    if os.geteuid() != 0:
        return list(command)
    if not shutil.which("setpriv"):
        raise Skip("running as root and no setpriv to drop the privilege")
    return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all", "--"] + list(command)


def unreadable_input(folder):
    """An input that may not be read: nothing is written, the file and the reason are named."""
    what = "an unreadable input"
    # Its own folder, which the unprivileged user can reach and write, with its own copy of flvjoin.
    base = tempfile.mkdtemp(prefix="flvjoin-unreadable-")
    try:
        os.chmod(base, 0o755)
        program = os.path.join(base, "flvjoin")
        shutil.copy(clients.FLVJOIN, program)
        join = os.path.join(base, "join")
        inputs = segments(join, 4.5, [1.5, 3])
        os.chmod(join, 0o777)
        for path in inputs:
            os.chmod(path, 0o644)
        command = as_nobody([program, "--timeline", join])
        earlier = run(*command, ok=False)
        check(earlier.returncode == 0, "%s: the join before: exit %d: %s" % (what, earlier.returncode, earlier.err))
        out = os.path.join(join, "all.flv")
        before = open(out, "rb").read() if os.path.exists(out) else None
        os.chmod(inputs[1], 0)
        if run(*as_nobody(["sh", "-c", "exec 3<\"$0\"", inputs[1]]), ok=False).returncode == 0:
            raise Skip("a file of mode 000 is readable here")
        result = run(*command, ok=False)
        lines = warnings_naming(result, "seg_1.flv")
        check(result.returncode == 2 and lines and any(os.strerror(errno.EACCES) in l or "read" in l for l in lines),
              "%s: exit %d (2 expected), the lines naming seg_1.flv: %s" % (what, result.returncode, lines or result.err))
        check(before is not None and open(out, "rb").read() == before,
              "%s: the all.flv of the join before %s" % (what, "changed" if before is not None else "was not written"))
    finally:
        shutil.rmtree(base, ignore_errors=True)


def growing_last_file(folder):
    """The last file is still being written: it is longer each time flvjoin opens it again. What
    it held when first read is joined, and a note says it grew. The growth is made by a small
    library preloaded into flvjoin, grow_on_close.c: a recorder's writes cannot be timed from
    outside to fall between the join's passes."""
    what = "the last file still being written"
    compiler = shutil.which("cc") or shutil.which("gcc")
    if not compiler:
        raise Skip("no C compiler for the library that makes the file grow")
    src, join = folders(folder)
    library = os.path.join(src, "grow_on_close.so")
    run(compiler, "-shared", "-fPIC", "-O1", "-o", library, os.path.join(os.path.dirname(__file__), "grow_on_close.c"),
        "-ldl")
    inputs = segments(src, 3, [1.5])
    shutil.copy(inputs[0], join)
    # The last file as the recorder ends it; the file in the folder holds its first part, and each
    # closing lets it grow by about 0.3 s more.
    final = recording(src, "final", 3)
    tags = tags_of(final)
    ends = list(itertools.accumulate((t.size for t in tags), initial=13))[1:]
    up_to = lambda seconds: max(e for e, t in zip(ends, tags) if t.time <= seconds * 1000)
    last = os.path.join(join, "seg_1.flv")
    open(last, "wb").write(open(final, "rb").read()[:up_to(1.0)])
    preload = library
    linked = run("ldd", clients.FLVJOIN, ok=False).out
    sanitizer = [l.split("=>")[1].split()[0] for l in linked.splitlines() if "libasan" in l and "=>" in l]
    if sanitizer:
        preload = sanitizer[0] + " " + library
    log = os.path.join(src, "grow.log")
    environment = dict(os.environ, LD_PRELOAD=preload, GROW_FILE=last, GROW_FROM=final, GROW_LOG=log,
                       GROW_LENGTHS=",".join(str(up_to(s)) for s in (1.3, 1.6, 1.9, 2.2)))
    first_size = os.path.getsize(last)
    result = subprocess.run([clients.FLVJOIN, "--timeline", join], capture_output=True, env=environment, timeout=120)
    err = result.stderr.decode("utf-8", "replace")
    events = open(log).read().split() if os.path.exists(log) else []
    if "grew" not in events or "opened" not in events[events.index("grew"):]:
        raise Skip("flvjoin did not open seg_1.flv again after it grew: %s" % (events or "no opening seen"))
    check(result.returncode == 0, "%s: flvjoin --timeline exit %d: %s" % (what, result.returncode, err.strip()))
    check(any("seg_1.flv" in line for line in err.splitlines()), "%s: no note names seg_1.flv: %s" % (what, err.strip()))
    out = os.path.join(join, "all.flv")
    if not os.path.exists(out):
        return
    # The result holds some prefix of the file as it grew, at least what it held at first.
    held = len(frames(tags_of(out))) - len(frames(tags_of(inputs[0])))
    playing = [n for n, t in enumerate(tags) if t.is_frame()]
    at_first = sum(1 for n in playing if ends[n] <= first_size)
    check(at_first <= held <= len(playing), "%s: the result holds %d frames of seg_1.flv, which held %d at first"
          % (what, held, at_first))
    snapshot = os.path.join(src, "held.flv")
    fb.write(snapshot, tags[:playing[held - 1] + 1] if 0 < held <= len(playing) else head_and_body(tags)[0])
    judge(what, join, [inputs[0], snapshot])


# --- 8. tags that stop readers ---

def edited_second_segment(folder, what, edit, reset=True, tolerated=None):
    """Three segments, the second one's tags changed by `edit`; the join is judged against the
    segments as ffmpeg made them."""
    src, join = folders(folder)
    inputs = segments(src, 4.5, [1.5, 3], reset=reset)
    for n, path in enumerate(inputs):
        if n == 1:
            fb.write(os.path.join(join, os.path.basename(path)), edit(tags_of(path)))
        else:
            shutil.copy(path, join)
    joined(what, join)
    judge(what, join, inputs, tolerated=tolerated)
    return inputs, os.path.join(join, "all.flv")


def empty_frame_tags(folder):
    what = "an empty audio and video tag"

    def edit(tags):
        n = [i for i, t in enumerate(tags) if t.is_frame()][10]
        return tags[:n] + [fb.Tag(fb.VIDEO, tags[n].time, b""), fb.Tag(fb.AUDIO, tags[n].time, b"")] + tags[n:]
    _, out = edited_second_segment(folder, what, edit)
    empty = [t.time for t in tags_of(out) if t.kind in (fb.AUDIO, fb.VIDEO) and not t.payload]
    check(not empty, "%s: the result keeps %d empty tag(s)" % (what, len(empty)))


def nonzero_stream_id(folder):
    what = "a nonzero StreamID"
    _, out = edited_second_segment(folder, what, lambda tags: [t.copy(stream_id=1) for t in tags])
    others = [t.time for t in tags_of(out) if t.stream_id != 0]
    check(not others, "%s: %d tag(s) of the result have a StreamID other than 0" % (what, len(others)))


def script_tags_at_zero(folder):
    """A file whose timestamps run on from the one before (1.5 s on), with a |RtmpSampleAccess
    before its frames and an onFI in the middle, both at 0, as recorders stamp script data."""
    what = "script tags at 0 in a file that runs on"
    access = fb.Tag(fb.SCRIPT, 0, fb.amf_string("|RtmpSampleAccess") + fb.amf_value(False) + fb.amf_value(False))
    info = fb.script("onFI", {"sd": "16-01-2024", "st": "12:00:00.000"})

    def edit(tags):
        playing = [i for i, t in enumerate(tags) if t.is_frame()]
        first, middle = playing[0], playing[len(playing) // 2]
        return tags[:first] + [access] + tags[first:middle] + [info] + tags[middle:]
    # ffmpeg notes the stream it makes of a script tag that is not onMetaData.
    _, out = edited_second_segment(folder, what, edit, reset=False, tolerated=r"New data stream")
    result = tags_of(out)
    names = [t.script_name() for t in result if t.kind == fb.SCRIPT]
    check("onFI" in names and "|RtmpSampleAccess" in names, "%s: the result's script tags: %s" % (what, names))
    back = [(b.script_name(), b.time, a.time) for a, b in zip(result, result[1:]) if b.kind == fb.SCRIPT and b.time < a.time]
    check(not back, "%s: script tags go back in time: %s" % (what, ", ".join("%s at %d ms after a tag at %d ms" % b
                                                                          for b in back)))


# --- 9. onMetaData that lies ---

FIELDS_THAT_LIE = ("datasize", "videosize", "audiosize", "videodatarate", "audiodatarate", "canSeekToEnd",
                   "lasttimestamp", "lastkeyframetimestamp", "duration", "filesize")


def first_metadata(folder, what, properties):
    """Two segments, the first one's onMetaData replaced by `properties`."""
    def edit(tags):
        return [fb.script("onMetaData", properties) if t.script_name() == "onMetaData" else t for t in tags]
    src, join = folders(folder)
    inputs = segments(src, 4, [2])
    fb.write(os.path.join(join, "seg_0.flv"), edit(tags_of(inputs[0])))
    shutil.copy(inputs[1], join)
    joined(what, join)
    judge(what, join, inputs)
    out = os.path.join(join, "all.flv")
    flvmeta = run("flvmeta", "--check", "--level=info", out, ok=False)
    said = [line for line in flvmeta.out.splitlines() if any(f in line for f in FIELDS_THAT_LIE) or "not read" in line]
    check(not said, "%s: flvmeta --check says: %s" % (what, said))
    # ffmpeg reads the keyframe index only if it reaches it.
    trace = run("ffprobe", "-v", "trace", out, ok=False).err
    indexed = trace.count("keyframe filepositions")
    keyframes = sum(1 for t in tags_of(out) if t.is_keyframe())
    check(indexed == keyframes, "%s: ffmpeg reads %d keyframe index entries of %d" % (what, indexed, keyframes))
    return out


def metadata_that_lies(folder):
    what = "onMetaData with wrong sizes and rates"
    out = first_metadata(folder, what, {
        "duration": 100.0, "width": 160, "height": 120, "videodatarate": 9999, "framerate": 25, "videocodecid": 7,
        "audiodatarate": 8888, "audiosamplerate": 44100, "audiosamplesize": 16, "stereo": True, "audiocodecid": 10,
        "encoder": "a recorder", "filesize": 5, "datasize": 1, "videosize": 2, "audiosize": 3, "canSeekToEnd": True,
        "lasttimestamp": 99, "lastkeyframetimestamp": 98})
    meta = clients.metadata(out)
    video = [t for t in tags_of(out) if t.kind == fb.VIDEO and t.is_frame()]
    check(meta.get("canSeekToEnd") in (None, video[-1].is_keyframe()),
          "%s: onMetaData.canSeekToEnd is %s, the last video frame is %s keyframe"
          % (what, meta.get("canSeekToEnd"), "a" if video[-1].is_keyframe() else "no"))


def metadata_long_string(folder):
    what = "onMetaData with a long string first"
    first_metadata(folder, what, {
        "description": fb.LongString("recorded from a live stream"), "duration": 100.0, "width": 160, "height": 120,
        "framerate": 25, "videocodecid": 7, "audiosamplerate": 44100, "audiosamplesize": 16, "stereo": True,
        "audiocodecid": 10})


# --- 10. the report ---

def json_report(folder):
    """--report=json writes a JSON report on stdout naming every input that needed anything: here
    one moved (its timestamps restart at 0), an empty one and a damaged one; the two first,
    clean and running on, are not named. The same inputs are named on stderr."""
    what = "a report as JSON"
    src, join = folders(folder)
    inputs = segments(src, 5, [1, 2, 3], reset=False)
    shutil.copy(inputs[0], join)
    shutil.copy(inputs[1], join)
    tags = tags_of(inputs[2])
    origin = min(t.time for t in tags if t.is_frame())
    fb.write(os.path.join(join, "seg_2.flv"), [t.copy(time=max(0, t.time - origin)) for t in tags])
    open(os.path.join(join, "seg_2a.flv"), "wb").close()
    shutil.copy(inputs[3], join)
    audio = [t for t in tags_of(inputs[3]) if t.kind == fb.AUDIO and t.is_frame()]
    flip_size_bit(os.path.join(join, "seg_3.flv"), audio[len(audio) // 2], 11)
    result = flvjoin("--timeline", "--report=json", join)
    check(result.returncode == 0, "%s: exit %d: %s" % (what, result.returncode, result.err.strip()))
    try:
        report = json.loads(result.out)
    except ValueError:
        check(False, "%s: stdout is no JSON: %r" % (what, result.out[:200]))
        return
    entries = report.get("inputs", []) if isinstance(report, dict) else []
    named = set(os.path.basename(e.get("path", "")) for e in entries if isinstance(e, dict) and e.get("events"))
    needed, clean = {"seg_2.flv", "seg_2a.flv", "seg_3.flv"}, {"seg_0.flv", "seg_1.flv"}
    check(needed <= named and not clean & named, "%s: the report names %s with events; expected %s"
          % (what, sorted(named), sorted(needed)))
    check(report.get("output") == os.path.join(join, "all.flv"), "%s: the report's output is %s" % (what, report.get("output")))
    on_stderr = set(n for n in needed | clean if warnings_naming(result, n))
    check(on_stderr == needed, "%s: stderr names %s; expected %s" % (what, sorted(on_stderr), sorted(needed)))


# --- 11. ordinary content that looks like a repair's case: a repeat, a jump ---

def ffmpeg_segments(folder, inputs, outputs, piece, seconds, loop=False):
    """ffmpeg's segment muxer on lavfi `inputs` (or a file looped with -c copy): `seconds` cut
    into pieces of `piece` seconds, timestamps reset. Returns the pieces in order."""
    os.makedirs(folder, exist_ok=True)
    command = ["ffmpeg", "-v", "error", "-y"] + inputs + ["-t", str(seconds)] + outputs
    command += ["-f", "segment", "-segment_format", "flv", "-segment_time", str(piece), "-reset_timestamps", "1",
                os.path.join(folder, "seg_%d.flv")]
    run(*command)
    return sorted((os.path.join(folder, n) for n in os.listdir(folder) if n.startswith("seg_")),
                  key=lambda p: int(re.sub(r"\D", "", os.path.basename(p))))


def nothing_repeated(what, join, inputs, result, **judged):
    """Every frame of every piece kept: no line of a repeat, and the players' count."""
    said = [line for line in result.err.splitlines() if "again" in line]
    check(not said, "%s: a repeat left out of ordinary content: %s" % (what, said))
    judge(what, join, inputs, **judged)


def tone_cut(folder):
    """A pure tone, audio only, whose period (48 samples) divides three AAC frames: the pieces'
    first frames are the same bytes as the frames before them."""
    what = "a pure tone cut with reset timestamps"
    join = os.path.join(folder, "join")
    inputs = ffmpeg_segments(join, ["-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000"],
                             ["-c:a", "aac", "-b:a", "32k"], 3, 9)
    nothing_repeated(what, join, inputs, joined(what, join))


def looped_clip(folder):
    """A 4 s clip looped with -c copy, as a 24/7 restream of a short clip, cut into 6 s pieces:
    a piece begins with whole loops of what the piece before ended with. With video and sound,
    and sound alone."""
    clip = os.path.join(folder, "clip.flv")
    run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-f", "lavfi", "-i",
        "sine=frequency=440:sample_rate=44100", "-t", "4", "-c:v", "libx264", "-preset", "ultrafast", "-g", "25",
        "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "32k", clip)
    for name, maps in (("video and sound", []), ("sound alone", ["-vn"])):
        what = "a 4 s clip looped, cut into 6 s pieces: %s" % name
        join = os.path.join(folder, name.replace(" ", "_"))
        inputs = ffmpeg_segments(join, ["-stream_loop", "6", "-i", clip], maps + ["-c", "copy"], 6, 24)
        nothing_repeated(what, join, inputs, joined(what, join))


def h263_still(folder):
    """A still picture in Sorenson H.263, video only: its frames differ only in an 8-bit counter,
    so frames 256 apart are the same bytes, and a piece begins with the 256 before it again."""
    what = "a still picture in Sorenson H.263"
    join = os.path.join(folder, "join")
    inputs = ffmpeg_segments(join, ["-f", "lavfi", "-i", "color=c=0x3060a0:s=160x120:r=30"],
                             ["-c:v", "flv1", "-g", "64"], 10, 30)
    nothing_repeated(what, join, inputs, joined(what, join))


def slow_slideshow(folder):
    """A slideshow of a picture every 2 s, one file of 20 s, video only: its pace, not jumps."""
    what = "a slideshow at 0.5 frames a second"
    join = os.path.join(folder, "join")
    os.makedirs(join)
    source = os.path.join(join, "show.flv")
    run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=0.5", "-t", "20", "-c:v",
        "libx264", "-preset", "ultrafast", "-g", "1", "-pix_fmt", "yuv420p", source)
    result = joined(what, join)
    check("jump" not in result.err, "%s: %s" % (what, result.err.strip()))
    # The players' judgement, less flvdemux's last buffer near the end: the last picture is 2 s
    # from it.
    out = os.path.join(join, "all.flv")
    found, counted = probe(out)
    theirs, expected = probe(source)
    check(counted == expected, "%s: frames decoded %s, the slideshow decodes to %s" % (what, counted, expected))
    check(abs(clients.length(found) - clients.length(theirs)) <= clients.TOLERANCE,
          "%s: plays %.3f s, the slideshow %.3f s" % (what, clients.length(found), clients.length(theirs)))
    duration = float(clients.metadata(out).get("duration", -1))
    check(abs(duration - clients.length(theirs)) <= clients.TOLERANCE, "%s: onMetaData.duration %s" % (what, duration))
    said = run("ffmpeg", "-v", "warning", "-i", out, "-f", "null", "-", ok=False).err.strip()
    check(not said, "%s: ffmpeg says: %s" % (what, said))


def millisecond_back(folder):
    """Every 40th sound tag a millisecond before the one before it, the glitch behind ffmpeg's
    "Non-monotonous DTS": it stays where it is, and no timestamp goes back in the result."""
    what = "sound a millisecond back every 40th tag"

    def edit(tags):
        out, sounds, last = [], 0, None
        for t in tags:
            if t.kind == fb.AUDIO and t.is_frame():
                sounds += 1
                if sounds % 40 == 0 and last is not None:
                    t = t.copy(time=last - 1)
                last = t.time
            out.append(t)
        return out
    src, join = folders(folder)
    inputs = segments(src, 4.5, [1.5, 3])
    for n, path in enumerate(inputs):
        fb.write(os.path.join(join, os.path.basename(path)), edit(tags_of(path)) if n == 1 else tags_of(path))
    result = joined(what, join)
    check("jump" not in result.err, "%s: %s" % (what, result.err.strip()))
    judge(what, join, inputs)


def presentation_stamped(folder):
    """A recording with B-frames whose video tags carry the time each picture is shown (their
    composition times 0), as some recorders write them: no jump at every B-frame, the length
    kept, no timestamp going back."""
    what = "video stamped with presentation times"
    src, join = folders(folder)
    whole = recording(src, "whole", 6, h264=clients.B_FRAMES_H264)
    stamped = []
    for t in tags_of(whole):
        if t.kind == fb.VIDEO and t.is_frame() and len(t.payload) >= 5 and t.payload[0] & 0x0f == 7:
            composition = int.from_bytes(t.payload[2:5], "big", signed=True)
            t = t.copy(time=t.time + composition, payload=t.payload[:2] + bytes(3) + t.payload[5:])
        stamped.append(t)
    fb.write(os.path.join(join, "seg_0.flv"), stamped)
    result = joined(what, join)
    check("jump" not in result.err, "%s: %s" % (what, result.err.strip()))
    out = os.path.join(join, "all.flv")
    found, counted = probe(out)
    _, theirs = probe(whole)
    check(counted == theirs, "%s: frames decoded %s, the recording decodes to %s" % (what, counted, theirs))
    check(abs(clients.length(found) - clients.length(probe(whole)[0])) <= clients.TOLERANCE,
          "%s: plays %.3f s, the recording %.3f s" % (what, clients.length(found), clients.length(probe(whole)[0])))
    for kind in ("video", "audio"):
        stamps = [p[1] for p in found if p[0] == kind]
        back = [(a, b) for a, b in zip(stamps, stamps[1:]) if b < a]
        check(not back, "%s: %s timestamps go back: %s" % (what, kind, back[:3]))


def straggler_after_jump(folder):
    """An hour's jump forward inside a file where the first sound tag after the first picture of
    the new time still has the old time: the jump closes all the same."""
    what = "an hour's jump forward with a straggler of the old time"
    src, join = folders(folder)
    x, y, z = (recording(src, name, 2) for name in ("x", "y", "z"))
    head, body = head_and_body(shifted(without_metadata(tags_of(y)), 3600 * 1000))
    # The new time's first picture leads, the first sound after it still of the old time.
    picture = next(t for t in body if t.kind == fb.VIDEO)
    body.remove(picture)
    before = tags_of(x)
    last_sound = max(t.time for t in before if t.kind == fb.AUDIO and t.is_frame())
    sound = next(n for n, t in enumerate(body) if t.kind == fb.AUDIO)
    body[sound] = body[sound].copy(time=last_sound + 23)
    fb.write(os.path.join(join, "seg_0.flv"), before + head + [picture] + body[sound:sound + 1] + body[:sound] +
             body[sound + 1:])
    shutil.copy(z, os.path.join(join, "seg_1.flv"))
    joined(what, join)
    judge(what, join, [x, y, z])


# --- HEVC and AV1, packed into FLV here ---

def packed_pieces(src, join, video_tags, seconds, codec):
    """`video_tags` (a configuration, then one tag a picture, 25 a second) with AAC from ffmpeg,
    cut at keyframes into three files in `join`, each with an onMetaData naming the video `codec`
    (the codec id, or the FourCC as a number): the second restarting at 0, the third running on.
    Returns the sound's recording, its audio frames and the pictures."""
    sound = recording(src, "sound", seconds, video=False)
    audio_head, audio = head_and_body(tags_of(sound))
    audio_head = without_metadata(audio_head)
    video_head, video = video_tags[:1], video_tags[1:]
    body = sorted(video + audio, key=lambda t: t.time)
    keys = [t.time for t in video if t.is_keyframe()]
    cuts = [min(keys, key=lambda k: abs(k - seconds * 1000 * n / 3)) for n in (1, 2)]
    edges = [0] + cuts + [1 << 40]
    for n in range(3):
        part = [t for t in body if edges[n] <= t.time < edges[n + 1]]
        if n == 1:
            part = shifted(part, -edges[1])
        metadata = fb.script("onMetaData", {"duration": (part[-1].time - part[0].time) / 1000, "width": 160,
                                            "height": 120, "framerate": 25, "videocodecid": codec, "audiocodecid": 10})
        fb.write(os.path.join(join, "seg_%d.flv" % n), [metadata] + video_head + audio_head + part)
    return sound, audio, video


def packed_join(folder, what, video_tags, seconds, codec):
    """The pieces of packed_pieces joined: the join must hold every picture once, at the
    recording's pace, and every audio frame; what is taken back out of it must decode."""
    src, join = folders(folder)
    _, audio, video = packed_pieces(src, join, video_tags, seconds, codec)
    joined(what, join)
    out = os.path.join(join, "all.flv")
    data = open(out, "rb").read()
    flags, result, end = fb.parse(data)
    check(end == len(data), "%s: the result's tags end at byte %d of %d" % (what, end, len(data)))
    pictures = [t for t in result if t.kind == fb.VIDEO and t.is_frame()]
    steps = [b.time - a.time for a, b in zip(pictures, pictures[1:])]
    check(len(pictures) == len(video) and all(s > 0 for s in steps),
          "%s: %d pictures of %d, steps between them %s" % (what, len(pictures), len(video), sorted(set(steps))))
    span = (pictures[-1].time - pictures[0].time) / 1000 if pictures else 0
    check(abs(span - (len(video) - 1) * 0.04) <= clients.TOLERANCE,
          "%s: the pictures span %.3f s, the recording %.3f s" % (what, span, (len(video) - 1) * 0.04))
    sounds = [t for t in result if t.kind == fb.AUDIO and t.is_frame()]
    check([t.payload for t in sounds] == [t.payload for t in audio] and
          all(b.time >= a.time for a, b in zip(sounds, sounds[1:])),
          "%s: %d audio frames of %d, in order: %s" % (what, len(sounds), len(audio),
                                                      all(b.time >= a.time for a, b in zip(sounds, sounds[1:]))))
    return result, len(video)


def decodes(what, path, count):
    """ffmpeg decodes every one of the `count` pictures of the stream in `path`, saying nothing."""
    said = run("ffmpeg", "-v", "warning", "-i", path, "-f", "null", "-", ok=False)
    check(said.returncode == 0 and not said.err.strip(), "%s: ffmpeg says: %s" % (what, said.err.strip()))
    counted = run("ffprobe", "-v", "error", "-count_frames", "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0",
                  path, ok=False).out.strip()
    check(counted == str(count), "%s: %s pictures decode of %d" % (what, counted, count))


def hevc_stream(folder, seconds=3):
    """`seconds` of HEVC from x265 as an Annex-B stream in `folder`: its path."""
    stream = os.path.join(folder, "picture.hevc")
    run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-t", str(seconds), "-c:v",
        "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-x265-params",
        "keyint=10:min-keyint=10:bframes=0:scenecut=0:open-gop=0:log-level=error", "-f", "hevc", stream)
    return stream


def av1_stream(folder, seconds=3):
    """`seconds` of AV1 from libaom in an IVF file in `folder`: its path."""
    stream = os.path.join(folder, "picture.ivf")
    run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-t", str(seconds), "-c:v",
        "libaom-av1", "-usage", "realtime", "-cpu-used", "8", "-g", "10", "-pix_fmt", "yuv420p", "-f", "ivf", stream)
    return stream


def hevc(folder, what, enhanced):
    stream = hevc_stream(folder)
    result, count = packed_join(folder, what, fb.hevc_tags(open(stream, "rb").read(), enhanced), 3,
                                int.from_bytes(b"hvc1", "big") if enhanced else 12)
    back = os.path.join(folder, "back.hevc")
    open(back, "wb").write(fb.hevc_annexb(result))
    decodes(what, back, count)


def hevc_legacy(folder):
    hevc(folder, "HEVC as codec id 12", enhanced=False)


def hevc_enhanced(folder):
    hevc(folder, "HEVC as Enhanced RTMP hvc1", enhanced=True)


def av1(folder):
    what = "AV1 as Enhanced RTMP av01"
    stream = av1_stream(folder)
    result, count = packed_join(folder, what, fb.av1_tags(open(stream, "rb").read()), 3, int.from_bytes(b"av01", "big"))
    back = os.path.join(folder, "back.ivf")
    open(back, "wb").write(fb.av1_ivf(result, 160, 120))
    decodes(what, back, count)


SETS = [
    ("a jump back to 0 inside a file", jump_back),
    ("an hour's jump forward inside a file", jump_forward),
    ("a reconnect's overlap, timestamps running on", overlap_running_on),
    ("a reconnect's overlap, timestamps from 0", overlap_from_zero),
    ("a recording with B-frames cut anywhere", b_frames_cut),
    ("a flipped bit in a tag's size", flipped_size_bit),
    ("a flipped bit in the previous-tag-size after the decoder configuration", flipped_back_pointer),
    ("a zero-filled tail", zero_filled_tail),
    ("back-pointers all wrong the same way", back_pointer_habit),
    ("empty and header-only files", small_inputs),
    ("an unreadable input", unreadable_input),
    ("the last file still being written", growing_last_file),
    ("an empty audio and video tag", empty_frame_tags),
    ("a nonzero StreamID", nonzero_stream_id),
    ("script tags at 0 in a file that runs on", script_tags_at_zero),
    ("onMetaData with wrong sizes and rates", metadata_that_lies),
    ("onMetaData with a long string first", metadata_long_string),
    ("a report as JSON", json_report),
    ("HEVC as codec id 12", hevc_legacy),
    ("HEVC as Enhanced RTMP hvc1", hevc_enhanced),
    ("AV1 as Enhanced RTMP av01", av1),
    ("a pure tone cut with reset timestamps", tone_cut),
    ("a looped clip cut into pieces", looped_clip),
    ("a still picture in Sorenson H.263", h263_still),
    ("a slideshow at 0.5 frames a second", slow_slideshow),
    ("sound a millisecond back every 40th tag", millisecond_back),
    ("video stamped with presentation times", presentation_stamped),
    ("an hour's jump forward with a straggler of the old time", straggler_after_jump),
]
if os.environ.get("TIMELINE_LONG"):
    SETS.append(("a recording with B-frames cut at 60 places", b_frames_cut_often))
