#!/usr/bin/python3
"""A whole run in the real program's window, inside tools/sandbox/run-sandboxed.sh.

    run-sandboxed.sh /usr/bin/python3 tests/e2e/window_captions_e2e.py build/zarvo2

Works as a user does: picks the SubRip work type, clicks the page's file
chooser, types the path of a small subtitle file into the file dialog, and
waits for the spell check against the substitute speller. Then the result
file must hold one row per caption and the window must show the caption
blocks (their grey tables) with the speller's marks in all four colours. The
window is saved as window_captions.png beside the program, to look at.
X is reached through window_util (libX11 and libXtst with ctypes).
"""

import json
import os
import struct
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check  # noqa: E402
import window_util as win  # noqa: E402

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "srt",
                       "window_captions.srt")
CAPTIONS = 4  # in the fixture, each with one of the speller's corrections
WIDTH, HEIGHT = win.WIDTH, win.HEIGHT
CAPTION_AREA, TABLE_GREY, MARKS = win.CAPTION_AREA, win.TABLE_GREY, win.MARKS


def count_blocks(rows, x0, y0, x1, y1):
    """The caption tables in the area: runs of grey down a column just inside
    the leftmost grey (each table's padding is grey from top to bottom, the
    margins between tables are not)."""
    grey = struct.pack("<I", TABLE_GREY)[:3]
    lefts = []
    for row in rows[y0:y1]:
        for xx in range(x0, x1):
            if row[xx * 4:xx * 4 + 3] == grey:
                lefts.append(xx)
                break
    if not lefts:
        return 0
    col = (min(lefts) + 1) * 4
    blocks, inside = 0, False
    for row in rows[y0:y1]:
        now = row[col:col + 3] == grey
        blocks += now and not inside
        inside = now
    return blocks


def run(x, program, box, work):
    with win.running(program, os.path.join(box, "zarvo2-captions.log")) as proc:
        window = win.wait_window(x, proc)
        if not window:
            return
        check(x.size(window) == (WIDTH, HEIGHT), "the window is %d x %d" % (WIDTH, HEIGHT))
        win.wait_drawn(x)
        ox, oy = x.origin(window)
        if not win.choose_srt(x, ox, oy):
            return
        name = "captions.srt"
        shots = os.path.dirname(os.path.abspath(program))
        if not win.upload(x, ox, oy, FIXTURE, name, box, shots):
            return

        result = os.path.join(work, name + ".tmp")
        check(bool(win.until(120, lambda: os.path.exists(result))), "the result file is written")
        rows = None
        try:
            with open(result, encoding="utf-8") as f:
                rows = json.load(f)
        except (OSError, ValueError) as e:
            print("     result file: %s" % e)
        check(isinstance(rows, list) and len(rows) == CAPTIONS,
              "the result file holds one row per caption (got %s)" %
              (len(rows) if isinstance(rows, list) else repr(rows)[:200]))

        area = CAPTION_AREA

        def blocks_drawn():
            image = x.grab(ox, oy, WIDTH, HEIGHT)
            if image is None:
                return None
            counts = win.colour_counts(image, *area)
            if counts[TABLE_GREY] > 0 and all(counts[c] > 0 for c in MARKS.values()):
                return image, counts
            return None

        drawn = win.until(60, blocks_drawn, pause=1)
        time.sleep(1)  # the last paint after the progress dialog closed
        image = x.grab(ox, oy, WIDTH, HEIGHT)
        if not check(image is not None, "the window can be read as 24-bit colour"):
            return
        shot = os.path.join(shots, "window_captions.png")
        win.save_grab(shot, image, WIDTH)
        print("     screenshot: %s" % shot, flush=True)
        counts = win.colour_counts(image, *area)
        check(bool(drawn) and counts[TABLE_GREY] > 1000,
              "caption blocks are drawn (%d grey table pixels)" % counts[TABLE_GREY])
        blocks = count_blocks(image, *area)
        check(blocks == CAPTIONS, "one block per caption is shown (got %d)" % blocks)
        for colour, value in MARKS.items():
            check(counts[value] > 0, "the %s mark is drawn in the caption blocks" % colour)
        check(proc.poll() is None, "the program is still running")


if __name__ == "__main__":
    sys.exit(win.script_main(lambda x, program, box, data: run(x, program, box, os.path.join(data, "work")), sys.argv))
