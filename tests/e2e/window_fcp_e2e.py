#!/usr/bin/python3
"""Saving a Final Cut project in the real program's window, inside
tools/sandbox/run-sandboxed.sh.

    run-sandboxed.sh /usr/bin/python3 tests/e2e/window_fcp_e2e.py build/zarvo2

Checks a Final Cut project whose titles stand where the editor puts them (in a
compound clip under the resources, connected to a clip, a caption, a title of
two styled runs on a generator) as a user does: the Final Cut work type, the
file chooser, the typed path. Every title with one of the substitute speller's
corrections is saved with its correction; the copy in the work folder must be
the project byte for byte with only those titles' texts changed (the caption's
`name` attribute, which holds the same words, included). The window is saved as
window_fcp.png beside the program, to look at.
"""

import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check  # noqa: E402
import window_util as win  # noqa: E402
import window_review_e2e as review  # noqa: E402

WIDTH, HEIGHT = win.WIDTH, win.HEIGHT
FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "fcpxml",
                       "window_titles.fcpxml")
# The runs the speller corrects, as the copy must hold them.
CORRECTED = [
    ("<text-style ref=\"ts5\">그렇게 하면 안되요</text-style>",
     "<text-style ref=\"ts5\">그렇게 하면 안 돼요</text-style>"),
    ("<text-style ref=\"ts1\">숙제는 다 됬어요\n내일 다시 연락할께요</text-style>",
     "<text-style ref=\"ts1\">숙제는 다 됐어요\n내일 다시 연락할게요</text-style>"),
    ("<text-style ref=\"ts2\">이게 뭐에요</text-style>",
     "<text-style ref=\"ts2\">이게 뭐예요</text-style>"),
]


def primary_xs(x, ox, oy):
    """The x of each pixel of a checked radio's fill on the radios' row, right
    of the file button."""
    row = x.grab(ox, oy + win.SRT_RADIO[1], WIDTH, 1)
    if not row:
        return []
    pixels = memoryview(row[0]).cast("I")
    return [i for i in range(win.FILE_BUTTON[0] + 150, WIDTH)
            if pixels[i] & 0xFFFFFF == win.PRIMARY]


def choose_fcp(x, ox, oy):
    """The radios stand evenly spaced: Premiere (checked at the start), Final
    Cut, SAMI, SubRip. The Final Cut one lies a third of the way from the
    checked Premiere radio to the SubRip one."""
    app = win.until(15, lambda: primary_xs(x, ox, oy))
    if not check(bool(app), "the Premiere work type shows checked at the start"):
        return False
    if not win.choose_srt(x, ox, oy):
        return False
    srt = primary_xs(x, ox, oy)
    spacing = (min(srt) - min(app)) / 3
    point = (int(round(win.SRT_RADIO[0] - 2 * spacing)), win.SRT_RADIO[1])

    def checked():
        p = x.pixel(ox + point[0], oy + point[1])
        return p is not None and p & 0xFFFFFF == win.PRIMARY

    for _ in range(5):
        x.click(ox + point[0], oy + point[1])
        if win.until(3, checked):
            break
    return check(checked(), "the Final Cut work type is chosen")


def run(x, program, box, work):
    with win.running(program, os.path.join(box, "zarvo2-fcp.log")) as proc:
        window = win.wait_window(x, proc)
        if not window:
            return
        win.wait_drawn(x)
        ox, oy = x.origin(window)
        if not choose_fcp(x, ox, oy):
            return
        name = "titles.fcpxml"
        shots = os.path.dirname(os.path.abspath(program))
        if not win.upload(x, ox, oy, FIXTURE, name, box, shots):
            return
        check(bool(win.until(120, lambda: os.path.exists(os.path.join(work, name + ".tmp")))),
              "the result file is written")

        def marks_drawn():
            image = x.grab(ox, oy, WIDTH, HEIGHT)
            return image if image and win.area_pixels(image, review.RED, *review.CAPTION_AREA) \
                else None

        image = win.until(60, marks_drawn, pause=1)
        if not check(bool(image), "the caption blocks are drawn"):
            return
        win.save_grab(os.path.join(shots, "window_fcp.png"), image, WIDTH)
        print("     screenshot: %s" % os.path.join(shots, "window_fcp.png"), flush=True)

        x.click(ox + review.SAVE_BUTTON[0], oy + review.SAVE_BUTTON[1])
        copy = os.path.join(work, "titles_checked.fcpxml")
        if not check(bool(win.until(30, lambda: os.path.exists(copy))), "the corrected copy is saved"):
            return
        win.until(5, lambda: os.path.getsize(copy) > 0)
        with open(FIXTURE, "rb") as f:
            expected = f.read().decode("utf-8")
        for before, after in CORRECTED:
            check(expected.count(before) == 1, "the fixture holds %r once" % before)
            expected = expected.replace(before, after)
        with open(copy, "rb") as f:
            got = f.read().decode("utf-8", errors="replace")
        part = ""
        if got != expected:
            at = next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b),
                      min(len(got), len(expected)))
            part = " (they part at %d: %r vs %r)" % (at, got[at:at + 80], expected[at:at + 80])
        check(got == expected, "the copy is the project with only the corrected titles changed" + part)
        check(proc.poll() is None, "the program is still running")


if __name__ == "__main__":
    sys.exit(win.script_main(lambda x, program, box, data: run(x, program, box, os.path.join(data, "work")),
                             sys.argv))
