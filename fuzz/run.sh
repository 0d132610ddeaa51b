#!/bin/sh
# Builds the fuzz targets with the `fuzz` preset and runs every one of them
# for the given number of seconds (default 60), all at once, each from its
# committed seed corpus. The corpus a run grows and any crashing input are
# kept under build/fuzz/, never in the checkout. Exits non-zero when a build
# fails or any target finds a crash, a hang, a leak or a broken property.
#
#   fuzz/run.sh            every target for 60 seconds
#   fuzz/run.sh 3600       every target for an hour
#   FUZZ_TARGETS="fuzz_selection" fuzz/run.sh 600   one target only
set -u

seconds=${1:-60}
case $seconds in
  ''|*[!0-9]*) echo "usage: $0 [seconds]" >&2; exit 2 ;;
esac

source_dir=$(cd "$(dirname "$0")/.." && pwd)
cd "$source_dir" || exit 1
cmake --preset fuzz >/dev/null || exit 1
cmake --build --preset fuzz || exit 1

build_dir=$source_dir/build/fuzz
targets=${FUZZ_TARGETS:-"fuzz_extract_reader fuzz_parts_scanner fuzz_selection fuzz_length fuzz_feet_inch_text"}

# Longest input each target is given; the extract reader gets room for
# fields far beyond what any record holds.
max_len() {
  case $1 in
    fuzz_extract_reader|fuzz_parts_scanner) echo 8192 ;;
    *) echo 512 ;;
  esac
}

pids=""
for target in $targets; do
  work=$build_dir/fuzz-runs/$target
  mkdir -p "$work/corpus" "$work/artifacts"
  # A run that libFuzzer itself cannot end is stopped a minute late.
  timeout --kill-after=10 $((seconds + 60)) \
    env ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build_dir/fuzz/$target" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len="$(max_len "$target")" -print_final_stats=1 \
      -artifact_prefix="$work/artifacts/" \
      "$work/corpus" "$source_dir/fuzz/corpus/$target" >"$work/log" 2>&1 &
  pids="$pids $!:$target"
done

failed=0
for entry in $pids; do
  pid=${entry%%:*}
  target=${entry#*:}
  work=$build_dir/fuzz-runs/$target
  if wait "$pid"; then
    status=ok
  else
    status=FAILED
    failed=1
  fi
  # libFuzzer's summary: the last status line and the run count.
  summary=$(grep -E '^#[0-9]+.*(DONE|cov:)' "$work/log" | tail -n 1)
  runs=$(grep -E '^stat::number_of_executed_units' "$work/log" | awk '{print $2}')
  echo "$target: $status; executions ${runs:-?}; $summary"
  if [ "$status" = FAILED ]; then
    tail -n 40 "$work/log"
    ls "$work/artifacts"
  fi
done
exit $failed
