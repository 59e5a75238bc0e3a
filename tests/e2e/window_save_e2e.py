#!/usr/bin/python3
"""Saving beside the original, and one program at a time, in the real window
(inside tools/sandbox/run-sandboxed.sh, which runs a session bus):

    run-sandboxed.sh /usr/bin/python3 tests/e2e/window_save_e2e.py build/zarvo2

With the keyboard as a user would: Ctrl+O opens the page's file chooser, the
path of a SubRip file in a folder of its own is typed into it, the check runs
against the substitute speller; then Ctrl+S asks the desktop's save dialog,
which must open in the file's folder with "<name>_checked.srt" filled in;
Return saves. The file written there must equal the corrected copy in the work
folder, and nothing may land in ~/Downloads. A second Ctrl+S answered with
Escape writes nothing. Ctrl+Shift+S saves the work's texts the same way.

Then a second start of the program must hand over to the running one (its
window comes to the front over a window laid on it) and end, and without a
session bus a second start must say so in a box of its own and end.
"""

import ctypes
import json
import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, show_program_output, stop  # noqa: E402
import window_util as win  # noqa: E402

until = win.until
focus_page, new_dialog, onto, read = win.focus_page, win.new_dialog, win.onto, win.read
FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "srt",
                       "window_captions.srt")
CAPTIONS = 4  # in the fixture


def saving(x, program, box, work, shots):
    home = os.environ["HOME"]
    downloads = os.path.join(home, "Downloads")
    with win.running(program, os.path.join(box, "zarvo2-save.log")) as proc:
        window = win.wait_window(x, proc)
        if not window:
            return
        win.wait_drawn(x)
        show = os.path.join(box, "show")
        os.makedirs(show, exist_ok=True)
        original = os.path.join(show, "ep03.srt")
        shutil.copyfile(FIXTURE, original)

        if not win.open_file(x, window, original):
            win.save_screen(x, os.path.join(shots, "window_save_no_chooser.png"))
            return
        result = os.path.join(work, "ep03.srt.tmp")
        if not check(bool(until(120, lambda: os.path.exists(result))),
                     "the file is checked without choosing its type (SubRip from its content)"):
            return
        time.sleep(4)  # the blocks are drawn, the progress dialog is gone

        # Ctrl+S: the save dialog, in the original's folder, the name filled in.
        focus_page(x, window)
        before = set(x.named_windows())
        x.key(b"s", control=True)
        dialog = new_dialog(x, before)
        if not check(dialog != 0, "Ctrl+S opens the desktop's save dialog"):
            win.save_screen(x, os.path.join(shots, "window_save_no_dialog.png"))
            return
        print("     save dialog: %r" % x.named_windows().get(dialog), flush=True)
        onto(x, dialog)
        win.save_screen(x, os.path.join(shots, "window_save_dialog.png"))
        x.key(b"Return")
        saved = os.path.join(show, "ep03_checked.srt")
        check(bool(until(15, lambda: os.path.exists(saved))),
              "Return saves ep03_checked.srt beside ep03.srt")
        copy = os.path.join(work, "ep03_checked.srt")
        if os.path.exists(saved) and os.path.exists(copy):
            check(read(saved) == read(copy), "the saved file is the corrected copy, byte for byte")
        check(bool(until(5, lambda: dialog not in x.named_windows())), "the dialog closes")
        time.sleep(1.5)
        win.save_screen(x, os.path.join(shots, "window_save_notice.png"))

        # Cancelled: nothing is written.
        listing = sorted(os.listdir(show))
        stamp = os.stat(saved).st_mtime_ns if os.path.exists(saved) else None
        focus_page(x, window)
        before = set(x.named_windows())
        x.key(b"s", control=True)
        dialog = new_dialog(x, before)
        if check(dialog != 0, "a second Ctrl+S asks again"):
            onto(x, dialog)
            x.key(b"Escape")
            check(bool(until(10, lambda: dialog not in x.named_windows())), "Escape closes the dialog")
            time.sleep(1.5)
            check(sorted(os.listdir(show)) == listing and
                  (stamp is None or os.stat(saved).st_mtime_ns == stamp),
                  "cancelling writes nothing")

        # The work's texts, through the same dialog.
        focus_page(x, window)
        before = set(x.named_windows())
        x.press(x.lib.XKeysymToKeycode(x.dpy, x.lib.XStringToKeysym(b"s")), shift=True, control=True)
        dialog = new_dialog(x, before)
        if check(dialog != 0, "Ctrl+Shift+S asks where the work goes"):
            onto(x, dialog)
            x.key(b"Return")
            work_file = os.path.join(show, "ep03_(작업저장).json")
            check(bool(until(15, lambda: os.path.exists(work_file))),
                  "the saved-work file is written beside the original")
            if os.path.exists(work_file):
                texts = json.loads(read(work_file).decode("utf-8"))
                check(isinstance(texts, list) and len(texts) == CAPTIONS,
                      "it holds one text per caption")

        check(not os.path.isdir(downloads) or os.listdir(downloads) == [],
              "nothing lands in ~/Downloads (got %r)" %
              (os.listdir(downloads) if os.path.isdir(downloads) else None))
        check(proc.poll() is None, "the program is still running")


class Cover:
    """A plain X window of the test's own, laid over the program's window."""

    def __init__(self, x):
        lib = x.lib
        lib.XCreateSimpleWindow.restype = ctypes.c_ulong
        lib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                            ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                            ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        lib.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        lib.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x = x
        self.w = lib.XCreateSimpleWindow(x.dpy, x.root, 0, 0, 1400, 1000, 0, 0, 0x202020)
        lib.XMapRaised(x.dpy, self.w)
        lib.XSync(x.dpy, 0)

    def close(self):
        self.x.lib.XDestroyWindow(self.x.dpy, self.w)
        self.x.lib.XSync(self.x.dpy, 0)


