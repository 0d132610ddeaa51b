#!/usr/bin/env python3
"""Generated inputs for the benchmarks and the old-against-new comparison.

    generate.py extract DIR COUNT FILES [--damaged] [--select LINE]
        COUNT matching extract lines (all categories selected) in FILES
        extract files JOB01.TXT ... and the dialogue's answers in
        answers.txt. --damaged mixes in lines that are read but odd (blanks
        and tabs, CR LF and lone CR, NUL bytes, fields over their room, line
        ends inside fields, category numbers 0 and 9 to 99, lines that do not
        pass the filter) and ends the last file with Ctrl-Z and junk behind
        it. --select answers N to "all categories" and gives LINE.
    generate.py malformed DIR BEFORE KIND
        BEFORE good lines, then one line that ends the run (KIND: letter,
        range, empty-size, long-length, eof-mid-line), then more good lines.
    generate.py selective DIR LINES MATCHING
        LINES extract lines in one file of which MATCHING are of category 5
        (PIPE), selected alone; the others are of the other categories.
    generate.py parts DIR ROWS [--damaged]
        parts.txt of ROWS rows for markquant; --damaged mixes in rows with
        odd blanks, CR, NUL, over-long texts, exponents, signs, missing
        numbers, line ends inside texts, and ends with Ctrl-Z.
    generate.py parts-distinct DIR ROWS FIELDS
        parts.txt of ROWS rows whose texts of the FIELDS (a comma-separated
        list of size, length and description) are all different, in an
        order that the sort of the rows scrambles.
    generate.py unclosed DIR BYTES
        parts.txt of one record whose size field opens and never closes:
        BYTES of text without a quote or a line end after the opening quote.

Every kind uses a fixed seed made from its arguments.
"""

import argparse
import os
import random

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


def extract_line(rng, category=None, short=False):
    category = category or rng.randint(1, 8)
    sizes, descriptions = CATEGORIES[category]
    length = "(-)" if category == 8 else length_text(rng)
    if short:
        return "| %d | %s |  %s |  %d, %d, %s |\r\n" % (
            category, rng.choice(sizes), length, rng.randint(0, 99), rng.randint(0, 9),
            rng.choice(descriptions[:2]))
    return "| %d | %s |  %s |  %.1f, %.1f, %s |\r\n" % (
        category, rng.choice(sizes), length, rng.uniform(0, 900), rng.uniform(0, 300),
        rng.choice(descriptions))


def damaged_line(rng):
    """A line that the reader takes, in one of the odd shapes; the second
    value says whether it passes the filter with all categories selected."""
    category = rng.randint(1, 7)
    size = rng.choice(CATEGORIES[category][0])
    description = rng.choice(CATEGORIES[category][1])
    length = length_text(rng)
    kind = rng.randrange(12)
    if kind == 0:   # odd spacing, tabs
        return "  \t|%d |\t%s\t|  %s\t|  1.0,2.0, %s  \t|\r\n" % (category, size, length,
                                                                 description), True
    if kind == 1:   # LF only, lone CR inside the size and the description
        return "| %d | %s\r |  %s |  1, 2, %s\rX |\n" % (category, size, length,
                                                          description), True
    if kind == 2:   # NUL bytes in the size, the length text and the description
        return "| %d | %s\0Z |  %s\0 9 |  1, 2, %s\0TAIL |\r\n" % (category, size, length,
                                                                   description), True
    if kind == 3:   # fields over their room: size 20+, description 76+
        return "| %d | %s |  %s |  1, 2, %s |\r\n" % (
            category, (size + " EXTRA LONG SIZE TEXT") * 2, length,
            (description + " AND A VERY LONG DESCRIPTION") * 4), True
    if kind == 4:   # length text of exactly 23 characters
        return "| %d | %s |  %s |  1, 2, %s |\r\n" % (category, size, "1" * 22, description), True
    if kind == 5:   # category numbers that map to the first category's flag
        return "| %d | %s |  %s |  1, 2, %s |\r\n" % (rng.choice([0, 9, 42, 99]), size, length,
                                                       description), True
    if kind == 6:   # a length of "(-)" or a leading 0: read, not reported
        return "| %d | %s |  %s |  1, 2, %s |\r\n" % (category, size,
                                                       rng.choice(["(-)", "0.5", " 00.75"]),
                                                       description), False
    if kind == 7:   # line ends inside the ignored fields and the description
        return "| %d | %s |  %s |  1\r\n, 2\r\n, %s\r\nSECOND LINE |\r\n" % (
            category, size, length, description), True
    if kind == 8:   # signs and leading zeros
        return "|+%02d | %s |  -%s |  1, 2, %s |\r\n" % (category, size, length,
                                                           description), True
    if kind == 9:   # blank-only and empty lines around a line
        return "\r\n  \r\n\t\r\n| %d | %s |  %s |  1, 2, %s |\r\n\r\n" % (
            category, size, length, description), True
    if kind == 10:  # a lone CR at the line end, no closing blank
        return "| %d | %s |  %s |  1, 2, %s|\r" % (category, size, length, description), True
    # bytes above 127 in the texts
    return "| %d | %s\xe9 |  %s |  1, 2, %s \xb0\xff |\r\n" % (category, size, length,
                                                           description), True


