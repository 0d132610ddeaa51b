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
file less its first byte, the form feed that a spooler job needs not, and
the job's name must be the project. Before the queue exists, a run to the
printer must end with the fixed message followed by lp's own reason. A run
killed (SIGKILL, SIGTERM) while it writes the report, and a run that fails
after the report opened the printer (its temporary directory full), must
leave no job, and every way out that can run code its temporary file
removed.

Usage: bomreport_spooler_test.py BOMREPORT EXAMPLES_DIR
Exit status 0 on success, 1 on failure, 77 (skipped, the reason on stderr)
when cupsd, lpadmin, lpstat or lp is missing or the scheduler cannot run
here. With STEEL_SPOOLER_TEST_REQUIRED=1 in the environment a skip is a
failure (CI, where cups is installed). The scheduler is stopped on every way
out; should this script itself be killed, the kernel stops it (parent-death
signal).
"""

import contextlib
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
            # Control files (the job's attributes) written at once.
            "DirtyCleanInterval 0\n"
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


def job_name(scheduler, job):
    """The job-name attribute of the job, read from the scheduler's control
    file c<job>: IPP attributes, each a value tag, a 2-byte name length, the
    name, a 2-byte value length and the value."""
    control = read_bytes(os.path.join(scheduler.spool, "c%05d" % job))
    key = b"\x00\x08job-name"
    at = control.find(key)
    if at < 1 or control[at - 1] not in (0x41, 0x42):
        raise Failure("job %d has no job-name in its control file" % job)
    at += len(key)
    length = int.from_bytes(control[at : at + 2], "big")
    return control[at + 2 : at + 2 + length].decode("latin-1")


def printer_answers(lines):
    """The answer lines with an empty output name: the printer."""
    printer_lines = list(lines)
    printer_lines[lines.index(".") + 1] = ""
    return printer_lines


def check_answer_file(scheduler, bomreport, examples, scratch, answer_file):
    """The report of one answer file to its file and to the printer."""
    with open(os.path.join(examples, answer_file)) as stream:
        lines = stream.read().split("\n")
    # The output name is the answer after the "." that ends the file list.
    output_at = lines.index(".") + 1
    report_name = lines[output_at].upper() + ".OUT"
    printer_lines = printer_answers(lines)
    project = lines[output_at + 1].upper()[:50]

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

    def job_bytes(report):
        # A spooler job starts on a new sheet: the report's first form feed
        # is not sent.
        if not report.startswith(b"\f"):
            raise Failure("%s does not begin with a form feed" % report_name)
        return report[1:]

    report = job_bytes(read_bytes(os.path.join(scratch, "%s-file" % answer_file, report_name)))
    if printed != report:
        # The run date may have changed between the two runs: once more.
        again = copy_of_examples("file-again")
        bomreport_run(bomreport, again, "\n".join(lines), env)
        report = job_bytes(read_bytes(os.path.join(again, report_name)))
    if printed != report:
        at = first_difference(printed, report)
        raise Failure(
            "%s: job %d holds %d bytes, %s has %d; first difference at byte %d: %r / %r"
            % (answer_file, job, len(printed), report_name, len(report), at,
               printed[at : at + 40], report[at : at + 40])
        )
    title = job_name(scheduler, job)
    if title != project:
        raise Failure("%s: job %d is named %r, not the project %r" % (answer_file, job, title,
                                                                   project))
    print("%s: job %d %r completed, its %d bytes are %s's less the first" % (
        answer_file, job, title, len(printed), report_name))


def big_extract(items):
    """An extract file of as many distinct items: a long report on the
    sort-file way."""
    return "".join("| 1 | S%06d |  12 |  0, 0, PLATE |\r\n" % n for n in range(items)).encode()


BIG_ITEMS = 35000
# The most items of a run that sorts in memory: it needs no temporary files
# beside the print job's, whose room a small file system then runs out of.
IN_MEMORY_ITEMS = 1999
BIG_ANSWERS = "big\n.\n\nbig job\nacme\nY\n"


def big_run_directory(scratch, name, items=BIG_ITEMS):
    directory = os.path.join(scratch, name)
    os.makedirs(directory)
    with open(os.path.join(directory, "BIG.TXT"), "wb") as stream:
        stream.write(big_extract(items))
    return directory


def check_no_default_destination(scheduler, bomreport, examples, scratch):
    """Before a queue exists: the fixed message, then lp's own reason."""
    env = dict(scheduler.env)
    env["LC_ALL"] = "C"
    directory = os.path.join(scratch, "no-destination")
    os.makedirs(directory)
    for entry in os.listdir(examples):
        if entry.endswith(".TXT"):
            shutil.copy2(os.path.join(examples, entry), directory)
    with open(os.path.join(examples, ANSWER_FILES[0])) as stream:
        answers = "\n".join(printer_answers(stream.read().split("\n")))
    # What lp itself says without a destination.
    probe = os.path.join(scratch, "probe.txt")
    with open(probe, "w") as stream:
        stream.write("x\n")
    lp = subprocess.run(["lp", "--", probe], executable=shutil.which("lp"), env=env,
                        stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
    reason = lp.stderr.rstrip(b"\r\n")
    if lp.returncode == 0 or not reason:
        raise Failure("lp without a destination: exit status %d, %r" % (lp.returncode,
                                                                       lp.stderr))
    result = subprocess.run([bomreport], cwd=directory, env=env, input=answers.encode(),
                            capture_output=True, timeout=RUN_TIMEOUT)
    expected = b"\nError writing prn\n" + reason + b"\n"
    if result.returncode != 1 or result.stderr != expected:
        raise Failure("no default destination: exit status %d, stderr %r, not 1 and %r"
                      % (result.returncode, result.stderr, expected))
    jobs = scheduler.client("lpstat", "-W", "all", "-o").stdout
    if jobs.strip():
        raise Failure("a job is left without a destination: %s" % jobs)
    print("no default destination: %r" % result.stderr)


def check_killed_runs(scheduler, bomreport, scratch):
    """A run killed while it writes the report prints nothing; SIGTERM also
    removes its temporary file. The signal is sent while the job's file is
    shorter than the whole report; a run that got past that first is tried
    again."""
    for sig in (signal.SIGKILL, signal.SIGTERM):
        for attempt in range(20):
            name = "killed-%d-%d" % (sig, attempt)
            directory = big_run_directory(scratch, name)
            temporary = os.path.join(scratch, name + "-tmp")
            os.makedirs(temporary)
            env = dict(scheduler.env)
            env["TMPDIR"] = temporary
            jobs_before = set(scheduler.jobs("all"))
            process = subprocess.Popen([bomreport], cwd=directory, env=env,
                                       stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE)
            process.stdin.write(BIG_ANSWERS.encode())
            process.stdin.close()
            deadline = time.monotonic() + RUN_TIMEOUT
            caught = False
            while process.poll() is None and time.monotonic() < deadline:
                names = os.listdir(temporary)
                if names:
                    process.send_signal(signal.SIGSTOP)
                    size = os.path.getsize(os.path.join(temporary, names[0]))
                    # A report of this many items is far longer than 1 MB.
                    caught = size < 1000000
                    process.send_signal(sig)
                    process.send_signal(signal.SIGCONT)
                    break
            errors = process.stderr.read()
            process.wait()
            if not caught:
                continue
            if process.returncode != -sig or errors:
                raise Failure("run killed by signal %d: exit status %d, stderr %r"
                              % (sig, process.returncode, errors[-300:]))
            time.sleep(1)  # a job that would come has come by now
            new_jobs = sorted(set(scheduler.jobs("all")) - jobs_before)
            if new_jobs:
                raise Failure("run killed by signal %d left the jobs %s" % (sig, new_jobs))
            left = os.listdir(temporary)
            if sig == signal.SIGTERM and left:
                raise Failure("SIGTERM left the temporary files %s" % left)
            print("killed by signal %d while writing: no job, temporary files left %s"
                  % (sig, left))
            break
        else:
            raise Failure("no run was caught while it wrote the report (signal %d)" % sig)


@contextlib.contextmanager
def full_file_system(scratch):
    """A directory on a 64 KB tmpfs, which a report fills up, unmounted on
    the way out; None when no tmpfs can be mounted here (not root)."""
    full = os.path.join(scratch, "full")
    os.makedirs(full)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", full],
                             capture_output=True, timeout=30).returncode == 0
    if not mounted:
        print("a run whose temporary directory fills up: not tried, no tmpfs can be mounted here")
        yield None
        return
    try:
        yield full
    finally:
        subprocess.run(["umount", full], capture_output=True, timeout=30)


