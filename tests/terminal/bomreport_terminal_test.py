#!/usr/bin/env python3
"""bomreport in a real terminal.

Runs bomreport under a private tmux server in a pseudo terminal of 80 columns
by 25 rows, in a scratch copy of the examples, types the operator's answers
with send-keys and reads the screen with capture-pane, checking what the
operator sees:

- the banner at the top of a cleared screen, the name ending in column 43
  and the title in column 57;
- the selection screen cleared, its list in place, still in place under a
  rejected selection line;
- a line typed ahead of the "File name: " prompt dropped;
- the progress count rewritten in place, so that one number shows on its
  line;
- the shell's next output (a stand-in for its prompt) at the start of a
  line after a finished run, and after a run that ends on an error;
- with TERM=dumb or no TERM at all, the screen left as it was (no clearing
  sequence);
- a report on disk identical to the one a piped run of the same answers
  writes in another scratch copy, and through pipes the console bytes of
  a finished run and of failed ones exactly as they are without a terminal:
  no line end added.

Usage: bomreport_terminal_test.py BOMREPORT EXAMPLES_DIR
Exit status 0 on success, 1 on failure, 77 when tmux is not installed.
Every wait is bounded; the tmux server is ended by its own socket on every
way out.
"""

import atexit
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
COLUMNS, ROWS = 80, 25
STEP_TIMEOUT = 15.0  # seconds for the program to answer one keystroke line
RUN_TIMEOUT = 120.0  # seconds for extraction, sort and report
POLL = 0.05

BANNER_NAME = "O L K Y"
BANNER_TITLE = "Structural Bill of Materials Reporter"
CATEGORIES = [
    "BEAMS",
    "CHANNELS",
    "ANGLES",
    "TEES",
    "PIPE",
    "SQUARE TUBING",
    "RECTANGULAR TUBING",
    "MISCELLANEOUS",
]
FILE_PROMPT = "File name:"
SELECTION_PROMPT = "Enter selection numbers:"
SELECTION_ERROR = "ERROR: Please enter numbers from 1 to 8 or ranges only"
REPORT_BASE = "termtest"
REPORT_NAME = "TERMTEST.OUT"
# What the pane's shell prints when the program has ended, where its prompt
# would stand.
PROMPT = "PROMPT>"
END_OF_INPUT = "End of input before the dialogue was complete"
# The console output of a run whose standard input is empty: the banner, the
# help text and the first prompt.
BEFORE_FIRST_ANSWER = (
    BANNER_NAME.rjust(43) + "\n" + BANNER_TITLE.rjust(57) + "\n"
    "\nEnter input file name (w/o extension), or:"
    '\n  "." to end, "*" to display selected files, or "?" to display this message.\n'
    "\nFile name: "
)

failures = []


def check(condition, what, screen=None):
    if not condition:
        failures.append(what)
        print("FAIL: " + what, file=sys.stderr)
        if screen is not None:
            print(format_screen(screen), file=sys.stderr)
    return condition


def format_screen(rows):
    return "\n".join("  |%s" % row for row in rows)


class Tmux:
    """A private tmux server on its own socket, with one 80x25 session."""

    def __init__(self, env):
        self.socket = "bomreport-terminal-%d-%d" % (os.getpid(), int(time.time() * 1000))
        self.env = env
        self.started = False

    def run(self, *args, check_status=True):
        command = ["tmux", "-L", self.socket, "-f", "/dev/null"] + list(args)
        result = subprocess.run(
            command,
            env=self.env,
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
            timeout=10,
        )
        if check_status and result.returncode != 0:
            raise RuntimeError("%s failed: %s" % (" ".join(command), result.stderr.strip()))
        return result.stdout

    def start(self, directory, command):
        self.started = True
        self.run(
            "start-server", ";",
            "set-option", "-g", "status", "off", ";",
            "set-option", "-g", "remain-on-exit", "on", ";",
            "set-option", "-g", "default-size", "%dx%d" % (COLUMNS, ROWS), ";",
            "new-session", "-d", "-s", "run", "-x", str(COLUMNS), "-y", str(ROWS),
            "-c", directory, command,
        )

    def kill(self):
        if self.started:
            self.started = False
            try:
                self.run("kill-server", check_status=False)
            except (OSError, subprocess.SubprocessError):
                pass

    def screen(self):
        text = self.run("capture-pane", "-p", "-t", "run")
        rows = [row.rstrip() for row in text.split("\n")]
        return (rows + [""] * ROWS)[:ROWS]

    def value(self, name):
        return self.run("display-message", "-p", "-t", "run", "#{%s}" % name).strip()

    def type_line(self, text):
        """Types text and Enter as the operator would."""
        args = []
        if text:
            args += ["send-keys", "-t", "run", "-l", text, ";"]
        args += ["send-keys", "-t", "run", "Enter"]
        self.run(*args)