def write_bytes(path, text):
    with open(path, "wb") as f:
        f.write(text.encode("latin-1"))


def answers(directory, names, select):
    choice = "Y\n" if select is None else "N\n%s\nY\n" % select
    write_bytes(os.path.join(directory, "answers.txt"),
                "".join(n + "\n" for n in names) + ".\nbench\nbench project\nbench company\n"
                + choice)


def extracts(directory, count, files, damaged, select, rng):
    lines = []
    matching = 0
    while matching < count:
        if damaged and rng.random() < 0.08:
            line, passes = damaged_line(rng)
            if passes and matching + 1 > count:
                continue
        else:
            line, passes = extract_line(rng), True
        lines.append(line)
        matching += passes
    names = []
    for i in range(files):
        part = lines[i * len(lines) // files:(i + 1) * len(lines) // files]
        name = "JOB%02d" % (i + 1)
        text = "".join(part)
        if damaged and i == files - 1:
            text += "\x1a| 1 | NOT READ |  12 |  1, 2, AFTER CTRL-Z |\r\n"
        write_bytes(os.path.join(directory, name + ".TXT"), text)
        names.append(name)
    answers(directory, names, select)


def malformed(directory, before, kind, rng):
    bad = {
        "letter": "| A | W8X31 |  12 |  1, 2, BEAM |\r\n",
        "range": "| 100 | W8X31 |  12 |  1, 2, BEAM |\r\n",
        "empty-size": "| 1 | |  12 |  1, 2, BEAM |\r\n",
        "long-length": "| 1 | W8X31 |  %s |  1, 2, BEAM |\r\n" % ("9" * 30),
        "eof-mid-line": "| 1 | W8X31 |  12 ",
    }[kind]
    text = "".join(extract_line(rng) for _ in range(before)) + bad
    if kind != "eof-mid-line":
        text += "".join(extract_line(rng) for _ in range(100))
    write_bytes(os.path.join(directory, "JOB01.TXT"), text)
    answers(directory, ["JOB01"], None)


def selective(directory, count, matching, rng):
    pipe_every = count / matching
    lines = []
    next_pipe = 0.0
    for i in range(count):
        if i >= next_pipe and matching > 0:
            lines.append(extract_line(rng, 5, short=True))
            next_pipe += pipe_every
            matching -= 1
        else:
            lines.append(extract_line(rng, rng.choice([1, 2, 3, 4, 6, 7, 8]), short=True))
    write_bytes(os.path.join(directory, "JOB01.TXT"), "".join(lines))
    answers(directory, ["JOB01"], "5")


PART_SIZES = ["2", "3", "4", "6", "8", "10", "12", "14", "16", "24"]
PART_DESCRIPTIONS = ["WIDE FLANGE BEAM", "CHANNEL", "ANGLE", "STRUCTURAL TEE", "STANDARD PIPE",
                     "SQUARE TUBE", "RECTANGULAR TUBE", "PLATE", "ANCHOR BOLT",
                     "SAMPLE DESCRIPTION"]


def part_row(rng):
    category = rng.randint(1, 8)
    if category == 8 or rng.random() < 0.02:
        length = "(-)"
    else:
        length = length_text(rng)
    description = (PART_DESCRIPTIONS[category - 1] if rng.random() < 0.7
                   else rng.choice(PART_DESCRIPTIONS))
    return "'%d','%s','%s',%.2f,%d,'%s'\r\n" % (
        category, rng.choice(PART_SIZES), length, rng.uniform(0, 500), rng.randint(-10, 10),
        description)


def damaged_part_row(rng):
    kind = rng.randrange(10)
    if kind == 0:   # blanks and line ends where blanks may stand
        return "  '3','6','126.5' \r\n, 10.25 ,\t-4 ,'SAMPLE DESCRIPTION'\r\n"
    if kind == 1:   # NUL bytes and bytes above 127 in the texts
        return "'1','1\x000','12\x00.5',1.5,2,'NUL\x00TEXT \xe9\xff'\r\n"
    if kind == 2:   # texts over their room
        return "'12345','%s','%s',1,2,'%s'\r\n" % ("9" * 30, "7" * 30, "D" * 100)
    if kind == 3:   # exponents, signs, odd reals
        return "'2','8','%s',%s,%s,'CHANNEL'\r\n" % (
            length_text(rng), rng.choice(["1e3", "-2.5E-2", "+.5", "3.", "1e40", "-0"]),
            rng.choice(["7", "-1e-45", "0x10", "2e2"]))
    if kind == 4:   # a line end inside the description, a lone CR in the size
        return "'4','6\r','24','1.0,2.0,'TWO\r\nLINES'\r\n"
    if kind == 5:   # leading zeros, signs and letters in the key numbers
        return "'+03','-6A','(-)',0,0,'KEYS'\r\n"
    if kind == 6:   # a blank category and size
        return "' ',' ','12',1,1,'BLANK KEYS'\r\n"
    if kind == 7:   # lengths that are text, not numbers
        return "'1','10','%s',1,2,'ODD LENGTH'\r\n" % rng.choice(
            ["12'-6", "1 1/2", "-0.0625", "99999999", "0", ".5"])
    if kind == 8:   # LF-only line ends
        return part_row(rng).replace("\r\n", "\n")
    return part_row(rng)


def parts(directory, rows, damaged, rng):
    text = "".join(damaged_part_row(rng) if damaged and rng.random() < 0.05 else part_row(rng)
                   for _ in range(rows))
    if damaged:
        text += "\x1a"
    write_bytes(os.path.join(directory, "parts.txt"), text)


def distinct_parts(directory, rows, fields, rng):
    fields = set(fields.split(","))
    unknown = fields - {"size", "length", "description"}
    if unknown:
        raise SystemExit("unknown fields: %s" % ", ".join(sorted(unknown)))
    # Each field draws its own order of the row numbers, so that every text
    # is used once and the sort has to move the rows.
    orders = {}
    for field in sorted(fields):
        order = list(range(rows))
        rng.shuffle(order)
        orders[field] = order
    lines = []
    for i in range(rows):
        category = rng.randint(1, 8)
        size = ("%d" % (orders["size"][i] + 2) if "size" in fields
                else rng.choice(PART_SIZES))
        if "length" in fields:
            length = "%d.%d" % (12 + orders["length"][i] % 469, orders["length"][i] + 1)
        elif category == 8:
            length = "(-)"
        else:
            length = length_text(rng)
        description = ("%s %d" % (PART_DESCRIPTIONS[category - 1], orders["description"][i])
                       if "description" in fields else PART_DESCRIPTIONS[category - 1])
        lines.append("'%d','%s','%s',%.2f,%d,'%s'\r\n" % (
            category, size, length, rng.uniform(0, 500), rng.randint(-10, 10), description))
    write_bytes(os.path.join(directory, "parts.txt"), "".join(lines))


def unclosed_part(directory, size):
    words = b"WIDE FLANGE BEAM AT GRID LINE B, ANCHOR BOLT (-) 12.5 "
    body = words * (size // len(words) + 1)
    with open(os.path.join(directory, "parts.txt"), "wb") as f:
        f.write(b"'1','" + body[:size])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=["extract", "malformed", "selective", "parts",
                                             "parts-distinct", "unclosed"])
    parser.add_argument("directory")
    parser.add_argument("numbers", nargs="*")
    parser.add_argument("--damaged", action="store_true")
    parser.add_argument("--select")
    args = parser.parse_args()
    os.makedirs(args.directory, exist_ok=True)
    seed = "%s %s %s %s" % (args.kind, " ".join(args.numbers), args.damaged, args.select)
    rng = random.Random(seed)
    if args.kind == "extract":
        extracts(args.directory, int(args.numbers[0]), int(args.numbers[1]), args.damaged,
                 args.select, rng)
    elif args.kind == "malformed":
        malformed(args.directory, int(args.numbers[0]), args.numbers[1], rng)
    elif args.kind == "selective":
        selective(args.directory, int(args.numbers[0]), int(args.numbers[1]), rng)
    elif args.kind == "parts-distinct":
        distinct_parts(args.directory, int(args.numbers[0]), args.numbers[1], rng)
    elif args.kind == "unclosed":
        unclosed_part(args.directory, int(args.numbers[0]))
    else:
        parts(args.directory, int(args.numbers[0]), args.damaged, rng)


if __name__ == "__main__":
    main()
