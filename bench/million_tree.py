#!/usr/bin/env python3
"""One million entries: 100 folders of 100 subfolders of 98 empty files each.

Usage: million_tree.py ROOT"""
import os
import sys

root = sys.argv[1]
for a in range(100):
    for b in range(100):
        d = os.path.join(root, f"folder-{a:03d}", f"subfolder-{b:03d}")
        os.makedirs(d)
        for f in range(98):
            open(os.path.join(d, f"file-{f:04d}.txt"), "w").close()
