#!/usr/bin/env python3
"""bomreport's printer destination through the real print spooler.

Starts a private CUPS scheduler (Debian's cups) in the foreground, with its
own configuration, its own Unix socket and its spool, log, cache and state
directories in a scratch directory, keeping the files of every job
(PreserveJobFiles). lpadmin adds a raw queue that prints to /dev/null and
makes it the default destination. Then, for each answer file of the
examples (the in-memory way and the sort-file way), bomreport runs twice on
a scratch copy of the examples: once as the answers say, writing the report
file, and once with an empty output name, which sends the report to the
printer through lp from PATH, pointed at the private scheduler by
CUPS_SERVER. The job must complete, and its document as the scheduler keeps
it (d<job>-001 in the spool directory) must be byte for byte the report
file.

Usage: bomreport_spooler_test.py BOMREPORT EXAMPLES_DIR
Exit status 0 on success, 1 on failure, 77 (skipped, the reason on stderr)
when cupsd, lpadmin, lpstat or lp is missing or the scheduler cannot run
here. With STEEL_SPOOLER_TEST_REQUIRED=1 in the environment a skip is a
failure (CI, where cups is installed). The scheduler is stopped on every way
out; should this script itself be killed, the kernel stops it (parent-death
signal).
"""

import ctypes
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
QUEUE = "steeltest"
START_TIMEOUT = 20.0  # seconds for the scheduler to answer
JOB_TIMEOUT = 30.0  # seconds for a job to complete
RUN_TIMEOUT = 120.0  # seconds for one run of bomreport
STOP_TIMEOUT = 10.0  # seconds for the scheduler to end on SIGTERM
POLL = 0.05
# Longest Unix socket path (sun_path holds 108 bytes with the NUL).
SOCKET_PATH_MAX = 107

ANSWER_FILES = ["bomreport-answers.txt", "bomreport-answers-plant.txt"]

PR_SET_PDEATHSIG = 1


class Skip(Exception):
    """The scheduler cannot be set up here; the message says why."""


class Failure(Exception):
    pass


def find_program(name):
    """A program on PATH or in the system directories lpadmin and cupsd
    live in (not on a normal user's PATH)."""
    search = os.environ.get("PATH", "") + os.pathsep + "/usr/sbin:/sbin"
    return shutil.which(name, path=search)


def write_text(path, text):
    """Writes a configuration file, rw-r--r-- whatever the umask (cupsd
    refuses files that others may write)."""
    with open(path, "w") as stream:
        stream.write(text)
    os.chmod(path, 0o644)


def read_bytes(path):
    with open(path, "rb") as stream:
        return stream.read()


def tail(path, lines=15):
    try:
        with open(path, errors="replace") as stream:
            return "".join(stream.readlines()[-lines:])
    except OSError:
        return ""


