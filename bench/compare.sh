#!/usr/bin/env bash
# Both programs beside what a user would use instead, on the same generated
# data (bench/generate.py, fixed seeds), with the goals they are held to:
#
#   bomreport, 36,000 matching members in six extract files (18 run files,
#     the merge, the full report to a file, the dialogue scripted on stdin),
#     against `LC_ALL=C sort --parallel=1` of the same extract lines: <= 0.9x
#   bomreport, 1,999 members (the in-memory way), against the same sort:
#     <= 1.0x
#   markquant T, 1,000,000 rows of parts.txt, against the same sort of
#     parts.txt: <= 0.5x
#   the peak memory of each against that of its sort: <= 1.0x (the 1,999
#     members' peak is shown beside it, without a goal), and of markquant T
#     on parts lists that its numbering of texts does not shrink: 1,000,000
#     rows with every size and description distinct, the same with every
#     length text distinct too, and one unclosed field of 100 MB: <= 1.0x
#
# and a large selective run: 2,000,000 extract lines (about 100 MB) of
# which 30,000 are PIPE, PIPE alone selected, against `wc -l` of the same
# file, with the rate of each; bomreport's is held to >= 2 GB/s (the ratio
# to `wc -l` has no goal).
#
# Every command runs with LC_ALL=C in its environment (exported here, so
# that no `env` is run in front of sort) and pinned to one core (taskset,
# CORE, 13 by default).
# Each pair is timed in ROUNDS hyperfine runs (default 5) of RUNS timed runs
# (default 20, after WARMUP, default 3); a round gives the ratio of the two
# medians, and the figure printed is the median of the rounds' ratios, with
# their range. Peak memory comes from /usr/bin/time -v (the median of three
# runs).
#
# Usage: bench/compare.sh [BUILD_DIR]   (default: build/bench, built here)
set -euo pipefail
export LC_ALL=C

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="${1:-$root/build/bench}"
rounds="${ROUNDS:-5}"
runs="${RUNS:-20}"
warmup="${WARMUP:-3}"
core="${CORE:-13}"

as_root() {
    if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}
need_packages=()
command -v hyperfine >/dev/null 2>&1 || need_packages+=(hyperfine)
[ -x /usr/bin/time ] || need_packages+=(time)
command -v python3 >/dev/null 2>&1 || need_packages+=(python3)
command -v taskset >/dev/null 2>&1 || need_packages+=(util-linux)
if [ "${#need_packages[@]}" -gt 0 ]; then
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need_packages[@]}"
fi

if [ ! -x "$build/bomreport/bomreport" ] || [ ! -x "$build/markquant/markquant" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DBUILD_TESTING=OFF -DSTEEL_BENCHMARKS=OFF >/dev/null
    cmake --build "$build" -j "$(nproc)" --target bomreport markquant >/dev/null
fi
bomreport="$(cd "$build/bomreport" && pwd)/bomreport"
markquant="$(cd "$build/markquant" && pwd)/markquant"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/steel-compare.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

echo "Generating data in $scratch ..."
python3 "$here/generate.py" extract "$scratch/bom36000" 36000 6
python3 "$here/generate.py" extract "$scratch/bom1999" 1999 2
python3 "$here/generate.py" parts "$scratch/parts1000000" 1000000
python3 "$here/generate.py" selective "$scratch/selective" 2000000 30000
python3 "$here/generate.py" parts-distinct "$scratch/distinct2" 1000000 size,description
python3 "$here/generate.py" parts-distinct "$scratch/distinct3" 1000000 size,length,description
python3 "$here/generate.py" unclosed "$scratch/unclosed" 100000000

# Checks that bomreport really makes its report here.
for dir in bom36000 bom1999 selective; do
    (cd "$scratch/$dir" && "$bomreport" < answers.txt > /dev/null)
    [ -s "$scratch/$dir/BENCH.OUT" ] || { echo "bomreport made no report in $dir" >&2; exit 1; }
    rm -f "$scratch/$dir/BENCH.OUT"
done

bom_cmd() { echo "cd '$scratch/$1' && '$bomreport' < answers.txt > /dev/null"; }
sort_cmd() { echo "cd '$scratch/$1' && sort --parallel=1 $2 > /dev/null"; }
jobs36000="JOB01.TXT JOB02.TXT JOB03.TXT JOB04.TXT JOB05.TXT JOB06.TXT"
jobs1999="JOB01.TXT JOB02.TXT"

# pair NAME PREPARE COMMAND_A COMMAND_B: ROUNDS hyperfine runs of both.
pair() {
    local name="$1" prepare="$2" a="$3" b="$4"
    echo "== $name"
    for round in $(seq "$rounds"); do
        taskset -c "$core" hyperfine --style none --warmup "$warmup" --runs "$runs" \
            --prepare "$prepare" --export-json "$scratch/$name.$round.json" "$a" "$b" \
            2>&1 > /dev/null | { grep -v -e 'Warning' -e '^ *$' || true; } >&2
        python3 - "$scratch/$name.$round.json" <<'PY'
import json, sys
a, b = json.load(open(sys.argv[1]))["results"]
print("   round: %8.2f ms  %8.2f ms  %.3fx" % (a["median"] * 1e3, b["median"] * 1e3,
                                            a["median"] / b["median"]))
PY
    done
}

pair bom36000 "rm -f '$scratch/bom36000/BENCH.OUT'" "$(bom_cmd bom36000)" \
    "$(sort_cmd bom36000 "$jobs36000")"
pair bom1999 "rm -f '$scratch/bom1999/BENCH.OUT'" "$(bom_cmd bom1999)" \
    "$(sort_cmd bom1999 "$jobs1999")"
pair parts "rm -f '$scratch/parts1000000/mark.in' '$scratch/parts1000000/quant.in'" \
    "cd '$scratch/parts1000000' && '$markquant' T" "$(sort_cmd parts1000000 parts.txt)"
pair selective "rm -f '$scratch/selective/BENCH.OUT'" "$(bom_cmd selective)" \
    "cd '$scratch/selective' && wc -l JOB01.TXT > /dev/null"

# ---- Peak memory ------------------------------------------------------------
# /usr/bin/time runs each program itself (no shell in between, whose own
# memory would count), in the data's directory; the median of three runs.
peak_kb() {  # directory stdin program arguments...
    local dir="$1" input="$2"
    shift 2
    for _ in 1 2 3; do
        rm -f "$dir/BENCH.OUT" "$dir/mark.in" "$dir/quant.in"
        (cd "$dir" && taskset -c "$core" /usr/bin/time -v -o "$scratch/time.txt" \
            "$@" < "$input" > /dev/null)
        sed -n 's/.*Maximum resident set size (kbytes): //p' "$scratch/time.txt"
    done | sort -n | sed -n 2p
}
{
    # shellcheck disable=SC2086
    echo "bomreport 36000	$(peak_kb "$scratch/bom36000" answers.txt "$bomreport")"
    echo "sort 36000	$(peak_kb "$scratch/bom36000" /dev/null sort --parallel=1 $jobs36000)"
    echo "bomreport 1999	$(peak_kb "$scratch/bom1999" answers.txt "$bomreport")"
    echo "sort 1999	$(peak_kb "$scratch/bom1999" /dev/null sort --parallel=1 $jobs1999)"
    echo "markquant T 1000000	$(peak_kb "$scratch/parts1000000" /dev/null "$markquant" T)"
    echo "sort 1000000	$(peak_kb "$scratch/parts1000000" /dev/null sort --parallel=1 parts.txt)"
    for dir in distinct2 distinct3 unclosed; do
        echo "markquant T $dir	$(peak_kb "$scratch/$dir" /dev/null "$markquant" T)"
        echo "sort $dir	$(peak_kb "$scratch/$dir" /dev/null sort --parallel=1 parts.txt)"
    done
} > "$scratch/memory.tsv"

# ---- Summary ----------------------------------------------------------------
python3 - "$scratch" "$rounds" "$(stat -c %s "$scratch/selective/JOB01.TXT")" <<'PY'
import glob, json, os, statistics, sys

scratch, rounds, selective_bytes = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])


