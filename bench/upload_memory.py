#!/usr/bin/python3
"""Peak memory of the local service while it takes an upload.

    bench/upload_memory.py BUILD_DIR [MEGABYTES]

Starts the service (BUILD_DIR/tools/pageserver/zarvo_pageserver) against the
substitute speller, uploads a generated SubRip file and a generated Premiere
sequence of about MEGABYTES (default 100) each, as the page does (one
multipart form), and reports the service's peak resident memory while it took
the upload, stored it, read it and started the job, as a multiple of the
upload's size (a fresh service for each upload).
"""

import http.client
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)


def srt(megabytes):
    out, i = [], 0
    size = 0
    while size < megabytes << 20:
        i += 1
        cue = "%d\n%02d:%02d:%02d,000 --> %02d:%02d:%02d,500\n%d번째 자막은 이렇게 됬다\n안되요 할께요\n\n" % (
            i, i // 3600 % 100, i // 60 % 60, i % 60, i // 3600 % 100, i // 60 % 60, i % 60, i)
        out.append(cue)
        size += len(cue.encode())
    return "".join(out).encode(), i


def premiere(megabytes):
    head = ('<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE xmeml>\n<xmeml version="4">\n'
            '  <sequence id="sequence-1">\n    <name>bench</name>\n    <media>\n      <video>\n'
            '        <track>\n')
    tail = "        </track>\n      </video>\n    </media>\n  </sequence>\n</xmeml>\n"
    item = ('          <generatoritem id="Outline Text %d">\n            <name>Outline Text</name>\n'
            '            <start>%d</start>\n            <end>%d</end>\n            <effect>\n'
            '              <name>Outline Text</name>\n              <effectid>Outline Text</effectid>\n'
            '              <effecttype>generator</effecttype>\n              <parameter>\n'
            '                <parameterid>str</parameterid>\n                <name>Text</name>\n'
            '                <value>%d번째 자막은 이렇게 됬다&#13;안되요 할께요</value>\n'
            '              </parameter>\n            </effect>\n          </generatoritem>\n')
    out, i, size = [head], 0, len(head)
    while size < megabytes << 20:
        i += 1
        piece = item % (i, i * 100, i * 100 + 90, i)
        out.append(piece)
        size += len(piece.encode())
    out.append(tail)
    return "".join(out).encode(), i


def status_kb(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def upload(port, name, work_type, content):
    boundary = "----zarvoBench" + uuid.uuid4().hex
    head = (b"--%s\r\nContent-Disposition: form-data; name=\"workType\"\r\n\r\n%s\r\n"
            b"--%s\r\nContent-Disposition: form-data; name=\"uploadFile\"; filename=\"%s\"\r\n"
            b"Content-Type: application/octet-stream\r\n\r\n"
            % (boundary.encode(), work_type.encode(), boundary.encode(), name.encode()))
    tail = b"\r\n--%s--\r\n" % boundary.encode()
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=600)
    conn.putrequest("POST", "/uploadXML", skip_host=True)
    conn.putheader("Host", "127.0.0.1:%d" % port)
    conn.putheader("Content-Type", "multipart/form-data; boundary=" + boundary)
    conn.putheader("Content-Length", str(len(head) + len(content) + len(tail)))
    conn.endheaders()
    conn.send(head)
    view = memoryview(content)
    for at in range(0, len(content), 1 << 20):
        conn.send(view[at:at + (1 << 20)])
    conn.send(tail)
    reply = conn.getresponse()
    body = reply.read()
    conn.close()
    return body


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    megabytes = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    server = os.path.join(build, "tools", "pageserver", "zarvo_pageserver")
    work = tempfile.mkdtemp(prefix="zarvo-upload-bench.")
    fake = subprocess.Popen(["/usr/bin/python3", os.path.join(SOURCE, "tools", "fakespeller", "fakespeller.py"),
                             "--port", "0"], stdout=subprocess.PIPE, text=True)
    try:
        fake_port = int(fake.stdout.readline())
        for label, make, name, work_type in (("SubRip UTF-8", srt, "bench.srt", "srt"),
                                             ("Premiere XML", premiere, "bench.xml", "app")):
            content, captions = make(megabytes)
            # A service of its own for each upload, so one job's memory is not
            # counted in the next; the speller's pauses keep the job itself small.
            svc = subprocess.Popen([server, "--work", work, "--speller", "http://127.0.0.1:%d" % fake_port],
                                   stdout=subprocess.PIPE, text=True)
            try:
                port = int(json.loads(svc.stdout.readline())["service"].rsplit(":", 1)[1])
                before = status_kb(svc.pid, "VmRSS")
                t0 = time.monotonic()
                body = upload(port, name, work_type, content)
                seconds = time.monotonic() - t0
                peak = status_kb(svc.pid, "VmHWM")
            finally:
                svc.terminate()
                svc.wait()
            size_mb = len(content) / 1048576.0
            print("%-13s %7.1f MB, %7d captions: reply %s in %5.2f s; peak %7.1f MB (%+7.1f MB, %.2fx the upload)"
                  % (label, size_mb, captions, body.decode()[:24], seconds, peak / 1024.0,
                     (peak - before) / 1024.0, (peak - before) / 1024.0 / size_mb), flush=True)
            for left in os.listdir(work):
                os.remove(os.path.join(work, left))
    finally:
        fake.terminate()
        fake.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
