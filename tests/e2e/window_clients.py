#!/usr/bin/env python3
"""The window program's timeline join judged by players nobody here wrote.

ffmpeg cuts segments at test time, the end-to-end driver works the window program on them under
Wine as a user does ("合并", the question, Yes; WindowTimelineClients.* in e2e_tests.exe), and each
all.flv it leaves is judged as cli.timeline judges flvjoin --timeline's: every frame decodes, the
real length, flvmeta --check clean, GStreamer reads to the end, the index seeks. The window runs
the same engine as flvjoin --timeline, so each is also compared byte for byte with flvjoin's join
of the same segments.

    window_clients.py FLVJOIN E2E_TESTS_EXE
Runs inside the Wine session of tests/wine/session.sh (QORVELA_BUILD_DIR names it).
"""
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


def same_as_flvjoin(what, work, name, inputs):
    copy = os.path.join(work, name + "-flvjoin")
    os.makedirs(copy)
    for path in inputs:
        shutil.copy(path, copy)
    clients.flvjoin("--timeline", copy)
    window = os.path.join(work, name, "all.flv")
    ours = os.path.join(copy, "all.flv")
    clients.check(os.path.exists(ours) and os.path.exists(window) and
                  open(window, "rb").read() == open(ours, "rb").read(),
                  "%s: the window's all.flv differs from flvjoin --timeline's" % what)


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

        driver = subprocess.run([SESSION, "run64", E2E_TESTS, "--gtest_filter=WindowTimelineClients.*"],
                                env=dict(os.environ, QORVELA_CLIENT_SEGMENTS=work), timeout=600)
        clients.check(driver.returncode == 0, "the driver's cases failed (exit %d)" % driver.returncode)

        clients.judge("the window's join of segments restarting at 0", os.path.join(work, "reset"), reset, real_length=5)
        same_as_flvjoin("segments restarting at 0", work, "reset", reset)
        clients.judge("the window's join with a truncated segment", os.path.join(work, "truncated"), truncated)
        same_as_flvjoin("a truncated segment", work, "truncated", truncated)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if clients.failures:
        print("%d check(s) failed" % len(clients.failures), file=sys.stderr)
        return 1
    print("the window's timeline join: every client accepts every join")
    return 0


if __name__ == "__main__":
    sys.exit(main())
