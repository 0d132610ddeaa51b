#!/usr/bin/env bash
# Side-by-side comparison of both programs with what a user would use
# instead, on the same generated data (fixed seed), each pair in one
# hyperfine run:
#   - bomreport on 36,000 matching records (18 run files, the merge, the
#     full report to a file, a scripted dialogue on stdin) against a lone
#     `LC_ALL=C sort --parallel=1` of the same extract lines and against a
#     `sort | awk` pipeline that sums the lengths per category, description
#     and size;
#   - bomreport on 1,999 records (the in-memory way) against the same peers;
#   - `markquant T` on 1,000,000 rows against `LC_ALL=C sort --parallel=1`
#     of the same parts.txt.
# Prints the medians and the ratios, then the peak memory of each command
# (from /usr/bin/time -v).
#
# Usage: bench/compare.sh [BUILD_DIR]   (default: build/bench, built here)
# Environment: RUNS (timed runs per command, default 20), WARMUP (default 3).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="${1:-$root/build/bench}"
runs="${RUNS:-20}"
warmup="${WARMUP:-3}"

as_root() {
    if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}
need_packages=()
command -v hyperfine >/dev/null 2>&1 || need_packages+=(hyperfine)
[ -x /usr/bin/time ] || need_packages+=(time)
command -v python3 >/dev/null 2>&1 || need_packages+=(python3)
command -v awk >/dev/null 2>&1 || need_packages+=(mawk)
if [ "${#need_packages[@]}" -gt 0 ]; then
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need_packages[@]}"
fi

