"""A report's pages, and the sheets a printer made of them, read back as text.

The report is split as a printer splits it: a form feed that is its first
byte starts nothing (a job starts on a new sheet), every other form feed ends
a page, and a page's lines end with CR LF. A PDF's sheets are read with
pdftotext -tsv (poppler-utils): each sheet's size, and each word with its
box. The words of one line stand at one height; a word's column is its
distance from the leftmost word of the document in steps of the characters'
pitch, so each line is rebuilt in its columns. A PostScript document is
first turned into a PDF by Ghostscript.

texttopdf (cups-filters) embeds its TrueType font without a map to Unicode
and shows glyph numbers; pdftotext then gives those numbers for characters,
and they are turned back into characters through the font's own cmap table.
Glyph numbers that pdftotext takes for white space leave their cells blank,
so the characters of those glyphs are matched by a blank.
"""

import re
import shutil
import struct
import subprocess
import zlib

TIMEOUT = 120  # seconds for one pdftotext or Ghostscript run

# Characters that the PDF's text gives for another glyph of the same shape.
SAME_GLYPH = {"\u00ad": "-"}

# Glyph numbers that pdftotext, taking them for characters, gives as blanks:
# tab, line feed, vertical tab, form feed, carriage return and space.
BLANK_GLYPH_NUMBERS = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20}


class Unreadable(Exception):
    """The sheets cannot be read back; the message says why."""


def missing_tools(postscript=False):
    """The programs that reading sheets back needs and that are not
    installed, with their Debian packages."""
    missing = ["%s (poppler-utils)" % p for p in ("pdftotext", "pdffonts")
               if shutil.which(p) is None]
    if postscript and shutil.which("gs") is None:
        missing.append("gs (ghostscript)")
    return missing


def report_pages(report, encoding="latin-1"):
    """The report's pages, each a list of lines, its bytes taken as text of
    the encoding."""
    if report.startswith(b"\f"):
        report = report[1:]
    pages = report.split(b"\f")
    if pages and pages[-1] == b"":
        pages.pop()
    result = []
    for page in pages:
        lines = page.split(b"\r\n")
        if lines and lines[-1] == b"":
            lines.pop()
        result.append([line.decode(encoding) for line in lines])
    return result


