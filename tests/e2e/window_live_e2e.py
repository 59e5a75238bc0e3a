#!/usr/bin/python3
"""Reviewing while the check runs, in the real program's window (inside
tools/sandbox/run-sandboxed.sh):

    run-sandboxed.sh /usr/bin/python3 tests/e2e/window_live_e2e.py build/zarvo2

An online check of 120 captions against a slowed substitute speller, as a user
does it: Ctrl+O and the typed path start it; before it ends, the first
caption's correction, already on the screen, is turned back with the keyboard
(F8, Return); "검사 중지" stops the check; "나머지 검사" in the review continues
it; Ctrl+S saves. The copy must be the one an unbroken check of the same file
gives (made through the program's own service first), but for that one edit.
The window is saved twice to look at: while the check runs
(window_live_checking.png) and after the cancel, scrolled to where the
captions not checked begin (window_live_cancelled.png).
"""

import json
import os
import re
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_util as wu  # noqa: E402
from harness import Service, check, edit_text, speller_control, stop  # noqa: E402

until = wu.until
CAPTIONS = 120
# The bar at the top of the caption area while the check runs (in the place of
# the notice of the captions being checked), and the review bar's "나머지 검사"
# after it stopped (window coordinates).
CANCEL_BUTTON = (659, 201)
RESUME_BUTTON = (915, 197)
CAPTION_AREA = (50, 215, 1250, 898)
RED = wu.MARKS["red"]


def srt():
    cues = []
    for i in range(1, CAPTIONS + 1):
        cues.append("%d\n00:%02d:%02d,000 --> 00:%02d:%02d,900\n%d번째 자막은 됬어요\n" % (i, i // 60, i % 60, i // 60, i % 60, i))
    return "\n".join(cues).encode()


def service_of(proc):
    port = wu.service_port(proc.pid)
    return Service(port) if port else None


def unbroken_copy(svc, work):
    """The copy an unbroken check gives, every correction taken."""
    svc.form("/uploadXML", [("workType", "srt")], [("uploadFile", "unbroken.srt", srt())])
    if not until(120, lambda: svc.job("unbroken.srt").get("state") == "done", pause=0.5):
        return None
    rows = svc.rows("unbroken.srt")
    payload = json.dumps([{"idx": 0, "value": edit_text(r["html"])} for r in rows], ensure_ascii=False)
    _, _, body = svc.form("/saveData", [("fname", "unbroken.srt"), ("saveData", payload), ("workType", "srt")])
    if json.loads(body).get("result") != "OK":
        return None
    return wu.read(os.path.join(work, "unbroken_checked.srt"))


def red_in_area(x, ox, oy):
    image = x.grab(ox, oy, wu.WIDTH, wu.HEIGHT)
    counts = wu.colour_counts(image, *CAPTION_AREA) if image else {}
    return counts.get(RED, 0)


def unbroken(x, program, box, work):
    """A program of its own for the unbroken check (its page gets that job's
    reports and result too)."""
    proc, log = wu.start(program, os.path.join(box, "zarvo2-unbroken.log"))
    try:
        if not wu.wait_window(x, proc):
            return None
        svc = service_of(proc)
        if not check(svc is not None, "the program's service is found"):
            return None
        speller_control("reset=1")
        return unbroken_copy(svc, work)
    finally:
        stop(proc)
        log.close()


def run(x, program, box, work, shots):
    expected = unbroken(x, program, box, work)
    if not check(expected is not None, "an unbroken check gives its copy"):
        return
    with wu.running(program, os.path.join(box, "zarvo2-live.log")) as proc:
        window = wu.wait_window(x, proc)
        if not window:
            return
        wu.wait_drawn(x)
        svc = service_of(proc)
        if not check(svc is not None, "the program's service is found"):
            return
        # The one edit: the first caption keeps its original wording (the copy
        # keeps the file's own line ends).
        expected = re.sub("(\r?\n)1번째 자막은 됐어요(\r?\n)".encode(), "\\g<1>1번째 자막은 됬어요\\g<2>".encode(),
                          expected, count=1)

        show = os.path.join(box, "live")
        os.makedirs(show, exist_ok=True)
        original = os.path.join(show, "live.srt")
        with open(original, "wb") as f:
            f.write(srt())
        speller_control("slow=0.4")
        ox, oy = x.origin(window)
        if not wu.open_file(x, window, original):
            return

        # The first corrections are on the screen while the check goes on.
        if not check(bool(until(60, lambda: red_in_area(x, ox, oy) > 0, pause=0.2)),
                     "the first checked captions show their marks"):
            return
        state = svc.job("live.srt")
        check(state.get("state") == "running" and state.get("checkedCaptions", 0) < CAPTIONS,
              "... while the check still runs (%r)" % state.get("checkedCaptions"))
        time.sleep(0.5)
        wu.save_screen(x, os.path.join(shots, "window_live_checking.png"))
        print("     screenshot: %s" % os.path.join(shots, "window_live_checking.png"), flush=True)

        # The keyboard: the first correction, turned back to the original wording.
        wu.focus_page(x, window)
        red_before = red_in_area(x, ox, oy)
        x.key(b"F8")
        time.sleep(0.3)
        x.key(b"Return")
        check(bool(until(10, lambda: red_in_area(x, ox, oy) < red_before)),
              "F8 and Return turn the first correction back (its mark fades)")
        check(svc.job("live.srt").get("state") == "running", "... before the check ended")

        x.click(ox + CANCEL_BUTTON[0], oy + CANCEL_BUTTON[1])
        if not check(bool(until(30, lambda: svc.job("live.srt").get("state") == "cancelled")),
                     "검사 중지 stops the check"):
            wu.save_screen(x, os.path.join(shots, "window_live_no_cancel.png"))
            return
        stopped = svc.job("live.srt").get("checkedCaptions", 0)
        check(0 < stopped < CAPTIONS, "part of the captions were checked (%d)" % stopped)
        time.sleep(2)
        # Down to where the captions not checked begin.
        wu.scroll_blocks(x, ox, oy, stopped - 3)
        wu.save_screen(x, os.path.join(shots, "window_live_cancelled.png"))
        print("     screenshot: %s" % os.path.join(shots, "window_live_cancelled.png"), flush=True)

        speller_control("slow=0")
        x.click(ox + RESUME_BUTTON[0], oy + RESUME_BUTTON[1])
        if not check(bool(until(120, lambda: svc.job("live.srt").get("state") == "done", pause=0.5)),
                     "나머지 검사 checks the rest"):
            wu.save_screen(x, os.path.join(shots, "window_live_no_resume.png"))
            return
        time.sleep(3)

        wu.focus_page(x, window)
        before = set(x.named_windows())
        x.key(b"s", control=True)
        dialog = wu.new_dialog(x, before)
        if not check(dialog != 0, "Ctrl+S opens the save dialog"):
            return
        wu.onto(x, dialog)
        x.key(b"Return")
        saved = os.path.join(show, "live_checked.srt")
        if not check(bool(until(15, lambda: os.path.exists(saved))), "the copy is saved beside the original"):
            return
        time.sleep(0.5)
        got = wu.read(saved)
        check(got == expected, "the copy is the unbroken check's, but for the one correction turned back "
              "(%d bytes, expected %d)" % (len(got), len(expected)))
        check(proc.poll() is None, "the program is still running")


def scenario(x, program, box, data):
    run(x, program, box, os.path.join(data, "work"), os.path.dirname(os.path.abspath(program)))


if __name__ == "__main__":
    sys.exit(wu.script_main(scenario, sys.argv))
