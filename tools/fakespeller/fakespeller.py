#!/usr/bin/python3
"""A substitute for the portal's speller service, for tests and the sandbox.

It answers the two requests the speller client makes:

  GET /search.naver                          a page carrying "passportKey=" + 40 bytes
  GET /p/csearch/ocontent/util/SpellerProxy  a callback-wrapped reply
      <callback>({"message":{"result":{"errata_count":N,"origin_html":...,
                                       "html":...,"notag_html":...}}});

Texts are HTML-escaped and every line break of the sent text becomes "<br>", so
a batch of captions each ending in CR LF gives pieces with an empty last one.
A few common Korean mistakes are corrected and marked with the page's colour
classes.

Test control (any method):
  /__control?reset=1          back to the defaults, request log and counter cleared
  /__control?<name>=<value>   set one or more of the knobs in DEFAULTS
  /__log                      JSON list of every request since the last reset:
                              {"time_ms", "method", "path", "query", "params", "headers",
                              "conn"} ("conn": the client's port, one per connection),
                              and "resent": true on a speller request sent again
                              with the number of the one before it

Run with Debian's /usr/bin/python3 (python3-brotli). Options: --port (0 picks a
free one; the chosen port is the first line on stdout), --bind, --tls-cert and
--tls-key (serve https, e.g. on port 443 in the sandbox).
"""

import argparse
import gzip
import html
import json
import re
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import brotli

DEFAULTS = {
    # access-key page
    "key": "ZARVOKEY0123456789abcdefghijklmnopqrstuv",  # 40 bytes
    "key_mode": "ok",          # ok | none (no "passportKey=") | short (fewer than 40 bytes) | end (key ends the page)
    "page_encoding": "none",   # none | gzip | br | GZIP | "gzip, br" | badgzip | badbr
    "page_status": 200,
    # speller request
    "speller_encoding": "none",  # as page_encoding
    "speller_status": 200,
    "reply": "ok",     # ok | unreadable | noresult | wrongtype | linediff | badwrap
    "fail_at": 0,      # close the connection without a reply at speller request N (1-based)
    "slow": 0.0,       # seconds to wait before every speller reply
    "truncate": 0,     # 1: announce more body than is sent, then close (both requests)
}

# (wrong, right, colour class): spelling, non-standard word, spacing, statistical.
CORRECTIONS = [
    ("됬", "됐", "red_text"),
    ("안되요", "안 돼요", "green_text"),
    ("뭐에요", "뭐예요", "violet_text"),
    ("할께요", "할게요", "blue_text"),
    ("어의없", "어이없", "red_text"),
]

LINE_BREAK = re.compile(r"\r\n|\r|\n")


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.reset()

    def reset(self):
        self.knobs = dict(DEFAULTS)
        self.log = []
        self.speller_count = 0
        self.last_dummy = None


STATE = State()


def encode(body, how):
    """Returns (bytes, content-encoding header or None)."""
    if how == "gzip":
        return gzip.compress(body), "gzip"
    if how == "br":
        return brotli.compress(body), "br"
    if how == "GZIP":
        return gzip.compress(body), "GZIP"
    if how == "gzip, br":
        return body, "gzip, br"
    if how == "badgzip":
        return body, "gzip"
    if how == "badbr":
        return body, "br"
    return body, None


def correct_line(line):
    """Returns (origin markup, corrected markup, corrected plain text, errata)."""
    origin = html.escape(line, quote=False)
    marked = origin
    plain = line
    errata = 0
    for wrong, right, colour in CORRECTIONS:
        if wrong in marked:
            errata += marked.count(wrong)
            marked = marked.replace(wrong, "<em class='%s'>%s</em>" % (colour, right))
            plain = plain.replace(wrong, right)
    return origin, marked, plain, errata


