#!/usr/bin/env python3
"""Whole-run benchmark of bomreport.

Generates extract files of 1,999, 2,000 and 36,000 matching lines (with a
fixed seed, plus lines that do not pass mixed in), runs the real program in a
scratch directory with a scripted dialogue (the file names, ".", an output
name, project, company, "Y" for all categories) and reports the wall time
and the peak memory of each run, measured by /usr/bin/time -v.

    bench/bomreport_whole_run.py path/to/bomreport [--repeat N]

Memory must not grow with the extracts: the peak at 36,000 records should
stay within 10% of the peak at 2,000.
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

SIZES = ["W8X31", "W12X26", "W14X90", "C10X15.3", "C8X11.5", "L4X4X1/4", "L6X4X3/8",
         "WT6X13", "PIPE 4 STD", "PIPE 6 XS", "HSS4X4X1/4", "HSS6X4X3/8", "PL1/2X10"]
DESCRIPTIONS = {
    1: ["WIDE FLANGE BEAM", "WIDE FLANGE COLUMN"],
    2: ["CHANNEL", "CHANNEL GIRT"],
    3: ["ANGLE", "ANGLE BRACE"],
    4: ["STRUCTURAL TEE"],
    5: ["STANDARD PIPE", "EXTRA STRONG PIPE"],
    6: ["SQUARE TUBE"],
    7: ["RECTANGULAR TUBE"],
    8: ["PLATE", "ANCHOR BOLT", "SHEAR STUD"],
}
COUNTS = [1999, 2000, 36000]


def extract_text(matching, rng):
    """Lines of which `matching` pass with every category selected; every
    tenth line is followed by one that does not pass."""
    lines = []
    for i in range(matching):
        category = rng.randint(1, 8)
        description = rng.choice(DESCRIPTIONS[category])
        size = rng.choice(SIZES)
        if category == 8:
            length = "(-)"
        else:
            length = "%d.%s" % (rng.randint(1, 480), rng.choice(["0", "25", "5", "75", "125"]))
        lines.append("| %d | %s |  %s |  %.1f, %.1f, %s |\r\n"
                     % (category, size, length, rng.uniform(0, 100), rng.uniform(0, 100),
                        description))
        if i % 10 == 9:
            lines.append("| 1 | W8X31 |  0.75 |  1.0, 2.0, WIDE FLANGE BEAM |\r\n")
    return "".join(lines)


def run_once(program, count, seed):
    rng = random.Random(seed)
    directory = tempfile.mkdtemp(prefix="bomreport_bench.")
    try:
        # Two files, half the records each.
        names = ["part1", "part2"]
        halves = [count // 2, count - count // 2]
        for name, half in zip(names, halves):
            with open(os.path.join(directory, name.upper() + ".TXT"), "wb") as f:
                f.write(extract_text(half, rng).encode("ascii"))
        answers = "".join(n + "\n" for n in names) + ".\nbench\nbench project\nbench company\nY\n"
        started = time.monotonic()
        done = subprocess.run(["/usr/bin/time", "-v", program], cwd=directory,
                              input=answers.encode("ascii"), stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
        elapsed = time.monotonic() - started
        err = done.stderr.decode("ascii", "replace")
        peak = re.search(r"Maximum resident set size \(kbytes\): (\d+)", err)
        wall = re.search(r"Elapsed \(wall clock\) time.*: (\S+)", err)
        report = os.path.join(directory, "BENCH.OUT")
        if done.returncode != 0 or not os.path.exists(report):
            sys.exit("run of %d records failed (status %d):\n%s" % (count, done.returncode, err))
        left = [n for n in os.listdir(directory) if n.endswith(".tmp")]
        if left:
            sys.exit("run of %d records left %s" % (count, left))
        return elapsed, int(peak.group(1)) if peak else 0, wall.group(1) if wall else "?"
    finally:
        shutil.rmtree(directory, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program", help="path of the bomreport binary")
    parser.add_argument("--repeat", type=int, default=3, help="runs per size (best is kept)")
    args = parser.parse_args()
    program = os.path.abspath(args.program)

    peaks = {}
    print("%8s  %10s  %14s" % ("records", "time (s)", "peak RSS (kB)"))
    for count in COUNTS:
        runs = [run_once(program, count, seed=1990 + count) for _ in range(args.repeat)]
        best = min(r[0] for r in runs)
        peak = max(r[1] for r in runs)
        peaks[count] = peak
        print("%8d  %10.3f  %14d" % (count, best, peak))
    ratio = peaks[36000] / peaks[2000] if peaks[2000] else 0.0
    print("peak at 36,000 / peak at 2,000: %.3f (%s)"
          % (ratio, "within 10%" if ratio <= 1.10 else "OVER 10%"))
    return 0 if ratio <= 1.10 else 1


if __name__ == "__main__":
    sys.exit(main())