def figures(name):
    ratios, a_ms, b_ms = [], [], []
    for round in range(1, rounds + 1):
        a, b = json.load(open(os.path.join(scratch, "%s.%d.json" % (name, round))))["results"]
        ratios.append(a["median"] / b["median"])
        a_ms.append(a["median"] * 1e3)
        b_ms.append(b["median"] * 1e3)
    return statistics.median(ratios), min(ratios), max(ratios), statistics.median(
        a_ms), statistics.median(b_ms)


memory = {}
for line in open(os.path.join(scratch, "memory.tsv")):
    command, kb = line.rstrip("\n").split("\t")
    memory[command] = int(kb)

print("\n== Summary (pinned to one core; %d rounds, median of the rounds' ratios)" % rounds)
print("%-52s %9s %9s %8s %15s %6s" % ("case", "ms", "peer ms", "ratio", "range", "goal"))
rows = [("bomreport 36,000 members / sort", "bom36000", 0.9),
        ("bomreport 1,999 members / sort", "bom1999", 1.0),
        ("markquant T 1,000,000 rows / sort", "parts", 0.5),
        ("bomreport selective 2,000,000 lines / wc -l", "selective", None)]
for label, name, goal in rows:
    ratio, low, high, a, b = figures(name)
    verdict = "" if goal is None else ("met" if ratio <= goal else "NOT met")
    print("%-52s %9.2f %9.2f %7.2fx %6.2f-%5.2fx %6s %s" % (
        label, a, b, ratio, low, high, "" if goal is None else "%.1fx" % goal, verdict))
ratio, low, high, a, b = figures("selective")
selective_rate = selective_bytes / a / 1e6
print("  selective run: bomreport %.2f GB/s, wc -l %.2f GB/s (%d bytes); goal >= 2.0 GB/s %s" % (
    selective_rate, selective_bytes / b / 1e6, selective_bytes,
    "met" if selective_rate >= 2.0 else "NOT met"))

print("\n%-52s %9s %9s %8s %6s" % ("peak memory", "KB", "peer KB", "ratio", "goal"))
for label, a, b, goal in [
        ("bomreport 36,000 members / sort", "bomreport 36000", "sort 36000", 1.0),
        ("bomreport 1,999 members / sort", "bomreport 1999", "sort 1999", None),
        ("markquant T 1,000,000 rows / sort", "markquant T 1000000", "sort 1000000", 1.0),
        ("markquant T distinct sizes, descriptions / sort", "markquant T distinct2",
         "sort distinct2", 1.0),
        ("markquant T distinct sizes, lengths, descr. / sort", "markquant T distinct3",
         "sort distinct3", 1.0),
        ("markquant T one unclosed 100 MB field / sort", "markquant T unclosed",
         "sort unclosed", 1.0)]:
    ratio = memory[a] / max(memory[b], 1)
    verdict = "" if goal is None else ("met" if ratio <= goal else "NOT met")
    print("%-52s %9d %9d %7.2fx %6s %s" % (label, memory[a], memory[b], ratio,
                                          "" if goal is None else "%.1fx" % goal, verdict))
PY
