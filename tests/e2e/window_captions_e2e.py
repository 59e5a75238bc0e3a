#!/usr/bin/python3
"""A whole run in the real program's window, inside tools/sandbox/run-sandboxed.sh.

    run-sandboxed.sh /usr/bin/python3 tests/e2e/window_captions_e2e.py build/zarvo2

Works as a user does: picks the SubRip work type, clicks the page's file
chooser, types the path of a small subtitle file into the file dialog, and
waits for the spell check against the substitute speller. Then the result
file must hold one row per caption and the window must show the caption
blocks (their grey tables) with the speller's marks in all four colours. The
window is saved as window_captions.png beside the program, to look at.
Everything goes through libX11 and libXtst (ctypes) and the standard library.
"""

import ctypes
import json
import os
import shutil
import struct
import sys
import time
import zlib
from collections import Counter

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_e2e as win  # noqa: E402  (the window helpers)

check = win.check
FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "srt",
                       "window_captions.srt")
CAPTIONS = 4  # in the fixture, each with one of the speller's corrections
WIDTH, HEIGHT = 1300, 920

# Page positions inside the 1300 x 920 window (a 1200 px column).
SRT_RADIO = (1113, 136)  # inside the ring, left of the white dot of a checked radio
FILE_BUTTON = (92, 136)  # the Korean "파일 선택" button in front of the hidden file input
PRIMARY = 0x5755D9  # a checked radio is filled with it
CAPTION_AREA = (50, 215, 1250, 898)  # the caption blocks' scroll area: x0, y0, x1, y1
TABLE_GREY = 0xE3E3E3
MARKS = {"red": 0xFF5757, "violet": 0xB22AF8, "green": 0x00C73C, "blue": 0x32ABEA}


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class XTextProperty(ctypes.Structure):
    _fields_ = [("value", ctypes.c_void_p), ("encoding", ctypes.c_ulong), ("format", ctypes.c_int),
                ("nitems", ctypes.c_ulong)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("class_", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class Screen(win.X):
    """The window helpers plus keys, window listing and whole-area images."""

    def __init__(self):
        super().__init__()
        lib = self.lib
        lib.XKeysymToKeycode.restype = ctypes.c_ubyte
        lib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        lib.XStringToKeysym.restype = ctypes.c_ulong
        lib.XStringToKeysym.argtypes = [ctypes.c_char_p]
        lib.XKeycodeToKeysym.restype = ctypes.c_ulong
        lib.XKeycodeToKeysym.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int]
        lib.XTranslateCoordinates.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
            ctypes.POINTER(ctypes.c_ulong)]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XGetWMName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
        lib.XDestroyImage.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        self.root = lib.XDefaultRootWindow(self.dpy)
        self.shift = lib.XKeysymToKeycode(self.dpy, lib.XStringToKeysym(b"Shift_L"))
        self.control = lib.XKeysymToKeycode(self.dpy, lib.XStringToKeysym(b"Control_L"))
        # Windows come and go while the tree is walked (the file dialog's popups):
        # a request about a window that is gone must not end the test.
        self.on_error = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(
            lambda dpy, event: 0)
        lib.XSetErrorHandler.argtypes = [ctypes.c_void_p]
        lib.XSetErrorHandler(self.on_error)

    def origin(self, w):
        """The window's top-left corner on the screen."""
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        self.lib.XTranslateCoordinates(self.dpy, w, self.root, 0, 0, ctypes.byref(x),
                                       ctypes.byref(y), ctypes.byref(child))
        return x.value, y.value

    def named_windows(self):
        """{window: name} of every named window that is shown (mapped and viewable)."""
        found = {}
        todo = [self.root]
        while todo:
            w = todo.pop(0)
            # WM_NAME in any encoding: a Korean title is compound text, which
            # XFetchName does not return.
            prop = XTextProperty()
            if self.lib.XGetWMName(self.dpy, w, ctypes.byref(prop)) and prop.value:
                attrs = XWindowAttributes()
                self.lib.XGetWindowAttributes(self.dpy, w, ctypes.byref(attrs))
                if attrs.map_state == 2:  # IsViewable
                    found[w] = ctypes.string_at(prop.value, prop.nitems).decode(errors="replace")
                self.lib.XFree(prop.value)
            root, parent = ctypes.c_ulong(), ctypes.c_ulong()
            kids, n = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
            if self.lib.XQueryTree(self.dpy, w, ctypes.byref(root), ctypes.byref(parent),
                                   ctypes.byref(kids), ctypes.byref(n)):
                todo.extend(kids[i] for i in range(n.value))
                if kids:
                    self.lib.XFree(kids)
        return found

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.dpy, -1, x, y, 0)
        self.lib.XFlush(self.dpy)

    def press(self, code, shift=False, control=False):
        """Presses and releases the key `code`, with Shift or Control held if asked."""
        fake = self.xtst.XTestFakeKeyEvent
        held = ([self.shift] if shift else []) + ([self.control] if control else [])
        for k in held:
            fake(self.dpy, k, 1, 0)
        fake(self.dpy, code, 1, 0)
        fake(self.dpy, code, 0, 0)
        for k in reversed(held):
            fake(self.dpy, k, 0, 0)
        self.lib.XSync(self.dpy, 0)

    def key(self, name, control=False):
        """Presses and releases the key of the keysym `name` (e.g. b"Return")."""
        self.press(self.lib.XKeysymToKeycode(self.dpy, self.lib.XStringToKeysym(name)),
                   control=control)

    def type_text(self, text):
        """Types printable ASCII on the server's keyboard map (an ASCII
        character's keysym is its code), with Shift where the character sits on
        the key's second level."""
        for ch in text:
            code = self.lib.XKeysymToKeycode(self.dpy, ord(ch))
            if not code:
                raise RuntimeError("no key types %r" % ch)
            self.press(code, self.lib.XKeycodeToKeysym(self.dpy, code, 0) != ord(ch))
            time.sleep(0.03)

    def grab(self, x, y, width, height):
        """The screen area as rows of 0xRRGGBB, or None if the visual is not the
        24-bit TrueColor (32 bits per pixel, least significant byte first) the
        sandbox's Xvfb has."""
        p = self.lib.XGetImage(self.dpy, self.root, x, y, width, height, 0xFFFFFFFF, 2)
        if not p:
            return None
        image = ctypes.cast(p, ctypes.POINTER(XImage)).contents
        usable = image.bits_per_pixel == 32 and image.byte_order == 0
        raw = ctypes.string_at(image.data, image.bytes_per_line * height) if usable else None
        stride = image.bytes_per_line
        self.lib.XDestroyImage(p)
        if raw is None:
            return None
        rows = []
        for r in range(height):
            start = r * stride
            rows.append(raw[start:start + width * 4])
        return rows


