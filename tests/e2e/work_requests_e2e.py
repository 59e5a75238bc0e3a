#!/usr/bin/python3
"""The real program end to end, inside tools/sandbox/run-sandboxed.sh.

    run-sandboxed.sh /usr/bin/python3 tests/e2e/work_requests_e2e.py build/zarvo2

Starts the program, finds the port of its local service and drives it as the
page does: for each work type it uploads a fixture (tests/e2e/data), waits for
the spell-check job's result file, saves edited texts and downloads the
corrected copy, which must equal the expected copy byte for byte. Then the
faults: no access key, a speller failure in the middle of a job (kept rows,
retry of the rest, and a copy equal to that of an unbroken run), a foreign Host
or Origin, and the quit request.
"""

import json
import os
import subprocess
import sys
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "data")
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)
from harness import (Service, check, edit_text, exit_status, listening_ports,  # noqa: E402
                     show_program_output, speller_control, speller_log, stop, wait_for)


# ---- the scenarios -------------------------------------------------------------------

def work_types(svc, work):
    with open(os.path.join(DATA, "cases.json"), encoding="utf-8") as f:
        cases = json.load(f)
    for work_type, case in cases.items():
        name = case["file"]
        with open(os.path.join(DATA, name), "rb") as f:
            content = f.read()
        with open(os.path.join(DATA, case["expected"]), "rb") as f:
            expected = f.read()

        status, headers, body = svc.form("/uploadXML", [("workType", work_type)],
                                         [("uploadFile", name, content)])
        check(status == 200 and body == b'{"TXTCNT":"%d"}' % case["count"],
              "%s: upload counts %d captions (got %d %r)" % (work_type, case["count"], status, body))
        check(headers.get("Access-Control-Allow-Origin") == "*", "%s: upload reply carries CORS" % work_type)

        result_file = os.path.join(work, name + ".tmp")
        if not check(wait_for(result_file, 60), "%s: the job writes %s" % (work_type, name + ".tmp")):
            continue
        status, _, body = svc.form("/getResult", [("resFile", name + ".tmp")])
        try:
            rows = json.loads(body)
        except ValueError:
            rows = None
        check(status == 200 and isinstance(rows, list) and len(rows) == case["count"]
              and all(set(r) == {"origin_html", "html"} for r in rows),
              "%s: one result row per caption (got %s)" % (
                  work_type, "%d rows" % len(rows) if isinstance(rows, list) else repr(body[:80])))

        payload = json.dumps([{"idx": 0, "value": v} for v in case["values"]], ensure_ascii=False)
        status, _, body = svc.form("/saveData", [("fname", name), ("saveData", payload),
                                                 ("workType", work_type)])
        want = b'{"filename":"%s","result":"OK"}' % case["expected"].encode()
        if not check(status == 200 and body == want, "%s: save replies %s (got %r)" % (work_type, want, body)):
            continue

        status, headers, body = svc.request("GET", "/getResFile/" + urllib.parse.quote(case["expected"]))
        check(status == 200 and body == expected,
              "%s: the downloaded copy equals %s (got %d, %d bytes)" % (work_type, case["expected"], status, len(body)))
        check(bool(headers.get("Last-Modified")), "%s: the download carries Last-Modified" % work_type)


def no_access_key(svc, work):
    speller_control("reset=1&key_mode=none")
    try:
        status, headers, body = svc.form("/uploadXML", [("workType", "srt")],
                                         [("uploadFile", "nokey.srt", b"1\n00:00:01,000 --> 00:00:02,000\nx\n")])
        check(status == 200 and body == b"", "no key: empty body (got %d %r)" % (status, body))
        check(not os.path.exists(os.path.join(work, "nokey.srt")), "no key: nothing stored")
    finally:
        speller_control("reset=1")


