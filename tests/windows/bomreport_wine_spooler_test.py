#!/usr/bin/env python3
"""The Windows bomreport's printer under Wine, through Wine's print spooler
and a private CUPS scheduler.

Starts the private cupsd of tests/spooler (its own configuration, socket and
spool in a scratch directory) with a raw queue as the default destination,
and a Wine prefix of its own whose processes reach that scheduler through
CUPS_SERVER: Wine's print spooler shows the CUPS queues as Windows printers
(through libcups), the default destination as the default printer. The
prefix maps no printer port (no lpt1, no prn in its dosdevices), so
bomreport.exe finds no device prn and prints to the default printer.

Checked, for each answer file of the examples (the in-memory way and the
sort-file way): the job the scheduler keeps is the document Wine's
PostScript driver made of the pages the program drew, and is named after
the project; turned into a PDF by Ghostscript and read back with pdftotext
(tests/paper/printed_sheets.py), it has a page for each page of the report
file, with the same lines in the same columns. A run that fails after the
report opened the printer (its temporary directory on a small file system
that fills up; needs root) and a run killed while it writes the report
leave no job and no temporary file; a queue that refuses the job ends the
run with "\\nError writing prn" and the system's reason on a line of its
own, and leaves no job. With lpt1 mapped to a file, the bytes go to the
file exactly as the report file has them, and no job is made. With no
scheduler to reach (no default printer) and no port, the run ends with
"\\nError opening prn for write".

Usage: bomreport_wine_spooler_test.py BOMREPORT_EXE EXAMPLES_DIR
STEEL_WINE and STEEL_WINESERVER name Wine's programs (by default
/usr/lib/wine/wine64 and the wineserver beside it). Exit status 0 on
success, 1 on failure, 77 (skipped, the reason on stderr) when cups, Wine,
Ghostscript or poppler-utils is missing or cannot run here;
STEEL_SPOOLER_TEST_REQUIRED=1 turns a skip into a failure. The scheduler
and the prefix's Wine server are stopped, and the small file system
unmounted, on every way out.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "spooler"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "paper"))
import bomreport_spooler_test as spooler  # noqa: E402
import printed_sheets  # noqa: E402

WINE_TIMEOUT = 240.0  # seconds for the prefix to be set up
RUN_TIMEOUT = 180.0  # seconds for one run of bomreport.exe


class Wine:
    """A scratch prefix and its persistent server."""

    def __init__(self, prefix, scheduler):
        self.wine = os.environ.get("STEEL_WINE") or "/usr/lib/wine/wine64"
        self.wineserver = os.environ.get("STEEL_WINESERVER") or os.path.join(
            os.path.dirname(self.wine), "wineserver")
        self.prefix = prefix
        self.env = dict(scheduler.env)
        self.env["WINEPREFIX"] = prefix
        self.env["WINEDEBUG"] = "-all"
        self.env["WINESERVER"] = self.wineserver
        self.env["TZ"] = "UTC"
        self.started = False

    def start(self):
        if not os.access(self.wine, os.X_OK) or not os.access(self.wineserver, os.X_OK):
            raise spooler.Skip("Wine is not installed (%s, %s)" % (self.wine, self.wineserver))
        os.makedirs(self.prefix)
        self.started = True
        subprocess.run([self.wineserver, "-p"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        # The programs wineboot leaves running would hold a pipe open.
        boot = subprocess.run([self.wine, "wineboot", "--init"], env=self.env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=WINE_TIMEOUT)
        if boot.returncode != 0:
            raise spooler.Skip("Wine cannot set up a prefix here (wineboot exit status %d)"
                               % boot.returncode)
        self.unmap_ports()

    def stop(self):
        if not self.started:
            return
        for argument in ("-k", "-w"):
            subprocess.run([self.wineserver, argument], env=self.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)

    def devices(self):
        return os.path.join(self.prefix, "dosdevices")

    def unmap_ports(self):
        for port in ("prn", "lpt1"):
            path = os.path.join(self.devices(), port)
            if os.path.lexists(path):
                os.remove(path)

    def unix_path(self, windows_path):
        result = subprocess.run([self.wine, "winepath", "-u", windows_path], env=self.env,
                                stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=60)
        return result.stdout.strip()

    def temporary_directory(self):
        """The Unix folder of the prefix's user temporary directory (TEMP)."""
        result = subprocess.run([self.wine, "cmd", "/c", "echo %TEMP%"], env=self.env,
                                stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=60)
        return self.unix_path(result.stdout.strip())

    def command(self, program):
        return [self.wine, program]


