#!/usr/bin/python3
"""The real program's window, inside tools/sandbox/run-sandboxed.sh.

    run-sandboxed.sh /usr/bin/python3 tests/e2e/window_e2e.py build/zarvo2

Starts the program, finds its window on the sandbox's X display, checks its
title and size and the folders the program made, then closes the window the way
a window manager does (WM_DELETE_WINDOW). Untouched, the program must end on
its own with status 0, having stopped its local service and opened the maker's
home page once. After a click into the page, closing must first ask the page's
before-unload question, and the program ends only when the user leaves.
X is reached through window_util (libX11 and libXtst with ctypes).
"""

import os
import stat
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, show_program_output, stop  # noqa: E402
from window_util import (PORTAL_BUTTON, TITLE, WIDTH, HEIGHT, script_main, start,  # noqa: E402
                         wait_drawn, wait_end, wait_window)


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


def close_untouched(x, program, box, data, opened):
    """A page the user never touched closes at once; the stop hook runs."""
    log_path = os.path.join(box, "zarvo2-window.log")
    proc, log = start(program, log_path)
    try:
        window = wait_window(x, proc)
        if not window:
            return
        check(x.size(window) == (WIDTH, HEIGHT), "the window is %d x %d (got %r)" % (WIDTH, HEIGHT, x.size(window)))
        check(mode(data) == 0o700 and mode(os.path.join(data, "work")) == 0o700,
              "data and work folders have mode 0700")
        # The web view keeps its own data below the data folder.
        end = time.time() + 30
        while not os.path.isdir(os.path.join(data, "WebView")) and time.time() < end:
            time.sleep(0.2)
        check(os.path.isdir(os.path.join(data, "WebView")), "the web view's data lies in the data folder")
        wait_drawn(x)

        x.delete(window)
        wait_end(proc, 30, "closing the window")
        log.flush()
        with open(log_path, "rb") as f:
            out = f.read().decode(errors="replace")
        check("Web Server exited properly" in out, "the local service was stopped")
        lines = open(opened).read().splitlines() if os.path.exists(opened) else []
        check(len(lines) == 1 and lines[0].startswith("https://"),
              "the home page is opened once, over https (got %r)" % lines)
    finally:
        stop(proc)
        log.close()
        show_program_output(log_path)


def close_after_use(x, program, box, opened):
    """Once the user has used the page, closing asks the before-unload question,
    in Korean; the window stays until the user chooses to leave. The portal
    button's new window opens in the default browser instead."""
    proc, log = start(program, os.path.join(box, "zarvo2-window-used.log"))
    try:
        window = wait_window(x, proc)
        if not window:
            return
        wait_drawn(x)
        before = open(opened).read().splitlines() if os.path.exists(opened) else []
        x.click(*PORTAL_BUTTON)
        end = time.time() + 15
        lines = before
        while time.time() < end and len(lines) == len(before):
            time.sleep(0.3)
            lines = open(opened).read().splitlines() if os.path.exists(opened) else []
        check(lines[len(before):] == [
            "https://search.naver.com/search.naver?query=%EB%A7%9E%EC%B6%A4%EB%B2%95+%EA%B2%80%EC%82%AC%EA%B8%B0"],
            "the portal button opens its page in the default browser (got %r)" % lines[len(before):])
        check(x.find(TITLE) == window, "no second window is made for it")

        x.click(650, 600)  # an empty spot of the page
        time.sleep(0.5)
        x.delete(window)
        question = 0
        end = time.time() + 15
        while not question and time.time() < end:
            time.sleep(0.3)
            question = x.find(b"Zarvo")
        if not check(question != 0, "closing asks the question in a window of its own"):
            return
        if not check(proc.poll() is None, "the before-unload question holds the window open"):
            return
        # Without a window manager the question sits centred on the window; its
        # two buttons share its bottom row: "머무르기" left, "닫기" right.
        time.sleep(1)
        width, height = x.size(question)
        x.click(650 + width // 4, 460 + height // 2 - 18)
        wait_end(proc, 30, "leaving the page")
    finally:
        stop(proc)
        log.close()


def both(x, program, box, data):
    opened = os.path.join(box, "opened.log")
    close_untouched(x, program, box, data, opened)
    close_after_use(x, program, box, opened)


if __name__ == "__main__":
    sys.exit(script_main(both, sys.argv))
