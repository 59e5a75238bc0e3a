"""Drives the page in a real WebKitGTK window, the engine of the program's own
window, for the page benchmarks (page_webkit.py, page_live_webkit.py).

Serves www/ (and the Spectre sheets) on one loopback port and a stub of the
local service on another, opens a 1300 x 920 window on the page with the
bound NativeURL pointing at the stub, waits for start-up (the version in the
title line), then runs a measurement, the body of an async function, and
hands back its result. Run under xvfb-run with a 24-bit screen larger than
the window (XVFB_ARGS), as the program's window is drawn on a desktop.
"""

import http.server
import json
import os
import threading

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
WWW = os.path.join(ROOT, "www")
SPECTRE = os.path.join(ROOT, "node_modules", "spectre.css", "dist")
TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
         ".css": "text/css; charset=utf-8"}
XVFB_ARGS = "-screen 0 1400x1000x24"
VERSION = "0.0.0.2"
TIMEOUT_S = 300


def serve(handler):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class Pages(http.server.BaseHTTPRequestHandler):
    """The page's files, as the program serves them (no caching)."""

    def log_message(self, *args):
        pass

    def do_GET(self):
        path = self.path.split("?")[0]
        if path == "/":
            path = "/index.html"
        for base in (WWW, SPECTRE):
            # node_modules may be a link to a shared copy: compare resolved paths.
            base = os.path.realpath(base)
            file = os.path.realpath(os.path.join(base, path.lstrip("/")))
            if file.startswith(base + os.sep) and os.path.isfile(file):
                with open(file, "rb") as f:
                    body = f.read()
                self.send_response(200)
                self.send_header("Content-Type", TYPES.get(os.path.splitext(file)[1], "application/octet-stream"))
                self.send_header("Cache-Control", "no-cache")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return
        self.send_error(404)


class Service(http.server.BaseHTTPRequestHandler):
    """Base of a stub of the local service: cross-origin replies, /getVer, and
    the request's form body for the stub's own do_POST."""

    def log_message(self, *args):
        pass

    def reply(self, body, status=200):
        if not isinstance(body, bytes):
            body = json.dumps(body, ensure_ascii=False).encode()
        self.send_response(status)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.send_header("Access-Control-Allow-Headers", "*")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def body(self):
        return self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode("utf-8", "replace")

    def do_OPTIONS(self):
        self.reply(b"")

    def do_GET(self):
        if self.path == "/getVer":
            self.reply({"ver": VERSION})
        else:
            self.reply(b"404 page not found\n", 404)


def form_field(body, name):
    """The value of a plain field of a multipart form body, or None."""
    mark = 'name="%s"\r\n\r\n' % name
    at = body.find(mark)
    if at < 0:
        return None
    return body[at + len(mark):body.find("\r\n", at + len(mark))]


def run_page(service, measure, title="Zarvo page benchmark"):
    """Runs `measure` (the body of an async function) in the page once it has
    started against the stub `service` (a Service subclass); returns its
    result, or {"error": text}."""
    pages = serve(Pages)
    stub = serve(service)
    base = "http://127.0.0.1:%d" % stub.server_address[1]

    manager = WebKit2.UserContentManager()
    manager.add_script(WebKit2.UserScript(
        "window.zarvo = {App: {NativeURL: async () => %s}};" % json.dumps(base),
        WebKit2.UserContentInjectedFrames.TOP_FRAME, WebKit2.UserScriptInjectionTime.START, None, None))
    view = WebKit2.WebView.new_with_user_content_manager(manager)
    # As the program's window: no GPU compositing (see shell::Options).
    view.get_settings().set_hardware_acceleration_policy(WebKit2.HardwareAccelerationPolicy.NEVER)
    window = Gtk.Window(title=title)
    window.set_default_size(1300, 920)
    window.add(view)
    window.show_all()
    out = {"error": "timed out"}

    def finish(value):
        nonlocal out
        out = value
        Gtk.main_quit()

    def run(body, then):
        def done(v, res):
            try:
                value = v.call_async_javascript_function_finish(res)
                then(json.loads(value.to_json(0) or "null"))
            except GLib.Error as e:
                finish({"error": e.message})
        view.call_async_javascript_function(body, -1, None, None, None, None, done)

    def started(_=None):
        ready = "return document.getElementById('title-ver').textContent.endsWith('v%s');" % VERSION
        run(ready, lambda ok: run(measure, finish) if ok else GLib.timeout_add(100, started))
        return False

    def on_load(_view, event):
        if event == WebKit2.LoadEvent.FINISHED:
            GLib.timeout_add(200, started)

    view.connect("load-changed", on_load)
    view.load_uri("http://127.0.0.1:%d/" % pages.server_address[1])
    GLib.timeout_add_seconds(TIMEOUT_S, lambda: finish({"error": "timed out"}))
    Gtk.main()
    window.destroy()
    pages.shutdown()
    stub.shutdown()
    return out
