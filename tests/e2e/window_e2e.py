#!/usr/bin/python3
"""The real program's window, inside tools/sandbox/run-sandboxed.sh.

    run-sandboxed.sh /usr/bin/python3 tests/e2e/window_e2e.py build/zarvo2

Starts the program, finds its window on the sandbox's X display, checks its
title and size and the folders the program made, then closes the window the way
a window manager does (WM_DELETE_WINDOW). Untouched, the program must end on
its own with status 0, having stopped its local service and opened the maker's
home page once. After a click into the page, closing must first ask the page's
before-unload question, and the program ends only when the user leaves.
X is reached through libX11 and libXtst with ctypes, so no extra tool is needed.
"""

import ctypes
import os
import stat
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, exit_status, show_program_output, stop  # noqa: E402,F401

TITLE = b"Zarvo by Tolvane"
# The portal button (the page's one filled green button) in a 1300 x 920
# window at the screen's top left.
PORTAL_BUTTON = (965, 60)  # its left part, clear of its label


class X:
    """The few libX11 calls needed to find a top-level window and close it."""

    ClientMessage = 33

    def __init__(self):
        self.lib = ctypes.cdll.LoadLibrary("libX11.so.6")
        lib = self.lib
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                   ctypes.POINTER(ctypes.c_uint)]
        lib.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        lib.XFree.argtypes = [ctypes.c_void_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
        lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.c_void_p]
        lib.XFlush.argtypes = [ctypes.c_void_p]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        lib.XGetImage.restype = ctypes.c_void_p
        lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        lib.XGetPixel.restype = ctypes.c_ulong
        lib.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        self.xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.dpy = lib.XOpenDisplay(None)
        if not self.dpy:
            raise RuntimeError("cannot open display %r" % os.environ.get("DISPLAY"))

    def close(self):
        self.lib.XCloseDisplay(self.dpy)

    def find(self, title):
        """The first window whose name is `title`, searching from the root; 0 if none."""
        todo = [self.lib.XDefaultRootWindow(self.dpy)]
        while todo:
            w = todo.pop(0)
            name = ctypes.c_char_p()
            if self.lib.XFetchName(self.dpy, w, ctypes.byref(name)) and name.value is not None:
                found = name.value == title
                self.lib.XFree(name)
                if found:
                    return w
            root, parent = ctypes.c_ulong(), ctypes.c_ulong()
            kids, n = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
            if self.lib.XQueryTree(self.dpy, w, ctypes.byref(root), ctypes.byref(parent),
                                   ctypes.byref(kids), ctypes.byref(n)):
                todo.extend(kids[i] for i in range(n.value))
                if kids:
                    self.lib.XFree(kids)
        return 0

    def size(self, w):
        # XWindowAttributes starts with int x, y, width, height.
        attrs = (ctypes.c_int * 64)()
        self.lib.XGetWindowAttributes(self.dpy, w, attrs)
        return attrs[2], attrs[3]

    def pixel(self, x, y):
        """The colour of the screen at (x, y) (a 1 x 1 image; left for the process end)."""
        image = self.lib.XGetImage(self.dpy, self.lib.XDefaultRootWindow(self.dpy), x, y, 1, 1,
                                   0xFFFFFFFF, 2)  # AllPlanes, ZPixmap
        return self.lib.XGetPixel(image, 0, 0) if image else None

    def click(self, x, y):
        """A left click at screen position (x, y), as the user's."""
        self.xtst.XTestFakeMotionEvent(self.dpy, -1, x, y, 0)
        self.xtst.XTestFakeButtonEvent(self.dpy, 1, 1, 0)
        self.xtst.XTestFakeButtonEvent(self.dpy, 1, 0, 0)
        self.lib.XFlush(self.dpy)

    def delete(self, w):
        """Asks the window to close, as a window manager's close button does."""
        class ClientMessageEvent(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                        ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                        ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]

        class Event(ctypes.Union):
            _fields_ = [("xclient", ClientMessageEvent), ("pad", ctypes.c_long * 24)]

        ev = Event()
        ev.xclient.type = self.ClientMessage
        ev.xclient.window = w
        ev.xclient.message_type = self.lib.XInternAtom(self.dpy, b"WM_PROTOCOLS", 0)
        ev.xclient.format = 32
        ev.xclient.l[0] = self.lib.XInternAtom(self.dpy, b"WM_DELETE_WINDOW", 0)
        self.lib.XSendEvent(self.dpy, w, 0, 0, ctypes.byref(ev))
        self.lib.XFlush(self.dpy)


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


def start(program, log_path):
    log = open(log_path, "wb")
    return subprocess.Popen([program], stdout=log, stderr=subprocess.STDOUT), log


def wait_window(x, proc):
    window = 0
    end = time.time() + 60
    while not window and time.time() < end and proc.poll() is None:
        window = x.find(TITLE)
        time.sleep(0.2)
    check(window != 0, "a window titled %r appears" % TITLE.decode())
    return window


def wait_drawn(x):
    """Waits until the page is drawn: its one filled green button (the portal's,
    in the command bar) shows green (a 24-bit TrueColor screen, as the
    sandbox's Xvfb has)."""
    def green():
        p = x.pixel(*PORTAL_BUTTON)
        if p is None:
            return False
        r, g, b = (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF
        return g > r + 60 and g > b + 60

    end = time.time() + 60
    while time.time() < end and not green():
        time.sleep(0.2)
    check(green(), "the page is drawn")
    time.sleep(1)


def wait_end(proc, seconds, what):
    try:
        code = proc.wait(timeout=seconds)
        return check(code == 0, what + " ends the program with status 0 (got %d)" % code)
    except subprocess.TimeoutExpired:
        return check(False, what + " ends the program")


def close_untouched(x, program, box, data, opened):
    """A page the user never touched closes at once; the stop hook runs."""
    log_path = os.path.join(box, "zarvo2-window.log")
    proc, log = start(program, log_path)
    try:
        window = wait_window(x, proc)
        if not window:
            return
        check(x.size(window) == (1300, 920), "the window is 1300 x 920 (got %r)" % (x.size(window),))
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


def main():
    program = sys.argv[1] if len(sys.argv) > 1 else "build/zarvo2"
    box = os.environ.get("ZARVO_SANDBOX")
    if not box or "XDG_CONFIG_HOME" not in os.environ:
        print("run this inside tools/sandbox/run-sandboxed.sh", file=sys.stderr)
        return 2
    data = os.path.join(os.environ["XDG_CONFIG_HOME"], "Zarvo2")
    opened = os.path.join(box, "opened.log")
    x = X()
    try:
        close_untouched(x, program, box, data, opened)
        close_after_use(x, program, box, opened)
    finally:
        x.close()
    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
