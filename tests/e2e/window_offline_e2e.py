#!/usr/bin/python3
"""The offline speller in the real program's window, and the user's own
dictionary across files and starts (inside tools/sandbox/run-sandboxed.sh):

    run-sandboxed.sh /usr/bin/python3 tests/e2e/window_offline_e2e.py build/zarvo2

As a user does it: "오프라인 사전" is chosen on the page, Ctrl+O and the typed
path open a Korean episode (the public srt-tools episode when ../shared/samples
is there, else a small file of the test's own). The speller's suggestions are
offered, not applied: the copy saved at once equals the upload. F8 walks the
marks to a name, "D" puts it into the user's dictionary. The program is then
started again, and a second file holding the same name is checked: the name
is marked nowhere in it.

Screens to look at, beside the program: window_offline_checked.png (the
episode's first screen after the check), window_offline_popup.png (the mark's
popup on the name), window_offline_second.png (the second file scrolled to
the name, unmarked).
"""

import json
import os
import re
import sys
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import window_util as wu  # noqa: E402
from harness import Service, check  # noqa: E402

until = wu.until
NAME = "클레어"
SAMPLES = os.path.join(os.environ.get("ZARVO_SAMPLES_DIR") or os.path.join(HERE, "..", "..", "..", "shared", "samples"),
                       "srt-tools")
# The speller choice at the right end of the title line: the label's text
# "오프라인 사전" (a click on a label checks its radio), window coordinates.
OFFLINE_LABEL = (1222, 18)
MARK = re.compile(r"<em class='(\w+)'>(.*?)</em>")
TAG = re.compile(r"<[^>]*>")


def srt(lines):
    return "".join("%d\n00:00:%02d,000 --> 00:00:%02d,500\n%s\n\n" % (i + 1, i, i, t)
                   for i, t in enumerate(lines)).encode()


def episodes(box):
    """(first file, second file) to check: the public episodes when present,
    else two small files of our own; each holds the name."""
    first, second = os.path.join(SAMPLES, "s01-utf8.srt"), os.path.join(SAMPLES, "s02-cp949.smi")
    show = os.path.join(box, "offline")
    os.makedirs(show, exist_ok=True)
    if os.path.exists(first) and os.path.exists(second):
        pairs = [(first, "ep01.srt"), (second, "ep02.smi")]
        out = []
        for src, name in pairs:
            with open(src, "rb") as f, open(os.path.join(show, name), "wb") as g:
                g.write(f.read())
            out.append(os.path.join(show, name))
        return out
    print("     %s is absent: two small files of the test's own" % SAMPLES, flush=True)
    texts = (["어제 그 일은 잘 됬다.", "%s 아줌마 이야기는 안 해?" % NAME, "오늘은 날씨가 좋네요."],
             ["그럼 제가 할께요", "나 대신 %s 할머니에게 안부 전해 줄래?" % NAME])
    out = []
    for k, lines in enumerate(texts):
        path = os.path.join(show, "ep%02d.srt" % (k + 1))
        with open(path, "wb") as f:
            f.write(srt(lines))
        out.append(path)
    return out


def marks_before(rows, word):
    """How many marks the page's jumps pass before the mark on the first place
    of `word` (marks in document order); None if that place is not marked.
    A mark shows the suggestion, so the place is found by where the mark
    starts in its caption: where the word starts in the original."""
    seen = 0
    for row in rows:
        html, orig = row.get("html") or "", row.get("origin_html") or ""
        at = orig.find(word)
        for m in MARK.finditer(html):
            if at >= 0 and len(TAG.sub("", html[:m.start()])) == at:
                return seen
            seen += 1
        if at >= 0:
            return None
    return None


