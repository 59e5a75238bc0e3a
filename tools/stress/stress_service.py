#!/usr/bin/python3
"""Throws stray clients at the running program's local service, then checks
that it still serves, touched no file outside its work folder and gave its
memory back.

    tools/sandbox/run-sandboxed.sh /usr/bin/python3 tools/stress/stress_service.py build/zarvo2

Starts the program inside the sandbox (private network, substitute speller,
Xvfb), finds the port of its local service and sends, in this order:

  malformed   request heads the server must refuse or answer (bad lines, bad
              lengths, unknown transfer codings, NUL bytes, raw garbage)
  headers     huge header blocks: long lines, many lines, a long request target
  bodies      bodies too long for their route (refused unread), a body to an
              unknown route and to a foreign Host, and one whole upload of the
              page's kind (--upload-mib, 200 MiB by default)
  traversal   request fields that name files outside the work folder
  half-sent   heads cut off half way, bodies cut off half way, heads sent a
              byte a second (must be cut off, not kept)
  idle        --idle (500) connections that send nothing

Every part is bounded in count and time; everything goes to 127.0.0.1 only.
Then: /getVer must still answer, no file outside the work folder may have been
opened for writing nor any of the canary files beside it opened at all
(watched with strace when it is there), and the resident memory must come back
within 20 MB of where it was before the first request.

The exit status is 0 when every check holds; the numbers measured are printed.
"""

import argparse
import http.client
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import uuid

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from harness import Service, check, exit_status, show_program_output, stop  # noqa: E402
from window_util import sandbox_paths, service_port, start  # noqa: E402

UPLOAD_NAME = "stress-upload.xml"


def note(text):
    print("     " + text, flush=True)


# ---- the program ---------------------------------------------------------------------