if [ ! -x "$build/bomreport/bomreport" ] || [ ! -x "$build/markquant/markquant" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DBUILD_TESTING=OFF -DSTEEL_BENCHMARKS=OFF >/dev/null
    cmake --build "$build" -j"$(nproc)" --target bomreport markquant >/dev/null
fi
bomreport="$(cd "$build/bomreport" && pwd)/bomreport"
markquant="$(cd "$build/markquant" && pwd)/markquant"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/steel-compare.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

# ---- Data -------------------------------------------------------------------
cat > "$scratch/generate.py" <<'PY'
import os, random, sys

# Category number: sizes and descriptions of that kind of material.
CATEGORIES = {
    1: (["W8X31", "W10X33", "W12X26", "W14X90", "W16X40", "W18X50", "W21X62", "W24X76",
         "S8X18.4", "M6X20"],
        ["WIDE FLANGE BEAM", "WIDE FLANGE COLUMN", "ROOF BEAM", "FLOOR BEAM AT GRID LINE B"]),
    2: (["C6X8.2", "C8X11.5", "C10X15.3", "C12X20.7", "MC8X18.7", "C15X33.9"],
        ["CHANNEL", "CHANNEL GIRT", "STAIR STRINGER CHANNEL"]),
    3: (["L3X3X1/4", "L4X4X3/8", "L6X4X3/8", "L5X3X5/16", "L2X2X1/4", "L8X6X1/2"],
        ["ANGLE", "ANGLE BRACE", "LINTEL ANGLE", "ANGLE LEDGER AT MASONRY WALL"]),
    4: (["WT6X13", "WT8X20", "WT4X9", "WT5X11", "WT7X21.5"],
        ["STRUCTURAL TEE", "TEE HANGER"]),
    5: (["PIPE 3 STD", "PIPE 4 STD", "PIPE 6 XS", "PIPE 2 XXS", "PIPE 1-1/2 STD"],
        ["STANDARD PIPE", "EXTRA STRONG PIPE", "HANDRAIL PIPE", "PIPE COLUMN WITH CAP PLATE"]),
    6: (["HSS4X4X1/4", "HSS6X6X3/8", "HSS3X3X3/16", "HSS8X8X1/2", "HSS5X5X5/16"],
        ["SQUARE TUBE", "SQUARE TUBE COLUMN", "TUBE POST"]),
    7: (["HSS6X4X3/8", "HSS8X4X1/4", "HSS10X6X1/2", "HSS12X4X5/16", "HSS5X3X1/4"],
        ["RECTANGULAR TUBE", "RECTANGULAR TUBE HEADER"]),
    8: (["PL1/2X10", "PL3/8X6", "3/4 DIA A325", "5/8 DIA X 10", "3/4 DIA X 4", "PL1X12X1'-6"],
        ["PLATE", "ANCHOR BOLT", "SHEAR STUD", "BASE PLATE",
         "HIGH STRENGTH BOLT WITH NUT AND WASHER"]),
}
FRACTIONS = ["", ".25", ".5", ".75", ".125", ".0625", ".375", ".875"]


def length_text(rng):
    return "%d%s" % (rng.randint(12, 480), rng.choice(FRACTIONS))


def extract_line(rng):
    category = rng.randint(1, 8)
    sizes, descriptions = CATEGORIES[category]
    length = "(-)" if category == 8 else length_text(rng)
    return "| %d | %s |  %s |  %.1f, %.1f, %s |\r\n" % (
        category, rng.choice(sizes), length, rng.uniform(0, 900), rng.uniform(0, 300),
        rng.choice(descriptions))


def extracts(directory, count, files, rng):
    """`count` lines, every one matching with all categories selected, spread
    over `files` extract files; and the answers of the dialogue."""
    names = []
    for i in range(files):
        lines = count // files + (1 if i < count % files else 0)
        name = "JOB%02d" % (i + 1)
        with open(os.path.join(directory, name + ".TXT"), "w", newline="") as f:
            f.write("".join(extract_line(rng) for _ in range(lines)))
        names.append(name)
    with open(os.path.join(directory, "answers.txt"), "w", newline="") as f:
        f.write("".join(n + "\n" for n in names)
                + ".\nbench\nbench project\nbench company\nY\n")


PART_SIZES = ["2", "3", "4", "6", "8", "10", "12", "14", "16", "24"]
PART_DESCRIPTIONS = ["WIDE FLANGE BEAM", "CHANNEL", "ANGLE", "STRUCTURAL TEE", "STANDARD PIPE",
                     "SQUARE TUBE", "RECTANGULAR TUBE", "PLATE", "ANCHOR BOLT",
                     "SAMPLE DESCRIPTION"]


def parts(path, rows, rng):
    with open(path, "w", newline="") as f:
        for _ in range(rows):
            category = rng.randint(1, 8)
            if category == 8 or rng.random() < 0.02:
                length = "(-)"
            else:
                length = length_text(rng)
            description = (PART_DESCRIPTIONS[category - 1] if rng.random() < 0.7
                           else rng.choice(PART_DESCRIPTIONS))
            f.write("'%d','%s','%s',%.2f,%d,'%s'\r\n" % (
                category, rng.choice(PART_SIZES), length, rng.uniform(0, 500),
                rng.randint(-10, 10), description))


kind, directory, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
rng = random.Random(19900305 + count)
if kind == "extract":
    extracts(directory, count, int(sys.argv[4]), rng)
else:
    parts(os.path.join(directory, "parts.txt"), count, rng)
PY

large="$scratch/bom36000"
small="$scratch/bom1999"
parts="$scratch/parts1000000"
mkdir -p "$large" "$small" "$parts"
echo "Generating data in $scratch ..."
python3 "$scratch/generate.py" extract "$large" 36000 6
python3 "$scratch/generate.py" extract "$small" 1999 2
python3 "$scratch/generate.py" parts "$parts" 1000000

# ---- Commands ---------------------------------------------------------------
# The peers read the same extract lines as bomreport. The pipeline sums the
# length column per category, description and size.
awk_sum='{ d = $5; sub(/^ *[^,]*, *[^,]*, /, "", d); total[$2 FS d FS $3] += $4 }
END { for (k in total) printf "%s %.4f\n", k, total[k] }'
printf '%s\n' "$awk_sum" > "$scratch/sum.awk"

bom_cmd() { echo "cd '$1' && '$bomreport' < answers.txt > /dev/null"; }
sort_cmd() { echo "cd '$1' && LC_ALL=C sort --parallel=1 JOB*.TXT > /dev/null"; }
awk_cmd() {
    echo "cd '$1' && LC_ALL=C sort --parallel=1 JOB*.TXT | LC_ALL=C awk -F'|' -f '$scratch/sum.awk' > /dev/null"
}
# Every bomreport run starts from a directory holding only its inputs: the
# report of the run before (and any temporary file) is removed first, so the
# overwrite question never comes.
clean_cmd() { echo "rm -f '$1/BENCH.OUT' '$1'/*.tmp"; }

# Checks that bomreport really makes its report here.
for dir in "$large" "$small"; do
    (cd "$dir" && "$bomreport" < answers.txt > /dev/null)
    [ -s "$dir/BENCH.OUT" ] || { echo "bomreport made no report in $dir" >&2; exit 1; }
    rm -f "$dir/BENCH.OUT"
done

run_pair() {  # name json commands...
    local name="$1" json="$2" prepare="$3"
    shift 3
    echo
    echo "== $name"
    hyperfine --style basic --warmup "$warmup" --runs "$runs" --prepare "$prepare" \
        --export-json "$json" "$@" | grep -E "^(Benchmark|  Time|  Range)" || true
}

run_pair "bomreport, 36,000 records" "$scratch/large.json" "$(clean_cmd "$large")" \
    -n "bomreport 36000" "$(bom_cmd "$large")" \
    -n "sort 36000" "$(sort_cmd "$large")" \
    -n "sort|awk 36000" "$(awk_cmd "$large")"
run_pair "bomreport, 1,999 records" "$scratch/small.json" "$(clean_cmd "$small")" \
    -n "bomreport 1999" "$(bom_cmd "$small")" \
    -n "sort 1999" "$(sort_cmd "$small")" \
    -n "sort|awk 1999" "$(awk_cmd "$small")"
run_pair "markquant T, 1,000,000 rows" "$scratch/parts.json" "rm -f '$parts/mark.in' '$parts/quant.in'" \
    -n "markquant T 1000000" "cd '$parts' && '$markquant' T" \
    -n "sort 1000000" "cd '$parts' && LC_ALL=C sort --parallel=1 parts.txt > /dev/null"

# ---- Peak memory ------------------------------------------------------------
# /usr/bin/time runs each program itself (no shell in between, whose own
# memory would count), in the data's directory; a pipeline's peak is that of
# its larger process.
peak_kb() {  # directory stdin program arguments...
    local dir="$1" input="$2"
    shift 2
    (cd "$dir" && /usr/bin/time -v -o "$scratch/time.txt" "$@" < "$input" > /dev/null)
    sed -n 's/.*Maximum resident set size (kbytes): //p' "$scratch/time.txt"
}
pipeline_peak_kb() {  # directory
    local sort_kb awk_kb
    sort_kb="$(cd "$1" && LC_ALL=C /usr/bin/time -v -o "$scratch/time.txt" \
        sort --parallel=1 JOB*.TXT > /dev/null && sed -n 's/.*Maximum resident set size (kbytes): //p' "$scratch/time.txt")"
    awk_kb="$(cd "$1" && LC_ALL=C sort --parallel=1 JOB*.TXT | LC_ALL=C /usr/bin/time -v -o "$scratch/time.txt" \
        awk -F'|' -f "$scratch/sum.awk" > /dev/null && sed -n 's/.*Maximum resident set size (kbytes): //p' "$scratch/time.txt")"
    echo $((sort_kb > awk_kb ? sort_kb : awk_kb))
}
sort_peak_kb() {  # directory files...
    local dir="$1"
    shift
    (cd "$dir" && LC_ALL=C /usr/bin/time -v -o "$scratch/time.txt" sort --parallel=1 "$@" > /dev/null)
    sed -n 's/.*Maximum resident set size (kbytes): //p' "$scratch/time.txt"
}
{
    for dir in "$large" "$small"; do
        count="${dir##*/bom}"
        eval "$(clean_cmd "$dir")"
        echo "bomreport $count	$(peak_kb "$dir" answers.txt "$bomreport")"
        echo "sort $count	$(cd "$dir" && sort_peak_kb "$dir" JOB*.TXT)"
        echo "sort|awk $count	$(pipeline_peak_kb "$dir")"
        eval "$(clean_cmd "$dir")"
    done
    echo "markquant T 1000000	$(peak_kb "$parts" /dev/null "$markquant" T)"
    echo "sort 1000000	$(sort_peak_kb "$parts" parts.txt)"
} > "$scratch/memory.tsv"

# ---- Summary ----------------------------------------------------------------
python3 - "$scratch" "$(nproc)" <<'PY'
import json, os, sys

scratch, cores = sys.argv[1], sys.argv[2]
median = {}
for name in ("large", "small", "parts"):
    with open(os.path.join(scratch, name + ".json")) as f:
        for result in json.load(f)["results"]:
            median[result["command"]] = result["median"] * 1000.0
memory = {}
with open(os.path.join(scratch, "memory.tsv")) as f:
    for line in f:
        command, kb = line.rstrip("\n").split("\t")
        memory[command] = int(kb) if kb else 0

print("\n== Summary (%s cores; medians of hyperfine runs)" % cores)
print("%-22s %12s %10s" % ("command", "median ms", "peak KB"))
for command in median:
    print("%-22s %12.1f %10d" % (command, median[command], memory.get(command, 0)))

print("\n%-40s %8s %8s  %s" % ("ratio", "value", "target", ""))
checks = [
    ("bomreport 36000 / sort 36000", median["bomreport 36000"] / median["sort 36000"], 1.0),
    ("bomreport 36000 / sort|awk 36000", median["bomreport 36000"] / median["sort|awk 36000"], None),
    ("bomreport 1999 / sort 1999", median["bomreport 1999"] / median["sort 1999"], 1.0),
    ("bomreport 1999 / sort|awk 1999", median["bomreport 1999"] / median["sort|awk 1999"], None),
    ("markquant T / sort 1000000", median["markquant T 1000000"] / median["sort 1000000"], 1.5),
    ("peak KB bomreport 36000 / sort 36000",
     memory["bomreport 36000"] / max(memory["sort 36000"], 1), 1.0),
]
for label, value, target in checks:
    verdict = "" if target is None else ("met" if value <= target else "NOT met")
    print("%-40s %7.2fx %8s  %s" % (label, value, "" if target is None else "%.1fx" % target,
                                     verdict))
PY
