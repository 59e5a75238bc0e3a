#!/usr/bin/python3
"""Reviewing in the real program's window, inside tools/sandbox/run-sandboxed.sh.

    run-sandboxed.sh /usr/bin/python3 tests/e2e/window_review_e2e.py build/zarvo2

Checks a SubRip file of four captions, each with one of the substitute
speller's corrections, as a user does (the work type, the file chooser, the
typed path). Then, with the keyboard alone, jumps to the third correction (F8
three times) and turns it back to the original wording (Enter); with the mouse
turns the first correction back (a click on its red mark) and undoes that
(Ctrl+Z); saves the corrected copy; and compares the copy in the work folder
with the file as it should read: every correction taken but the third. The
window is saved as window_review.png beside the program, to look at.
"""

import os
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check  # noqa: E402
import window_util as win  # noqa: E402

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "srt",
                       "window_captions.srt")
WIDTH, HEIGHT = win.WIDTH, win.HEIGHT
SAVE_BUTTON = (575, 51)  # "SRT저장하기" once the SubRip work type is chosen
CAPTION_AREA = win.CAPTION_AREA
CURRENT_MARK = 0xEEF0FF  # the background of the mark the jumps stand on
RED = win.MARKS["red"]
EMPTY_SPOT = (1280, 600)  # right of the scroll area, inside the page


def run(x, program, box, work):
    with win.running(program, os.path.join(box, "zarvo2-review.log")) as proc:
        window = win.wait_window(x, proc)
        if not window:
            return
        win.wait_drawn(x)
        ox, oy = x.origin(window)
        if not win.choose_srt(x, ox, oy):
            return
        name = "review.srt"
        shots = os.path.dirname(os.path.abspath(program))
        if not win.upload(x, ox, oy, FIXTURE, name, box, shots):
            return
        check(bool(win.until(120, lambda: os.path.exists(os.path.join(work, name + ".tmp")))),
              "the result file is written")

        def grab():
            return x.grab(ox, oy, WIDTH, HEIGHT)

        def marks_drawn():
            image = grab()
            return image if image and win.area_pixels(image, RED, *CAPTION_AREA) else None

        if not check(bool(win.until(60, marks_drawn, pause=1)), "the caption blocks are drawn"):
            return
        time.sleep(1)

        # The keyboard goes to the window under the pointer (no window manager).
        x.move(ox + EMPTY_SPOT[0], oy + EMPTY_SPOT[1])
        time.sleep(0.3)
        for _ in range(3):
            x.key(b"F8")
            time.sleep(0.3)

        def third_current():
            current = win.area_pixels(grab(), CURRENT_MARK, *CAPTION_AREA)
            # The third block's corrected row lies below the first two blocks.
            return current and min(y for _, y in current) > CAPTION_AREA[1] + 150

        check(bool(win.until(15, third_current)), "F8 three times stands on the third correction")
        x.key(b"Return")  # turns the third correction back to the original
        time.sleep(1)

        red = win.area_pixels(grab(), RED, *CAPTION_AREA)
        if not check(bool(red), "the first correction's red mark is visible"):
            return
        rx = sorted(p[0] for p in red)[len(red) // 2]
        ry = sorted(p[1] for p in red)[len(red) // 2]
        x.click(ox + rx, oy + ry)  # turns the first correction back: the mark fades
        check(bool(win.until(15, lambda: not win.area_pixels(grab(), RED, *CAPTION_AREA))),
              "a click on the red mark turns it back (it fades)")
        x.move(ox + EMPTY_SPOT[0], oy + EMPTY_SPOT[1])
        time.sleep(0.3)
        x.key(b"z", control=True)  # and undoes that
        check(bool(win.until(15, lambda: win.area_pixels(grab(), RED, *CAPTION_AREA))),
              "Ctrl+Z takes the correction again (the mark is red again)")
        time.sleep(0.5)
        image = grab()
        win.save_grab(os.path.join(shots, "window_review.png"), image, WIDTH)
        print("     screenshot: %s" % os.path.join(shots, "window_review.png"), flush=True)

        x.click(ox + SAVE_BUTTON[0], oy + SAVE_BUTTON[1])
        copy = os.path.join(work, "review_checked.srt")
        if not check(bool(win.until(30, lambda: os.path.exists(copy))), "the corrected copy is saved"):
            return
        time.sleep(1)
        with open(FIXTURE, "rb") as f:
            expected = f.read().decode("utf-8")
        for wrong, right in (("됬어요", "됐어요"), ("안되요", "안 돼요"), ("할께요", "할게요")):
            expected = expected.replace(wrong, right)
        with open(copy, "rb") as f:
            got = f.read().decode("utf-8", errors="replace")
        # The copy is the fixture with only the corrected captions changed.
        check(got == expected, "the copy holds every correction but the third (got %r)" % got[:400])
        check(proc.poll() is None, "the program is still running")


if __name__ == "__main__":
    sys.exit(win.script_main(lambda x, program, box, data: run(x, program, box, os.path.join(data, "work")), sys.argv))