def skip_or_fail(reason):
    """The exit status of a test that cannot run here: skipped, or failed
    when STEEL_SPOOLER_TEST_REQUIRED is set."""
    if os.environ.get("STEEL_SPOOLER_TEST_REQUIRED", "0") not in ("", "0"):
        print("FAIL (STEEL_SPOOLER_TEST_REQUIRED is set): %s" % reason, file=sys.stderr)
        return 1
    print("SKIP: %s" % reason, file=sys.stderr)
    return SKIP


def check_failed_run(scheduler, bomreport, scratch):
    """A run that fails after the report opened the printer (its temporary
    directory is a file system that fills up) leaves no job and no file.
    Needs a small tmpfs, so root."""
    with full_file_system(scratch) as full:
        if full is None:
            return
        directory = big_run_directory(scratch, "failed", IN_MEMORY_ITEMS)
        env = dict(scheduler.env)
        env["TMPDIR"] = full
        jobs_before = set(scheduler.jobs("all"))
        result = subprocess.run([bomreport], cwd=directory, env=env, input=BIG_ANSWERS.encode(),
                                capture_output=True, timeout=RUN_TIMEOUT)
        if result.returncode != 1 or result.stderr != b"\nError writing prn":
            raise Failure("run with a full temporary directory: exit status %d, stderr %r"
                          % (result.returncode, result.stderr[-300:]))
        new_jobs = sorted(set(scheduler.jobs("all")) - jobs_before)
        if new_jobs or os.listdir(full):
            raise Failure("the failed run left the jobs %s and the files %s"
                          % (new_jobs, os.listdir(full)))
        print("a run whose temporary directory fills up: no job, no file")


def main():
    if len(sys.argv) != 3:
        print("usage: %s BOMREPORT EXAMPLES_DIR" % sys.argv[0], file=sys.stderr)
        return 2
    bomreport = os.path.abspath(sys.argv[1])
    examples = os.path.abspath(sys.argv[2])
    skip = skip_or_fail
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
        runs = os.path.join(scratch, "runs")
        os.makedirs(runs)
        check_no_default_destination(scheduler, bomreport, examples, runs)
        scheduler.add_default_queue()
        for answer_file in ANSWER_FILES:
            check_answer_file(scheduler, bomreport, examples, runs, answer_file)
        check_killed_runs(scheduler, bomreport, runs)
        check_failed_run(scheduler, bomreport, runs)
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
