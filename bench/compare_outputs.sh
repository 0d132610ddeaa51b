#!/usr/bin/env bash
# Old against new: runs two builds of both programs on the same generated
# inputs and compares every byte they leave behind.
#
# Usage: bench/compare_outputs.sh OLD NEW
#   OLD, NEW: a build directory (holding bomreport/bomreport and
#   markquant/markquant), or @COMMIT: that commit of this repository,
#   exported with `git archive` and built under /tmp.
# Environment: ONLY=bomreport or ONLY=markquant compares one program;
#   KEEP=1 keeps the scratch directory.
#
# bomreport, for 1,999 / 2,000 / 2,001 / 36,000 / 36,001 matching members
# (clean and with damaged lines: odd spacing, CR LF and lone CR, NUL bytes,
# oversized fields, line ends inside fields, unmapped category numbers,
# Ctrl-Z with junk behind it), a category selection, and lines that end the
# run (before and after the first spill):
#   - a plain run: the console transcript (every count), stderr, the exit
#     status and every file in the directory afterwards (the report; no
#     temporary file may be left);
#   - a run under strace with unlink made a no-op, so every temporary file
#     stays: the contents of each run file and the sort file, and the order
#     in which the temporary files are created and deleted.
# markquant, on parts.txt of 0, 1, 1,535, 20,000 and 1,000,000 rows (clean
# and with damaged rows), in the run modes I, T, another text and none:
# mark.in, quant.in, stdout, stderr and the exit status.
#
# Prints one line per case and exits 1 when any output differs.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
[ $# -eq 2 ] || { sed -n '2,12p' "$0" >&2; exit 2; }

build_of() {  # OLD/NEW argument -> build directory
    local which="$1"
    if [[ "$which" == @* ]]; then
        local commit dir
        commit="$(git -C "$root" rev-parse --short "${which#@}")"
        dir="/tmp/steel-build-$commit"
        if [ ! -x "$dir/build/bomreport/bomreport" ] || [ ! -x "$dir/build/markquant/markquant" ]; then
            rm -rf "$dir"
            mkdir -p "$dir/src"
            git -C "$root" archive "$commit" | tar -x -C "$dir/src"
            cmake -S "$dir/src" -B "$dir/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
                -DBUILD_TESTING=OFF -DSTEEL_BENCHMARKS=OFF >/dev/null
            cmake --build "$dir/build" -j "$(nproc)" --target bomreport markquant >/dev/null
        fi
        echo "$dir/build"
    else
        (cd "$which" && pwd)
    fi
}
old="$(build_of "$1")"
new="$(build_of "$2")"
for b in "$old" "$new"; do
    for p in bomreport markquant; do
        [ -x "$b/$p/$p" ] || { echo "no $b/$p/$p" >&2; exit 2; }
    done
done
command -v strace >/dev/null || { echo "strace is needed" >&2; exit 2; }

scratch="$(mktemp -d "${TMPDIR:-/tmp}/steel-outputs.XXXXXX")"
[ "${KEEP:-}" = 1 ] || trap 'rm -rf "$scratch"' EXIT
echo "old: $old"
echo "new: $new"
echo "scratch: $scratch"
differences=0

# Everything a run leaves: the files of its directory (name, size, sha256)
# plus its stdout, stderr and status, in one listing.
listing() {  # directory
    (cd "$1" && for f in $(ls -A | LC_ALL=C sort); do
        printf '%s %s %s\n' "$f" "$(stat -c %s "$f")" "$(sha256sum < "$f" | cut -c1-64)"
    done)
}

# The creation and deletion of the temporary files, in order, from an
# strace log: "create NAME" for an open that may create, "delete NAME".
temp_events() {  # strace log
    LC_ALL=C awk '
        /(m___[0-9]+|s___0000)\.tmp/ {
            if (match($0, /"[^"]*"/)) name = substr($0, RSTART + 1, RLENGTH - 2); else next
            n = split(name, parts, "/"); name = parts[n]
            if ($0 ~ /(open|openat|creat)\(/ && ($0 ~ /O_CREAT/ || $0 ~ /creat\(/)) print "create " name
            else if ($0 ~ /(unlink|unlinkat)\(/) print "delete " name
            else if ($0 ~ /rename/) print "rename " name
        }' "$1"
}

compare_case() {  # label: compares $scratch/{old,new}/result
    local label="$1"
    if cmp -s "$scratch/old/result" "$scratch/new/result"; then
        printf '  same     %s\n' "$label"
    else
        printf '  DIFFERS  %s\n' "$label"
        diff "$scratch/old/result" "$scratch/new/result" | head -20 | sed 's/^/      /'
        differences=$((differences + 1))
    fi
}

# ---- bomreport ---------------------------------------------------------------
bom_case() {  # label generate-arguments...
    local label="$1"
    shift
    rm -rf "$scratch/input"
    python3 "$here/generate.py" "$@" >/dev/null
    for side in old new; do
        local build dir
        [ "$side" = old ] && build="$old" || build="$new"
        rm -rf "$scratch/$side"
        mkdir -p "$scratch/$side"
        # A plain run, with a temporary area of its own (a build that keeps
        # its temporary files in the job directory leaves this one unused).
        dir="$scratch/$side/plain"
        cp -r "$scratch/input" "$dir"
        mkdir "$scratch/$side/plain-area" "$scratch/$side/kept-area"
        local status=0
        (cd "$dir" && TMPDIR="$scratch/$side/plain-area" "$build/bomreport/bomreport" \
            < answers.txt > ../plain.stdout 2> ../plain.stderr) || status=$?
        # Deletions as no-ops: every temporary file stays.
        dir="$scratch/$side/kept"
        cp -r "$scratch/input" "$dir"
        local kept_status=0
        (cd "$dir" && TMPDIR="$scratch/$side/kept-area" strace -f -qq -o ../trace \
            -e trace=%file -e inject=unlink:retval=0 -e inject=unlinkat:retval=0 \
            "$build/bomreport/bomreport" < answers.txt > ../kept.stdout 2> ../kept.stderr) \
            || kept_status=$?
        {
            echo "status $status (kept: $kept_status)"
            echo "-- stdout"; sha256sum < "$scratch/$side/plain.stdout"
            echo "-- stderr"; od -c "$scratch/$side/plain.stderr"
            echo "-- files after a plain run"; listing "$scratch/$side/plain"
            echo "-- temporary area after a plain run"
            (cd "$scratch/$side/plain-area" && find . -mindepth 1 | LC_ALL=C sort)
            echo "-- stdout, stderr with deletions kept"
            sha256sum < "$scratch/$side/kept.stdout"
            sha256sum < "$scratch/$side/kept.stderr"
            # The job directory's lock stays too when its deletion is a
            # no-op; a plain run must leave none (listed above).
            # The temporary files are compared by name wherever they were
            # made: in the job directory or in a directory of the
            # temporary area.
            echo "-- files with deletions kept"
            {
                listing "$scratch/$side/kept"
                for area in "$scratch/$side/kept-area"/*/; do
                    if [ -d "$area" ]; then listing "$area"; fi
                done
            } | { grep -v '^l___0000\.tmp ' || true; } | LC_ALL=C sort
            echo "-- temporary files created and deleted"; temp_events "$scratch/$side/trace"
        } > "$scratch/$side/result"
    done
    compare_case "bomreport $label"
}

if [ "${ONLY:-bomreport}" = bomreport ]; then
    echo "bomreport"
    for count in 1999 2000 2001 36000 36001; do
        bom_case "$count members" extract "$scratch/input" "$count" 6
        bom_case "$count members, damaged lines" extract "$scratch/input" "$count" 5 --damaged
    done
    bom_case "4000 members, damaged, categories 1,3-5 selected" \
        extract "$scratch/input" 4000 3 --damaged --select "1,3-5"
    bom_case "38,000 members (a 19th run while reading)" extract "$scratch/input" 38000 4
    for kind in letter range empty-size long-length eof-mid-line; do
        bom_case "malformed line ($kind) after 100 members" malformed "$scratch/input" 100 "$kind"
        bom_case "malformed line ($kind) after 4500 members" malformed "$scratch/input" 4500 "$kind"
    done
    bom_case "selective: 200,000 lines, 3,000 of PIPE" selective "$scratch/input" 200000 3000
fi

# ---- markquant ---------------------------------------------------------------
mq_case() {  # label generate-arguments...
    local label="$1"
    shift
    rm -rf "$scratch/input"
    python3 "$here/generate.py" "$@" >/dev/null
    for side in old new; do
        local build
        [ "$side" = old ] && build="$old" || build="$new"
        rm -rf "$scratch/$side"
        mkdir -p "$scratch/$side"
        for mode in I T other none; do
            local dir="$scratch/$side/$mode" status=0
            mkdir -p "$dir"
            cp "$scratch/input/parts.txt" "$dir/"
            if [ "$mode" = none ]; then
                (cd "$dir" && "$build/markquant/markquant" > ../stdout.$mode \
                    2> ../stderr.$mode < /dev/null) || status=$?
            else
                (cd "$dir" && "$build/markquant/markquant" "$mode" > ../stdout.$mode \
                    2> ../stderr.$mode < /dev/null) || status=$?
            fi
            {
                echo "mode $mode status $status"
                listing "$dir"
                sha256sum < "$scratch/$side/stdout.$mode"
                sha256sum < "$scratch/$side/stderr.$mode"
            } >> "$scratch/$side/result"
        done
    done
    compare_case "markquant $label"
}

if [ "${ONLY:-markquant}" = markquant ]; then
    echo "markquant"
    for rows in 0 1 1535 20000 1000000; do
        mq_case "$rows rows" parts "$scratch/input" "$rows"
        mq_case "$rows rows, damaged rows" parts "$scratch/input" "$rows" --damaged
    done
fi

echo
if [ "$differences" -eq 0 ]; then
    echo "All outputs are the same."
else
    echo "$differences case(s) differ."
    exit 1
fi