def nonempty(rows):
    return [row for row in rows if row]


def wait_for(tmux, predicate, what, timeout=STEP_TIMEOUT):
    """Polls the screen until predicate(rows) holds; fails after timeout."""
    deadline = time.monotonic() + timeout
    rows = tmux.screen()
    while not predicate(rows):
        if time.monotonic() > deadline:
            state = tmux.value("pane_dead") == "1" and "the program has ended" or "it runs"
            raise TimeoutError(
                "waiting for %s (%s); screen:\n%s" % (what, state, format_screen(rows))
            )
        time.sleep(POLL)
        rows = tmux.screen()
    return rows


def prompt_after(answer_line, prompt):
    """The screen once the program has read the line shown as answer_line
    and asked prompt: the last two non-empty rows are exactly those."""

    def predicate(rows):
        lines = nonempty(rows)
        return len(lines) >= 2 and lines[-1] == prompt and lines[-2] == answer_line

    return predicate


def answer(tmux, prompt_line, text, next_prompt):
    """Answers the question whose prompt is prompt_line with text and waits
    for next_prompt. Returns the screen."""
    tmux.type_line(text)
    shown = (prompt_line + " " + text).rstrip()
    return wait_for(tmux, prompt_after(shown, next_prompt), repr(next_prompt))


def progress_count(console):
    """The last count of the progress line in a piped transcript."""
    match = re.search(r"Records extracted: ([ 0-9]{5})((?:\x08{5}[ 0-9]{5})*)", console)
    if not match:
        return None
    counts = [match.group(1)] + re.findall(r"\x08{5}([ 0-9]{5})", match.group(2))
    return int(counts[-1])


