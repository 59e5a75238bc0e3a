#!/usr/bin/python3
"""Runs a measurement in the page inside a real WebKitGTK window, the engine of
the program's own window. Called by bench/page_resultproc.mjs under xvfb-run:

    xvfb-run -a -s '-screen 0 1400x1000x24' /usr/bin/python3 bench/page_webkit.py RESULT.json MEASURE.js

The stub of the local service answers /getVer and /getResult (with
RESULT.json), every other path 404; MEASURE.js is the body of an async
function run once the page has started (webkit_page.run_page). Prints its
result as one line of JSON.
"""

import json
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webkit_page  # noqa: E402


def result_service(result):
    class Stub(webkit_page.Service):
        def do_POST(self):
            self.body()
            if self.path == "/getResult":
                self.reply(result)
            else:
                self.reply(b"404 page not found\n", 404)

    return Stub


def main():
    with open(sys.argv[1], "rb") as f:
        result = f.read()
    with open(sys.argv[2], encoding="utf-8") as f:
        measure = f.read()
    print(json.dumps(webkit_page.run_page(result_service(result), measure)), flush=True)


if __name__ == "__main__":
    main()
