#!/usr/bin/env python3
"""The size of a real home for the benchmarks: 100k small files (1 B to 2 KiB) in 1,000 folders,
the same bytes on every machine."""
import os
import random
import sys

root, rng = sys.argv[1], random.Random(3)
for d in range(1000):
    p = f"{root}/folder{d:04d}"
    os.makedirs(p)
    for f in range(100):
        with open(f"{p}/file{f:03d}.txt", "wb") as out:
            out.write(rng.randbytes(rng.randint(1, 2048)))