def main():
    if len(sys.argv) != 3:
        print("usage: %s BOMREPORT EXAMPLES_DIR" % sys.argv[0], file=sys.stderr)
        return 2
    if shutil.which("tmux") is None:
        print("SKIP: tmux is not installed", file=sys.stderr)
        return SKIP
    bomreport = os.path.abspath(sys.argv[1])
    examples = os.path.abspath(sys.argv[2])

    names = sorted(n[: -len(".TXT")] for n in os.listdir(examples) if n.endswith(".TXT"))
    if len(names) < 2:
        print("FAIL: %s needs at least two extract files (*.TXT)" % examples, file=sys.stderr)
        return 1

    scratch = tempfile.mkdtemp(prefix="bomreport-terminal-")
    atexit.register(shutil.rmtree, scratch, True)
    terminal_dir = os.path.join(scratch, "terminal")
    piped_dir = os.path.join(scratch, "piped")
    for directory in (terminal_dir, piped_dir):
        shutil.copytree(examples, directory)  # keeps the file dates
        stale = os.path.join(directory, REPORT_NAME)
        if os.path.exists(stale):
            os.remove(stale)

    env = dict(os.environ)
    env.pop("TMUX", None)
    env["TZ"] = "UTC"  # both runs date the report alike
    env["LC_ALL"] = "C"
    # The server's socket lives in the scratch directory and goes with it.
    env["TMUX_TMPDIR"] = scratch

    # Typed in lower case: the program upper-cases the names.
    typed = [name.lower() for name in names]
    project, company = "terminal test", "steel works"
    answers = typed + [".", REPORT_BASE, project, company, "n", "9", "1-8", "y"]

    tmux = Tmux(env)
    atexit.register(tmux.kill)
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda signum, frame: sys.exit(128 + signum))

    # Fill the screen first, so that the banner shows the screen was cleared.
    # The program runs as a child of the shell, not in its place: tmux wakes
    # a pane's own process when it stops, and the test holds the program
    # stopped for a moment (see run_dialogue). The shell writes the program's
    # exit status to a file (tmux does not always report a dead pane's).
    status_file = os.path.join(scratch, "status")
    tmux.start(terminal_dir, shell_command(shlex.quote(bomreport), status_file))

    try:
        run_dialogue(tmux, typed, project, company)
        # The status file is there once the program has ended; the pane is
        # dead once tmux has read all it wrote, and the screen is whole once
        # the shell's marker behind the program's output is drawn.
        wait_for(
            tmux,
            lambda r: os.path.exists(status_file) and tmux.value("pane_dead") == "1"
            and any(PROMPT in row for row in r),
            "the end of the run",
            timeout=RUN_TIMEOUT,
        )
    except TimeoutError as error:
        check(False, str(error))
        return 1
    with open(status_file) as stream:
        status = stream.read().strip()
    rows = tmux.screen()
    check(status == "0", "the terminal run ended with exit status %s" % status, rows)
    tmux.kill()

    # The same answers through a pipe, less the line typed ahead.
    piped = subprocess.run(
        [bomreport],
        cwd=piped_dir,
        env=env,
        input="".join(a + "\n" for a in answers).encode(),
        capture_output=True,
        timeout=RUN_TIMEOUT,
    )
    check(piped.returncode == 0, "the piped run ended with exit status %d: %r"
          % (piped.returncode, piped.stderr[-500:]))

    # The progress count: one number, rewritten in place, the piped run's last.
    count_rows = [row for row in rows if row.startswith("Records extracted:")]
    expected = progress_count(piped.stdout.decode("latin-1"))
    check(expected is not None, "the piped run shows no progress count")
    if expected is not None:
        check(
            count_rows == ["Records extracted: %5d" % expected],
            "one progress line showing only the count %d" % expected,
            rows,
        )
        # On the terminal the count's line is ended; through the pipe the
        # output ends with the count itself, and nothing goes to stderr.
        check(prompt_follows(rows, "Records extracted: %5d" % expected),
              "the prompt after the finished run starts a line below the count", rows)
        check(piped.stdout.endswith(b"\x08\x08\x08\x08\x08%5d" % expected)
              and piped.stderr == b"",
              "the piped run's console output ends with the count, no line end: %r / %r"
              % (piped.stdout[-40:], piped.stderr))

    # The report on disk, and nothing else left behind.
    terminal_report = read_file(os.path.join(terminal_dir, REPORT_NAME))
    piped_report = read_file(os.path.join(piped_dir, REPORT_NAME))
    check(terminal_report is not None, "the terminal run wrote no %s" % REPORT_NAME)
    check(piped_report is not None, "the piped run wrote no %s" % REPORT_NAME)
    if terminal_report is not None and piped_report is not None:
        check(terminal_report == piped_report,
              "the report of the terminal run differs from the piped run's")
    check(sorted(os.listdir(terminal_dir)) == sorted(os.listdir(piped_dir)),
          "the two runs left different files: %s / %s"
          % (sorted(os.listdir(terminal_dir)), sorted(os.listdir(piped_dir))))

    check_failed_runs(bomreport, piped_dir, env, scratch)

    if failures:
        print("%d check(s) failed" % len(failures), file=sys.stderr)
        return 1
    print("terminal run and piped run agree (%d input files)" % len(names))
    return 0


def shell_command(program, status_file):
    """The pane's shell: fills the screen, runs program, prints PROMPT
    where a shell's prompt would stand and writes the program's exit
    status to status_file."""
    return (
        "i=0; while [ $i -lt 40 ]; do echo FILLER $i; i=$((i+1)); done; %s; "
        "status=$?; printf %s; echo $status > %s && mv %s %s"
        % (
            program,
            shlex.quote(PROMPT),
            shlex.quote(status_file + ".new"),
            shlex.quote(status_file + ".new"),
            shlex.quote(status_file),
        )
    )


def prompt_follows(rows, last_line):
    """True when PROMPT stands alone at the start of the row right below
    the row last_line."""
    return any(rows[i] == last_line and rows[i + 1] == PROMPT for i in range(len(rows) - 1))