def run(wine, program, directory, answers, env=None):
    """One run; its standard error as the program wrote it, before the
    console's text mode made each line feed CR LF."""
    result = subprocess.run(wine.command(program), cwd=directory, env=env or wine.env,
                            input=answers.encode(), capture_output=True, timeout=RUN_TIMEOUT)
    result.stderr = result.stderr.replace(b"\r\n", b"\n")
    return result


def read_answers(examples, answer_file):
    with open(os.path.join(examples, answer_file)) as stream:
        return stream.read().split("\n")


def copy_of_examples(examples, directory):
    os.makedirs(directory)
    for entry in os.listdir(examples):
        if entry.endswith(".TXT"):
            shutil.copy2(os.path.join(examples, entry), directory)
    return directory


def new_jobs(scheduler, before):
    return sorted(set(scheduler.jobs("all")) - before)


def check_answer_file(scheduler, wine, bomreport, examples, scratch, answer_file):
    lines = read_answers(examples, answer_file)
    output_at = lines.index(".") + 1
    report_name = lines[output_at].upper() + ".OUT"
    project = lines[output_at + 1].upper()[:50]

    def file_report(name):
        directory = copy_of_examples(examples, os.path.join(scratch, "%s-%s" % (answer_file,
                                                                                  name)))
        result = run(wine, bomreport, directory, "\n".join(lines))
        if result.returncode != 0 or result.stderr:
            raise spooler.Failure("%s to %s: exit status %d, stderr %r" % (
                answer_file, report_name, result.returncode, result.stderr[-300:]))
        report = spooler.read_bytes(os.path.join(directory, report_name))
        if not report.startswith(b"\f"):
            raise spooler.Failure("%s does not begin with a form feed" % report_name)
        return report

    report = file_report("file")
    before = set(scheduler.jobs("all"))
    printer_dir = copy_of_examples(examples, os.path.join(scratch, answer_file + "-printer"))
    result = run(wine, bomreport, printer_dir, "\n".join(spooler.printer_answers(lines)))
    if result.returncode != 0 or result.stderr:
        raise spooler.Failure("%s to the printer: exit status %d, stderr %r" % (
            answer_file, result.returncode, result.stderr[-300:]))
    left = sorted(os.listdir(printer_dir))
    if left != sorted(n for n in os.listdir(examples) if n.endswith(".TXT")):
        raise spooler.Failure("the printer run left the files %s" % left)
    jobs = new_jobs(scheduler, before)
    if len(jobs) != 1:
        raise spooler.Failure("the printer run made the jobs %s, not one" % jobs)
    job = jobs[0]
    scheduler.wait_until_completed(job)
    printed = scheduler.document(job)
    if not printed.startswith(b"%!PS"):
        raise spooler.Failure("%s: job %d is no PostScript document: %r"
                              % (answer_file, job, printed[:40]))
    document = os.path.join(scratch, "%s-job" % answer_file)
    with open(document + ".ps", "wb") as stream:
        stream.write(printed)
    printed_sheets.postscript_to_pdf(document + ".ps", document + ".pdf")
    sheets = printed_sheets.Sheets(document + ".pdf")
    differences = sheets.differences(printed_sheets.report_pages(report))
    if differences:
        # The run date may have changed between the two runs: once more.
        report = file_report("file-again")
        differences = sheets.differences(printed_sheets.report_pages(report))
    if differences:
        raise spooler.Failure("%s: job %d is not %s's pages: %s"
                              % (answer_file, job, report_name, "; ".join(differences[:4])))
    title = spooler.job_name(scheduler, job)
    if title != project:
        raise spooler.Failure("%s: job %d is named %r, not %r" % (answer_file, job, title,
                                                                 project))
    print("%s: job %d %r completed, its %d pages are %s's"
          % (answer_file, job, title, len(sheets.sheets), report_name))
    return report


def job_files(directory):
    """The print jobs' temporary files in the directory."""
    return sorted(n for n in os.listdir(directory) if n.startswith("bomreport-print-"))


def big_run_directory(scratch, name, items=spooler.BIG_ITEMS):
    return spooler.big_run_directory(scratch, name, items)


