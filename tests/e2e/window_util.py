"""What the scripts that drive the real program's window share: the program's
start inside the sandbox, X11 through libX11 and libXtst (ctypes, so no extra
tool is needed), screen images and PNG files, the page's own controls as the
user reaches them, and the program's local service found by its port.

The check list and the HTTP requests themselves are harness.py's; this module
adds what a window needs. Everything here assumes the sandbox's Xvfb: one
24-bit TrueColor screen, no window manager (the keyboard follows the pointer).
"""

import contextlib
import ctypes
import os
import shutil
import struct
import subprocess
import sys
import time
import zlib
from collections import Counter

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Service, check, exit_status, listening_ports, show_program_output, stop  # noqa: E402,E501

TITLE = b"Zarvo by Tolvane"
WIDTH, HEIGHT = 1300, 920

# Page positions inside the 1300 x 920 window (a 1200 px column).
SRT_RADIO = (1113, 136)  # inside the ring, left of the white dot of a checked radio
FILE_BUTTON = (92, 136)  # the Korean "파일 선택" button in front of the hidden file input
# The portal button (the page's one filled green button, in the command bar),
# for a window at the screen's top left: its left part, clear of its label.
PORTAL_BUTTON = (965, 60)
PRIMARY = 0x5755D9  # a checked radio is filled with it
CAPTION_AREA = (50, 215, 1250, 898)  # the caption blocks' scroll area: x0, y0, x1, y1
TABLE_GREY = 0xE3E3E3
MARKS = {"red": 0xFF5757, "violet": 0xB22AF8, "green": 0x00C73C, "blue": 0x32ABEA}


# ---- the program in the sandbox ----------------------------------------------------------

def sandbox_paths():
    """(sandbox folder, the program's data folder), or None outside
    tools/sandbox/run-sandboxed.sh (the caller then says so and exits 2)."""
    box = os.environ.get("ZARVO_SANDBOX")
    if not box or "XDG_CONFIG_HOME" not in os.environ:
        print("run this inside tools/sandbox/run-sandboxed.sh", file=sys.stderr)
        return None
    return box, os.path.join(os.environ["XDG_CONFIG_HOME"], "Zarvo2")


def program_path(argv, default="build/zarvo2"):
    return argv[1] if len(argv) > 1 else default


def start(program, log_path):
    """The program, its output to `log_path`; returns (process, log file)."""
    log = open(log_path, "wb")
    return subprocess.Popen([program], stdout=log, stderr=subprocess.STDOUT), log


@contextlib.contextmanager
def running(program, log_path):
    """The program while the block runs; stopped afterwards, its output shown
    if a check failed."""
    proc, log = start(program, log_path)
    try:
        yield proc
    finally:
        stop(proc)
        log.close()
        show_program_output(log_path)


def script_main(scenario, argv, needs_bus=False):
    """A window script's main: scenario(x, program, box, data folder) inside the
    sandbox with the display open; the exit status (2 outside the sandbox)."""
    program = program_path(argv)
    paths = sandbox_paths()
    if not paths:
        return 2
    if needs_bus and not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("the sandbox runs no session bus (dbus-run-session is missing)", file=sys.stderr)
        return 2
    box, data = paths
    x = X()
    try:
        scenario(x, program, box, data)
    finally:
        x.close()
    return exit_status()


def service_port(pid, seconds=60, ignore=()):
    """The port of the program's local service: the one port it listens on
    (besides `ignore`) that answers /getVer; None if none does in time."""
    end = time.time() + seconds
    while time.time() < end:
        ports = listening_ports(pid) - set(ignore)
        if len(ports) == 1:
            port = next(iter(ports))
            try:
                if Service(port).request("GET", "/getVer", origin=None)[0] == 200:
                    return port
            except OSError:
                pass
        time.sleep(0.2)
    return None


def until(seconds, test, pause=0.3):
    """test() until it gives a true value or `seconds` have passed; its last value."""
    end = time.time() + seconds
    while True:
        value = test()
        if value or time.time() >= end:
            return value
        time.sleep(pause)


def wait_end(proc, seconds, what):
    try:
        code = proc.wait(timeout=seconds)
        return check(code == 0, what + " ends the program with status 0 (got %d)" % code)
    except subprocess.TimeoutExpired:
        return check(False, what + " ends the program")


# ---- X11 ---------------------------------------------------------------------------------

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


