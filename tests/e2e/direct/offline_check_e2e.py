#!/usr/bin/python3
"""The real program checking a file with the offline speller, with no network.

    python3 tests/e2e/direct/offline_check_e2e.py build/zarvo2

No sandbox and no substitute speller: the program runs as it is on this
machine, which reaches no speller (the test never needs one), on an Xvfb display
of the test's own, with HOME and the configuration folder in a temporary folder
and an opener that only records what it was asked to open. The test drives
the program's local service as the page does: it uploads a SubRip file for the
offline speller, waits for the job's result, checks the rows (unknown words
marked and corrected by the Korean dictionary), saves the corrected texts as
the page pre-fills them, and compares the downloaded copy byte for byte.
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "data")
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(HERE, ".."))
from harness import (Service, check, edit_text, exit_status, listening_ports,  # noqa: E402
                     show_program_output, wait_for)


def start_display(box):
    """Xvfb on a free display number; returns (process, DISPLAY)."""
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1400x1000x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL,
                            stderr=open(os.path.join(box, "xvfb.log"), "wb"))
    os.close(w)
    number = b""
    with os.fdopen(r, "rb") as f:
        while not number.endswith(b"\n"):
            chunk = f.read(1)
            if not chunk:
                break
            number += chunk
    if not number.strip():
        xvfb.kill()
        raise RuntimeError("Xvfb chose no display")
    return xvfb, ":" + number.decode().strip()


def environment(box, display):
    env = dict(os.environ)
    for name in ("home", "config", "cache", "data", "run", "bin"):
        os.makedirs(os.path.join(box, name), mode=0o700)
    opener = os.path.join(box, "bin", "xdg-open")
    with open(opener, "w") as f:
        f.write("#!/bin/sh\necho \"$*\" >>%s\nexit 0\n" % os.path.join(box, "opened.log"))
    os.chmod(opener, 0o755)
    env.update(HOME=os.path.join(box, "home"), XDG_CONFIG_HOME=os.path.join(box, "config"),
               XDG_CACHE_HOME=os.path.join(box, "cache"), XDG_DATA_HOME=os.path.join(box, "data"),
               XDG_RUNTIME_DIR=os.path.join(box, "run"), PATH=os.path.join(box, "bin") + ":" + env["PATH"],
               DISPLAY=display, BROWSER="true", GDK_BACKEND="x11", NO_AT_BRIDGE="1")
    for name in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY"):
        env.pop(name, None)
    return env


# What the offline speller makes of tests/e2e/data/offline.srt with Debian's
# Korean dictionary: each unknown word marked and replaced by its first
# suggestion, &, < and > escaped, the line break sign kept.
EXPECTED_ROWS = [
    ("어제 그 일은 잘 됬다.", "어제 그 일은 잘 <em class='red_text'>됐다</em>."),
    ("몇일 동안↵비가 왔어요", "<em class='red_text'>며칠</em> 동안↵비가 왔어요"),
    ("그럼 제가 할께요 &amp; 갈게요", "그럼 제가 <em class='red_text'>할게요</em> &amp; 갈게요"),
    ("오늘은 날씨가 정말 좋네요.", "오늘은 날씨가 정말 좋네요."),
    ("TV를 3시간 봤어요", "TV를 3시간 봤어요"),
]


def offline_check(svc, work):
    with open(os.path.join(DATA, "offline.srt"), "rb") as f:
        content = f.read()
    with open(os.path.join(DATA, "offline_checked.srt"), "rb") as f:
        expected = f.read()

    started = time.time()
    status, _, body = svc.form("/uploadXML", [("workType", "srt"), ("speller", "offline")],
                               [("uploadFile", "offline.srt", content)])
    check(status == 200 and body == b'{"TXTCNT":"5"}',
          "upload for the offline speller counts 5 captions, no access key needed (got %d %r)" % (status, body))
    if not check(wait_for(os.path.join(work, "offline.srt.tmp"), 120), "the job writes offline.srt.tmp"):
        return
    print("     checked in %.1f s" % (time.time() - started), flush=True)

    status, _, body = svc.form("/getResult", [("resFile", "offline.srt.tmp")])
    try:
        rows = json.loads(body)
    except ValueError:
        rows = None
    got = [(r.get("origin_html"), r.get("html")) for r in rows] if isinstance(rows, list) else body[:200]
    check(got == EXPECTED_ROWS, "rows in the online speller's markup, corrected by the dictionary"
          + ("" if got == EXPECTED_ROWS else " (got %r)" % (got,)))
    if not isinstance(rows, list):
        return

    values = [edit_text(r["html"]) for r in rows]
    payload = json.dumps([{"idx": 0, "value": v} for v in values], ensure_ascii=False)
    status, _, body = svc.form("/saveData", [("fname", "offline.srt"), ("saveData", payload), ("workType", "srt")])
    want = b'{"filename":"offline_checked.srt","result":"OK"}'
    if not check(status == 200 and body == want, "save replies %r (got %r)" % (want, body)):
        return
    status, _, body = svc.request("GET", "/getResFile/" + urllib.parse.quote("offline_checked.srt"))
    same = status == 200 and body == expected
    check(same, "the downloaded copy equals offline_checked.srt" + ("" if same else " (got %d: %r)" % (status, body[:400])))


def main():
    program = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "..", "build", "zarvo2"))
    box = tempfile.mkdtemp(prefix="zarvo-offline-e2e.")
    xvfb = None
    proc = None
    log = None
    try:
        xvfb, display = start_display(box)
        env = environment(box, display)
        work = os.path.join(env["XDG_CONFIG_HOME"], "Zarvo2", "work")
        runner = ["dbus-run-session", "--"] if shutil.which("dbus-run-session") else []
        log = open(os.path.join(box, "zarvo2.log"), "wb")
        proc = subprocess.Popen(runner + [program], env=env, stdout=log, stderr=subprocess.STDOUT,
                                start_new_session=True)

        port = None
        end = time.time() + 60
        while time.time() < end and proc.poll() is None and port is None:
            # The program is the session's last process (dbus-run-session starts it).
            for pid in [int(p) for p in os.listdir("/proc") if p.isdigit()]:
                try:
                    if os.getsid(pid) != proc.pid or os.readlink("/proc/%d/exe" % pid) != program:
                        continue
                    for p in listening_ports(pid):
                        if Service(p).request("GET", "/getVer")[0] == 200:
                            port = p
                except OSError:
                    continue
            time.sleep(0.2)
        if not check(port is not None, "the program serves on a local port"):
            return 1
        svc = Service(port)

        offline_check(svc, work)

        status, _, _ = svc.request("GET", "/shutdown")
        check(status == 200, "quit is answered (got %d)" % status)
        try:
            code = proc.wait(timeout=30)
            check(code == 0, "the program ends with status 0 after quit (got %d)" % code)
        except subprocess.TimeoutExpired:
            check(False, "the program ends after quit")
    finally:
        if proc is not None and proc.poll() is None:
            os.killpg(proc.pid, signal.SIGTERM)
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
        if log is not None:
            log.close()
        show_program_output(os.path.join(box, "zarvo2.log"))
        if xvfb is not None:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(box, ignore_errors=True)
    if exit_status():
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
