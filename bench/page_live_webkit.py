#!/usr/bin/python3
"""Reviewing while an online check runs, in a real WebKitGTK window (the engine
of the program's own window), against a stub of the local service that gives
the check's rows as a paced online check does:

    xvfb-run -a /usr/bin/python3 bench/page_live_webkit.py [captions=5000] [pause_ms=750]

The page chooses a file of that many captions; the stub answers the upload
with the count and then, every `pause_ms`, has one more batch of nine
captions checked; the page is told of each batch as the program's core tells
it (window.Progress). Measured in the page:
- from the file's choice to the first caption block on the screen;
- the longest gap between two frames while rows arrive (for ten batches).
Targets: the first block within 2 s plus the first batch's pause, frames never
more than 50 ms apart.
"""

import http.server
import json
import os
import sys
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_webkit as pw  # noqa: E402

from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

PER_BATCH = 9
TARGET_FIRST_MS = 2000
TARGET_GAP_MS = 50


def live_stub(captions, pause_s):
    state = {"start": None}

    def row(i, checked):
        text = "%d번째 자막은 이렇게 됬어요 안되요" % (i + 1)
        html = ("%d번째 자막은 이렇게 <em class='red_text'>됐어요</em> <em class='green_text'>안 돼요</em>" % (i + 1)
                if checked else text)
        return {"origin_html": text, "html": html}

    def checked_now():
        if state["start"] is None:
            return 0
        return min(captions, PER_BATCH * int((time.time() - state["start"]) / pause_s))

    class Stub(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def reply(self, body):
            data = json.dumps(body, ensure_ascii=False).encode() if not isinstance(body, bytes) else body
            self.send_response(200)
            self.send_header("Access-Control-Allow-Origin", "*")
            self.send_header("Access-Control-Allow-Headers", "*")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def do_OPTIONS(self):
            self.reply(b"")

        def do_GET(self):
            self.reply({"ver": "0.0.0.2"} if self.path == "/getVer" else b"")

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode("utf-8", "replace")
            path = self.path
            if path == "/uploadXML":
                state["start"] = time.time()
                return self.reply({"TXTCNT": str(captions)})
            if path == "/probeUpload":
                return self.reply({"resumable": False, "reopen": False, "checkedCaptions": 0, "totalCaptions": 0})
            k = checked_now()
            if path == "/getJobInfo":
                return self.reply({"state": "running", "marker": "", "speller": "naver", "totalCaptions": captions,
                                   "checkedCaptions": k, "totalBatches": -(-captions // PER_BATCH),
                                   "checkedBatches": k // PER_BATCH, "check": "0123456789abcdef"})
            if path == "/getCheckedRows":
                mark = 'name="from"\r\n\r\n'
                at = body.find(mark)
                if at < 0:
                    return self.reply({"checked": k, "rows": [row(i, i < k) for i in range(captions)]})
                start = int(body[at + len(mark):body.find("\r\n", at + len(mark))])
                return self.reply({"checked": k, "from": start, "rows": [row(i, True) for i in range(start, k)]})
            if path == "/loadEdits":
                return self.reply({"folder": "/w"})
            self.reply(b"null")

    return Stub


MEASURE = r"""
const captions = %(captions)d, pause = %(pause)d;
const input = document.getElementById('upload-xml-file');
const file = new File(['x'], 'bench.srt', { type: 'text/plain' });
const dt = new DataTransfer();
dt.items.add(file);
input.files = dt.files;
const t0 = performance.now();
input.dispatchEvent(new Event('change'));
// The core's reports: START once the upload is answered, then one per batch.
await new Promise((r) => { const w = () => (getComputedStyle(document.getElementById('on-progress-msg')).display === 'block' ? r() : setTimeout(w, 5)); w(); });
const batches = Math.ceil(captions / 9);
window.Progress.Progress(0, batches, '자막 처리중...');
const shown = () => { const f = document.getElementById('sub-edit-0'); return f && f.getBoundingClientRect().height > 0; };
await new Promise((r) => { const w = () => (shown() ? requestAnimationFrame(() => r()) : requestAnimationFrame(w)); w(); });
const first = performance.now() - t0;
// Frames while ten batches arrive.
let last = performance.now(), gap = 0, frames = 0, running = true;
const tick = (t) => { gap = Math.max(gap, t - last); last = t; frames++; if (running) requestAnimationFrame(tick); };
requestAnimationFrame((t) => { last = t; requestAnimationFrame(tick); });
for (let b = 1; b <= 10; b++) {
  await new Promise((r) => setTimeout(r, pause));
  window.Progress.SetValue(b);
}
await new Promise((r) => setTimeout(r, pause));
running = false;
return { first, gap, frames, checked: ZarvoReview.checked, blocks: document.querySelectorAll('.sub_input').length };
"""


def main():
    captions = int(sys.argv[1]) if len(sys.argv) > 1 else 5000
    pause_ms = int(sys.argv[2]) if len(sys.argv) > 2 else 750
    pages = pw.serve(pw.Pages)
    stub = pw.serve(live_stub(captions, pause_ms / 1000.0))
    base = "http://127.0.0.1:%d" % stub.server_address[1]
    manager = WebKit2.UserContentManager()
    manager.add_script(WebKit2.UserScript(
        "window.zarvo = {App: {NativeURL: async () => %s}};" % json.dumps(base),
        WebKit2.UserContentInjectedFrames.TOP_FRAME, WebKit2.UserScriptInjectionTime.START, None, None))
    view = WebKit2.WebView.new_with_user_content_manager(manager)
    view.get_settings().set_hardware_acceleration_policy(WebKit2.HardwareAccelerationPolicy.NEVER)
    window = Gtk.Window(title="Zarvo live review benchmark")
    window.set_default_size(1300, 920)
    window.add(view)
    window.show_all()
    out = {"error": "timed out"}

    def finish(value):
        nonlocal out
        out = value
        Gtk.main_quit()

    def run(body, then):
        def done(v, res):
            try:
                value = v.call_async_javascript_function_finish(res)
                then(json.loads(value.to_json(0) or "null"))
            except GLib.Error as e:
                finish({"error": e.message})
        view.call_async_javascript_function(body, -1, None, None, None, None, done)

    def started(_=None):
        ready = "return document.getElementById('title-ver').textContent.endsWith('v0.0.0.2');"
        measure = MEASURE % {"captions": captions, "pause": pause_ms}
        run(ready, lambda ok: run(measure, finish) if ok else GLib.timeout_add(100, started))
        return False

    view.connect("load-changed", lambda _v, e: e == WebKit2.LoadEvent.FINISHED and GLib.timeout_add(200, started))
    view.load_uri("http://127.0.0.1:%d/" % pages.server_address[1])
    GLib.timeout_add_seconds(300, lambda: finish({"error": "timed out"}))
    Gtk.main()
    pages.shutdown()
    stub.shutdown()
    if "error" in out:
        print("live review (WebKitGTK): %s" % out["error"])
        return 1
    print("live review (WebKitGTK), %d captions, batches every %d ms: first caption block %.0f ms after the "
          "file's choice (target < %d + the first batch's pause); longest frame gap while rows arrive %.0f ms "
          "(target <= %d; %d frames; %d of %d checked rows shown; load average %.1f)"
          % (captions, pause_ms, out["first"], TARGET_FIRST_MS, out["gap"], TARGET_GAP_MS, out["frames"],
             out["checked"], captions, os.getloadavg()[0]))
    return 0


if __name__ == "__main__":
    threading.current_thread().name = "main"
    sys.exit(main())
