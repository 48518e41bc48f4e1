#!/usr/bin/env python3
"""A few large files for the benchmarks (4 x 256 MiB), the same bytes on every machine."""
import os
import random
import sys

root, rng = sys.argv[1], random.Random(5)
os.makedirs(root)
block = rng.randbytes(1 << 20)
for b in range(4):
    with open(f"{root}/big{b}.bin", "wb") as out:
        for i in range(256):
            # Each MiB differs from the others: no drive or cache can fold them together.
            out.write(i.to_bytes(4, "little") + b.to_bytes(4, "little") + block[8:])
