#!/usr/bin/env python3
"""bomreport's 36,000-member run in a job directory on an sshfs mount, side
by side with `sort --parallel=1 -o OUT` of the same extract on the same
mount, with the file-system requests of each counted.

The share is the one of tests/netfs: a private sshd on 127.0.0.1 (its own
host key and configuration) serving a directory over SFTP, mounted with
sshfs with every cache off (no directory cache, no kernel cache of names,
attributes or contents), as a second PC would see it. The extract is
bench/generate.py's (36,000 matching members in one file, JOB01.TXT, and the
dialogue's answers); bomreport keeps its temporary files in the local
temporary area, as it does.

Each pair is timed in ROUNDS hyperfine runs (default 5) of RUNS timed runs
(default 20, after 3 warm-ups), pinned to core CORE (default 13); a round
gives the ratio of the two medians, and the figure is the median of the
rounds' ratios. The requests are the system calls of each program on the
mount (strace -f -y, those whose path or descriptor is on the mount).
Goal: bomreport at most half of sort's time and of its requests.

Usage: bench/sshfs_run.py BOMREPORT   (as root: sshd and FUSE)
"""

import importlib.util
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
module_source = importlib.util.spec_from_file_location(
    "netfs", os.path.join(here, "..", "tests", "netfs", "job_directory_netfs_test.py"))
netfs = importlib.util.module_from_spec(module_source)
module_source.loader.exec_module(netfs)

ROUNDS = int(os.environ.get("ROUNDS", "5"))
RUNS = int(os.environ.get("RUNS", "20"))
CORE = os.environ.get("CORE", "13")
ENV = dict(os.environ, LC_ALL="C")


def timed(bomreport_command, sort_command, cwd):
    """Median over the rounds of the ratio bomreport / sort, with the two
    medians of that round."""
    out = os.path.join(tempfile.gettempdir(), "sshfs-bench-%d.json" % os.getpid())
    rounds = []
    try:
        for _ in range(ROUNDS):
            subprocess.run(["taskset", "-c", CORE, "hyperfine", "-N", "-w", "3", "-r", str(RUNS),
                            "--prepare", "rm -f BENCH.OUT SORTED.OUT", "--export-json", out,
                            "-n", "bomreport", bomreport_command, "-n", "sort", sort_command],
                           cwd=cwd, env=ENV, check=True, capture_output=True)
            results = json.load(open(out))["results"]
            a, b = results[0]["median"], results[1]["median"]
            rounds.append((a / b, a, b))
    finally:
        if os.path.exists(out):
            os.remove(out)
    rounds.sort()
    return rounds[len(rounds) // 2], (rounds[0][0], rounds[-1][0])


def requests(command, cwd, mount):
    """The system calls of the command (and its children) on the mount."""
    trace = os.path.join(tempfile.gettempdir(), "sshfs-bench-%d.trace" % os.getpid())
    try:
        subprocess.run(["sh", "-c", "rm -f BENCH.OUT SORTED.OUT"], cwd=cwd, check=True)
        subprocess.run(["strace", "-f", "-y", "-qq", "-e", "trace=%file,%desc", "-o", trace,
                        "sh", "-c", command], cwd=cwd, env=ENV, check=True,
                       capture_output=True)
        calls = {}
        call = re.compile(r'^(?:\d+\s+)?(\w+)\((?:(\d+)<([^>]*)>|AT_FDCWD<[^>]*>, "([^"]*)"|"([^"]*)")?')
        with open(trace, errors="replace") as lines:
            for line in lines:
                found = call.match(line)
                if not found or found.group(1) == "execve":
                    continue
                # A call on a descriptor of a file on the mount, or on a path
                # there (a relative one is in the working directory, on the
                # mount).
                fd_path = found.group(3)
                path = found.group(4) if found.group(4) is not None else found.group(5)
                if fd_path is not None:
                    on_mount = fd_path.startswith(mount + "/") or fd_path == mount
                elif path is not None:
                    on_mount = not path.startswith("/") or path.startswith(mount + "/")
                else:
                    on_mount = False
                if on_mount:
                    calls[found.group(1)] = calls.get(found.group(1), 0) + 1
        return sum(calls.values()), calls
    finally:
        if os.path.exists(trace):
            os.remove(trace)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    bomreport = os.path.abspath(sys.argv[1])
    for program in ("hyperfine", "strace", "taskset"):
        if not shutil.which(program):
            print("%s is not installed" % program, file=sys.stderr)
            return 2
    cleanup = netfs.Cleanup()
    scratch = netfs.scratch_directory()
    try:
        try:
            share = netfs.sshfs_share(scratch, cleanup)
        except netfs.Skip as reason:
            print("SKIP: %s" % reason, file=sys.stderr)
            return 77
        server, (mount, _) = share.case_directory("bench")
        subprocess.run([sys.executable, os.path.join(here, "generate.py"), "extract", server,
                        "36000", "1"], check=True)
        bomreport_command = "sh -c '%s < answers.txt > /dev/null'" % bomreport
        sort_command = "sort --parallel=1 -o SORTED.OUT JOB01.TXT"
        subprocess.run(bomreport_command, shell=True, cwd=mount, check=True)
        if not os.path.getsize(os.path.join(server, "BENCH.OUT")):
            print("bomreport made no report on the mount", file=sys.stderr)
            return 1
        (ratio, a, b), (low, high) = timed(bomreport_command, sort_command, mount)
        ours, our_calls = requests(bomreport_command.split(" ", 2)[2].strip("'"), mount, mount)
        theirs, their_calls = requests(sort_command, mount, mount)
        print("bomreport 36,000 members on sshfs: %.1f ms, sort %.1f ms: %.2fx (%.2f-%.2fx); "
              "goal <= 0.5x" % (a * 1e3, b * 1e3, ratio, low, high))
        print("requests on the mount: bomreport %d, sort %d: %.2fx; goal <= 0.5x"
              % (ours, theirs, ours / theirs))
        print("  bomreport: %s" % ", ".join("%s %d" % kv for kv in sorted(our_calls.items())))
        print("  sort:      %s" % ", ".join("%s %d" % kv for kv in sorted(their_calls.items())))
        return 0
    finally:
        cleanup.run()
        still = [p for p in netfs.mount_points() if p.startswith(scratch + os.sep)]
        if not still:
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
