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
through window_util (libX11 with ctypes).
"""

import configparser
import json
import os
import sys
import time

# The end-to-end helpers are copied in beside this script.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Service, check, exit_status, listening_ports  # noqa: E402
from window_util import TITLE, X, rgb_rows, write_png  # noqa: E402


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
        try:
            _, _, data = Service(next(iter(ports))).request("GET", "/getVer", origin=None)
            body = json.loads(data)
            check(body == {"ver": version}, "GET /getVer answers %r" % body)
        except Exception as e:  # noqa: BLE001 - any failure is the finding
            check(False, "GET /getVer: %s" % e)

    # The page is drawn once the blank window shows more than a few colours.
    colours, deadline = 0, time.time() + 90
    width, height = x.screen_size()
    while time.time() < deadline:
        rows = rgb_rows(x.grab(0, 0, width, height) or [], width)
        colours = len({row[i:i + 3] for row in rows[::8] for i in range(0, len(row), 24)})
        if colours >= 20:
            break
        time.sleep(1)
    check(colours >= 20, "the window shows the page (%d colours on the screen)" % colours)
    if rows:
        write_png(os.path.join(artifacts, "screen.png"), width, height, rows)
    x.delete(x.find(TITLE) or w)
    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