def proc_status(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def rss_mb(pid):
    return proc_status(pid, "VmRSS") / 1024.0


def settle(pid, within_mb=1.0, quiet_s=10, limit_s=90):
    """Waits until the RSS has moved less than `within_mb` for `quiet_s`
    seconds (at most `limit_s`); returns the seconds waited."""
    t0 = time.time()
    window = []
    while time.time() - t0 < limit_s:
        window.append(rss_mb(pid))
        window = window[-quiet_s:]
        if len(window) == quiet_s and max(window) - min(window) < within_mb:
            break
        time.sleep(1)
    return time.time() - t0


def threads(pid):
    return proc_status(pid, "Threads")


# ---- raw requests ----------------------------------------------------------------------

class Target:
    def __init__(self, port):
        self.port = port
        self.host = "127.0.0.1:%d" % port

    def connect(self, timeout=10):
        s = socket.create_connection(("127.0.0.1", self.port), timeout=timeout)
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return s

    def exchange(self, data, timeout=10, body_after=b""):
        """Sends `data` (then `body_after`, as far as the service takes it) and
        reads until the service closes or goes quiet. Returns (status or 0,
        seconds to the first reply byte or None, whether it closed)."""
        t0 = time.time()
        try:
            s = self.connect(timeout)
        except OSError:
            return 0, None, True
        got = b""
        first = None
        closed = False
        try:
            s.sendall(data)
            if body_after:
                s.settimeout(0.5)
                view = memoryview(body_after)
                while view:
                    try:
                        n = s.send(view[:1 << 20])
                    except (socket.timeout, BlockingIOError):
                        break  # the service stopped reading: it answered early
                    except OSError:
                        break
                    view = view[n:]
            s.settimeout(timeout)
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    closed = True
                    break
                if first is None:
                    first = time.time() - t0
                got += chunk
                if b"\r\n\r\n" in got:
                    head, _, rest = got.partition(b"\r\n\r\n")
                    m = re.search(rb"(?i)content-length:\s*(\d+)", head)
                    if m and len(rest) >= int(m.group(1)):
                        break
        except socket.timeout:
            pass
        except OSError:
            closed = True
        finally:
            s.close()
        m = re.match(rb"HTTP/1\.[01] (\d{3})", got)
        return (int(m.group(1)) if m else 0), first, closed

    def get_ver(self):
        try:
            status, _, body = Service(self.port).request("GET", "/getVer", origin=None)
            return status, body
        except (OSError, http.client.HTTPException) as e:
            return 0, str(e).encode()


def head(method, target, host, *lines):
    return ("%s %s HTTP/1.1\r\nHost: %s\r\n" % (method, target, host)
            + "".join(l + "\r\n" for l in lines) + "\r\n").encode("latin-1")


def multipart(fields, files):
    boundary = "----zarvoStress" + uuid.uuid4().hex
    parts = []
    for name, value in fields:
        parts.append(b"--%s\r\nContent-Disposition: form-data; name=\"%s\"\r\n\r\n%s\r\n"
                     % (boundary.encode(), name.encode(), value))
    for name, filename, content in files:
        parts.append(b"--%s\r\nContent-Disposition: form-data; name=\"%s\"; filename=\"%s\"\r\n"
                     b"Content-Type: application/octet-stream\r\n\r\n" % (boundary.encode(), name.encode(),
                                                                         filename.encode()))
        parts.append(content)
        parts.append(b"\r\n")
    parts.append(b"--%s--\r\n" % boundary.encode())
    return boundary, parts


# ---- the parts ---------------------------------------------------------------------------

def run_malformed(t):
    h = t.host
    cases = [
        b"\x00\x01\x02\x03garbage\r\n\r\n",
        b"GET\r\n\r\n",
        b"GET / HTTP/9.9\r\nHost: " + h.encode() + b"\r\n\r\n",
        b"BREW /getVer HTTP/1.1\r\nHost: " + h.encode() + b"\r\n\r\n",
        b"GET /getVer HTTP/1.1\r\nHost: " + h.encode() + b"\r\nNoColonHere\r\n\r\n",
        b"GET /get\x00Ver HTTP/1.1\r\nHost: " + h.encode() + b"\r\n\r\n",
        head("POST", "/getResult", h, "Content-Length: -1"),
        head("POST", "/getResult", h, "Content-Length: 1e3"),
        head("POST", "/getResult", h, "Content-Length: 99999999999999999999999"),
        head("POST", "/getResult", h, "Content-Length: 5", "Content-Length: 6"),
        head("POST", "/getResult", h, "Transfer-Encoding: gzip"),
        head("POST", "/getResult", h, "Transfer-Encoding: chunked", "Content-Length: 5"),
        head("POST", "/getResult", h, "Transfer-Encoding: chunked") + b"zz\r\nxx\r\n0\r\n\r\n",
        head("POST", "/uploadXML", h, "Content-Type: multipart/form-data; boundary=x",
             "Content-Length: 17") + b"--x\r\nbroken\r\n\r\n--",
        head("POST", "/saveData", h, "Content-Type: multipart/form-data",
             "Content-Length: 4") + b"abcd",
        head("GET", "/getResFile/%zz", h),
        head("GET", "/getResFile/" + "%FF" * 200, h),
        head("GET", "/getVer", h, "Range: bytes=9-1,a-b,-0"),
        head("GET", "/getResFile/x", h, "If-None-Match: \"" + "x" * 5000, "If-Modified-Since: never"),
        head("OPTIONS", "*", h),
        head("POST", "/getVer", h),  # no body length at all: an empty body, answered at once
        b"GET /getVer HTTP/1.1\r\n" + b"Host: " + h.encode() + b"\r\n" + b"\r\n" * 3,
    ]
    statuses = {}
    slowest = 0.0
    hung = []
    for data in cases:
        t0 = time.time()
        status, _, closed = t.exchange(data, timeout=15)
        took = time.time() - t0
        slowest = max(slowest, took)
        statuses[status] = statuses.get(status, 0) + 1
        if status == 0 and not closed:
            hung.append(data[:60])
    note("malformed: %d requests, replies by status %s, slowest %.2f s"
         % (len(cases), dict(sorted(statuses.items())), slowest))
    check(not hung, "every malformed request is answered or closed (left hanging: %r)" % hung)


def run_headers(t):
    h = t.host
    cases = [
        ("one 64 KiB header line", head("GET", "/getVer", h, "X-Big: " + "a" * 65536)),
        ("100 header lines of 8 KiB", head("GET", "/getVer", h, *["X-H%d: %s" % (i, "b" * 8000)
                                                                for i in range(100)])),
        ("10,000 short header lines", head("GET", "/getVer", h, *["X-%d: c" % i for i in range(10000)])),
        ("a 100 KiB request target", head("GET", "/getResFile/" + "d" * 102400, h)),
    ]
    for what, data in cases:
        status, _, closed = t.exchange(data, timeout=15)
        note("headers: %s -> %s%s" % (what, status or "no reply", ", closed" if closed else ""))
        check(status in (0, 400, 414, 431), "%s is refused (got %s)" % (what, status))


def run_bodies(t, upload_mib, pid):
    h = t.host
    mib = 1 << 20
    big = b"z" * (100 * mib)
    cases = [
        ("100 MiB to an unknown route", head("POST", "/nothing", h, "Content-Length: %d" % len(big)), big, 404),
        ("100 MiB with a foreign Host", head("POST", "/uploadXML", "evil.example",
                                             "Content-Length: %d" % len(big)), big, 403),
        ("100 MiB to a small-form route", head("POST", "/getResult", h, "Content-Length: %d" % len(big)),
         big, 413),
        ("600 MiB announced to the upload", head("POST", "/uploadXML", h, "Content-Length: %d" % (600 * mib)),
         big, 413),
    ]
    for what, data, body, want in cases:
        before = rss_mb(pid) if pid else 0
        t0 = time.time()
        status, first, _ = t.exchange(data, timeout=30, body_after=body)
        grew = (rss_mb(pid) - before) if pid else 0
        note("bodies: %s -> %s after %.2f s, RSS %+.1f MB" % (what, status, first or (time.time() - t0), grew))
        check(status == want, "%s is refused with %d unread (got %s)" % (what, want, status))
    del big

    # One upload of the page's kind: a whole caption file, far past the small
    # limit. Its content holds no captions, so no job starts and nothing stays.
    filler = (b"<!-- no captions here, only filler -->\n" * 1024)
    content = filler * (upload_mib * mib // len(filler))
    boundary, parts = multipart([("workType", b"app")], [("uploadFile", UPLOAD_NAME, content)])
    length = sum(len(p) for p in parts)
    req = head("POST", "/uploadXML", h, "Content-Type: multipart/form-data; boundary=" + boundary,
               "Content-Length: %d" % length)
    t0 = time.time()
    peak = [rss_mb(pid) if pid else 0]
    done = threading.Event()

    def watch():
        while not done.is_set():
            if pid:
                peak[0] = max(peak[0], rss_mb(pid))
            time.sleep(0.05)
    w = threading.Thread(target=watch)
    w.start()
    start_rss = peak[0]
    s = t.connect(timeout=120)
    got = b""
    try:
        s.sendall(req)
        for p in parts:
            s.sendall(p)
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            got += chunk
            if got.endswith(b"}") or b'"TXTCNT"' in got:
                break
    finally:
        s.close()
        done.set()
        w.join()
    took = time.time() - t0
    del content, parts
    note("bodies: a %d MiB upload took %.1f s, RSS peak %+.0f MB over %.0f MB"
         % (upload_mib, took, peak[0] - start_rss, start_rss))
    check(b'{"TXTCNT":"0"}' in got, "a %d MiB upload is taken whole (reply %r)" % (upload_mib, got[-60:]))


def run_traversal(t, canaries):
    h = t.host
    rel = ["../" + os.path.basename(c) for c in canaries]
    targets = []
    for r in rel + canaries:
        enc = r.replace("/", "%2F")
        targets += ["/getResFile/" + enc, "/getResFile/" + r, "/getResFile/" + enc.replace(".", "%2E")]
    statuses = {}
    for target in targets:
        status, _, _ = t.exchange(head("GET", target, h), timeout=10)
        statuses[status] = statuses.get(status, 0) + 1
    for name in rel + canaries + ["..", ".", ""]:
        for route, field in (("/getResult", "resFile"), ("/saveData", "fname")):
            boundary, parts = multipart([(field, name.encode()), ("workType", b"srt"),
                                         ("saveData", b'[{"idx":0,"value":"x"}]')], [])
            body = b"".join(parts)
            status, _, _ = t.exchange(head("POST", route, h, "Content-Type: multipart/form-data; boundary="
                                           + boundary, "Content-Length: %d" % len(body)) + body)
            statuses[status] = statuses.get(status, 0) + 1
        boundary, parts = multipart([("workType", b"srt")], [("uploadFile", name, b"1\n00:00:01,000 --> "
                                                                b"00:00:02,000\nx\n")])
        body = b"".join(parts)
        status, _, _ = t.exchange(head("POST", "/uploadXML", h, "Content-Type: multipart/form-data; boundary="
                                       + boundary, "Content-Length: %d" % len(body)) + body)
        statuses[status] = statuses.get(status, 0) + 1
    note("traversal: %d requests naming files outside the work folder, replies by status %s"
         % (sum(statuses.values()), dict(sorted(statuses.items()))))


def run_half_sent(t, count):
    h = t.host
    socks = []
    # Heads cut off half way.
    for i in range(count):
        s = t.connect()
        s.sendall(("GET /getVer HTTP/1.1\r\nHost: %s\r\nX-Half: " % h).encode())
        socks.append(s)
    # Bodies cut off half way: 100 KiB of an announced MiB.
    for i in range(count):
        s = t.connect()
        s.sendall(head("POST", "/saveData", h, "Content-Type: multipart/form-data; boundary=b",
                       "Content-Length: %d" % (1 << 20)) + b"x" * 102400)
        socks.append(s)
    # Heads sent a byte a second, for at most 20 s.
    slow = [t.connect() for _ in range(20)]
    data = head("GET", "/getVer", h, "X-Slow: " + "s" * 40)
    cut = {}
    t0 = time.time()
    for i in range(20):
        for s in slow:
            if s in cut:
                continue
            try:
                s.sendall(data[i:i + 1])
                s.settimeout(0.0)
                try:
                    if s.recv(1) == b"":
                        cut[s] = time.time() - t0
                except BlockingIOError:
                    pass
            except OSError:
                cut[s] = time.time() - t0
        if len(cut) == len(slow):
            break
        time.sleep(1)
    status, _ = t.get_ver()
    check(status == 200, "the service answers while %d half-sent requests and %d slow heads hang" %
          (len(socks), len(slow)))
    note("half-sent: %d of %d byte-a-second heads cut off, after %s s" %
         (len(cut), len(slow), "%.1f" % max(cut.values()) if cut else "-"))
    check(len(cut) == len(slow), "heads sent a byte a second are cut off (%d of %d)" % (len(cut), len(slow)))
    for s in socks + slow:
        s.close()


def run_idle(t, count, pid):
    socks = []
    for _ in range(count):
        try:
            socks.append(t.connect())
        except OSError:
            break
    time.sleep(0.3)
    peak_threads = threads(pid) if pid else 0
    status, _ = t.get_ver()
    check(len(socks) == count and status == 200,
          "the service answers with %d idle connections open (%d opened)" % (count, len(socks)))
    # The service drops connections that send no request; count how many it closed.
    time.sleep(3)
    closed = 0
    for s in socks:
        s.settimeout(0.0)
        try:
            if s.recv(1) == b"":
                closed += 1
        except BlockingIOError:
            pass
        except OSError:
            closed += 1
        s.close()
    note("idle: %d connections, threads at the peak %d, %d closed by the service within 3 s"
         % (len(socks), peak_threads, closed))


# ---- file access ---------------------------------------------------------------------------

class FileWatch:
    """File system calls of the program while the stress runs, by strace."""

    def __init__(self, pid, log):
        self.log = log
        self.proc = None
        strace = shutil.which("strace")
        if not strace:
            return
        self.proc = subprocess.Popen(
            [strace, "-f", "-qq", "-p", str(pid), "-e", "trace=%file", "-o", log],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.0)

    def stop(self):
        if not self.proc:
            return None
        self.proc.send_signal(signal.SIGINT)
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        with open(self.log, errors="replace") as f:
            return f.read().splitlines()


WRITE_CALL = re.compile(r"\b(creat|mkdir|mkdirat|rmdir|unlink|unlinkat|rename|renameat2?|link|linkat|"
                        r"symlink|symlinkat|truncate|chmod|fchmodat|chown|fchownat|utimensat)\(")
OPEN_CALL = re.compile(r"\b(open|openat|openat2)\((?:AT_FDCWD, |\d+, )?\"([^\"]*)\", ([A-Z_|]+)")
PATH_ARG = re.compile(r"\"([^\"]*)\"")


def check_file_access(lines, work, canaries):
    if lines is None:
        note("files: strace is not there; only the canaries' content is checked")
        return
    outside_writes = set()
    canary_hits = set()
    reads_outside = set()
    for line in lines:
        paths = PATH_ARG.findall(line)
        for c in canaries:
            if any(os.path.normpath(os.path.join(work, p)) == c for p in paths):
                canary_hits.add(line.strip())
        m = OPEN_CALL.search(line)
        writing = bool(WRITE_CALL.search(line)) or (m and re.search(r"O_WRONLY|O_RDWR|O_CREAT", m.group(3)))
        for p in paths:
            if not p.startswith("/") or p.startswith(work + "/") or p == work:
                continue
            if p.startswith(("/dev/", "/proc/", "/sys/")):
                continue
            if writing:
                outside_writes.add(p)
            else:
                reads_outside.add(p)
    note("files: %d file calls watched; read outside the work folder: %s"
         % (len(lines), ", ".join(sorted(reads_outside)[:12]) or "nothing"))
    check(not canary_hits, "no canary beside the work folder was touched %s" % sorted(canary_hits)[:3])
    check(not outside_writes, "nothing was written outside the work folder %s" % sorted(outside_writes)[:5])


# ---- main ----------------------------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("program", nargs="?", default=os.path.join(os.path.dirname(__file__), "..", "..",
                                                                "build", "zarvo2"))
    ap.add_argument("--idle", type=int, default=500, help="idle connections (default 500)")
    ap.add_argument("--half", type=int, default=50, help="half-sent heads and bodies, each (default 50)")
    ap.add_argument("--upload-mib", type=int, default=200, help="size of the whole upload (default 200)")
    args = ap.parse_args()

    paths = sandbox_paths()
    if not paths:
        return 2
    box, data = paths
    work = os.path.join(data, "work")
    proc, log = start(args.program, os.path.join(box, "zarvo2.log"))
    started = time.time()
    try:
        port = service_port(proc.pid, ignore={int(os.environ.get("ZARVO_FAKESPELLER_PORT", "0"))})
        if not check(port is not None and proc.poll() is None, "the program serves on a local port"):
            return 1
        t = Target(port)
        pid = proc.pid
        # The window keeps loading for a while after the service answers (the
        # page, fonts, the accessibility bus): wait until the memory holds still.
        settled = settle(pid)
        note("settling: RSS held still after %.0f s" % settled)
        work = os.path.realpath(work)
        canaries = [os.path.join(data, "canary.txt"), os.path.join(os.environ["HOME"], "canary.txt"),
                    os.path.join(box, "canary.txt")]
        for c in canaries:
            with open(c, "w") as f:
                f.write("canary\n")
        rss0, threads0 = rss_mb(pid), threads(pid)
        note("start: RSS %.1f MB, %d threads, port %d" % (rss0, threads0, port))
        watch = FileWatch(pid, os.path.join(box, "strace.log"))

        run_malformed(t)
        run_headers(t)
        run_bodies(t, args.upload_mib, pid)
        run_traversal(t, canaries)
        run_half_sent(t, args.half)
        run_idle(t, args.idle, pid)

        status, body = t.get_ver()
        check(status == 200 and body == b'{"ver":"0.0.0.2"}', "/getVer still answers (%d %r)" % (status, body))
        check_file_access(watch.stop(), work, canaries)
        check(all(open(c).read() == "canary\n" for c in canaries), "the canaries are unchanged")
        # Uploads are stored under the last component of their name: the
        # traversal part stores "canary.txt" inside the work folder, by design.
        allowed = {UPLOAD_NAME, "canary.txt", "canary.txt.tmp"}
        stray = [n for n in os.listdir(work) if n not in allowed]
        check(not stray, "the work folder holds only what was uploaded (%s)" % stray[:5])

        # Memory comes back once the connections are gone.
        end = time.time() + 30
        rss = rss_mb(pid)
        while time.time() < end and rss - rss0 > 20:
            time.sleep(1)
            rss = rss_mb(pid)
        note("end: RSS %.1f MB (%+.1f MB), %d threads (%+d), %.0f s in all"
             % (rss, rss - rss0, threads(pid), threads(pid) - threads0, time.time() - started))
        check(rss - rss0 <= 20, "RSS is back within 20 MB of the start (%+.1f MB)" % (rss - rss0))
    finally:
        stop(proc)
        log.close()
        show_program_output(os.path.join(box, "zarvo2.log"))
    if exit_status():
        return 1
    print("all checks hold")
    return 0


if __name__ == "__main__":
    sys.exit(main())
