#!/usr/bin/python3
"""How soon the program's own window shows the first caption blocks after a
check ends: the real program under Xvfb, an offline check of a generated
SubRip file (no pauses between batches), timed from the moment the result file
appears in the work folder to the first pixels of a caption block on the
screen. Runs inside the sandbox (it gives the display and the work folder):

    tools/sandbox/run-sandboxed.sh /usr/bin/python3 bench/window_check_end.py \
        build/zarvo2 [captions=5000] [rounds=3]

Target: the first screenful within 300 ms of the end of the check.
"""

import os
import statistics
import sys
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "e2e"))
import window_captions_e2e as cap  # noqa: E402
import window_e2e as win  # noqa: E402

OFFLINE_RADIO = (993, 34)  # "오프라인" in the speller line, top right
TARGET_MS = 300


def first_blocks_ms(x, program, box, work, captions, round_no):
    upload = os.path.join(box, "bench%d.srt" % round_no)
    with open(upload, "w", encoding="utf-8") as f:
        for i in range(1, captions + 1):
            m, s = i // 60 % 60, i % 60
            f.write("%d\n00:%02d:%02d,000 --> 00:%02d:%02d,900\n%d번째 자막은 이렇게 됬다\n안되요 할께요\n\n"
                    % (i, m, s, m, s, i))
    proc, log = win.start(program, os.path.join(box, "bench.log"))
    try:
        window = win.wait_window(x, proc)
        win.wait_drawn(x)
        ox, oy = x.origin(window)
        cap.choose_srt(x, ox, oy)
        x.click(ox + OFFLINE_RADIO[0], oy + OFFLINE_RADIO[1])
        time.sleep(0.5)
        if not cap.pick_file(x, ox, oy, upload, box):
            return None
        result = os.path.join(work, os.path.basename(upload) + ".tmp")
        end = time.time() + 300
        while not os.path.exists(result):
            if time.time() > end:
                return None
            time.sleep(0.002)
        t0 = time.time()

        x0, y0, x1, _ = cap.CAPTION_AREA

        def drawn():
            # A band at the top of the caption area, every sixth row of it.
            img = x.grab(ox, oy + y0, cap.WIDTH, 60)
            for row in (img or [])[::6]:
                pixels = memoryview(row[x0 * 4:x1 * 4]).cast("I")
                if any(v & 0xFFFFFF == cap.TABLE_GREY for v in pixels):
                    return True
            return False

        while not drawn():
            if time.time() - t0 > 60:
                return None
            time.sleep(0.005)
        return (time.time() - t0) * 1000
    finally:
        win.stop(proc)
        log.close()


def main():
    program = sys.argv[1]
    captions = int(sys.argv[2]) if len(sys.argv) > 2 else 5000
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    box = os.environ["ZARVO_SANDBOX"]
    work = os.path.join(os.environ["XDG_CONFIG_HOME"], "Zarvo2", "work")
    x = cap.Screen()
    times = []
    try:
        for r in range(rounds):
            ms = first_blocks_ms(x, program, box, work, captions, r)
            if ms is None:
                print("round %d: no blocks on the screen" % (r + 1))
                continue
            times.append(ms)
    finally:
        x.close()
    load = os.getloadavg()[0]
    if not times:
        print("window: no result")
        return 1
    print("window, %d captions checked offline, median of %d: first blocks on the screen %.0f ms after the "
          "result file (target < %d; rounds %s; load average %.1f)"
          % (captions, len(times), statistics.median(times), TARGET_MS,
             ", ".join("%.0f" % t for t in times), load))
    return 0


sys.exit(main())
