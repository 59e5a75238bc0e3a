#!/usr/bin/python3
"""Runs a measurement in the page inside a real WebKitGTK window, the engine of
the program's own window. Called by bench/page_resultproc.mjs under xvfb-run:

    xvfb-run -a /usr/bin/python3 bench/page_webkit.py RESULT.json MEASURE.js

Serves www/ (and the Spectre sheets) on one loopback port and a stub of the
local service on another (/getVer, /getResult with RESULT.json; every other
path 404), opens a 1300 x 920 window on the page with the bound NativeURL
defined, waits for start-up, then runs MEASURE.js, the body of an async
function, and prints its result as one line of JSON.
"""

import http.server
import json
import os
import sys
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


def serve(handler):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class Pages(http.server.BaseHTTPRequestHandler):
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


def stub_handler(result):
    class Stub(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def reply(self, status, body):
            self.send_response(status)
            self.send_header("Access-Control-Allow-Origin", "*")
            self.send_header("Access-Control-Allow-Headers", "*")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_OPTIONS(self):
            self.reply(200, b"")

        def do_GET(self):
            self.reply(200, b'{"ver":"0.0.0.2"}' if self.path == "/getVer" else b"404 page not found\n")

        def do_POST(self):
            self.rfile.read(int(self.headers.get("Content-Length", "0")))
            self.reply(200 if self.path == "/getResult" else 404,
                       result if self.path == "/getResult" else b"404 page not found\n")

    return Stub


def main():
    with open(sys.argv[1], "rb") as f:
        result = f.read()
    with open(sys.argv[2], encoding="utf-8") as f:
        measure = f.read()
    pages = serve(Pages)
    stub = serve(stub_handler(result))
    base = "http://127.0.0.1:%d" % stub.server_address[1]

    manager = WebKit2.UserContentManager()
    manager.add_script(WebKit2.UserScript(
        "window.zarvo = {App: {NativeURL: async () => %s}};" % json.dumps(base),
        WebKit2.UserContentInjectedFrames.TOP_FRAME, WebKit2.UserScriptInjectionTime.START, None, None))
    view = WebKit2.WebView.new_with_user_content_manager(manager)
    # As the program's window: no GPU compositing (see shell::Options).
    view.get_settings().set_hardware_acceleration_policy(WebKit2.HardwareAccelerationPolicy.NEVER)
    window = Gtk.Window(title="Zarvo page benchmark")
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
        ready = "return document.getElementById('title-ver').textContent.endsWith('v0.0.0.2');"
        run(ready, lambda ok: run(measure, finish) if ok else GLib.timeout_add(100, started))
        return False

    def on_load(_view, event):
        if event == WebKit2.LoadEvent.FINISHED:
            GLib.timeout_add(200, started)

    view.connect("load-changed", on_load)
    view.load_uri("http://127.0.0.1:%d/" % pages.server_address[1])
    GLib.timeout_add_seconds(300, lambda: finish({"error": "timed out"}))
    Gtk.main()
    print(json.dumps(out), flush=True)
    pages.shutdown()
    stub.shutdown()


if __name__ == "__main__":
    main()
