#!/usr/bin/env bash
# Runs both programs on the sample data in a scratch copy of this folder, so
# the checkout is never written to. Usage: examples/run.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build/default}" && pwd)"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/steel-example.XXXXXX")"
cp -r "$here"/. "$scratch"/
rm -f "$scratch/run.sh"
cd "$scratch"

echo "== markquant T (in $scratch)"
"$build/markquant/markquant" T
echo "quant.in: $(wc -l < quant.in) lines, mark.in: $(wc -l < mark.in) lines"
head -n 10 quant.in | tr -d '\r'

echo
echo "== bomreport with the answers in bomreport-answers.txt"
"$build/bomreport/bomreport" < bomreport-answers.txt > bomreport-console.txt
echo "console transcript: $scratch/bomreport-console.txt"
echo "report:             $scratch/EXAMPLE.OUT"
tr -d '\r' < EXAMPLE.OUT | tr '\f' '\n' | head -n 40

echo
echo "== bomreport on all four extract files (over 2000 members: run files and merge)"
"$build/bomreport/bomreport" < bomreport-answers-plant.txt > bomreport-plant-console.txt
echo "report:             $scratch/PLANT.OUT ($(tr -d '\r' < PLANT.OUT | grep -c '^[0-9]') item lines)"
