"""A video file judged by a real browser: Debian's Chromium, headless, plays it in a <video> the way
a user's browser does, from a small HTTP server of our own that answers Range requests (a browser
seeks an MP4 by asking for byte ranges; Python's http.server answers every request whole).

The page loads the file, notes its duration, seeks (to 75 %, or where the caller asks) and notes
where the seek landed, then plays from there until the file ends or a second has played, and posts
what it saw back to the server. Chromium runs in a process group of its own, with a fresh profile under the caller's
folder, and is killed with its group when the page has posted or the time is up, so a browser that
hangs costs seconds, never the test.

    findings = browser.play(path, work)   # a dict, see the page's script below
"""
import http.server
import json
import os
import shutil
import signal
import socketserver
import subprocess
import threading
import time

CHROMIUM = "/usr/bin/chromium"
TIME_LIMIT = 30  # seconds for the whole visit, the browser's start included

PAGE = """<!doctype html>
<html><body>
<video id="v" muted playsinline preload="auto"></video>
<script>
const v = document.getElementById("v");
const asked = new URLSearchParams(location.search);
const seekAt = Number(asked.get("seek")), toEnd = asked.get("end") === "1";
const found = {loaded: false, duration: null, seek_to: null, seeked_at: null, played_from: null, played_to: null,
               ended: false, frames: 0, first_frame_at: null, error: null, width: 0, height: 0, sizes: []};
let sent = false;
function send() {
  if (sent) return;
  sent = true;
  found.played_to = v.currentTime;
  fetch("/found", {method: "POST", body: JSON.stringify(found)});
}
v.addEventListener("error", () => {
  found.error = v.error ? v.error.code + ": " + v.error.message : "error";
  send();
});
v.addEventListener("loadedmetadata", () => {
  found.loaded = true;
  found.duration = v.duration;
  found.width = v.videoWidth;
  found.height = v.videoHeight;
  found.seek_to = v.duration * seekAt;
  v.currentTime = found.seek_to;
}, {once: true});
v.addEventListener("seeked", () => {
  found.seeked_at = v.currentTime;
  found.played_from = v.currentTime;
  if (v.requestVideoFrameCallback) {
    const counted = (now, frame) => {
      if (found.frames++ === 0) found.first_frame_at = frame.mediaTime;
      v.requestVideoFrameCallback(counted);
    };
    v.requestVideoFrameCallback(counted);
  }
  v.addEventListener("timeupdate", () => { if (!toEnd && v.currentTime - found.played_from >= 1) send(); });
  v.play().catch((e) => { found.error = "play: " + e; send(); });
}, {once: true});
v.addEventListener("ended", () => { found.ended = true; send(); });
// Each picture size the video shows, in order: a change of resolution shows as a second one.
v.addEventListener("resize", () => { found.sizes.push([v.videoWidth, v.videoHeight]); });
setTimeout(send, %(page_limit)d);
v.src = "/video";
</script>
</body></html>
"""


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def _handler(path, found, done):
    size = os.path.getsize(path)
    content_type = "audio/mpeg" if path.endswith(".mp3") else "video/mp4"

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *arguments):
            pass

        def do_GET(self):
            if self.path.split("?")[0] == "/":
                body = (PAGE % {"page_limit": (TIME_LIMIT - 10) * 1000}).encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return
            if self.path != "/video":
                self.send_error(404)
                return
            start, end = 0, size - 1
            asked = self.headers.get("Range", "")
            if asked.startswith("bytes="):
                first, _, last = asked[6:].split(",")[0].partition("-")
                if first:
                    start = int(first)
                    end = min(int(last), size - 1) if last else size - 1
                elif last:
                    start = max(0, size - int(last))
                if start >= size or start > end:
                    self.send_response(416)
                    self.send_header("Content-Range", "bytes */%d" % size)
                    self.end_headers()
                    return
                self.send_response(206)
                self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, size))
            else:
                self.send_response(200)
            self.send_header("Accept-Ranges", "bytes")
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(end - start + 1))
            self.end_headers()
            try:
                with open(path, "rb") as f:
                    f.seek(start)
                    left = end - start + 1
                    while left > 0:
                        block = f.read(min(left, 1 << 16))
                        if not block:
                            break
                        self.wfile.write(block)
                        left -= len(block)
            except (BrokenPipeError, ConnectionResetError):
                pass  # the browser has what it wanted of this range

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            self.send_response(204)
            self.end_headers()
            try:
                found.update(json.loads(body))
            except ValueError:
                found["error"] = "the page posted %r" % body[:200]
            done.set()

    return Handler


def available():
    return os.access(CHROMIUM, os.X_OK)


def play(path, work, seek=0.75, to_end=False):
    """What Chromium makes of the file at `path` in a <video>, seeking to the fraction `seek` of its
    duration and playing from there for a second or, `to_end`, to its end. The keys: loaded,
    duration, seek_to, seeked_at, played_from, played_to, ended, frames (pictures shown, where the
    browser counts them), first_frame_at (the time of the first picture shown after the seek),
    width, height, sizes (each [width, height] the video showed, in order),
    error (the media error, or what stopped the visit)."""
    found, done = {}, threading.Event()
    server = _Server(("127.0.0.1", 0), _handler(path, found, done))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    profile = os.path.join(work, "chromium-profile")
    shutil.rmtree(profile, ignore_errors=True)
    os.makedirs(profile)
    command = [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--disable-extensions", "--disable-dev-shm-usage", "--mute-audio", "--autoplay-policy=no-user-gesture-required",
               "--user-data-dir=" + profile,
               "http://127.0.0.1:%d/?seek=%s&end=%d" % (server.server_address[1], seek, 1 if to_end else 0)]
    log = open(os.path.join(work, "chromium.log"), "wb")
    browser = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
    try:
        deadline = time.monotonic() + TIME_LIMIT
        while not done.wait(0.1):
            if browser.poll() is not None:
                found.setdefault("error", "chromium ended with %d before the page posted" % browser.returncode)
                break
            if time.monotonic() > deadline:
                found.setdefault("error", "the page posted nothing in %d s" % TIME_LIMIT)
                break
    finally:
        try:
            os.killpg(browser.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        browser.wait()
        log.close()
        server.shutdown()
        server.server_close()
        shutil.rmtree(profile, ignore_errors=True)
    return found