class Scheduler:
    """A private cupsd with everything it writes under one directory."""

    def __init__(self, root, cupsd):
        self.root = root
        self.cupsd = cupsd
        self.conf = os.path.join(root, "conf")
        self.spool = os.path.join(root, "spool")
        self.log = os.path.join(root, "log")
        self.socket = os.path.join(root, "cups.sock")
        self.output = os.path.join(root, "cupsd.out")
        self.process = None
        # The clients' environment: the private socket, and client.conf and
        # lpoptions from the private configuration, never the machine's or
        # the user's.
        self.env = dict(os.environ)
        for name in ("LPDEST", "PRINTER", "CUPS_USER", "CUPS_ENCRYPTION"):
            self.env.pop(name, None)
        self.env["CUPS_SERVER"] = self.socket
        self.env["CUPS_SERVERROOT"] = self.conf
        self.env["HOME"] = root

    def configure(self):
        if len(self.socket) > SOCKET_PATH_MAX:
            raise Skip("the scratch path is too long for a Unix socket: %s" % self.socket)
        # cupsd (as root) runs its helpers as lp, and lp must reach the spool
        # directory; cupsd sets the modes of its own directories itself.
        os.chmod(self.root, 0o755)
        for directory in ("conf", "spool", "spool/tmp", "log", "cache", "state"):
            os.makedirs(os.path.join(self.root, directory))
            os.chmod(os.path.join(self.root, directory), 0o755)
        write_text(
            os.path.join(self.conf, "cupsd.conf"),
            "Listen %s\n"
            "Browsing No\n"
            "BrowseLocalProtocols none\n"
            "DefaultAuthType None\n"
            "WebInterface No\n"
            "LogLevel info\n"
            "PreserveJobFiles Yes\n"
            "PreserveJobHistory Yes\n"
            "<Location />\n"
            "  Order allow,deny\n"
            "  Allow all\n"
            "</Location>\n"
            "<Policy default>\n"
            "  <Limit All>\n"
            "    Order deny,allow\n"
            "  </Limit>\n"
            "</Policy>\n" % self.socket,
        )
        # A scheduler started by root runs its filters and backends as lp;
        # one started by another user runs them as that user.
        user = "User lp\nGroup lp\nSystemGroup root\n" if os.geteuid() == 0 else ""
        write_text(
            os.path.join(self.conf, "cups-files.conf"),
            user + "FileDevice Yes\n"
            "ServerRoot {conf}\n"
            "RequestRoot {spool}\n"
            "TempDir {spool}/tmp\n"
            "CacheDir {root}/cache\n"
            "StateDir {root}/state\n"
            "Printcap {root}/state/printcap\n"
            "ErrorLog {log}/error_log\n"
            "AccessLog {log}/access_log\n"
            "PageLog {log}/page_log\n".format(
                conf=self.conf, spool=self.spool, root=self.root, log=self.log
            ),
        )

    def start(self):
        parent = os.getpid()

        def end_with_parent():
            # The scheduler gets SIGTERM when this script ends, however it ends.
            libc = ctypes.CDLL(None, use_errno=True)
            libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
            if os.getppid() != parent:
                os._exit(1)

        with open(self.output, "wb") as output:
            self.process = subprocess.Popen(
                [
                    self.cupsd,
                    "-f",
                    "-c",
                    os.path.join(self.conf, "cupsd.conf"),
                    "-s",
                    os.path.join(self.conf, "cups-files.conf"),
                ],
                cwd=self.root,
                stdin=subprocess.DEVNULL,
                stdout=output,
                stderr=subprocess.STDOUT,
                preexec_fn=end_with_parent,
                start_new_session=True,
            )
        deadline = time.monotonic() + START_TIMEOUT
        while True:
            if self.process.poll() is not None:
                raise Skip(
                    "cupsd cannot run here (exit status %d):\n%s%s"
                    % (self.process.returncode, tail(self.output), tail(self.log + "/error_log"))
                )
            if os.path.exists(self.socket):
                status = self.client("lpstat", "-r", check=False)
                if status.returncode == 0 and "is running" in status.stdout:
                    return
            if time.monotonic() > deadline:
                raise Skip(
                    "cupsd did not answer on %s within %g s:\n%s"
                    % (self.socket, START_TIMEOUT, tail(self.log + "/error_log"))
                )
            time.sleep(POLL)

    def stop(self):
        if self.process is None or self.process.poll() is not None:
            return
        self.process.terminate()
        try:
            self.process.wait(timeout=STOP_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()

    def client(self, program, *args, check=True):
        path = find_program(program)
        result = subprocess.run(
            [path] + list(args),
            env=self.env,
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
            timeout=30,
        )
        if check and result.returncode != 0:
            raise Failure(
                "%s %s failed (exit status %d): %s\n%s"
                % (program, " ".join(args), result.returncode, result.stderr.strip(),
                   tail(self.log + "/error_log"))
            )
        return result

    def add_default_queue(self):
        # No model: a raw queue, which passes the document on unchanged.
        self.client("lpadmin", "-p", QUEUE, "-E", "-v", "file:/dev/null")
        self.client("lpadmin", "-d", QUEUE)
        default = self.client("lpstat", "-d").stdout
        if QUEUE not in default:
            raise Failure("the queue is not the default destination: %s" % default.strip())

    def jobs(self, which):
        """Ids of the jobs of the queue that lpstat -W which lists."""
        listing = self.client("lpstat", "-W", which, "-o", QUEUE).stdout
        return [int(n) for n in re.findall(r"^%s-(\d+)\s" % QUEUE, listing, re.M)]

    def wait_until_completed(self, job):
        deadline = time.monotonic() + JOB_TIMEOUT
        while job not in self.jobs("completed"):
            if time.monotonic() > deadline:
                raise Failure(
                    "job %d did not complete within %g s:\n%s%s\n%s"
                    % (job, JOB_TIMEOUT, self.client("lpstat", "-o", check=False).stdout,
                       self.client("lpstat", "-p", check=False).stdout,
                       tail(self.log + "/error_log"))
                )
            time.sleep(POLL)

    def document(self, job):
        """The job's one document as the scheduler keeps it."""
        names = sorted(n for n in os.listdir(self.spool) if n.startswith("d%05d-" % job))
        if names != ["d%05d-001" % job]:
            raise Failure("job %d has the documents %s, not one" % (job, names))
        return read_bytes(os.path.join(self.spool, names[0]))


def bomreport_run(bomreport, directory, answers, env):
    result = subprocess.run(
        [bomreport],
        cwd=directory,
        env=env,
        input=answers.encode(),
        capture_output=True,
        timeout=RUN_TIMEOUT,
    )
    if result.returncode != 0 or result.stderr:
        raise Failure(
            "bomreport in %s ended with exit status %d, stderr %r"
            % (directory, result.returncode, result.stderr[-500:])
        )


def first_difference(a, b):
    for at, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return at
    return min(len(a), len(b))


def check_answer_file(scheduler, bomreport, examples, scratch, answer_file):
    """The report of one answer file to its file and to the printer."""
    with open(os.path.join(examples, answer_file)) as stream:
        lines = stream.read().split("\n")
    # The output name is the answer after the "." that ends the file list.
    output_at = lines.index(".") + 1
    report_name = lines[output_at].upper() + ".OUT"
    printer_lines = list(lines)
    printer_lines[output_at] = ""

    env = dict(scheduler.env)
    env["TZ"] = "UTC"  # both runs date the report alike

    def copy_of_examples(name):
        directory = os.path.join(scratch, "%s-%s" % (answer_file, name))
        # The extract files only, with their dates (the listing page shows them).
        os.makedirs(directory)
        for entry in os.listdir(examples):
            if entry.endswith(".TXT"):
                shutil.copy2(os.path.join(examples, entry), directory)
        return directory

    jobs_before = set(scheduler.jobs("all"))
    bomreport_run(bomreport, copy_of_examples("file"), "\n".join(lines), env)
    printer_dir = copy_of_examples("printer")
    bomreport_run(bomreport, printer_dir, "\n".join(printer_lines), env)
    left = sorted(os.listdir(printer_dir))
    if left != sorted(n for n in os.listdir(examples) if n.endswith(".TXT")):
        raise Failure("the printer run left the files %s" % left)

    new_jobs = sorted(set(scheduler.jobs("all")) - jobs_before)
    if len(new_jobs) != 1:
        raise Failure("the printer run made the jobs %s, not one" % new_jobs)
    job = new_jobs[0]
    scheduler.wait_until_completed(job)
    printed = scheduler.document(job)

    report = read_bytes(os.path.join(scratch, "%s-file" % answer_file, report_name))
    if printed != report:
        # The run date may have changed between the two runs: once more.
        again = copy_of_examples("file-again")
        bomreport_run(bomreport, again, "\n".join(lines), env)
        report = read_bytes(os.path.join(again, report_name))
    if printed != report:
        at = first_difference(printed, report)
        raise Failure(
            "%s: job %d holds %d bytes, %s has %d; first difference at byte %d: %r / %r"
            % (answer_file, job, len(printed), report_name, len(report), at,
               printed[at : at + 40], report[at : at + 40])
        )
    print("%s: job %d completed, its %d bytes are %s's" % (answer_file, job, len(printed),
                                                           report_name))


def main():
    if len(sys.argv) != 3:
        print("usage: %s BOMREPORT EXAMPLES_DIR" % sys.argv[0], file=sys.stderr)
        return 2
    bomreport = os.path.abspath(sys.argv[1])
    examples = os.path.abspath(sys.argv[2])
    required = os.environ.get("STEEL_SPOOLER_TEST_REQUIRED", "0") not in ("", "0")

    def skip(reason):
        if required:
            print("FAIL (STEEL_SPOOLER_TEST_REQUIRED is set): %s" % reason, file=sys.stderr)
            return 1
        print("SKIP: %s" % reason, file=sys.stderr)
        return SKIP

    missing = [p for p in ("cupsd", "lpadmin", "lpstat") if find_program(p) is None]
    if missing:
        return skip("%s not installed (Debian packages cups and cups-client)" % ", ".join(missing))
    # bomreport finds lp on PATH.
    if shutil.which("lp") is None:
        return skip("lp is not on PATH (Debian package cups-client)")

    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda signum, frame: sys.exit(128 + signum))
    started = time.monotonic()
    scratch = tempfile.mkdtemp(prefix="bomreport-spooler-")
    scheduler = Scheduler(os.path.join(scratch, "cups"), find_program("cupsd"))
    try:
        os.makedirs(scheduler.root)
        scheduler.configure()
        scheduler.start()
        scheduler.add_default_queue()
        runs = os.path.join(scratch, "runs")
        os.makedirs(runs)
        for answer_file in ANSWER_FILES:
            check_answer_file(scheduler, bomreport, examples, runs, answer_file)
    except Skip as reason:
        return skip(str(reason))
    except Failure as failure:
        print("FAIL: %s" % failure, file=sys.stderr)
        return 1
    finally:
        scheduler.stop()
        shutil.rmtree(scratch, ignore_errors=True)
    print("through the private scheduler in %.1f s" % (time.monotonic() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
