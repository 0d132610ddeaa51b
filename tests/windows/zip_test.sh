#!/bin/sh
# The Windows zip as a user gets it: unpacked into a fresh folder, its
# programs run under Wine from a job directory on the examples, and every
# file they write and every console line they print compared with the
# Linux programs' on the same data; its texts are CR LF text written for a
# Windows console, its programs stripped and carrying their version
# resource, importing the system files the README lists.
#
#   zip_test.sh ZIP LINUX_MARKQUANT LINUX_BOMREPORT EXAMPLES_DIR VERSION
#
# Uses STEEL_WINE (the Wine loader) and WINEPREFIX; the Wine server is the
# one the CTest fixture keeps running.
set -eu

zip=$1 linux_markquant=$2 linux_bomreport=$3 examples=$4 version=$5
wine=${STEEL_WINE:?STEEL_WINE must name the Wine loader}
objdump=x86_64-w64-mingw32-objdump

if [ ! -f "$zip" ]; then
    echo "no zip at $zip: build it with cmake --build --preset windows --target package" >&2
    exit 1
fi
for tool in unzip "$objdump" wrestool; do
    if ! command -v "$tool" >/dev/null; then
        echo "[  SKIPPED ] $tool is not installed"
        exit 0
    fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/steel-zip-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# ---- The folder the zip unpacks into ------------------------------------------
mkdir "$scratch/unpacked"
(cd "$scratch/unpacked" && unzip -q "$zip")
folder=$scratch/unpacked/steel-tools-$version-win64
expected="README.txt bomreport-help.txt bomreport-manual.txt bomreport.exe copyright.txt
markquant-help.txt markquant-manual.txt markquant.exe"
found=$(cd "$scratch/unpacked" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')
want=$(for name in $expected; do echo "steel-tools-$version-win64/$name"; done | sort | tr '\n' ' ')
[ "$found" = "$want" ] || fail "the zip holds: $found; expected: $want"

for text in README.txt bomreport-help.txt bomreport-manual.txt markquant-help.txt \
    markquant-manual.txt copyright.txt; do
    file=$folder/$text
    [ -s "$file" ] || { fail "$text is empty or missing"; continue; }
    # Every line ends with CR LF (as many CRs as line feeds, each at a line's
    # end), and nothing but printable ASCII and tabs is in it: no backspace
    # overstrikes or escape sequences of a terminal rendering.
    lines=$(wc -l <"$file")
    carriage_returns=$(tr -cd '\r' <"$file" | wc -c)
    line_ends=$(grep -c "$(printf '\r')\$" "$file" || true)
    if [ "$carriage_returns" -ne "$lines" ] || [ "$line_ends" -ne "$lines" ]; then
        fail "$text: $lines lines, $line_ends ending in CR LF, $carriage_returns CRs"
    fi
    if LC_ALL=C tr -d '\r\n\t' <"$file" | LC_ALL=C grep -q '[^ -~]'; then
        fail "$text holds bytes other than printable ASCII"
    fi
done
grep -q "copyright-format" "$folder/copyright.txt" || fail "copyright.txt is not the package's copyright file"

# ---- Texts written for a Windows console -----------------------------------------
# Every text fits a console or Notepad window of 80 columns.
for text in README.txt bomreport-help.txt bomreport-manual.txt markquant-help.txt \
    markquant-manual.txt copyright.txt; do
    long=$(tr -d '\r' <"$folder/$text" | awk 'length($0) > 80 { print NR ": " $0 }' | head -n 3)
    [ -z "$long" ] || fail "$text has lines over 80 columns: $long"
done
# The manuals and the README speak of what Windows has: no Unix command,
# path, variable, signal or manual section.
unix_words='[A-Za-z_]+\([0-9]\)|/tmp\>|/dev/|/usr/|/srv/|\<TMPDIR\>|\<LPDEST\>|\<TERM\>|\<TZ\>'
unix_words="$unix_words"'|\<SIG(INT|TERM|HUP|KILL)\>|\<lp(options|admin)?\>|\<CUPS\>|\<POSIX\>|\<umask\>'
unix_words="$unix_words"'|\<0[67][0-7][0-7]\>|^ *\$ |\<printf\>|\| *less\>|\<tr -|\<tr '"'"
unix_words="$unix_words"'|symbolic link|\<FIFO\>|\<socket\>|shell prompt'
for text in README.txt bomreport-manual.txt markquant-manual.txt; do
    found=$(tr -d '\r' <"$folder/$text" | grep -n -E "$unix_words" | head -n 3)
    [ -z "$found" ] || fail "$text speaks of Unix: $found"
done
for program in bomreport markquant; do
    tr -d '\r' <"$folder/$program-manual.txt" | tail -n 1 | grep -q "^steel-tools $version " ||
        fail "$program-manual.txt does not end with the version"
done

for program in bomreport markquant; do
    exe=$folder/$program.exe
    # Stripped: no symbol table and no debug sections.
    if "$objdump" -h "$exe" | grep -q '\.debug'; then fail "$program.exe has debug sections"; fi
    if ! "$objdump" -t "$exe" | grep -q 'no symbols'; then fail "$program.exe has symbols"; fi
    # The version resource, its strings in UTF-16 made readable.
    resource=$(wrestool -x -t 16 --raw "$exe" | tr -d '\000')
    case $program in
    bomreport) description="Structural bill-of-materials reporter" ;;
    markquant) description="Mark and quantity file builder" ;;
    esac
    for entry in "ProductName steel-tools" "FileDescription $description" \
        "FileVersion $version" "ProductVersion $version" "OriginalFilename $program.exe"; do
        key=${entry%% *} value=${entry#* }
        printf '%s' "$resource" | grep -q "$key.*$value" || fail "$program.exe: no $key \"$value\""
    done
    # The system files the program imports are those the README lists for it.
    imported=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort | tr '\n' ' ')
    listed=$(tr -d '\r' <"$folder/README.txt" | sed -n "s/^  $program\.exe  //p" | tr ' ' '\n' |
        grep -i -E '^[a-z0-9_]+\.(dll|drv)$' | sort | tr '\n' ' ')
    [ -n "$imported" ] && [ "$imported" = "$listed" ] ||
        fail "$program.exe imports $imported; README.txt lists $listed"
    # The help text file is what the program shows.
    (cd "$scratch" && "$wine" "$exe" /? >"$scratch/$program-help.out" 2>&1) ||
        fail "$program.exe /? failed"
    cmp -s "$scratch/$program-help.out" "$folder/$program-help.txt" ||
        fail "$program-help.txt is not what $program.exe /? shows"