def speller_fails_mid_job(svc, work):
    cues = "".join("%d\n00:00:%02d,000 --> 00:00:%02d,500\n자막 %d번째 줄입니다\n\n" % (i, i, i, i)
                   for i in range(1, 41))
    speller_control("reset=1&fail_at=2")
    try:
        status, _, body = svc.form("/uploadXML", [("workType", "srt")],
                                   [("uploadFile", "broken.srt", cues.encode())])
        check(body == b'{"TXTCNT":"40"}', "mid-job failure: upload counts 40 (got %r)" % body)
        result_file = os.path.join(work, "broken.srt.tmp")
        if check(wait_for(result_file, 60), "mid-job failure: the job ends with a result file"):
            status, _, body = svc.form("/getResult", [("resFile", "broken.srt.tmp")])
            check(body == b"ZARVO_SPELL_CHECK_ERROR", "mid-job failure: its marker (got %r)" % body)
    finally:
        speller_control("reset=1")


def check_and_save(svc, work, name, label):
    """Waits for the job's rows, saves them as the page would; returns (rows, copy)."""
    if not check(wait_for(os.path.join(work, name + ".tmp"), 120), "%s: the job writes its result" % label):
        return None, None
    _, _, body = svc.form("/getResult", [("resFile", name + ".tmp")])
    try:
        rows = json.loads(body)
    except ValueError:
        check(False, "%s: the result is rows (got %r)" % (label, body[:80]))
        return None, None
    payload = json.dumps([{"idx": 0, "value": edit_text(r["html"])} for r in rows], ensure_ascii=False)
    _, _, body = svc.form("/saveData", [("fname", name), ("saveData", payload), ("workType", "srt")])
    reply = json.loads(body) if body.startswith(b"{") else {}
    if not check(reply.get("result") == "OK", "%s: the copy is saved (got %r)" % (label, body)):
        return rows, None
    status, _, copy = svc.request("GET", "/getResFile/" + urllib.parse.quote(reply["filename"]))
    check(status == 200, "%s: the copy downloads (got %d)" % (label, status))
    return rows, copy


