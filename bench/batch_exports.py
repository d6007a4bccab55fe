"""Writes a folder of seeded optimisation exports for `corvane batch`: python3 batch_exports.py COUNT PASSES DIR

Each export holds PASSES passes of passes_csv.py drawn from a seed of its own, so every run writes the same
bytes and the exports differ from each other."""
import os
import sys

from passes_csv import write_passes

count, passes, folder = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
os.makedirs(folder, exist_ok=True)
for export in range(count):
    write_passes(passes, os.path.join(folder, f"export_{export:03d}.csv"), seed=1000 + export)
