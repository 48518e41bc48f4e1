#!/usr/bin/env python3
"""A tree for the scan benchmarks: PROJECTS projects with sources and docs; every second one has a
package.json, a dist and node_modules. 560 projects make about 106k entries, 2800 about 529k.

Usage: scan_tree.py ROOT PROJECTS"""
import os
import sys

root, projects = sys.argv[1], int(sys.argv[2])


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


for p in range(1, projects + 1):
    proj = f"{root}/work/p{p}"
    for f in range(1, 41):
        write(f"{proj}/src/a/b/f{f}.c", b"code\n")
    for f in range(1, 11):
        write(f"{proj}/docs/d{f}.md", b"doc\n")
    if p % 2 == 0:
        write(f"{proj}/package.json", b"{}\n")
        write(f"{proj}/dist/bundle.js", b"x\n")
        for m in range(1, 13):
            for f in range(1, 21):
                write(f"{proj}/node_modules/m{m}/lib/f{f}.js", bytes(512))