def check_failed_run(scheduler, wine, bomreport, scratch):
    """The prefix's temporary directory on a small file system that fills
    up while the report is written: the run fails after the report opened
    the printer."""
    temporary = wine.temporary_directory()
    if not temporary:
        raise spooler.Failure("the prefix's temporary directory cannot be found")
    with spooler.full_file_system(scratch) as full:
        if full is None:
            return
        saved = temporary + ".saved"
        os.makedirs(temporary, exist_ok=True)
        os.rename(temporary, saved)
        os.symlink(full, temporary)
        try:
            directory = big_run_directory(scratch, "failed", spooler.IN_MEMORY_ITEMS)
            before = set(scheduler.jobs("all"))
            result = run(wine, bomreport, directory, spooler.BIG_ANSWERS)
            if result.returncode != 1 or result.stderr != b"\nError writing prn":
                raise spooler.Failure("run with a full temporary directory: exit status %d, "
                                      "stderr %r" % (result.returncode, result.stderr[-300:]))
            time.sleep(1)
            jobs = new_jobs(scheduler, before)
            # Wine's spooler keeps its printer descriptions (wine_ppds) there too.
            left = job_files(full)
            if jobs or left:
                raise spooler.Failure("the failed run left the jobs %s and the files %s"
                                      % (jobs, left))
            print("a run whose temporary directory fills up: no job, no file")
        finally:
            os.remove(temporary)
            os.rename(saved, temporary)


def check_killed_run(scheduler, wine, bomreport, scratch):
    """Killed (SIGKILL) while the report is written: no job, and the
    temporary file, opened to be deleted when it is closed, is gone."""
    temporary = wine.temporary_directory()
    for attempt in range(20):
        directory = big_run_directory(scratch, "killed-%d" % attempt)
        before = set(scheduler.jobs("all"))
        existing = set(job_files(temporary))
        process = subprocess.Popen(wine.command(bomreport), cwd=directory, env=wine.env,
                                   stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE)
        process.stdin.write(spooler.BIG_ANSWERS.encode())
        process.stdin.close()
        deadline = time.monotonic() + RUN_TIMEOUT
        caught = False
        while process.poll() is None and time.monotonic() < deadline:
            names = sorted(set(job_files(temporary)) - existing)
            if names:
                process.send_signal(signal.SIGSTOP)
                try:
                    size = os.path.getsize(os.path.join(temporary, names[0]))
                except OSError:
                    size = None
                caught = size is not None and size < 1000000
                process.send_signal(signal.SIGKILL)
                process.send_signal(signal.SIGCONT)
                break
        errors = process.stderr.read()
        process.wait()
        if not caught:
            continue
        if process.returncode != -signal.SIGKILL:
            raise spooler.Failure("killed run: exit status %d, stderr %r"
                                  % (process.returncode, errors[-300:]))
        deadline = time.monotonic() + 10
        left = sorted(set(job_files(temporary)) - existing)
        while left and time.monotonic() < deadline:
            time.sleep(0.05)
            left = sorted(set(job_files(temporary)) - existing)
        time.sleep(1)
        jobs = new_jobs(scheduler, before)
        if jobs or left:
            raise spooler.Failure("the killed run left the jobs %s and the files %s"
                                  % (jobs, left))
        print("killed while writing the report: no job, no file")
        return
    raise spooler.Failure("no run was caught while it wrote the report")


def check_mapped_port(scheduler, wine, bomreport, examples, scratch, report):
    """lpt1 mapped to a file: the bytes go there exactly as the report file
    has them, and the spooler gets nothing."""
    lines = read_answers(examples, spooler.ANSWER_FILES[0])
    printed = os.path.join(scratch, "lpt1.bytes")
    with open(printed, "wb"):
        pass
    os.symlink(printed, os.path.join(wine.devices(), "lpt1"))
    try:
        for attempt in range(2):
            before = set(scheduler.jobs("all"))
            directory = copy_of_examples(examples, os.path.join(scratch, "lpt1-%d" % attempt))
            result = run(wine, bomreport, directory, "\n".join(spooler.printer_answers(lines)))
            if result.returncode != 0 or result.stderr:
                raise spooler.Failure("to lpt1: exit status %d, stderr %r"
                                      % (result.returncode, result.stderr[-300:]))
            time.sleep(1)
            if new_jobs(scheduler, before):
                raise spooler.Failure("the run to lpt1 made the jobs %s"
                                      % new_jobs(scheduler, before))
            got = spooler.read_bytes(printed)
            if got == report:
                print("lpt1 mapped to a file: its %d bytes are the report file's" % len(got))
                return
            # The run date may have changed since the report file was made.
            with open(printed, "wb"):
                pass
        raise spooler.Failure("lpt1 got %d bytes, the report file has %d"
                              % (len(got), len(report)))
    finally:
        wine.unmap_ports()