def run_to_end(env, directory, program, status_file):
    """Runs program under the pane's shell in a tmux server of its own and
    returns the screen once it has ended, or None after a timeout."""
    tmux = Tmux(env)
    try:
        tmux.start(directory, shell_command(program, status_file))
        # tmux may still be drawing the last output of a pane that has just
        # died: the screen is taken once the shell's marker is on it too.
        return wait_for(
            tmux,
            lambda r: os.path.exists(status_file) and tmux.value("pane_dead") == "1"
            and any(PROMPT in row for row in r),
            "the end of %s" % program,
        )
    except TimeoutError as error:
        check(False, str(error))
        return None
    finally:
        tmux.kill()
        if os.path.exists(status_file):
            os.remove(status_file)


def check_failed_runs(bomreport, directory, env, scratch):
    """Runs that end on an error: on the terminal the prompt follows the
    message on a line of its own; through pipes the bytes are unchanged."""
    status_file = os.path.join(scratch, "status-failed")
    quoted = shlex.quote(bomreport)

    # Standard input ends at the first prompt; the message ends with its own
    # line end. With TERM=dumb, or without TERM, the screen is not cleared:
    # the filler stays above the banner.
    for term in ("TERM=dumb", "env -u TERM"):
        rows = run_to_end(env, directory, "%s %s < /dev/null" % (term, quoted), status_file)
        if rows is None:
            continue
        check(any(row.startswith("FILLER") for row in rows)
              and BANNER_NAME.rjust(43) in rows and not any("[H" in row for row in rows),
              "%s: the screen is not cleared and shows no clearing sequence" % term, rows)
        check(prompt_follows(rows, END_OF_INPUT),
              "%s: the prompt after the end of input starts a line" % term, rows)

    # A message without a line end of its own: the report file cannot be
    # created, here after the whole count.
    blocked = os.path.join(directory, "BLOCKED.OUT")
    os.mkdir(blocked)
    answers = os.path.join(scratch, "blocked-answers")
    with open(answers, "w") as stream:
        stream.write("beams1\n.\nblocked\nt\nc\nY\n")
    message = "Error opening BLOCKED.OUT for write"
    rows = run_to_end(env, directory, "%s < %s" % (quoted, shlex.quote(answers)), status_file)
    if rows is not None:
        check(prompt_follows(rows, message),
              "the prompt after an error message starts a line", rows)

    # The same two runs through pipes: exactly the bytes of today.
    empty = subprocess.run([bomreport], cwd=directory, env=env, input=b"",
                           capture_output=True, timeout=RUN_TIMEOUT)
    check(empty.returncode == 1
          and empty.stdout == BEFORE_FIRST_ANSWER.encode()
          and empty.stderr == ("\n" + END_OF_INPUT + "\n").encode(),
          "the piped run without answers: %r / %r" % (empty.stdout[-40:], empty.stderr))
    with open(answers, "rb") as stream:
        failed = subprocess.run([bomreport], cwd=directory, env=env, stdin=stream,
                                capture_output=True, timeout=RUN_TIMEOUT)
    check(failed.returncode == 1 and failed.stderr == ("\n" + message).encode()
          and re.search(rb"Records extracted: [ 0-9]{5}(\x08{5}[ 0-9]{5})*\Z", failed.stdout),
          "the piped run that cannot create its report: %r / %r"
          % (failed.stdout[-40:], failed.stderr))
    os.rmdir(blocked)