def check_offline(x, proc, path, shots, screenshot):
    """In the running program, checks `path` with the offline speller as the
    user does; (window, service, rows), or None where a step failed."""
    window = wu.wait_window(x, proc)
    if not window:
        return None
    wu.wait_drawn(x)
    port = wu.service_port(proc.pid)
    if not check(port is not None, "the program's service is found"):
        return None
    svc = Service(port)
    ox, oy = x.origin(window)
    x.click(ox + OFFLINE_LABEL[0], oy + OFFLINE_LABEL[1])
    time.sleep(0.5)
    if not wu.open_file(x, window, path):
        return None
    name = os.path.basename(path)
    state = until(120, lambda: svc.job(name).get("state") in ("done", "failed", "cancelled") and svc.job(name),
                  pause=0.5)
    check(bool(state) and state.get("state") == "done" and state.get("speller") == "offline",
          "%s is checked by the offline speller (%r)" % (name, state))
    time.sleep(3)  # the blocks are drawn
    wu.save_screen(x, os.path.join(shots, screenshot))
    return window, svc, svc.rows(name)


def add_name(x, proc, first, data, shots):
    """The first file: nothing applied, and the name into the dictionary."""
    checked = check_offline(x, proc, first, shots, "window_offline_checked.png")
    if not checked:
        return
    window, svc, rows = checked
    marked = sum(1 for r in rows if MARK.search(r.get("html") or ""))
    print("     %s: %d captions, %d marked" % (os.path.basename(first), len(rows), marked), flush=True)
    skip = marks_before(rows, NAME)
    if not check(skip is not None, "%s is marked in the first file" % NAME):
        print("     %r" % [r.get("html") for r in rows if NAME in (r.get("origin_html") or "")], flush=True)
        return

    # Offered, not applied: saved at once, the copy is the upload itself.
    wu.focus_page(x, window)
    before = set(x.named_windows())
    x.key(b"s", control=True)
    dialog = wu.new_dialog(x, before)
    if check(dialog != 0, "Ctrl+S opens the save dialog"):
        wu.onto(x, dialog)
        x.key(b"Return")
        stem, ext = os.path.splitext(first)
        saved = stem + "_checked" + ext
        if check(bool(until(15, lambda: os.path.exists(saved))), "the copy is saved beside the file"):
            time.sleep(0.5)
            check(wu.read(saved) == wu.read(first),
                  "saved with no change, the copy is the upload byte for byte (nothing applied)")
        time.sleep(1.5)

    # F8 to the name's mark; D adds it to the dictionary.
    wu.focus_page(x, window)
    for _ in range(skip + 1):
        x.key(b"F8")
        time.sleep(0.25)
    time.sleep(1)
    wu.save_screen(x, os.path.join(shots, "window_offline_popup.png"))
    x.key(b"d")
    words = until(10, lambda: json.loads(svc.form("/getUserWords", [])[2]).get("words"))
    check(words == [NAME], "F8 to the name and D put it into the user's dictionary (got %r)" % words)
    dictionary = os.path.join(data, "user_words.txt")
    check(os.path.exists(dictionary) and NAME in wu.read(dictionary).decode("utf-8").split("\n"),
          "the dictionary is kept in the data folder")


def name_known(x, proc, second, shots):
    """After a new start, the second file: the name is marked nowhere."""
    checked = check_offline(x, proc, second, shots, "window_offline_second_top.png")
    if not checked:
        return
    window, _, rows = checked
    places = [k for k, r in enumerate(rows) if NAME in (r.get("origin_html") or "")]
    check(bool(places), "the second file holds the name (%d captions)" % len(places))
    check(all(marks_before([rows[k]], NAME) is None for k in places),
          "after a restart the name is marked nowhere in the second file")
    if places:
        ox, oy = x.origin(window)
        wu.scroll_blocks(x, ox, oy, places[0] - 2)
        wu.save_screen(x, os.path.join(shots, "window_offline_second.png"))
    check(proc.poll() is None, "the program is still running")


def run(x, program, box, data, shots):
    first, second = episodes(box)
    with wu.running(program, os.path.join(box, "zarvo2-offline.log")) as proc:
        add_name(x, proc, first, data, shots)
    with wu.running(program, os.path.join(box, "zarvo2-offline-2.log")) as proc:
        name_known(x, proc, second, shots)


def scenario(x, program, box, data):
    run(x, program, box, data, os.path.dirname(os.path.abspath(program)))


if __name__ == "__main__":
    sys.exit(wu.script_main(scenario, sys.argv))
