#!/usr/bin/env bash
# Runs two builds of markquant on the same inputs and compares everything
# they leave: mark.in, quant.in, the standard output and error, the exit
# status and the files of the directory. The inputs: generated parts lists
# of 0 to 1,000,000 rows, thousands of small random and damaged ones
# (partial records, CR LF and lone CR, Ctrl-Z, NUL bytes, huge fields,
# quotes or line ends alone, reals out of the float range, NaN, infinity
# and hexadecimal texts, byte-order marks), the parts lists of distinct
# texts and of one unclosed 100 MB field that bench/compare.sh measures,
# each in the modes I, T and another, and the other runs (no mode, no parts.txt, an output that cannot
# be created, --help, --version).
#
# Usage: bench/markquant_same_output.sh OLD_BUILD NEW_BUILD
#   a build is a build tree (holding markquant/markquant) or the program.
# Environment: RANDOM_FILES (default 3000), SEED (default 13); FILES_ONLY=1
# compares only the files the runs leave (for two builds of which one names
# the records it could not read on standard error, with status 1).
set -euo pipefail

program_of() {
    if [ -x "$1/markquant/markquant" ]; then echo "$(cd "$1/markquant" && pwd)/markquant"
    elif [ -x "$1" ] && [ -f "$1" ]; then echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
    else echo "no markquant in $1" >&2; exit 2; fi
}
[ $# -eq 2 ] || { echo "usage: $0 OLD_BUILD NEW_BUILD" >&2; exit 2; }
old="$(program_of "$1")"
new="$(program_of "$2")"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/markquant-same.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
# Copies, so that a rebuild during the comparison does not disturb it.
cp "$old" "$scratch/old-markquant"
cp "$new" "$scratch/new-markquant"
old="$scratch/old-markquant"
new="$scratch/new-markquant"

cat > "$scratch/same_output.py" <<'PY'
import os, random, shutil, subprocess, sys

old, new, scratch, here = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
random_files = int(os.environ.get("RANDOM_FILES", "3000"))
files_only = os.environ.get("FILES_ONLY", "") not in ("", "0")
rng = random.Random(int(os.environ.get("SEED", "13")))

SIZES = ["2", "3", "4", "6", "8", "10", "12", "14", "16", "24", "W8X31", "L4X4X3/8", "007", " 6"]
DESCRIPTIONS = ["WIDE FLANGE BEAM", "CHANNEL", "ANGLE", "PLATE", "ANCHOR BOLT", "BOLT", "",
                "SAMPLE DESCRIPTION", "Plate", "PLATE ", "\u00c9CROU".encode("latin-1").decode("latin-1")]
LENGTHS = ["(-)", "0", "0.75", "126.5", "120", "12abc", "1e3", "-30.5", "1e39", "-1e39",
           "0x10", "inf", "nan", " 48", "480.0625", "99999", "1e-50", ".5", "7.", "+12"]
REALS = ["10.25", "-4", "0", "-0", "1e39", "-1e39", "1e-50", "3.4028235e38", "1e-45",
         "0.0078125", "-0.0234375", "1e", "-", ".", "+.5e+1", "0x1p3", "inf", "nan",
         "123456789012345678901234567890", "0.00000049999", "0.0000005", "16777217"]


def well_formed(r, rows, sizes=SIZES, descriptions=DESCRIPTIONS, lengths=None):
    out = []
    for _ in range(rows):
        category = r.choice(["1", "2", "3", "7", "8", "9", "07", "-1", "x", "12"])
        length = r.choice(lengths) if lengths else (
            "(-)" if r.random() < 0.2 else "%d%s" % (r.randint(0, 500), r.choice(["", ".25", ".5", ".125"])))
        out.append("'%s','%s','%s',%s,%s,'%s'\r\n" % (
            category, r.choice(sizes), length,
            r.choice(REALS) if r.random() < 0.2 else "%.2f" % r.uniform(-50, 500),
            r.choice(REALS) if r.random() < 0.2 else str(r.randint(-10, 10)),
            r.choice(descriptions)))
    return "".join(out).encode("latin-1")


def damaged(r):
    kind = r.randrange(10)
    if kind == 0:  # tokens thrown together
        tokens = ["'", "','", ",", " ", "\t", "\n", "\r", "\r\n", "\x1a", "\x00", "1", "-", ".",
                  "e", "E", "+", "12", "inf", "nan", "0x1A", "AB", "(-)", "\f", "\v", "1e39"]
        return "".join(r.choice(tokens) for _ in range(r.randint(0, 120))).encode("latin-1")
    if kind == 1:  # bytes at random
        return bytes(r.randrange(256) for _ in range(r.randint(0, 200)))
    if kind == 2:
        return r.choice([b"", b"'", b"''''''''''", b"\n" * r.randint(1, 50), b"\r\n" * 7,
                         b"\r" * 9, b"\x1a", b"'1'\x1a'2'", b"   \t  ", b"\x00" * 5])
    text = bytearray(well_formed(r, r.randint(1, 30)))
    for _ in range(r.randint(1, 6)):
        where = r.randrange(len(text) + 1)
        what = r.randrange(8)
        if what == 0:
            del text[where:where + r.randint(1, 10)]
        elif what == 1:
            text[where:where] = r.choice([b"'", b",", b"\r", b"\n", b"\x1a", b"\x00", b" ", b"e", b"-"])
        elif what == 2:
            text = text[:where]  # partial record at the end
        elif what == 3:
            text[where:where] = b"X" * r.randint(300, 3000)
        elif what == 4:
            text = text.replace(b"\r\n", b"\n")
        elif what == 5:
            text = text.replace(b"\r\n", b"\r")
        elif what == 6:
            text[where:where] = r.choice([b"''", b"','", b"'\r\n'", b"\r\n\r\n"])
        else:
            text = text[:where] + text[where:].replace(b",", b" , ", 1)
    return bytes(text)


cases = []
for rows in [0, 1, 2, 3, 10, 1535, 20000]:
    cases.append(("rows%d" % rows, well_formed(rng, rows)))
cases.append(("many-lengths", well_formed(rng, 50000, lengths=["%d.%d" % (i, i % 7) for i in range(30000)])))
cases.append(("distinct-texts", well_formed(rng, 30000, sizes=[str(i) for i in range(20000)],
                                            descriptions=["D%d" % i for i in range(20000)])))
cases.append(("huge-field", b"'1','2','3',4,5,'" + b"D" * 3000000 + b"'\r\n" + well_formed(rng, 5)))
cases.append(("huge-unclosed", b"'1','2','" + b"\n" * 100000 + b"ABC"))
for i, start in enumerate([b"\xef\xbb\xbf", b"\xef\xbb\xbf\xef\xbb\xbf", b"\xef\xbb", b"\xef\xbb\x1a\xbf",
                           b"\xef\xbb\xbf\x1a", b"\r\n\xef\xbb\xbf"]):
    cases.append(("byte-order-mark%d" % i, start + well_formed(rng, 20)))
big = os.environ.get("BIG_ROWS")
for rows in ([int(big)] if big else [100000, 1000000]):
    r = random.Random(rows)
    cases.append(("rows%d" % rows, well_formed(r, rows)))
for name, arguments in [("distinct-sizes-descriptions", ["parts-distinct", "1000000", "size,description"]),
                        ("distinct-sizes-lengths-descriptions",
                         ["parts-distinct", "1000000", "size,length,description"]),
                        ("unclosed-100MB", ["unclosed", "100000000"])]:
    directory = os.path.join(scratch, "generated-" + name)
    subprocess.run([sys.executable, os.path.join(here, "generate.py"), arguments[0], directory]
                   + arguments[1:], check=True)
    with open(os.path.join(directory, "parts.txt"), "rb") as f:
        cases.append((name, f.read()))
    shutil.rmtree(directory)
for i in range(random_files):
    cases.append(("random%d" % i, damaged(rng)))


def run(program, directory, args):
    p = subprocess.run([program] + args, cwd=directory, capture_output=True)
    files = {}
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        files[name] = open(path, "rb").read() if os.path.isfile(path) else "dir"
    return p.returncode, p.stdout, p.stderr, files


def compare(name, setup, args):
    results = []
    for program in (old, new):
        directory = os.path.join(scratch, "run")
        shutil.rmtree(directory, ignore_errors=True)
        os.makedirs(directory)
        setup(directory)
        result = run(program, directory, args)
        results.append(result[3] if files_only else result)
    if results[0] != results[1]:
        keep = os.path.join(scratch, "..", "markquant-difference-" + name)
        shutil.rmtree(keep, ignore_errors=True)
        os.makedirs(keep)
        setup(keep)
        print("DIFFERENT: %s %s (input kept in %s)" % (name, args, os.path.abspath(keep)))
        return False
    return True


def with_parts(data):
    def setup(directory):
        with open(os.path.join(directory, "parts.txt"), "wb") as f:
            f.write(data)
    return setup


failures = 0
compared = 0
for name, data in cases:
    for mode in (["I"], ["T"], ["X"]):
        compared += 1
        failures += not compare(name, with_parts(data), mode)
sample = cases[3][1]
error_cases = [
    ("no-mode", with_parts(sample), []),
    ("no-parts", lambda d: None, ["T"]),
    ("parts-directory", lambda d: os.makedirs(os.path.join(d, "parts.txt")), ["T"]),
    ("mark-directory", lambda d: (with_parts(sample)(d), os.makedirs(os.path.join(d, "mark.in"))), ["I"]),
    ("quant-directory", lambda d: (with_parts(sample)(d), os.makedirs(os.path.join(d, "quant.in"))), ["T"]),
    ("two-arguments", with_parts(sample), ["T", "I"]),
    ("help", with_parts(sample), ["--help"]),
    ("version", with_parts(sample), ["--version"]),
]
for name, setup, args in error_cases:
    compared += 1
    failures += not compare(name, setup, args)
print("%d runs compared, %d different" % (compared, failures))
sys.exit(1 if failures else 0)
PY
python3 "$scratch/same_output.py" "$old" "$new" "$scratch" "$(cd "$(dirname "$0")" && pwd)"