def run_dialogue(tmux, typed, project, company):
    # The banner at the top of a cleared screen, then the help and the prompt.
    rows = wait_for(tmux, lambda r: nonempty(r)[-1:] == [FILE_PROMPT], "the first prompt")
    check(rows[0] == BANNER_NAME.rjust(43), "the name ends in column 43 of row 1", rows)
    check(rows[1] == BANNER_TITLE.rjust(57), "the title ends in column 57 of row 2", rows)
    check(not any("FILLER" in row for row in rows), "the screen was cleared", rows)
    check(rows[3] == "Enter input file name (w/o extension), or:", "the help text", rows)

    # Type-ahead: the second name is typed, with its Enter, before the next
    # prompt is shown. The program is held while both lines are typed, so the
    # two are waiting together when it reads the first; the second must be
    # dropped. It is typed again at its own prompt below, so a name that is
    # not dropped shows twice in the list and in the report.
    pid = child_of(int(tmux.value("pane_pid")))
    os.kill(pid, signal.SIGSTOP)
    try:
        tmux.type_line(typed[0])
        tmux.type_line(typed[1])
        # The terminal echoes the typing while the program is held.
        wait_for(tmux, lambda r: nonempty(r)[-1:] == [typed[1]], "the echo of the typed-ahead line")
    finally:
        os.kill(pid, signal.SIGCONT)
    wait_for(
        tmux,
        lambda r: nonempty(r)[-3:] == ["File name: " + typed[0], typed[1], FILE_PROMPT],
        "the prompt after the typed-ahead line",
    )

    for name in typed[1:]:
        answer(tmux, "File name:", name, FILE_PROMPT)
    tmux.type_line("*")
    rows = wait_for(
        tmux,
        lambda r: nonempty(r)[-1:] == [FILE_PROMPT] and "File name: *" in r
        and "Input files:" in r[r.index("File name: *"):],
        "the listing of the input files",
    )
    listing = nonempty(rows)
    shown = " ".join(listing[listing.index("File name: *") + 1 : -1])
    listed = shown.split()[2:] if shown.startswith("Input files:") else []
    check(
        listed == [name.upper() + ".TXT" for name in typed],
        "the typed-ahead line was dropped: input files listed as %s" % listed,
        rows,
    )

    answer(tmux, "File name:", ".",
           "Enter output file name (w/o extension), or <cr> for printer):")
    answer(tmux, "Enter output file name (w/o extension), or <cr> for printer):",
           REPORT_BASE, "Enter PROJECT:")
    answer(tmux, "Enter PROJECT:", project, "Enter COMPANY:")
    answer(tmux, "Enter COMPANY:", company, "Include all material categories? (Y/N):")

    # The selection screen: cleared, the list at the top.
    tmux.type_line("n")
    list_rows = ["%2d: %s" % (number, name) for number, name in enumerate(CATEGORIES, 1)]
    rows = wait_for(
        tmux,
        lambda r: nonempty(r)[-1:] == [SELECTION_PROMPT] and r[1:9] == list_rows,
        "the selection screen",
    )
    check(rows[0] == "" and rows[9] == "" and rows[10] == SELECTION_PROMPT
          and not any(rows[11:]), "the selection screen is cleared, its list on top", rows)

    # A rejected line: the error below it, the list still in place.
    tmux.type_line("9")
    rows = wait_for(tmux, prompt_after(SELECTION_ERROR, SELECTION_PROMPT), "the selection error")
    check(rows[1:9] == list_rows and rows[10] == SELECTION_PROMPT + " 9"
          and rows[12] == SELECTION_ERROR and rows[14] == SELECTION_PROMPT,
          "a rejected selection line leaves the list in place", rows)

    tmux.type_line("1-8")
    rows = wait_for(
        tmux,
        lambda r: nonempty(r)[-1:] == ["Are you satisfied with these selections? (Y/N):"]
        and "Selected categories:" in r,
        "the confirmation of the selection",
    )
    lines = nonempty(rows)
    start = lines.index("Selected categories:")
    confirmed = [line.strip() for line in lines[start + 1 : start + 9]]
    check(confirmed == ["%d: %s" % (n, c) for n, c in enumerate(CATEGORIES, 1)],
          "the selected categories are confirmed", rows)
    tmux.type_line("y")


def child_of(parent):
    """The process id of the one child of parent (the program in the pane)."""
    deadline = time.monotonic() + STEP_TIMEOUT
    while time.monotonic() < deadline:
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % entry) as stream:
                    fields = stream.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == parent:
                return int(entry)
        time.sleep(POLL)
    raise TimeoutError("no program running under the pane's shell %d" % parent)


def read_file(path):
    try:
        with open(path, "rb") as stream:
            return stream.read()
    except OSError:
        return None


if __name__ == "__main__":
    sys.exit(main())
