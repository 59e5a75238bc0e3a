#!/usr/bin/python3
"""Reads every #include under src/ and fails on one that points against the
allowed direction, as docs/architecture.md draws it.

    python3 tests/include_direction_test.py [repository root]

The allowed folders are read from the table in docs/architecture.md (its
"may include" column), so the drawing and this check cannot drift apart. The
libraries that only one folder may reach are listed here. A known exception
is listed below with the reason it still stands; the check also fails when an
exception is no longer needed, so that it is taken out as soon as the code
no longer uses it.
"""

import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                       os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

# Folder -> the project headers of another folder it may still include, and why.
KNOWN_EXCEPTIONS = {}

# System headers that belong to one folder: the library behind its adapter.
OWNED_SYSTEM_HEADERS = {
    "gtk/": "shell", "webkit2/": "shell", "httplib.h": "http", "curl/": "spellcheck",
    "hunspell": "spellcheck", "brotli/": "spellcheck", "zlib.h": "spellcheck", "expat.h": "formats",
    # The SIMD intrinsics: every wide form sits beside its portable one there.
    "mmintrin.h": "text", "xmmintrin.h": "text", "emmintrin.h": "text", "pmmintrin.h": "text",
    "tmmintrin.h": "text", "smmintrin.h": "text", "nmmintrin.h": "text", "immintrin.h": "text",
    "x86intrin.h": "text", "arm_neon.h": "text",
}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def allowed_table():
    """{folder: set of folders it may include}, from docs/architecture.md."""
    path = os.path.join(ROOT, "docs", "architecture.md")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    table = {}
    for line in text.splitlines():
        m = re.match(r"^\|\s*`src/([a-z]+)/`\s*\|\s*([^|]*)\|", line)
        if m:
            folders = set(re.findall(r"`([a-z]+)`", m.group(2)))
            table[m.group(1)] = folders
    if not table:
        sys.exit("%s: no table of folders found" % path)
    return table


def main():
    table = allowed_table()
    src = os.path.join(ROOT, "src")
    folders = {d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d))}
    faults = []
    missing = sorted(folders - set(table))
    if missing:
        faults.append("docs/architecture.md does not draw the folders %s" % missing)
    used_exceptions = set()
    checked = 0
    for folder in sorted(folders):
        for dirpath, _, names in os.walk(os.path.join(src, folder)):
            for name in sorted(names):
                if not name.endswith((".h", ".cc", ".in")):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, ROOT)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for kind, header in INCLUDE.findall(text):
                    checked += 1
                    if kind == "<":
                        for prefix, owner in OWNED_SYSTEM_HEADERS.items():
                            if header.startswith(prefix) and folder != owner:
                                faults.append("%s includes <%s>, which only src/%s/ may use"
                                              % (rel, header, owner))
                        continue
                    target = header.split("/", 1)[0] if "/" in header else None
                    if target is None or target == folder or target not in folders:
                        continue  # result.h, settings.h, generated headers, own folder
                    if target in table.get(folder, set()):
                        continue
                    exception = KNOWN_EXCEPTIONS.get((folder, target))
                    if exception and header in exception[0]:
                        used_exceptions.add((folder, target))
                        continue
                    faults.append("%s includes \"%s\": src/%s/ may not depend on src/%s/"
                                  % (rel, header, folder, target))
    for key, (_, why) in KNOWN_EXCEPTIONS.items():
        if key not in used_exceptions:
            faults.append("the known exception %s -> %s is no longer used: take it out of %s "
                          "(it stood because %s)" % (key[0], key[1], os.path.basename(__file__), why))
    for fault in faults:
        print("FAIL " + fault)
    print("%d includes read under src/, %d against the allowed direction" % (checked, len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