def postscript_to_pdf(postscript, pdf):
    """A PostScript document as a PDF, through Ghostscript."""
    result = subprocess.run(
        ["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
         "-sOutputFile=" + pdf, postscript],
        stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
    if result.returncode != 0:
        raise Unreadable("Ghostscript cannot read %s: %r" % (postscript, result.stderr[-300:]))


class Word:
    def __init__(self, left, top, width, text):
        self.left = left
        self.top = top
        self.width = width
        self.text = text


class Sheet:
    """One sheet: its size in points, its words and its lines of text."""

    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.words = []
        self.lines = []


class Sheets:
    """The sheets of a PDF, their fonts, and the characters that may stand
    as a blank on them (see the module's text)."""

    def __init__(self, pdf):
        with open(pdf, "rb") as stream:
            data = stream.read()
        glyphs = None
        self.blanks = set()
        if b"/Identity-H" in data and b"/ToUnicode" not in data:
            glyphs, self.blanks = glyph_characters(data)
        self.fonts = pdffonts(pdf)
        self.sheets = []
        result = subprocess.run(["pdftotext", "-tsv", pdf, "-"], stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=TIMEOUT)
        if result.returncode != 0:
            raise Unreadable("pdftotext -tsv %s: %r" % (pdf, result.stderr[-300:]))
        for row in result.stdout.decode("utf-8", errors="replace").split("\n")[1:]:
            fields = row.split("\t", 11)
            if len(fields) != 12:
                continue
            level, left, top, width, height = (fields[0], float(fields[6]), float(fields[7]),
                                               float(fields[8]), float(fields[9]))
            if level == "1":
                self.sheets.append(Sheet(width, height))
            elif level == "5" and self.sheets:
                self.sheets[-1].words.append(Word(left, top, width, fields[11]))
        words = [word for sheet in self.sheets for word in sheet.words]
        if not words:
            return
        # The pitch: the step from the first character of the word with the
        # most of them (a rule of the page header) to its last, which is as
        # wide as a word of one character.
        longest = max(words, key=lambda word: len(word.text))
        singles = sorted(word.width for word in words if len(word.text) == 1)
        last = singles[len(singles) // 2] if singles else longest.width / len(longest.text)
        pitch = (longest.width - last) / max(len(longest.text) - 1, 1)
        origin = min(word.left for word in words)
        for sheet in self.sheets:
            sheet.lines = rebuilt_lines(sheet.words, origin, pitch, glyphs)

    def differences(self, pages):
        """What keeps the sheets from being the pages, a sheet for each
        page, every line of it whole in its columns: one text for each
        difference, none when they agree."""
        found = []
        for number, sheet in enumerate(self.sheets, 1):
            if not sheet.words:
                found.append("sheet %d is blank" % number)
        if len(self.sheets) != len(pages):
            found.append("%d sheets for %d pages" % (len(self.sheets), len(pages)))
        for number, (page, sheet) in enumerate(zip(pages, self.sheets), 1):
            difference = self.page_difference(page, sheet)
            if difference:
                found.append("page %d: %s" % (number, difference))
        return found

    def page_difference(self, page, sheet):
        expected = [line.rstrip() for line in page if line.strip()]
        got = [line.rstrip() for line in sheet.lines]
        # The sheet's margin, in columns, before the page's own indentation.
        margin = (min(map(indentation, got), default=0)
                  - min(map(indentation, expected), default=0))
        for at, (want, have) in enumerate(zip(expected, got)):
            if not have.startswith(" " * margin) or not self.same_line(want, have[margin:]):
                return "line %d is %r on the sheet, not %r" % (at + 1, have[margin:], want)
        if len(got) != len(expected):
            return "%d lines on the sheet for %d of the page" % (len(got), len(expected))
        return None

    def same_line(self, want, have):
        return len(want) == len(have) and all(
            w == h or (h == " " and w in self.blanks) for w, h in zip(want, have))


def rebuilt_lines(words, origin, pitch, glyphs):
    """The sheet's lines, top to bottom, each word's characters in the
    columns it stands at."""
    lines = []
    for word in sorted(words, key=lambda word: (word.top, word.left)):
        if not lines or abs(word.top - lines[-1][0]) > pitch / 2:
            lines.append((word.top, {}))
        cells = lines[-1][1]
        column = round((word.left - origin) / pitch)
        for offset, character in enumerate(word.text):
            cells[column + offset] = decoded(character, glyphs)
    return ["".join(cells.get(c, " ") for c in range(max(cells) + 1)) for _, cells in lines]


def decoded(character, glyphs):
    if glyphs is None:
        return SAME_GLYPH.get(character, character)
    return glyphs.get(ord(character), "\ufffd")


def indentation(line):
    return len(line) - len(line.lstrip(" "))


def pdffonts(pdf):
    """The names of the PDF's fonts."""
    result = subprocess.run(["pdffonts", pdf], stdin=subprocess.DEVNULL, capture_output=True,
                            text=True, timeout=TIMEOUT)
    return [line.split()[0] for line in result.stdout.splitlines()[2:] if line.strip()]


def glyph_characters(data):
    """For a PDF that shows the glyph numbers of one embedded TrueType font:
    each glyph number's character, from the font's cmap table, and the
    characters whose glyph numbers pdftotext takes for white space."""
    found = set(re.findall(rb"/FontFile2\s+(\d+)\s+0\s+R", data))
    if len(found) != 1:
        raise Unreadable("the PDF shows glyph numbers of %d embedded fonts" % len(found))
    characters = {}
    for code, glyph in cmap_entries(object_stream(data, int(found.pop()))):
        characters.setdefault(glyph, chr(code))
    blanks = {c for glyph, c in characters.items() if glyph in BLANK_GLYPH_NUMBERS}
    return characters, blanks


def object_stream(data, number):
    """The decoded stream of the PDF's object."""
    head = re.search(rb"(?<![0-9])%d\s+0\s+obj\s*<<(.*?)>>\s*stream\r?\n" % number, data, re.S)
    if not head:
        raise Unreadable("the PDF has no stream object %d" % number)
    length = re.search(rb"/Length\s+(\d+)(\s+0\s+R)?", head.group(1))
    size = int(length.group(1))
    if length.group(2):
        size = int(re.search(rb"(?<![0-9])%d\s+0\s+obj\s*(\d+)" % size, data).group(1))
    body = data[head.end():head.end() + size]
    if b"/FlateDecode" in head.group(1):
        body = zlib.decompress(body)
    return body


def cmap_entries(font):
    """(character code, glyph number) pairs of the TrueType font's Unicode
    cmap subtable of format 4."""
    tables = struct.unpack(">H", font[4:6])[0]
    for at in range(12, 12 + 16 * tables, 16):
        tag, _, offset, _ = struct.unpack(">4sIII", font[at:at + 16])
        if tag == b"cmap":
            break
    else:
        raise Unreadable("the embedded font has no cmap table")
    cmap = font[offset:]
    for i in range(struct.unpack(">H", cmap[2:4])[0]):
        platform, encoding, sub = struct.unpack(">HHI", cmap[4 + 8 * i:12 + 8 * i])
        table = cmap[sub:]
        if (platform, encoding) in ((3, 1), (0, 3)) and struct.unpack(">H", table[:2])[0] == 4:
            break
    else:
        raise Unreadable("the embedded font has no Unicode cmap of format 4")
    segments = struct.unpack(">H", table[6:8])[0] // 2

    def field(at, kind):
        return struct.unpack(">%d%s" % (segments, kind), table[at:at + 2 * segments])

    ends = field(14, "H")
    starts = field(16 + 2 * segments, "H")
    deltas = field(16 + 4 * segments, "h")
    offsets_at = 16 + 6 * segments
    offsets = field(offsets_at, "H")
    for s in range(segments):
        for code in range(starts[s], ends[s] + 1):
            if code == 0xFFFF:
                continue
            if offsets[s] == 0:
                glyph = (code + deltas[s]) & 0xFFFF
            else:
                where = offsets_at + 2 * s + offsets[s] + 2 * (code - starts[s])
                glyph = struct.unpack(">H", table[where:where + 2])[0]
                if glyph:
                    glyph = (glyph + deltas[s]) & 0xFFFF
            if glyph:
                yield code, glyph