def stacking(x):
    """The root's children, bottom to top."""
    root, parent = ctypes.c_ulong(), ctypes.c_ulong()
    kids, n = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    x.lib.XQueryTree(x.dpy, x.root, ctypes.byref(root), ctypes.byref(parent),
                     ctypes.byref(kids), ctypes.byref(n))
    order = [kids[i] for i in range(n.value)]
    if kids:
        x.lib.XFree(kids)
    return order


def main_windows(x):
    return [w for w, name in x.named_windows().items() if name == win.TITLE.decode()]


def one_instance(x, program, box):
    log_a = os.path.join(box, "zarvo2-first.log")
    first, log = win.start(program, log_a)
    try:
        window = win.wait_window(x, first)
        if not window:
            return
        time.sleep(3)
        cover = Cover(x)
        try:
            check(stacking(x).index(cover.w) > stacking(x).index(window), "the test's window lies on top")
            with open(os.path.join(box, "zarvo2-second.log"), "wb") as out:
                second = subprocess.Popen([program], stdout=out, stderr=subprocess.STDOUT)
                try:
                    code = second.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    second.kill()
                    code = None
            check(code == 0, "a second start ends by itself with status 0 (got %r)" % code)
            time.sleep(1)
            check(len(main_windows(x)) == 1, "there is still one window (got %d)" % len(main_windows(x)))
            order = stacking(x)
            check(order.index(window) > order.index(cover.w), "the running window came to the front")
            check(first.poll() is None, "the first program runs on")
        finally:
            cover.close()
    finally:
        stop(first)
        log.close()
        show_program_output(log_a)


def without_bus(x, program, box):
    env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS="unix:path=%s/no-bus" % box)
    log_a = os.path.join(box, "zarvo2-nobus.log")
    log = open(log_a, "wb")
    first = subprocess.Popen([program], stdout=log, stderr=subprocess.STDOUT, env=env)
    try:
        window = win.wait_window(x, first)
        if not window:
            return
        time.sleep(3)
        before = set(x.named_windows())
        with open(os.path.join(box, "zarvo2-nobus-second.log"), "wb") as out:
            second = subprocess.Popen([program], stdout=out, stderr=subprocess.STDOUT, env=env)
            box_window = new_dialog(x, before, 30)
            check(box_window != 0 and x.named_windows().get(box_window) == "Zarvo2",
                  "without a session bus a second start says so in a box of its own (got %r)" %
                  x.named_windows().get(box_window))
            if box_window:
                onto(x, box_window)
                win.save_screen(x, os.path.join(os.path.dirname(os.path.abspath(program)),
                                               "window_already_running.png"))
                x.key(b"Return")
            try:
                code = second.wait(timeout=20)
            except subprocess.TimeoutExpired:
                second.kill()
                code = None
            check(code == 0, "and ends with status 0 (got %r)" % code)
        check(len(main_windows(x)) == 1 and first.poll() is None, "the first program runs on alone")
    finally:
        stop(first)
        log.close()
        show_program_output(log_a)


def remembered_size(x, program, box, data, shots):
    """The window's size at the end is the size at the next start; the page
    follows the window (a screenshot at 1024 x 700 to look at)."""
    x.lib.XResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint, ctypes.c_uint]
    log_path = os.path.join(box, "zarvo2-size.log")
    with win.running(program, log_path) as proc:
        window = win.wait_window(x, proc)
        if not window:
            return
        win.wait_drawn(x)
        x.lib.XResizeWindow(x.dpy, window, 1024, 700)
        x.lib.XSync(x.dpy, 0)
        check(bool(until(10, lambda: x.size(window) == (1024, 700))), "the window takes 1024 x 700")
        time.sleep(1)
        x.delete(window)
        win.wait_end(proc, 30, "closing the window")
    try:
        with open(os.path.join(data, "settings.json"), encoding="utf-8") as f:
            prefs = json.load(f)
    except (OSError, ValueError) as e:
        prefs = {"error": str(e)}
    check(prefs.get("windowWidth") == 1024 and prefs.get("windowHeight") == 700,
          "the size is kept in the data folder's settings.json (got %r)" % prefs)
    check(prefs.get("workType") == "srt", "so is the last work type (got %r)" % prefs.get("workType"))

    with win.running(program, log_path + ".2") as proc:
        window = win.wait_window(x, proc)
        if not window:
            return
        check(x.size(window) == (1024, 700), "the next start opens at 1024 x 700 (got %r)" % (x.size(window),))
        time.sleep(5)
        # The captions of a file, to see the page at that size.
        original = os.path.join(box, "show", "ep03.srt")
        result = os.path.join(os.environ["XDG_CONFIG_HOME"], "Zarvo2", "work", "ep03.srt.tmp")
        os.remove(result) if os.path.exists(result) else None
        if win.open_file(x, window, original):
            until(120, lambda: os.path.exists(result))
            time.sleep(4)
        image = x.grab(0, 0, 1024, 700)
        if image is not None:
            win.save_grab(os.path.join(shots, "window_1024x700.png"), image, 1024)


def all_parts(x, program, box, data):
    shots = os.path.dirname(os.path.abspath(program))
    saving(x, program, box, os.path.join(data, "work"), shots)
    one_instance(x, program, box)
    without_bus(x, program, box)
    remembered_size(x, program, box, data, shots)


if __name__ == "__main__":
    sys.exit(win.script_main(all_parts, sys.argv, needs_bus=True))
