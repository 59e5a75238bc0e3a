#!/usr/bin/python3
"""Checks the window of an installed, running Zarvo2 as the desktop sees it.

    installed_window.py PID DESKTOP_FILE VERSION ARTIFACT_FOLDER

Waits for the window of process PID, then checks that its X11 class is the
desktop entry's StartupWMClass, that it carries the application id of the
entry's file name and an icon (_NET_WM_ICON) drawn from the installed icon
theme, that the program's local service answers /getVer with VERSION and that
the page is drawn in the window. Saves a screenshot of the screen and the
window's largest icon as PNG files in ARTIFACT_FOLDER, then closes the window
the way a window manager does and leaves the exit to the caller. X is reached
through libX11 with ctypes.
"""

import configparser
import ctypes
import json
import os
import struct
import sys
import time
import urllib.request
import zlib

# The end-to-end harness is copied in beside this script.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, exit_status, listening_ports  # noqa: E402

TITLE = b"Zarvo by Tolvane"


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class X:
    ClientMessage = 33

    def __init__(self):
        lib = self.lib = ctypes.cdll.LoadLibrary("libX11.so.6")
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
        lib.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
            ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        lib.XGetImage.restype = ctypes.POINTER(XImage)
        lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        lib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
        lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.c_void_p]
        lib.XFlush.argtypes = [ctypes.c_void_p]
        # A window found by its title may be gone a moment later (GTK can
        # make the toplevel anew while it starts): a failed request must not
        # end the process as Xlib's default handler does.
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self._on_error = handler_type(lambda display, event: 0)
        lib.XSetErrorHandler.argtypes = [handler_type]
        lib.XSetErrorHandler(self._on_error)
        self.dpy = lib.XOpenDisplay(None)
        if not self.dpy:
            raise RuntimeError("cannot open display %r" % os.environ.get("DISPLAY"))
        self.root = lib.XDefaultRootWindow(self.dpy)

    def atom(self, name):
        return self.lib.XInternAtom(self.dpy, name, 0)

    def find(self, title):
        todo = [self.root]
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
        """The window's icons as {(width, height): ARGB values}."""
        fmt, raw = self.prop(w, b"_NET_WM_ICON")
        if fmt != 32:
            return {}
        longs = struct.unpack("=%dQ" % (len(raw) // 8), raw)
        out, i = {}, 0
        while i + 2 <= len(longs):
            width, height = longs[i], longs[i + 1]
            pixels = longs[i + 2:i + 2 + width * height]
            if len(pixels) != width * height:
                break
            out[(width, height)] = [p & 0xFFFFFFFF for p in pixels]
            i += 2 + width * height
        return out

    def screen(self):
        """The whole screen as (width, height, RGB rows)."""
        attrs = (ctypes.c_int * 64)()
        self.lib.XGetWindowAttributes(self.dpy, self.root, attrs)
        width, height = attrs[2], attrs[3]
        image = self.lib.XGetImage(self.dpy, self.root, 0, 0, width, height, 0xFFFFFFFF, 2)
        img = image.contents
        if img.bits_per_pixel != 32:
            raise RuntimeError("unexpected %d bits per pixel" % img.bits_per_pixel)
        raw = ctypes.string_at(img.data, img.bytes_per_line * height)
        rows = []
        for y in range(height):
            line = raw[y * img.bytes_per_line:y * img.bytes_per_line + 4 * width]
            rgb = bytearray(3 * width)
            rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
            rows.append(bytes(rgb))
        return width, height, rows

    def delete(self, w):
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


def write_png(path, width, height, rows, alpha=False):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(
            ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + r for r in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        f.write(chunk(b"IEND", b""))


def main():
    pid, desktop_file, version, artifacts = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(desktop_file, encoding="utf-8")
    wm_class = entry["Desktop Entry"]["StartupWMClass"]
    icon_name = entry["Desktop Entry"]["Icon"]
    app_id = os.path.basename(desktop_file)[:-len(".desktop")]

    x = X()
    w, deadline = 0, time.time() + 60
    while not w and time.time() < deadline:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            break
        w = x.find(TITLE)
        if not w:
            time.sleep(0.2)
    if not check(w != 0, "the installed program shows its window %r" % TITLE.decode()):
        return 1

    # GTK adds the application id and the icons (from the icon theme) to a
    # window that may already be mapped, and may replace the window while it
    # starts; look again until everything is there.
    raw_class, raw_id, icons, deadline = b"", b"", {}, time.time() + 20
    while time.time() < deadline:
        w = x.find(TITLE) or w
        raw_class = x.prop(w, b"WM_CLASS")[1]
        raw_id = x.prop(w, b"_GTK_APPLICATION_ID")[1]
        icons = x.icons(w)
        if raw_class and raw_id and icons:
            break
        time.sleep(0.2)
    names = raw_class.rstrip(b"\0").split(b"\0")
    check(len(names) == 2 and names[1].decode() == wm_class,
          "window class %r matches StartupWMClass=%s" % (names, wm_class))
    check(raw_id.decode() == app_id, "application id %r is the desktop entry's %s" % (raw_id, app_id))
    check(icon_name == app_id, "the icon is named after the application id")
    if check(bool(icons), "the window carries icons %s" % sorted(icons)):
        (iw, ih), pixels = max(icons.items())
        opaque = sum(1 for p in pixels if p >> 24 == 0xFF)
        check(opaque > iw * ih // 2, "the %dx%d icon is drawn (%d opaque pixels)" % (iw, ih, opaque))
        rows = []
        for y in range(ih):
            row = bytearray()
            for p in pixels[y * iw:(y + 1) * iw]:
                row += bytes(((p >> 16) & 255, (p >> 8) & 255, p & 255, p >> 24))
            rows.append(bytes(row))
        write_png(os.path.join(artifacts, "window-icon.png"), iw, ih, rows, alpha=True)

    ports, deadline = set(), time.time() + 20
    while not ports and time.time() < deadline:
        ports = listening_ports(pid)
        if not ports:
            time.sleep(0.2)
    if check(len(ports) == 1, "the program listens on one local port %s" % ports):
        url = "http://127.0.0.1:%d/getVer" % next(iter(ports))
        try:
            with urllib.request.urlopen(url, timeout=10) as reply:
                body = json.loads(reply.read())
            check(body == {"ver": version}, "GET /getVer answers %r" % body)
        except Exception as e:  # noqa: BLE001 - any failure is the finding
            check(False, "GET /getVer: %s" % e)

    # The page is drawn once the blank window shows more than a few colours.
    colours, deadline = 0, time.time() + 90
    while time.time() < deadline:
        width, height, rows = x.screen()
        colours = len({row[i:i + 3] for row in rows[::8] for i in range(0, len(row), 24)})
        if colours >= 20:
            break
        time.sleep(1)
    check(colours >= 20, "the window shows the page (%d colours on the screen)" % colours)
    write_png(os.path.join(artifacts, "screen.png"), width, height, rows)
    x.delete(x.find(TITLE) or w)
    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