def colour_counts(rows, x0, y0, x1, y1):
    """How often each 0xRRGGBB occurs in the area (rows of little-endian BGRX)."""
    counts = Counter()
    for row in rows[y0:y1]:
        counts.update(memoryview(row[x0 * 4:x1 * 4]).cast("I"))
    merged = Counter()
    for value, n in counts.items():
        merged[value & 0xFFFFFF] += n
    return merged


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


def write_png(path, rows, width):
    """An 8-bit RGB PNG of the BGRX rows."""
    raw = bytearray()
    for row in rows:
        rgb = bytearray(width * 3)
        rgb[0::3] = row[2::4]
        rgb[1::3] = row[1::4]
        rgb[2::3] = row[0::4]
        raw += b"\x00" + rgb

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, len(rows), 8, 2, 0, 0, 0)
    tmp = path + ".part"
    with open(tmp, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(bytes(raw), 6)) + chunk(b"IEND", b""))
    os.replace(tmp, path)


def save_screen(x, path):
    """The whole screen, to see why a step failed."""
    attrs = XWindowAttributes()
    x.lib.XGetWindowAttributes(x.dpy, x.root, ctypes.byref(attrs))
    image = x.grab(0, 0, attrs.width, attrs.height)
    if image is not None:
        write_png(path, image, attrs.width)
        print("     screen saved: %s" % path, flush=True)


def until(seconds, test, pause=0.3):
    end = time.time() + seconds
    while True:
        value = test()
        if value or time.time() >= end:
            return value
        time.sleep(pause)


def choose_srt(x, ox, oy):
    """Clicks the SubRip radio until it shows checked (the page may still be
    settling after its first paint)."""
    def checked():
        p = x.pixel(ox + SRT_RADIO[0], oy + SRT_RADIO[1])
        return p is not None and p & 0xFFFFFF == PRIMARY

    for _ in range(5):
        x.click(ox + SRT_RADIO[0], oy + SRT_RADIO[1])
        if until(3, checked):
            break
    return check(checked(), "the SubRip work type is chosen")