class X:
    """The display: finding windows, their properties, the pointer and the
    keyboard as the user's, and images of the screen."""

    ClientMessage = 33

    def __init__(self):
        lib = self.lib = ctypes.cdll.LoadLibrary("libX11.so.6")
        p, ul, i, ui = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint
        lib.XOpenDisplay.restype = p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XDefaultRootWindow.restype = ul
        lib.XDefaultRootWindow.argtypes = [p]
        lib.XQueryTree.argtypes = [p, ul, ctypes.POINTER(ul), ctypes.POINTER(ul),
                                   ctypes.POINTER(ctypes.POINTER(ul)), ctypes.POINTER(ui)]
        lib.XFetchName.argtypes = [p, ul, ctypes.POINTER(ctypes.c_char_p)]
        lib.XGetWMName.argtypes = [p, ul, p]
        lib.XFree.argtypes = [p]
        lib.XInternAtom.restype = ul
        lib.XInternAtom.argtypes = [p, ctypes.c_char_p, i]
        lib.XGetWindowAttributes.argtypes = [p, ul, p]
        lib.XGetWindowProperty.argtypes = [
            p, ul, ul, ctypes.c_long, ctypes.c_long, i, ul, ctypes.POINTER(ul), ctypes.POINTER(i),
            ctypes.POINTER(ul), ctypes.POINTER(ul), ctypes.POINTER(p)]
        lib.XTranslateCoordinates.argtypes = [p, ul, ul, i, i, ctypes.POINTER(i),
                                              ctypes.POINTER(i), ctypes.POINTER(ul)]
        lib.XSendEvent.argtypes = [p, ul, i, ctypes.c_long, p]
        lib.XFlush.argtypes = [p]
        lib.XSync.argtypes = [p, i]
        lib.XCloseDisplay.argtypes = [p]
        lib.XGetImage.restype = p
        lib.XGetImage.argtypes = [p, ul, i, i, ui, ui, ul, i]
        lib.XGetPixel.restype = ul
        lib.XGetPixel.argtypes = [p, i, i]
        lib.XDestroyImage.argtypes = [p]
        lib.XKeysymToKeycode.restype = ctypes.c_ubyte
        lib.XKeysymToKeycode.argtypes = [p, ul]
        lib.XStringToKeysym.restype = ul
        lib.XStringToKeysym.argtypes = [ctypes.c_char_p]
        lib.XKeycodeToKeysym.restype = ul
        lib.XKeycodeToKeysym.argtypes = [p, ctypes.c_ubyte, i]
        # Windows come and go while the tree is walked (GTK may make a toplevel
        # anew while it starts, the file dialog's popups): a request about a
        # window that is gone must not end the process, as Xlib's default
        # handler would.
        handler_type = ctypes.CFUNCTYPE(i, p, p)
        self._on_error = handler_type(lambda display, event: 0)
        lib.XSetErrorHandler.argtypes = [handler_type]
        lib.XSetErrorHandler(self._on_error)
        self.dpy = lib.XOpenDisplay(None)
        if not self.dpy:
            raise RuntimeError("cannot open display %r" % os.environ.get("DISPLAY"))
        self.root = lib.XDefaultRootWindow(self.dpy)
        self.shift = lib.XKeysymToKeycode(self.dpy, lib.XStringToKeysym(b"Shift_L"))
        self.control = lib.XKeysymToKeycode(self.dpy, lib.XStringToKeysym(b"Control_L"))

    def close(self):
        self.lib.XCloseDisplay(self.dpy)

    @property
    def xtst(self):
        """libXtst, loaded on the first faked input (a script that only looks
        needs no more than libX11)."""
        if not hasattr(self, "_xtst"):
            p, ul, i, ui = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint
            xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
            xtst.XTestFakeMotionEvent.argtypes = [p, i, i, i, ul]
            xtst.XTestFakeButtonEvent.argtypes = [p, ui, i, ul]
            xtst.XTestFakeKeyEvent.argtypes = [p, ui, i, ul]
            self._xtst = xtst
        return self._xtst

    def atom(self, name):
        return self.lib.XInternAtom(self.dpy, name, 0)

    def _walk(self):
        """Every window, breadth first from the root."""
        todo = [self.root]
        while todo:
            w = todo.pop(0)
            yield w
            root, parent = ctypes.c_ulong(), ctypes.c_ulong()
            kids, n = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
            if self.lib.XQueryTree(self.dpy, w, ctypes.byref(root), ctypes.byref(parent),
                                   ctypes.byref(kids), ctypes.byref(n)):
                todo.extend(kids[k] for k in range(n.value))
                if kids:
                    self.lib.XFree(kids)

    def find(self, title):
        """The first window whose name is `title`, searching from the root; 0 if none."""
        for w in self._walk():
            name = ctypes.c_char_p()
            if self.lib.XFetchName(self.dpy, w, ctypes.byref(name)) and name.value is not None:
                found = name.value == title
                self.lib.XFree(name)
                if found:
                    return w
        return 0

    def named_windows(self):
        """{window: name} of every named window that is shown (mapped and viewable)."""
        found = {}
        for w in self._walk():
            # WM_NAME in any encoding: a Korean title is compound text, which
            # XFetchName does not return.
            prop = XTextProperty()
            if self.lib.XGetWMName(self.dpy, w, ctypes.byref(prop)) and prop.value:
                attrs = XWindowAttributes()
                self.lib.XGetWindowAttributes(self.dpy, w, ctypes.byref(attrs))
                if attrs.map_state == 2:  # IsViewable
                    found[w] = ctypes.string_at(prop.value, prop.nitems).decode(errors="replace")
                self.lib.XFree(prop.value)
        return found

    def size(self, w):
        attrs = XWindowAttributes()
        self.lib.XGetWindowAttributes(self.dpy, w, ctypes.byref(attrs))
        return attrs.width, attrs.height

    def origin(self, w):
        """The window's top-left corner on the screen."""
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        self.lib.XTranslateCoordinates(self.dpy, w, self.root, 0, 0, ctypes.byref(x),
                                       ctypes.byref(y), ctypes.byref(child))
        return x.value, y.value

    def prop(self, w, name):
        """(format, bytes) of a window property; a 32-bit property comes as C longs."""
        actual_type, fmt = ctypes.c_ulong(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        if self.lib.XGetWindowProperty(self.dpy, w, self.atom(name), 0, 1 << 24, 0, 0,
                                       ctypes.byref(actual_type), ctypes.byref(fmt),
                                       ctypes.byref(count), ctypes.byref(after),
                                       ctypes.byref(data)) != 0 or not data.value:
            return 0, b""
        unit = {8: 1, 16: ctypes.sizeof(ctypes.c_short), 32: ctypes.sizeof(ctypes.c_long)}[fmt.value]
        raw = ctypes.string_at(data.value, count.value * unit)
        self.lib.XFree(data)
        return fmt.value, raw

    def icons(self, w):
        """The window's icons (_NET_WM_ICON) as {(width, height): ARGB values}."""
        fmt, raw = self.prop(w, b"_NET_WM_ICON")
        if fmt != 32:
            return {}
        longs = struct.unpack("=%dQ" % (len(raw) // 8), raw)
        out, k = {}, 0
        while k + 2 <= len(longs):
            width, height = longs[k], longs[k + 1]
            pixels = longs[k + 2:k + 2 + width * height]
            if len(pixels) != width * height:
                break
            out[(width, height)] = [v & 0xFFFFFFFF for v in pixels]
            k += 2 + width * height
        return out

    def pixel(self, x, y):
        """The colour of the screen at (x, y)."""
        image = self.lib.XGetImage(self.dpy, self.root, x, y, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return None
        value = self.lib.XGetPixel(image, 0, 0)
        self.lib.XDestroyImage(image)
        return value

    def grab(self, x, y, width, height):
        """The screen area as rows of little-endian BGRX pixels, or None if the
        visual is not the 24-bit TrueColor (32 bits per pixel) the sandbox has."""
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
        return [raw[r * stride:r * stride + width * 4] for r in range(height)]

    def screen_size(self):
        return self.size(self.root)

    def click(self, x, y):
        """A left click at screen position (x, y), as the user's."""
        self.xtst.XTestFakeMotionEvent(self.dpy, -1, x, y, 0)
        self.xtst.XTestFakeButtonEvent(self.dpy, 1, 1, 0)
        self.xtst.XTestFakeButtonEvent(self.dpy, 1, 0, 0)
        self.lib.XFlush(self.dpy)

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
        ev.xclient.message_type = self.atom(b"WM_PROTOCOLS")
        ev.xclient.format = 32
        ev.xclient.l[0] = self.atom(b"WM_DELETE_WINDOW")
        self.lib.XSendEvent(self.dpy, w, 0, 0, ctypes.byref(ev))
        self.lib.XFlush(self.dpy)


# ---- screen images -----------------------------------------------------------------------

def colour_counts(rows, x0, y0, x1, y1):
    """How often each 0xRRGGBB occurs in the area of grabbed rows."""
    counts = Counter()
    for row in rows[y0:y1]:
        counts.update(memoryview(row[x0 * 4:x1 * 4]).cast("I"))
    merged = Counter()
    for value, n in counts.items():
        merged[value & 0xFFFFFF] += n
    return merged


def area_pixels(rows, colour, x0, y0, x1, y1):
    """(x, y) of every pixel of the colour in the area of grabbed rows."""
    found = []
    for y in range(y0, y1):
        row = memoryview(rows[y][x0 * 4:x1 * 4]).cast("I")
        for k, value in enumerate(row):
            if value & 0xFFFFFF == colour:
                found.append((x0 + k, y))
    return found


def write_png(path, width, height, rows, alpha=False):
    """An 8-bit PNG of RGB (or, with `alpha`, RGBA) rows, written whole or not at all."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    raw = b"".join(b"\0" + bytes(r) for r in rows)
    tmp = path + ".part"
    with open(tmp, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))
    os.replace(tmp, path)


def rgb_rows(rows, width):
    """Grabbed BGRX rows as RGB rows."""
    out = []
    for row in rows:
        rgb = bytearray(width * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = row[2:width * 4:4], row[1:width * 4:4], row[0:width * 4:4]
        out.append(bytes(rgb))
    return out


def save_grab(path, rows, width):
    """Grabbed rows as a PNG file, to look at."""
    write_png(path, width, len(rows), rgb_rows(rows, width))


def save_screen(x, path):
    """The whole screen, to see why a step failed."""
    width, height = x.screen_size()
    image = x.grab(0, 0, width, height)
    if image is not None:
        save_grab(path, image, width)
        print("     screen saved: %s" % path, flush=True)


# ---- the program's window and its page ---------------------------------------------------

def wait_window(x, proc):
    """The program's window once it appears (checked), or 0."""
    window = 0
    end = time.time() + 60
    while not window and time.time() < end and proc.poll() is None:
        window = x.find(TITLE)
        time.sleep(0.2)
    check(window != 0, "a window titled %r appears" % TITLE.decode())
    return window


def wait_drawn(x):
    """Waits until the page is drawn: its one filled green button (the portal's,
    in the command bar) shows green."""
    def green():
        p = x.pixel(*PORTAL_BUTTON)
        if p is None:
            return False
        r, g, b = (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF
        return g > r + 60 and g > b + 60

    check(bool(until(60, green, pause=0.2)), "the page is drawn")
    time.sleep(1)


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


def focus_page(x, window):
    """Puts the pointer (and so, with no window manager, the keyboard) on the
    page, on an empty spot of its title line."""
    ox, oy = x.origin(window)
    x.click(ox + 12, oy + 8)
    time.sleep(0.5)


def new_dialog(x, before, seconds=20):
    """The first shown window that is not among `before`, once one appears; 0 if none."""
    found = until(seconds, lambda: [w for w in x.named_windows() if w not in before])
    return found[0] if found else 0


def onto(x, dialog):
    """Keyboard on the dialog (no window manager: it follows the pointer),
    once the dialog has mapped and taken the focus."""
    time.sleep(1.5)
    dx, dy = x.origin(dialog)
    dw, dh = x.size(dialog)
    x.move(dx + dw // 2, dy + dh // 2)
    time.sleep(0.5)


def type_path(x, dialog, path):
    """Types `path` into GTK's file dialog (the keyboard on it) and presses
    Return; true once the dialog has closed.

    "/" opens the dialog's location field with "/" already in it. The field
    completes a name inline while the cursor is at the end of its text, and
    when several names share a longer prefix that completion stays in front
    of the keys typed next ("/tmp/z" turns into "/tmp/zarvo" + "arvo..."). So
    the path is typed in front of a placeholder character, which is deleted
    before Return. If the dialog stays (a key was lost, so no such file), the
    field's text is selected and the path typed again, slower."""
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
        if until(10, lambda: dialog not in x.named_windows()):
            return True
        print("     the dialog stayed; typing the path again", flush=True)
        x.key(b"a", control=True)
        time.sleep(0.5)
    return False


def open_file(x, window, path):
    """Opens `path` as the user does with the keyboard: Ctrl+O on the page,
    the path typed into the file chooser; true once the chooser took it."""
    focus_page(x, window)
    before = set(x.named_windows())
    x.key(b"o", control=True)
    chooser = new_dialog(x, before)
    if not check(chooser != 0, "Ctrl+O opens the file chooser"):
        return False
    onto(x, chooser)
    return check(type_path(x, chooser, path), "the chooser takes the typed path")


def scroll_blocks(x, ox, oy, blocks):
    """Scrolls the caption area of the window at (ox, oy) down by about
    `blocks` caption blocks with the mouse wheel (a notch is about two)."""
    x.move(ox + 650, oy + 500)
    for _ in range(max(0, blocks // 2)):
        x.xtst.XTestFakeButtonEvent(x.dpy, 5, 1, 0)
        x.xtst.XTestFakeButtonEvent(x.dpy, 5, 0, 0)
        x.lib.XFlush(x.dpy)
        time.sleep(0.05)
    time.sleep(1.5)


def read(path):
    with open(path, "rb") as f:
        return f.read()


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
    onto(x, dialog)
    closed = type_path(x, dialog, path)
    if not check(bool(closed), "the file dialog takes the typed path and closes"):
        save_screen(x, os.path.join(shots, "window_captions_dialog.png"))
    return bool(closed)


def upload(x, ox, oy, fixture, name, box, shots):
    """Copies `fixture` into the sandbox as `name` (so the typed path is short
    and known) and picks it with the page's file chooser of the window at
    (ox, oy); true once the dialog took it."""
    path = os.path.join(box, name)
    shutil.copyfile(fixture, path)
    return pick_file(x, ox, oy, path, shots)