done

# ---- One job directory's runs, on Linux and from the zip under Wine --------------
# The examples, with the same file dates in both copies.
for side in linux windows; do
    mkdir "$scratch/$side"
    cp "$examples"/*.TXT "$examples"/parts.txt "$examples"/bomreport-answers*.txt "$scratch/$side"/
    touch -d "2026-03-05 12:00" "$scratch/$side"/*
done
run_side() {
    side=$1 markquant=$2 bomreport=$3
    shift 3
    cd "$scratch/$side"
    for mode in I T other; do
        "$@" "$markquant" $mode >markquant-$mode.console 2>&1 || echo "status $?" >>markquant-$mode.console
        mv mark.in mark-$mode.in
        mv quant.in quant-$mode.in
    done
    "$@" "$bomreport" <bomreport-answers.txt >bomreport.console 2>&1 || echo "status $?" >>bomreport.console
    "$@" "$bomreport" <bomreport-answers-plant.txt >bomreport-plant.console 2>&1 ||
        echo "status $?" >>bomreport-plant.console
}
(run_side linux "$linux_markquant" "$linux_bomreport")
(run_side windows "$folder/markquant.exe" "$folder/bomreport.exe" "$wine")
# The console's line ends are the system's own; every other byte is the same.
for console in "$scratch"/windows/*.console; do
    tr -d '\r' <"$console" >"$console.lf" && mv "$console.lf" "$console"
done
if ! diff -r "$scratch/linux" "$scratch/windows" >"$scratch/differences"; then
    fail "the runs differ:"
    head -n 40 "$scratch/differences" >&2
fi
for name in EXAMPLE.OUT PLANT.OUT mark-T.in quant-T.in; do
    [ -s "$scratch/windows/$name" ] || fail "the Windows run wrote no $name"
done

[ "$failures" -eq 0 ] || exit 1
echo "the zip's programs wrote the same bytes as the Linux programs"