def pick_file(x, ox, oy, path, shots):
    """Opens the page's file chooser and types `path` into the file dialog."""
    before = set(x.named_windows())
    dialog = 0
    for _ in range(5):
        x.click(ox + FILE_BUTTON[0], oy + FILE_BUTTON[1])
        new = until(10, lambda: [w for w in x.named_windows() if w not in before])
        if new:
            dialog = new[0]
            break
    if not check(dialog != 0, "clicking the file input opens a file dialog"):
        return False
    print("     file dialog: %r" % x.named_windows().get(dialog), flush=True)
    time.sleep(2)  # let the dialog map and take the focus
    # With no window manager the keyboard follows the pointer: keep it on the dialog.
    dx, dy = x.origin(dialog)
    dw, dh = x.size(dialog)
    x.move(dx + dw // 2, dy + dh // 2)
    time.sleep(0.5)
    # "/" opens the dialog's location field with "/" already in it. The field
    # completes a name inline while the cursor is at the end of its text, and
    # when several names share a longer prefix that completion stays in front
    # of the keys typed next ("/tmp/z" turns into "/tmp/zarvo" + "arvo..."). So
    # the path is typed in front of a placeholder character, which is deleted
    # before Return. If the dialog stays (no such file), the field's text is
    # selected and the path typed again, slower.
    closed = False
    for pause in (0.05, 0.2, 0.5):
        x.type_text("/")
        time.sleep(1.5)
        x.type_text("#")
        time.sleep(0.3)
        x.key(b"Left")
        for ch in path[1:]:
            x.type_text(ch)
            time.sleep(pause)
        time.sleep(0.5)
        x.key(b"Delete")
        time.sleep(1)
        x.key(b"Return")
        closed = until(10, lambda: dialog not in x.named_windows())
        if closed:
            break
        print("     the dialog stayed; typing the path again", flush=True)
        x.key(b"a", control=True)
        time.sleep(0.5)
    if not check(bool(closed), "the file dialog takes the typed path and closes"):
        save_screen(x, os.path.join(shots, "window_captions_dialog.png"))
    return bool(closed)


def run(x, program, box, work):
    log_path = os.path.join(box, "zarvo2-captions.log")
    proc, log = win.start(program, log_path)
    try:
        window = win.wait_window(x, proc)
        if not window:
            return
        check(x.size(window) == (WIDTH, HEIGHT), "the window is %d x %d" % (WIDTH, HEIGHT))
        win.wait_drawn(x)
        ox, oy = x.origin(window)
        if not choose_srt(x, ox, oy):
            return
        # A file of the sandbox's own, so the typed path is short and known.
        name = "captions.srt"
        upload = os.path.join(box, name)
        shutil.copyfile(FIXTURE, upload)
        shots = os.path.dirname(os.path.abspath(program))
        if not pick_file(x, ox, oy, upload, shots):
            return

        result = os.path.join(work, name + ".tmp")
        check(bool(until(120, lambda: os.path.exists(result))), "the result file is written")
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
            counts = colour_counts(image, *area)
            if counts[TABLE_GREY] > 0 and all(counts[c] > 0 for c in MARKS.values()):
                return image, counts
            return None

        drawn = until(60, blocks_drawn, pause=1)
        time.sleep(1)  # the last paint after the progress dialog closed
        image = x.grab(ox, oy, WIDTH, HEIGHT)
        if not check(image is not None, "the window can be read as 24-bit colour"):
            return
        shot = os.path.join(shots, "window_captions.png")
        write_png(shot, image, WIDTH)
        print("     screenshot: %s" % shot, flush=True)
        counts = colour_counts(image, *area)
        check(bool(drawn) and counts[TABLE_GREY] > 1000,
              "caption blocks are drawn (%d grey table pixels)" % counts[TABLE_GREY])
        blocks = count_blocks(image, *area)
        check(blocks == CAPTIONS, "one block per caption is shown (got %d)" % blocks)
        for colour, value in MARKS.items():
            check(counts[value] > 0, "the %s mark is drawn in the caption blocks" % colour)
        check(proc.poll() is None, "the program is still running")
    finally:
        win.stop(proc)
        log.close()
        win.show_program_output(log_path)


def main():
    program = sys.argv[1] if len(sys.argv) > 1 else "build/zarvo2"
    box = os.environ.get("ZARVO_SANDBOX")
    if not box or "XDG_CONFIG_HOME" not in os.environ:
        print("run this inside tools/sandbox/run-sandboxed.sh", file=sys.stderr)
        return 2
    work = os.path.join(os.environ["XDG_CONFIG_HOME"], "Zarvo2", "work")
    x = Screen()
    try:
        run(x, program, box, work)
    finally:
        x.close()
    return win.exit_status()


if __name__ == "__main__":
    sys.exit(main())
