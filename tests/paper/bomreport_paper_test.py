#!/usr/bin/env python3
"""bomreport's report on paper: through a print queue with a real driver,
each report page on one sheet, every line whole, on Letter and on A4.

Starts the private CUPS scheduler of tests/spooler with two queues of the
generic PDF printer of cups-filters (its model found with lpinfo -m), one
with Letter and one with A4 as its default paper, each printing to a file:
device (FileDevice is on in the scheduler's configuration). The report is
made from an extract whose category pages are full: 58 lines (a page of one
description and 46 item lines, and one of twelve descriptions), with the
79-column lines of the page header and of descriptions of 71 characters.

For each paper in turn, that queue is the default destination, and the
program runs twice on a copy of the extract: once writing the report file,
once to the printer (an empty output name). The job's sheets are read back
with pdftotext (poppler-utils): there is one sheet of the queue's paper for
each report page, no sheet is blank, and every line of each page stands
whole, in its columns, on that page's sheet.

The Linux program prints through lp. The Windows program runs under Wine
in a prefix of its own that maps no printer port, with the default
destination as its default printer; its company text holds letters of the
system's OEM code page, which the sheets must show.

Usage: bomreport_paper_test.py BOMREPORT
       bomreport_paper_test.py --wine BOMREPORT_EXE
Exit status 0 on success, 1 on failure, 77 (skipped, the reason on stderr)
when cups, cups-filters, poppler-utils or Wine is missing or cannot run
here; STEEL_SPOOLER_TEST_REQUIRED=1 turns a skip into a failure. The
scheduler and the prefix's Wine server are stopped on every way out.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "spooler"))
sys.path.insert(0, os.path.join(HERE, "..", "windows"))
import bomreport_spooler_test as spooler  # noqa: E402
import printed_sheets  # noqa: E402

MODEL = "Generic PDF Printer"
# Each paper: its PageSize, and its size in points.
PAPERS = [("Letter", 612, 792), ("A4", 595, 842)]
SIZE_TOLERANCE = 1.5  # points
RUN_TIMEOUT = 180.0  # seconds for one run of the program
JOB_TIMEOUT = 60.0  # seconds for a job to be printed

PROJECT = "north yard crane runway and mezzanine, phase two 12"  # 51 characters
COMPANY = "riverside steel fabricators"
# Letters of the OEM code page 437 (and 850) the Windows run adds to the
# company: A and O with diaeresis, e acute.
OEM_LETTERS = b" \x8e\x99\x82"


def description(text):
    """A description of 71 characters, the last one not blank, so that its
    line in the report has 79 columns."""
    text = (text + " - " + "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789" * 3)[:71]
    return text[:70] + "Z"


def extract_file():
    """The extract: two full pages of one beam description with 92 sizes
    and a short third; a full page of twelve angle descriptions, the last
    one with two sizes; a short MISCELLANEOUS page."""
    lines = []
    beam = description("WIDE FLANGE BEAM, ASTM A992, SHOP PRIMED, CUT TO LENGTH, PUNCHED PER DWG")
    for n in range(92):
        lines.append("| 1 | W%dX%d |  %d |  0, 0, %s |" % (8 + n // 10, 10 + n, 120 + n, beam))
    joist = description("JOIST GIRDER BEARING BEAM, GALVANIZED")
    for n in range(3):
        lines.append("| 1 | W14X%d |  %d.5 |  0, 0, %s |" % (22 + n, 96 + 12 * n, joist))
    for n in range(12):
        angle = description("ANGLE %02d, HOT-DIP GALVANIZED, TWO 13/16 HOLES EACH LEG, 3 INCH GAGE"
                            % (n + 1))
        for size in range(2 if n == 11 else 1):
            lines.append("| 3 | L4X4X%d/8 |  %d.25 |  0, 0, %s |" % (3 + size, 30 + n, angle))
    bolt = description("HEAVY HEX STRUCTURAL BOLT, A325, WITH NUT AND WASHER")
    for n in range(5):
        lines.append("| 8 | 3/4X%d |  (-) |  0, 0, %s |" % (2 + n, bolt))
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def check_fixture(pages):
    """The report has the pages this test is about."""
    full = [page for page in pages if len(page) == 58]
    wide = [line for page in pages for line in page if len(line) == 79 and line[-1] != " "]
    if len(pages) != 6 or len(full) != 3 or not wide or any(len(page) > 58 for page in pages):
        raise spooler.Failure("the report has pages of %s lines, %d lines of 79 columns"
                              % ([len(page) for page in pages], len(wide)))


class Program:
    """How the program under test is run: the Linux program directly, the
    Windows program under Wine."""

    def __init__(self, path, scheduler, wine=None):
        self.path = path
        self.wine = wine
        self.env = dict(wine.env if wine else scheduler.env)
        self.env["TZ"] = "UTC"
        self.encoding = "latin-1"
        self.company = COMPANY.encode("ascii")
        if wine:
            self.encoding = "cp%d" % oem_code_page(wine)
            self.company += OEM_LETTERS

    def run(self, directory, output_answer):
        answers = b"paper\n.\n%s\n%s\n%s\nY\n" % (output_answer, PROJECT.encode("ascii"),
                                                self.company)
        command = self.wine.command(self.path) if self.wine else [self.path]
        result = subprocess.run(command, cwd=directory, env=self.env, input=answers,
                                capture_output=True, timeout=RUN_TIMEOUT)
        if result.returncode != 0 or result.stderr:
            raise spooler.Failure("the run in %s ended with exit status %d, stderr %r"
                                  % (directory, result.returncode, result.stderr[-300:]))


def oem_code_page(wine):
    """The prefix's OEM code page, the text of a report written without a
    console."""
    result = subprocess.run(
        [wine.wine, "reg", "query", r"HKLM\System\CurrentControlSet\Control\Nls\CodePage",
         "/v", "OEMCP"], env=wine.env, stdin=subprocess.DEVNULL, capture_output=True,
        text=True, timeout=60)
    found = re.search(r"OEMCP\s+REG_SZ\s+(\d+)", result.stdout)
    if not found:
        raise spooler.Failure("the prefix names no OEM code page: %r" % result.stdout)
    return int(found.group(1))


def pdf_model(scheduler):
    """The model of the generic PDF printer, as lpinfo -m lists it."""
    listing = scheduler.client("lpinfo", "-m", check=False)
    for line in listing.stdout.splitlines():
        name, _, title = line.partition(" ")
        if title.strip() == MODEL:
            return name
    raise spooler.Skip("the scheduler knows no %r (Debian package cups-filters)" % MODEL)


def queue_jobs(scheduler, queue, which):
    listing = scheduler.client("lpstat", "-W", which, "-o", queue).stdout
    return [int(n) for n in re.findall(r"^%s-(\d+)\s" % queue, listing, re.M)]


def scheduler_log(scheduler, lines=20):
    """The end of the scheduler's log, without the lines of the polls."""
    with open(os.path.join(scheduler.log, "error_log"), errors="replace") as stream:
        kept = [line for line in stream if "Get-Jobs" not in line]
    return "".join(kept[-lines:])


