#!/usr/bin/env python3
"""How often flvjoin --timeline takes ordinary content for a reconnect's repeat, and how often it
finds a real one. Not part of CI (a few minutes of ffmpeg); run it after changing the repeat
finder (merge/repeat.*) and put its table in the change's note.

    repeat_evidence.py [FLVJOIN]        (default: build/flvjoin)

Ordinary content, made by ffmpeg at run time and cut by its segment muxer (timestamps reset and
running on): tones of several frequencies and sample rates whose sound frames repeat, clips looped
with -c copy against pieces of other lengths (with video and sound alone), still pictures in
H.264, Sorenson H.263 and HEVC (packed into FLV here) whose frames differ only in counters that
wrap, slideshows (one of a few pictures going round), silence with a still picture. A false drop
is a file told to begin with a repeat, or a result with fewer frames than its pieces.

Reconnects, made from ffmpeg's recordings as a recorder writes them after a reconnect: the first
file ends, the second begins again at the keyframe the server's cache starts at (0.5 to 8 s
before), its timestamps starting over at 0 or the same as the first time; with a tone, silence,
sound of its own, no sound, B-frames, HEVC. Found is the repeat told and the result holding every
frame once. Sound alone is counted apart: kept by design where its timestamps start over.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "cli"))
import flv_bytes as fb  # noqa: E402

FLVJOIN = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "build", "flvjoin"))
SMALL = ["-s", "160x120"]


def run(*command):
    result = subprocess.run(command, capture_output=True, text=True, timeout=600)
    if result.returncode != 0:
        raise RuntimeError("%s: %s" % (" ".join(command), result.stderr))
    return result


def ffmpeg(*arguments):
    run("ffmpeg", "-v", "error", "-y", *arguments)


def frames(path):
    return sum(1 for t in fb.read(path)[1] if t.is_frame())


def joined(folder):
    """Runs the timeline join; (told of a repeat, frames in the result)."""
    result = subprocess.run([FLVJOIN, "--timeline", folder], capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError("flvjoin: " + result.stderr)
    return "again" in result.stderr, frames(os.path.join(folder, "all.flv"))


def segmented(folder, inputs, codecs, piece, seconds, reset):
    """ffmpeg's segment muxer: `seconds` of `inputs` in pieces of `piece` seconds."""
    os.makedirs(folder)
    ffmpeg(*inputs, "-t", str(seconds), *codecs, "-f", "segment", "-segment_format", "flv", "-segment_time", str(piece),
           "-reset_timestamps", "1" if reset else "0", os.path.join(folder, "seg_%03d.flv"))
    return sorted(os.path.join(folder, n) for n in os.listdir(folder))


def cut(folder, tags, piece_ms, reset, audio=True, video=True):
    """Tags of one recording in pieces at the first keyframe (sound alone: frame) at or after
    every `piece_ms`, each opening with the recording's configurations, as a segment muxer cuts."""
    os.makedirs(folder)
    head = [t for t in tags if t.is_config()]
    body = [t for t in tags if t.is_frame()]
    pieces, boundary = [[]], piece_ms
    for t in body:
        if t.time >= boundary and (t.is_keyframe() or not video) and pieces[-1]:
            pieces.append([])
            while boundary <= t.time:
                boundary += piece_ms
        pieces[-1].append(t)
    paths = []
    for n, piece in enumerate(pieces):
        start = piece[0].time if reset else 0
        path = os.path.join(folder, "seg_%03d.flv" % n)
        fb.write(path, [t.copy(time=0) for t in head] + [t.copy(time=t.time - start) for t in piece], audio, video)
        paths.append(path)
    return paths


def merged(*files):
    """The tags of several files of one recording (one stream each) in one timeline."""
    tags = []
    for path in files:
        tags += fb.read(path)[1]
    configs = [t for t in tags if t.is_config()]
    return configs + sorted((t for t in tags if t.is_frame()), key=lambda t: t.time)


def hevc_still(work, seconds, gop):
    stream = os.path.join(work, "still_%d.hevc" % gop)
    ffmpeg("-f", "lavfi", "-i", "color=c=0x3060a0:s=160x120:r=25", "-t", str(seconds), "-c:v", "libx265", "-preset",
           "ultrafast", "-pix_fmt", "yuv420p", "-x265-params",
           "keyint=%d:min-keyint=%d:bframes=0:scenecut=0:log-level=error" % (gop, gop), "-f", "hevc", stream)
    return fb.hevc_tags(open(stream, "rb").read(), enhanced=False)