def speller_result(text):
    lines = LINE_BREAK.split(text)
    parts = [correct_line(line) for line in lines]
    return {
        "errata_count": sum(p[3] for p in parts),
        "origin_html": "<br>".join(p[0] for p in parts),
        "html": "<br>".join(p[1] for p in parts),
        "notag_html": "<br>".join(html.escape(p[2], quote=False) for p in parts),
    }


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body go out in two writes; without this the body waits for
    # the client's delayed ACK (about 40 ms a reply on loopback).
    disable_nagle_algorithm = True
    server_version = "fakespeller"

    def log_message(self, fmt, *args):  # keep stdout for the port line only
        pass

    def do_GET(self):
        self.handle_any()

    def do_POST(self):
        length = int(self.headers.get("content-length") or 0)
        if length:
            self.rfile.read(length)
        self.handle_any()

    def reply(self, status, body, content_type="text/plain; charset=utf-8", encoding=None, truncate=False):
        self.send_response(status)
        self.send_header("content-type", content_type)
        if encoding is not None:
            self.send_header("content-encoding", encoding)
        self.send_header("content-length", str(len(body) + (100 if truncate else 0)))
        self.end_headers()
        self.wfile.write(body)
        if truncate:
            self.wfile.flush()
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def handle_any(self):
        url = urllib.parse.urlsplit(self.path)
        params = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        if url.path == "/__control":
            return self.control(params)
        if url.path == "/__log":
            with STATE.lock:
                body = json.dumps(STATE.log, ensure_ascii=False).encode()
            return self.reply(200, body, "application/json")

        with STATE.lock:
            entry = {
                "time_ms": time.time() * 1000.0,
                "method": self.command,
                "path": url.path,
                "query": url.query,
                "params": {k: v[0] for k, v in params.items()},
                "headers": [[k, v] for k, v in self.headers.items()],
                "conn": self.client_address[1],
            }
            knobs = dict(STATE.knobs)
            if url.path == "/p/csearch/ocontent/util/SpellerProxy":
                # A client that keeps its connection sends a request once more on
                # a fresh one when the kept one died under it; that is still the
                # same request (same "_"), and it fails again where it failed.
                dummy = params.get("_", [None])[0]
                if dummy is not None and dummy == STATE.last_dummy:
                    entry["resent"] = True
                else:
                    STATE.speller_count += 1
                    STATE.last_dummy = dummy
                number = STATE.speller_count
            STATE.log.append(entry)

        if url.path == "/search.naver":
            return self.search_page(knobs)
        if url.path == "/p/csearch/ocontent/util/SpellerProxy":
            return self.speller(knobs, params, number)
        if url.path == "/":
            return self.reply(200, b"<html><body>portal</body></html>", "text/html; charset=utf-8")
        return self.reply(404, b"404 page not found")

    def control(self, params):
        with STATE.lock:
            if "reset" in params:
                STATE.reset()
            for name, values in params.items():
                if name not in DEFAULTS:
                    continue
                kind = type(DEFAULTS[name])
                STATE.knobs[name] = kind(values[0])
            body = json.dumps(STATE.knobs).encode()
        self.reply(200, body, "application/json")

    def search_page(self, knobs):
        key = knobs["key"]
        mode = knobs["key_mode"]
        head = "<!doctype html><html><head><title>맞춤법검사기 : 네이버 검색</title></head><body>"
        if mode == "none":
            page = head + "<script>var x = {};</script></body></html>"
        elif mode == "short":
            page = head + "<script>passportKey=" + key[:39]
        elif mode == "end":
            page = head + "<script>var u='?passportKey=" + key
        else:
            page = head + "<script>var u='?passportKey=" + key + "&where=nexearch';</script></body></html>"
        body, enc = encode(page.encode(), knobs["page_encoding"])
        self.reply(int(knobs["page_status"]), body, "text/html; charset=utf-8", enc, bool(knobs["truncate"]))

    def speller(self, knobs, params, number):
        if knobs["fail_at"] and number == knobs["fail_at"]:
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return
        if knobs["slow"] > 0:
            time.sleep(knobs["slow"])
        callback = params.get("_callback", [""])[0]
        text = params.get("q", [""])[0]
        reply = knobs["reply"]
        if reply == "unreadable":
            payload = "<html><body>서비스 점검 중</body></html>"
        else:
            result = speller_result(text)
            if reply == "linediff":
                result["origin_html"] += "<br>"
            if reply == "wrongtype":
                result["errata_count"] = str(result["errata_count"])
            message = {"result": result}
            if reply == "noresult":
                message = {"error": {"msg": "no result", "errorCode": "010"}}
            payload = json.dumps({"message": message}, ensure_ascii=False)
        if reply == "badwrap":
            wrapped = callback + "(" + payload + ")"
        else:
            wrapped = callback + "(" + payload + ");"
        body, enc = encode(wrapped.encode(), knobs["speller_encoding"])
        self.reply(int(knobs["speller_status"]), body, "text/javascript; charset=utf-8", enc,
                   bool(knobs["truncate"]))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--bind", default="127.0.0.1")
    ap.add_argument("--tls-cert")
    ap.add_argument("--tls-key")
    args = ap.parse_args()

    server = ThreadingHTTPServer((args.bind, args.port), Handler)
    server.daemon_threads = True
    if args.tls_cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.tls_cert, args.tls_key)
        ctx.set_alpn_protocols(["http/1.1"])
        # The handshake runs on the connection's own thread, not in accept().
        server.socket = ctx.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