def printed_sheets_of(scheduler, queue, output, jobs_before):
    """The one job the run gave the queue, once printed."""
    jobs = sorted(set(queue_jobs(scheduler, queue, "all")) - jobs_before)
    if len(jobs) != 1:
        raise spooler.Failure("the run to the printer made the jobs %s on %s, not one"
                              % (jobs, queue))
    deadline = time.monotonic() + JOB_TIMEOUT
    while jobs[0] not in queue_jobs(scheduler, queue, "completed"):
        # A driver's filter that fails stops the queue.
        stopped = "disabled" in scheduler.client("lpstat", "-p", queue).stdout
        if stopped or time.monotonic() > deadline:
            raise spooler.Failure("job %d was not printed (%s):\n%s%s" % (
                jobs[0], "the queue stopped" if stopped else "%g s" % JOB_TIMEOUT,
                scheduler.client("lpstat", "-l", "-o", check=False).stdout,
                scheduler_log(scheduler)))
        time.sleep(spooler.POLL)
    if not os.path.exists(output):
        raise spooler.Failure("job %d left no sheets in %s" % (jobs[0], output))
    return printed_sheets.Sheets(output)


def check_paper(scheduler, program, scratch, paper, width, height):
    queue = "paper-" + paper.lower()
    output = os.path.join(scratch, "out", queue + ".pdf")
    scheduler.client("lpadmin", "-d", queue)

    def directory(name):
        path = os.path.join(scratch, "%s-%s" % (queue, name))
        os.makedirs(path)
        with open(os.path.join(path, "PAPER.TXT"), "wb") as stream:
            stream.write(extract_file())
        return path

    def report_pages(name):
        path = directory(name)
        program.run(path, b"paper")
        with open(os.path.join(path, "PAPER.OUT"), "rb") as stream:
            return printed_sheets.report_pages(stream.read(), program.encoding)

    pages = report_pages("file")
    check_fixture(pages)
    jobs_before = set(queue_jobs(scheduler, queue, "all"))
    program.run(directory("printer"), b"")
    sheets = printed_sheets_of(scheduler, queue, output, jobs_before)
    differences = sheets.differences(pages)
    if differences:
        # The run date may have changed between the two runs: once more.
        pages = report_pages("file-again")
        differences = sheets.differences(pages)
    sizes = sorted({(round(s.width), round(s.height)) for s in sheets.sheets})
    if any(abs(s.width - width) > SIZE_TOLERANCE or abs(s.height - height) > SIZE_TOLERANCE
           for s in sheets.sheets):
        differences.append("sheets of %s points, not %s (%d x %d)" % (sizes, paper, width,
                                                                      height))
    if differences:
        raise spooler.Failure("%s: %s" % (paper, "; ".join(differences[:6])))
    print("%s: %d pages on %d sheets of %s, every line whole (fonts %s)"
          % (paper, len(pages), len(sheets.sheets), sizes, ", ".join(sheets.fonts)))


