"""What the end-to-end scripts share: the check list, the program's local
service as the page calls it, the substitute speller's controls, and the
program's output shown when a check failed."""

import html
import http.client
import json
import os
import re
import signal
import ssl
import subprocess
import sys
import time
import uuid

ORIGIN = "zarvo://app"

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def exit_status():
    """0 when every check passed; else the count is printed and 1 returned."""
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


def show_program_output(log_path):
    """The end of the program's output, after a failed check."""
    if failures and os.path.exists(log_path):
        with open(log_path, "rb") as f:
            sys.stdout.write("---- program output ----\n" + f.read().decode(errors="replace")[-4000:] + "\n")


def stop(proc):
    """Ends the program if it still runs: asked first, killed after 10 s."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def wait_for(path, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if os.path.exists(path):
            return True
        time.sleep(0.1)
    return False


def edit_text(markup):
    """What the page puts into an edit field: marks removed, references decoded,
    line breaks as "↵"."""
    return html.unescape(re.sub(r"<[^>]*>", "", markup.replace("<br>", "\u21b5")))


# ---- the program's local service --------------------------------------------------

def listening_ports(pid):
    """TCP ports that the process listens on (its socket inodes in /proc/net/tcp)."""
    inodes = set()
    fd_dir = "/proc/%d/fd" % pid
    for fd in os.listdir(fd_dir):
        try:
            link = os.readlink(os.path.join(fd_dir, fd))
        except OSError:
            continue
        if link.startswith("socket:["):
            inodes.add(link[len("socket:["):-1])
    ports = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                rows = f.read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            cols = row.split()
            if len(cols) > 9 and cols[3] == "0A" and cols[9] in inodes:
                ports.add(int(cols[1].rsplit(":", 1)[1], 16))
    return ports


class Service:
    def __init__(self, port):
        self.port = port

    def request(self, method, path, body=None, headers=(), host=None, origin=ORIGIN):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        conn.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        conn.putheader("Host", host or "127.0.0.1:%d" % self.port)
        if origin is not None:
            conn.putheader("Origin", origin)
        for name, value in headers:
            conn.putheader(name, value)
        if body is not None:
            conn.putheader("Content-Length", str(len(body)))
        conn.endheaders(body)
        reply = conn.getresponse()
        data = reply.read()
        conn.close()
        return reply.status, reply.headers, data

    def form(self, path, fields, files=()):
        """POST a multipart form, as the page's FormData does."""
        boundary = "----zarvoE2E" + uuid.uuid4().hex
        parts = []
        for name, value in fields:
            parts.append(b"--%s\r\nContent-Disposition: form-data; name=\"%s\"\r\n\r\n%s\r\n"
                         % (boundary.encode(), name.encode(), value.encode()))
        for name, filename, content in files:
            parts.append(b"--%s\r\nContent-Disposition: form-data; name=\"%s\"; filename=\"%s\"\r\n"
                         b"Content-Type: application/octet-stream\r\n\r\n%s\r\n"
                         % (boundary.encode(), name.encode(), filename.encode(), content))
        body = b"".join(parts) + b"--%s--\r\n" % boundary.encode()
        return self.request("POST", path, body,
                            [("Content-Type", "multipart/form-data; boundary=" + boundary)])

    def job(self, name):
        """The check job of the upload `name` as /getJobInfo tells it; {} when
        there is none or the reply is no JSON object."""
        _, _, body = self.form("/getJobInfo", [("resFile", name + ".tmp")])
        try:
            return json.loads(body) or {}
        except ValueError:
            return {}

    def rows(self, name):
        """The result rows of the upload `name`."""
        _, _, body = self.form("/getResult", [("resFile", name + ".tmp")])
        return json.loads(body)


# ---- the substitute speller (inside the sandbox it serves the speller's host names) ----

def _speller_get(path):
    ctx = ssl.create_default_context(cafile=os.environ["ZARVO_FAKESPELLER_CA"])
    conn = http.client.HTTPSConnection("search.naver.com", int(os.environ["ZARVO_FAKESPELLER_PORT"]),
                                       context=ctx, timeout=10)
    conn.request("GET", path)
    reply = conn.getresponse()
    body = reply.read()
    conn.close()
    if reply.status != 200:
        raise RuntimeError("speller %s: %d" % (path, reply.status))
    return body


def speller_control(query):
    """Sets the substitute speller's knobs."""
    _speller_get("/__control?" + query)


def speller_log():
    """The substitute speller's spell-check requests since its last reset."""
    return [e for e in json.loads(_speller_get("/__log"))
            if e["path"] == "/p/csearch/ocontent/util/SpellerProxy"]