def check_refused_job(scheduler, wine, bomreport, examples, scratch):
    """The default printer's queue refuses jobs: the document is not taken
    at its end, and the run ends with the fixed message and the system's
    reason on a line of its own; no job is left."""
    lines = read_answers(examples, spooler.ANSWER_FILES[0])
    directory = copy_of_examples(examples, os.path.join(scratch, "refused"))
    before = set(scheduler.jobs("all"))
    scheduler.client("cupsreject", spooler.QUEUE)
    try:
        result = run(wine, bomreport, directory, "\n".join(spooler.printer_answers(lines)))
    finally:
        scheduler.client("cupsaccept", spooler.QUEUE)
    message = b"\nError writing prn\n"
    if (result.returncode != 1 or not result.stderr.startswith(message)
            or not result.stderr.endswith(b"\n") or len(result.stderr) <= len(message) + 1):
        raise spooler.Failure("a queue that refuses jobs: exit status %d, stderr %r"
                              % (result.returncode, result.stderr[-300:]))
    time.sleep(1)
    if new_jobs(scheduler, before):
        raise spooler.Failure("the refused run left the jobs %s" % new_jobs(scheduler, before))
    print("a queue that refuses jobs: %r" % result.stderr)


def check_no_printer(wine, bomreport, examples, scratch):
    """No scheduler to reach, so no default printer, and no port."""
    lines = read_answers(examples, spooler.ANSWER_FILES[0])
    env = dict(wine.env)
    env["CUPS_SERVER"] = os.path.join(scratch, "nobody-listens.sock")
    directory = copy_of_examples(examples, os.path.join(scratch, "no-printer"))
    result = run(wine, bomreport, directory, "\n".join(spooler.printer_answers(lines)), env)
    if result.returncode != 1 or result.stderr != b"\nError opening prn for write":
        raise spooler.Failure("no printer: exit status %d, stderr %r"
                              % (result.returncode, result.stderr[-300:]))
    print("no printer: %r" % result.stderr)


def main():
    if len(sys.argv) != 3:
        print("usage: %s BOMREPORT_EXE EXAMPLES_DIR" % sys.argv[0], file=sys.stderr)
        return 2
    bomreport = os.path.abspath(sys.argv[1])
    examples = os.path.abspath(sys.argv[2])
    skip = spooler.skip_or_fail
    missing = [p for p in ("cupsd", "lpadmin", "lpstat") if spooler.find_program(p) is None]
    if missing:
        return skip("%s not installed (Debian packages cups and cups-client)" % ", ".join(missing))
    if not os.path.exists(bomreport):
        return skip("%s is not built (preset windows)" % bomreport)
    missing = printed_sheets.missing_tools(postscript=True)
    if missing:
        return skip("%s not installed" % ", ".join(missing))

    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda signum, frame: sys.exit(128 + signum))
    started = time.monotonic()
    scratch = tempfile.mkdtemp(prefix="bomreport-wine-spooler-")
    scheduler = spooler.Scheduler(os.path.join(scratch, "cups"), spooler.find_program("cupsd"))
    wine = Wine(os.path.join(scratch, "prefix"), scheduler)
    try:
        os.makedirs(scheduler.root)
        scheduler.configure()
        scheduler.start()
        scheduler.add_default_queue()
        wine.start()
        runs = os.path.join(scratch, "runs")
        os.makedirs(runs)
        reports = [check_answer_file(scheduler, wine, bomreport, examples, runs, answer_file)
                   for answer_file in spooler.ANSWER_FILES]
        check_mapped_port(scheduler, wine, bomreport, examples, runs, reports[0])
        check_failed_run(scheduler, wine, bomreport, runs)
        check_killed_run(scheduler, wine, bomreport, runs)
        check_refused_job(scheduler, wine, bomreport, examples, runs)
        check_no_printer(wine, bomreport, examples, runs)
    except spooler.Skip as reason:
        return skip(str(reason))
    except (spooler.Failure, printed_sheets.Unreadable) as failure:
        print("FAIL: %s" % failure, file=sys.stderr)
        return 1
    finally:
        wine.stop()
        scheduler.stop()
        shutil.rmtree(scratch, ignore_errors=True)
    print("through Wine's spooler and the private scheduler in %.1f s"
          % (time.monotonic() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