def add_queues(scheduler, scratch):
    model = pdf_model(scheduler)
    out = os.path.join(scratch, "out")
    os.makedirs(out)
    for paper, _, _ in PAPERS:
        queue = "paper-" + paper.lower()
        scheduler.client("lpadmin", "-p", queue, "-E", "-v", "file:%s/%s.pdf" % (out, queue),
                         "-m", model, "-o", "PageSize=" + paper)


def main():
    arguments = sys.argv[1:]
    under_wine = arguments[:1] == ["--wine"]
    if under_wine:
        arguments = arguments[1:]
    if len(arguments) != 1:
        print("usage: %s [--wine] BOMREPORT" % sys.argv[0], file=sys.stderr)
        return 2
    program_path = os.path.abspath(arguments[0])
    skip = spooler.skip_or_fail
    missing = [p for p in ("cupsd", "lpadmin", "lpstat", "lpinfo")
               if spooler.find_program(p) is None]
    if missing:
        return skip("%s not installed (Debian packages cups and cups-client)" % ", ".join(missing))
    if not under_wine and shutil.which("lp") is None:
        return skip("lp is not on PATH (Debian package cups-client)")
    missing = printed_sheets.missing_tools()
    if missing:
        return skip("%s not installed" % ", ".join(missing))
    if not os.path.exists(program_path):
        return skip("%s is not built" % program_path)

    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda signum, frame: sys.exit(128 + signum))
    started = time.monotonic()
    scratch = tempfile.mkdtemp(prefix="bomreport-paper-")
    # The driver's filters run as another user (lp), and read the spool.
    os.chmod(scratch, 0o755)
    scheduler = spooler.Scheduler(os.path.join(scratch, "cups"), spooler.find_program("cupsd"))
    wine = None
    try:
        os.makedirs(scheduler.root)
        scheduler.configure()
        scheduler.start()
        runs = os.path.join(scratch, "runs")
        os.makedirs(runs)
        add_queues(scheduler, runs)
        if under_wine:
            import bomreport_wine_spooler_test as wine_spooler
            # The Wine spooler shows the queues there are when the prefix
            # starts; the default printer follows the scheduler's default.
            scheduler.client("lpadmin", "-d", "paper-" + PAPERS[0][0].lower())
            wine = wine_spooler.Wine(os.path.join(scratch, "prefix"), scheduler)
            wine.start()
        program = Program(program_path, scheduler, wine)
        for paper, width, height in PAPERS:
            check_paper(scheduler, program, runs, paper, width, height)
    except spooler.Skip as reason:
        return skip(str(reason))
    except (spooler.Failure, printed_sheets.Unreadable) as failure:
        print("FAIL: %s" % failure, file=sys.stderr)
        return 1
    finally:
        if wine:
            wine.stop()
        scheduler.stop()
        shutil.rmtree(scratch, ignore_errors=True)
    print("on paper through a driver queue in %.1f s" % (time.monotonic() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