def ordinary(work):
    """(category, name, pieces) of every ordinary case."""
    cases = []
    n = [0]

    def folder():
        n[0] += 1
        return os.path.join(work, "ordinary", str(n[0]))

    for reset in (True, False):
        timing = "reset" if reset else "running on"
        for rate, tone in ((48000, 1000), (48000, 375), (48000, 750), (16000, 500), (16000, 1500),
                           (44100, 344.53125), (22050, 172.265625), (44100, 440)):
            for bitrate in ("32k", "128k"):
                cases.append(("tones", "%g Hz at %d Hz, %s, %s" % (tone, rate, bitrate, timing),
                              segmented(folder(), ["-f", "lavfi", "-i", "sine=frequency=%g:sample_rate=%d" % (tone, rate)],
                                        ["-c:a", "aac", "-b:a", bitrate], 3, 9, reset)))
    for clip in (2, 4, 5):
        source = os.path.join(work, "clip%d.flv" % clip)
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100",
               "-t", str(clip), "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac",
               "-b:a", "32k", source)
        for piece in (3, 4, 6, 8):
            for sound_only in (False, True):
                for reset in (True, False):
                    cases.append(("loops", "%d s clip in %d s pieces%s, %s" % (clip, piece, ", sound only" if sound_only else "",
                                                                               "reset" if reset else "running on"),
                                  segmented(folder(), ["-stream_loop", "-1", "-i", source], (["-vn"] if sound_only else []) +
                                            ["-c", "copy"], piece, 24, reset)))
    # A restream: an intro, then a clip again and again; the first piece ends where a loop does.
    intro = os.path.join(work, "intro.flv")
    ffmpeg("-f", "lavfi", "-i", "mandelbrot=size=160x120:rate=25", "-f", "lavfi", "-i", "sine=frequency=220:sample_rate=44100",
           "-t", "2", "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "32k",
           intro)
    for clip in (2, 4):
        listing = os.path.join(work, "intro%d.txt" % clip)
        open(listing, "w").write("file '%s'\n" % intro + ("file '%s'\n" % os.path.join(work, "clip%d.flv" % clip)) * 8)
        played = os.path.join(work, "intro%d.flv" % clip)
        ffmpeg("-f", "concat", "-safe", "0", "-i", listing, "-c", "copy", played)
        for sound_only in (False, True):
            for reset in (True, False):
                cases.append(("loops", "2 s intro, then a %d s clip, in %d s pieces%s, %s"
                              % (clip, 2 + clip, ", sound only" if sound_only else "", "reset" if reset else "running on"),
                              segmented(folder(), ["-i", played], (["-vn"] if sound_only else []) + ["-c", "copy"], 2 + clip,
                                        2 + 4 * clip, reset)))
    still = ["-f", "lavfi", "-i", "color=c=0x3060a0:s=160x120:r=30"]
    silence = ["-f", "lavfi", "-i", "anullsrc=r=44100:cl=mono"]
    for reset in (True, False):
        timing = "reset" if reset else "running on"
        for gop in (12, 32, 64, 128, 250):
            for piece in (5, 10):
                cases.append(("stills, H.263", "GOP %d, %d s pieces, %s" % (gop, piece, timing),
                              segmented(folder(), still, ["-c:v", "flv1", "-g", str(gop)], piece, 30, reset)))
                cases.append(("stills, H.264", "GOP %d, %d s pieces, %s" % (gop, piece, timing),
                              segmented(folder(), still, ["-c:v", "libx264", "-preset", "ultrafast", "-g", str(gop),
                                                          "-pix_fmt", "yuv420p"], piece, 30, reset)))
        for gop in (12, 50, 250):
            tags = hevc_still(work, 30, gop)
            for piece in (5000, 10000):
                cases.append(("stills, HEVC", "GOP %d, %d s pieces, %s" % (gop, piece // 1000, timing),
                              cut(folder(), tags, piece, reset, audio=False)))
        for gop in (25, 250):
            cases.append(("silence with a still", "H.264 GOP %d, %s" % (gop, timing),
                          segmented(folder(), still + silence, ["-c:v", "libx264", "-preset", "ultrafast", "-g", str(gop),
                                                                "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "32k"],
                                    6, 30, reset)))
        sound = os.path.join(work, "silence.flv")
        if not os.path.exists(sound):
            ffmpeg(*silence, "-t", "30", "-c:a", "aac", "-b:a", "32k", sound)
        picture = os.path.join(work, "hevc_still.flv")
        fb.write(picture, hevc_still(work, 30, 50), audio=False)
        cases.append(("silence with a still", "HEVC GOP 50, %s" % timing,
                      cut(folder(), merged(picture, sound), 6000, reset)))
        cases.append(("slideshows", "a picture every 2 s, %s" % timing,
                      segmented(folder(), ["-f", "lavfi", "-i", "testsrc2=size=160x120:rate=0.5"],
                                ["-c:v", "libx264", "-preset", "ultrafast", "-g", "1", "-pix_fmt", "yuv420p"], 10, 40, reset)))
        for slides in (2, 3, 5):
            cases.append(("slideshows", "%d pictures going round, %s" % (slides, timing),
                          segmented(folder(), ["-f", "lavfi", "-i", "testsrc2=size=160x120:rate=0.5,trim=end_frame=%d,"
                                               "loop=loop=-1:size=%d,setpts=N/0.5/TB" % (slides, slides)],
                                    ["-c:v", "libx264", "-preset", "ultrafast", "-g", "1", "-pix_fmt", "yuv420p"], 6, 40, reset)))
    return cases


def reconnects(work):
    """(category, name, first, second, repeated frames) of every simulated reconnect."""
    recordings = {}
    x264 = ["-c:v", "libx264", "-preset", "ultrafast", "-g", "12", "-pix_fmt", "yuv420p"]
    aac = ["-c:a", "aac", "-b:a", "32k"]
    picture = ["-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25"]
    for name, inputs, codecs in (
            ("sound of its own", picture + ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100"], x264 + aac),
            ("a 1 kHz tone at 48 kHz", picture + ["-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000"], x264 + aac),
            ("silence", picture + ["-f", "lavfi", "-i", "anullsrc=r=44100:cl=mono"], x264 + aac),
            ("no sound", picture, x264),
            ("B-frames", picture + ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100"],
             ["-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-g", "12", "-pix_fmt", "yuv420p"] + aac),
            ("sound alone", ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100"], aac)):
        path = os.path.join(work, "recording %s.flv" % name)
        ffmpeg(*inputs, "-t", "20", *codecs, path)
        recordings[name] = fb.read(path)[1]
    hevc = os.path.join(work, "recording.hevc")
    ffmpeg(*picture, "-t", "20", "-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-x265-params",
           "keyint=12:min-keyint=12:bframes=0:scenecut=0:log-level=error", "-f", "hevc", hevc)
    recordings["HEVC"] = fb.hevc_tags(open(hevc, "rb").read(), enhanced=False)
    cases = []
    n = 0
    for name, tags in recordings.items():
        head = [t for t in tags if t.is_config()]
        body = [t for t in tags if t.is_frame()]
        video = any(t.kind == fb.VIDEO for t in body)
        for length in (500, 1000, 2000, 4000, 8000):
            for reset in (True, False):
                end = 12000
                # The server's cache starts at the last keyframe (sound alone: frame) that far back.
                starts = [k for k, t in enumerate(body) if (t.is_keyframe() or not video) and t.time <= end - length]
                resend = starts[-1]
                first = [t for t in body if t.time < end]
                again = body[resend:]
                origin = body[resend].time if reset else 0
                second = [t.copy(time=t.time - origin) for t in again]
                repeated = sum(1 for t in again if t.time < end)
                n += 1
                folder = os.path.join(work, "reconnect", str(n))
                os.makedirs(folder)
                has_audio = any(t.kind == fb.AUDIO for t in body)
                fb.write(os.path.join(folder, "seg_0.flv"), head + first, has_audio, video)
                fb.write(os.path.join(folder, "seg_1.flv"), head + second, has_audio, video)
                category = "sound alone, %s" % ("from 0" if reset else "the same times") if not video else \
                    "from 0" if reset else "the same times"
                cases.append((category, "%s, %d ms again" % (name, length), folder, len(first) + len(second) - repeated))
    return cases


def main():
    work = tempfile.mkdtemp(prefix="repeat-evidence-")
    try:
        rows = {}
        for category, name, pieces in ordinary(work):
            told, out = joined(os.path.dirname(pieces[0]))
            dropped = told or out != sum(frames(p) for p in pieces)
            row = rows.setdefault(("ordinary", category), [0, 0, []])
            row[0] += 1
            row[1] += dropped
            if dropped:
                row[2].append(name)
        for category, name, folder, expected in reconnects(work):
            told, out = joined(folder)
            found = told and out == expected
            row = rows.setdefault(("reconnect", category), [0, 0, []])
            row[0] += 1
            row[1] += found
            if not found:
                row[2].append(name)
        print("| ordinary content | cases | false drops |")
        print("|---|---:|---:|")
        for (kind, category), (count, bad, names) in rows.items():
            if kind == "ordinary":
                print("| %s | %d | %d%s |" % (category, count, bad, (": " + "; ".join(names)) if names else ""))
        print()
        print("| simulated reconnect (the cache again, 0.5 to 8 s) | cases | found |")
        print("|---|---:|---:|")
        for (kind, category), (count, good, names) in rows.items():
            if kind == "reconnect":
                print("| %s | %d | %d%s |" % (category, count, good, (" (kept: " + "; ".join(names) + ")") if names else ""))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