def retry_after_failure(svc, work):
    """The speller fails at request 5 of 12; retrying the rest gives the unbroken run's copy."""
    cues = "".join("%d\n00:%02d:%02d,000 --> 00:%02d:%02d,900\n%d번째 자막은 이렇게 됬다\n안되요 할께요\n\n"
                   % (i, i // 60, i % 60, i // 60, i % 60, i) for i in range(1, 61)).encode()
    try:
        speller_control("reset=1")
        svc.form("/uploadXML", [("workType", "srt")], [("uploadFile", "whole.srt", cues)])
        whole_rows, whole_copy = check_and_save(svc, work, "whole.srt", "unbroken run")
        check(len(speller_log()) == 12, "unbroken run: 12 speller requests (got %d)" % len(speller_log()))

        speller_control("reset=1&fail_at=5")
        _, _, body = svc.form("/uploadXML", [("workType", "srt")], [("uploadFile", "broken.srt", cues)])
        check(body == b'{"TXTCNT":"60"}', "failure at 5 of 12: upload counts 60 (got %r)" % body)
        if not check(wait_for(os.path.join(work, "broken.srt.tmp"), 120), "failure at 5 of 12: the job ends"):
            return
        _, _, body = svc.form("/getResult", [("resFile", "broken.srt.tmp")])
        check(body == b"ZARVO_SPELL_CHECK_ERROR", "failure at 5 of 12: the marker stays the result (got %r)" % body)
        _, _, body = svc.form("/getJobInfo", [("resFile", "broken.srt.tmp")])
        info = json.loads(body)
        check(info.get("state") == "failed" and info.get("checkedBatches") == 4 and info.get("totalBatches") == 12,
              "failure at 5 of 12: 4 of 12 batches kept (got %r)" % info)
        _, _, body = svc.form("/getCheckedRows", [("resFile", "broken.srt.tmp")])
        kept = json.loads(body)
        k = kept["checked"]
        check(0 < k < 60 and kept["rows"][:k] == whole_rows[:k] and len(kept["rows"]) == 60,
              "failure at 5 of 12: the %d checked rows are those of the unbroken run" % k)

        # Retry the rest with a speller that works again (its log and count go on).
        speller_control("fail_at=0")
        _, _, body = svc.form("/resumeCheck", [("resFile", "broken.srt.tmp"), ("workType", "srt"),
                                               ("speller", "naver")])
        check(body == b'{"TXTCNT":"60"}', "retry: counts 60 (got %r)" % body)
        rows, copy = check_and_save(svc, work, "broken.srt", "retry")
        log = speller_log()
        fresh = [e for e in log if not e.get("resent")]
        check(len(fresh) == 5 + 8, "retry: batches 5-12 sent once more, 8 requests (got %d in all)" % len(fresh))
        numbers = [e["params"].get("_") for e in fresh]
        check(len(set(numbers)) == len(numbers), "retry: no request number used twice")
        check(rows == whole_rows, "retry: one row per caption, as in the unbroken run")
        check(whole_copy is not None and "이렇게 됐다".encode() in whole_copy and "안 돼요".encode() in whole_copy,
              "unbroken run: the copy holds the corrections")
        check(copy is not None and copy == whole_copy,
              "retry: the copy equals the unbroken run's (%s vs %s bytes)" % (
                  len(copy) if copy else None, len(whole_copy) if whole_copy else None))
    finally:
        speller_control("reset=1")


def foreign_callers(svc):
    status, _, body = svc.request("GET", "/getVer", origin=None)
    check(status == 200 and body == b'{"ver":"0.0.0.2"}', "version without Origin (got %d %r)" % (status, body))
    status, _, _ = svc.request("GET", "/getVer", host="localhost:%d" % svc.port)
    check(status == 200, "version with Host localhost (got %d)" % status)
    for what, kw in [("foreign Host", {"host": "evil.example:%d" % svc.port}),
                     ("Host with another port", {"host": "127.0.0.1:%d" % (svc.port ^ 1)}),
                     ("foreign Origin", {"origin": "http://evil.example"}),
                     ("null Origin", {"origin": "null"})]:
        status, _, _ = svc.request("GET", "/getVer", **kw)
        check(status == 403, "%s is refused with 403 (got %d)" % (what, status))


def main():
    program = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "build", "zarvo2")
    box = os.environ.get("ZARVO_SANDBOX")
    if not box or "XDG_CONFIG_HOME" not in os.environ:
        print("run this inside tools/sandbox/run-sandboxed.sh", file=sys.stderr)
        return 2
    work = os.path.join(os.environ["XDG_CONFIG_HOME"], "Zarvo2", "work")
    log = open(os.path.join(box, "zarvo2.log"), "wb")
    proc = subprocess.Popen([program], stdout=log, stderr=subprocess.STDOUT)
    try:
        port = None
        end = time.time() + 60
        while time.time() < end and proc.poll() is None:
            ports = listening_ports(proc.pid) - {int(os.environ["ZARVO_FAKESPELLER_PORT"])}
            if len(ports) == 1:
                port = ports.pop()
                try:
                    if Service(port).request("GET", "/getVer")[0] == 200:
                        break
                except OSError:
                    pass
            time.sleep(0.2)
        if not check(port is not None and proc.poll() is None, "the program serves on a local port"):
            return 1
        svc = Service(port)

        foreign_callers(svc)
        work_types(svc, work)
        no_access_key(svc, work)
        speller_fails_mid_job(svc, work)
        retry_after_failure(svc, work)

        status, _, body = svc.request("GET", "/shutdown")
        check(status == 200 and body == b"", "quit is answered (got %d %r)" % (status, body))
        try:
            code = proc.wait(timeout=20)
            check(code == 0, "the program ends with status 0 after quit (got %d)" % code)
        except subprocess.TimeoutExpired:
            check(False, "the program ends after quit")
    finally:
        stop(proc)
        log.close()
        show_program_output(os.path.join(box, "zarvo2.log"))
    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
