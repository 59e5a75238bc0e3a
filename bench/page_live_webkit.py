#!/usr/bin/python3
"""Reviewing while an online check runs, in a real WebKitGTK window (the engine
of the program's own window), against a stub of the local service that gives
the check's rows as a paced online check does:

    xvfb-run -a -s '-screen 0 1400x1000x24' /usr/bin/python3 bench/page_live_webkit.py \
        [captions=5000] [pause_ms=750] [rounds=1]

The page chooses a file of that many captions; the stub answers the upload
with the count and then, every `pause_ms`, has one more batch of nine
captions checked; the page is told of each batch as the program's core tells
it (window.Progress). Measured in the page, each round in a fresh window:
- from the file's choice to the first caption block on the screen;
- the gaps between two frames while rows arrive (for ten batches): the
  longest, the longest once every block is built (rows arriving only), and
  how many exceed the target; then, for comparison, the longest gap of the
  same page as long again with no rows arriving (the machine's share).
Targets: the first block within 2 s plus the first batch's pause, frames never
more than 50 ms apart. The figures depend on the machine's load, printed with
them.
"""

import os
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webkit_page  # noqa: E402

PER_BATCH = 9
TARGET_FIRST_MS = 2000
TARGET_GAP_MS = 50


def live_service(captions, pause_s):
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

    class Stub(webkit_page.Service):
        def do_POST(self):
            body = self.body()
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
                start = webkit_page.form_field(body, "from")
                if start is None:
                    return self.reply({"checked": k, "rows": [row(i, i < k) for i in range(captions)]})
                start = int(start)
                return self.reply({"checked": k, "from": start, "rows": [row(i, True) for i in range(start, k)]})
            if path == "/loadEdits":
                return self.reply({"folder": "/w"})
            self.reply(b"null")

    return Stub


MEASURE = r"""
const captions = %(captions)d, pause = %(pause)d, target = %(target)d;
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
// Frames while ten batches arrive; "built" once the last caption's block is.
let last = performance.now(), gap = 0, gapBuilt = 0, over = 0, frames = 0, running = true, builtAt = 0;
const tick = (t) => {
  const d = t - last;
  gap = Math.max(gap, d);
  if (builtAt) gapBuilt = Math.max(gapBuilt, d);
  if (d > target) over++;
  if (!builtAt && document.getElementById('sub-edit-' + (captions - 1))) builtAt = t;
  last = t;
  frames++;
  if (running) requestAnimationFrame(tick);
};
requestAnimationFrame((t) => { last = t; requestAnimationFrame(tick); });
const from = performance.now();
for (let b = 1; b <= 10; b++) {
  await new Promise((r) => setTimeout(r, pause));
  window.Progress.SetValue(b);
}
await new Promise((r) => setTimeout(r, pause));
running = false;
// The same page as long again with no rows arriving: what the machine gives
// a page that does nothing.
let idle = 0;
await new Promise((resolve) => {
  const until = performance.now() + 10 * pause;
  let at = 0;
  const idleTick = (t) => {
    if (at) idle = Math.max(idle, t - at);
    at = t;
    if (t < until) requestAnimationFrame(idleTick);
    else resolve();
  };
  requestAnimationFrame(idleTick);
});
return { first, gap, gapBuilt: builtAt ? gapBuilt : -1, built: builtAt ? builtAt - from : -1, over, frames,
  checked: ZarvoReview.checked, idle };
"""


def main():
    captions = int(sys.argv[1]) if len(sys.argv) > 1 else 5000
    pause_ms = int(sys.argv[2]) if len(sys.argv) > 2 else 750
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    measure = MEASURE % {"captions": captions, "pause": pause_ms, "target": TARGET_GAP_MS}
    failed = 0
    for _ in range(rounds):
        load = os.getloadavg()[0]
        out = webkit_page.run_page(live_service(captions, pause_ms / 1000.0), measure,
                                   "Zarvo live review benchmark")
        if "error" in out:
            print("live review (WebKitGTK): %s" % out["error"])
            failed += 1
            continue
        print("live review (WebKitGTK), %d captions, batches every %d ms: first caption block %.0f ms after the "
              "file's choice (target < %d + the first batch's pause); longest frame gap while rows arrive %.0f ms, "
              "%s once every block is built (target <= %d; %d of %d frames over; blocks built %s; %d of %d "
              "checked rows shown); with no rows arriving %.0f ms (load average %.1f)"
              % (captions, pause_ms, out["first"], TARGET_FIRST_MS, out["gap"],
                 "%.0f ms" % out["gapBuilt"] if out["gapBuilt"] >= 0 else "-", TARGET_GAP_MS, out["over"],
                 out["frames"], "%.1f s into the rows" % (out["built"] / 1000) if out["built"] >= 0 else "not yet",
                 out["checked"], captions, out["idle"], load), flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
