#!/usr/bin/env python3
"""bomreport and markquant in a job directory on a file server, opened from
two PCs at once.

One file system per invocation (--fs):
  local     one local directory; both "PCs" work in it.
  sshfs     a private sshd on 127.0.0.1 (its own host key, config and an
            authorized key made here) serves one shared directory over SFTP;
            it is mounted twice with sshfs, as two PCs see it.
  smbnetfs  a private smbd on 127.0.0.1 (its own smb.conf, private, lock,
            state, cache and pid directories, a user of its own passdb)
            shares one directory; it is mounted twice with smbnetfs, each
            mount with its own configuration directory as its HOME.
The two mounts of a share keep no cache between them: names, attributes and
absent names are looked up again on every access, so what one mount writes
the other sees at once, as a second PC would (checked before the cases).
What a client does differently from a local disk and cannot be helped by the
programs is stated with the share and allowed only there, with a note in the
output: smbnetfs replaces a file by deleting it first (the name is missing
for a moment; the deletion fails while another client has the file open);
sshfs may leave a report replaced while open on its mount as .fuse_hidden*.
smbnetfs does not make an exclusive creation exclusive across two mounts;
a failure of a case there says so, since the lock may then be taken twice.

The cases, each in its own subdirectory of the share, with the programs'
working directory on a mount:
  1. a large run on mount 1, stopped (SIGSTOP, which needs nothing of the
     file system; the dialogue accepts no FIFO as an extract file) while it
     holds its temporary files, which are in a private directory of the
     local temporary area (TMPDIR), not on the share; meanwhile the job
     directory holds only the inputs, and a large run on mount 2 gives its
     run-alone report; the first run, continued, gives its own. Then two
     large runs started at the same moment, one on each mount, five times:
     both give their run-alone reports every time.
  2. three large runs in a row succeed and leave only their reports.
  3. a large run killed (SIGKILL) in its merge leaves its private directory
     in the local temporary area and nothing in the job directory; the next
     run succeeds.
  4. a symbolic link at NAME.OUT, planted on the server and, where the mount
     can make one, through the mount: its target stays as it was and the
     report takes the link's place.
  5. 20 in-memory runs at once over different extract files, split over the
     two mounts, all writing SAME.OUT: it ends as one run's whole report.
  6. markquant: a run that fails (a file-size limit) leaves the old quant.in
     and mark.in; a run on mount 2 waits for the lock of a run on mount 1
     (stopped while it holds it) and then puts its own pair in place; two
     runs at once on the two mounts leave one run's pair; 15 runs at once
     against a stale lock, in a few directories (every other one with each
     rename and deletion slowed by strace), all put their pairs in place,
     and the server's directory (inotify) shows one holder at a time.

Expected bytes: the "run-alone" report (and console output) of a case is
bomreport's own on a local directory of its own with the same extract files
(same names and dates) and the same answers, with no other run about; a run
on a share must give those bytes. The references are checked by hand against
the report's format where that is cheap (title, the last item line).

Usage: job_directory_netfs_test.py --fs local|sshfs|smbnetfs BOMREPORT MARKQUANT
Exit status 0 on success, 1 on failure, 77 (skipped, the reason on stderr)
where the file system cannot be had here (not root, no FUSE, a package
missing). With STEEL_NETFS_TEST_REQUIRED=1 a skip is a failure. Every server
is stopped and every mount unmounted on every way out: a normal end, an
exception, SIGTERM, SIGINT or SIGHUP; should this script be killed, the
servers and mount daemons get SIGTERM from the kernel (parent-death signal)
and the daemons unmount on it.
"""

import argparse
import calendar
import ctypes
import os
import re
import resource
import secrets
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import traceback

SKIP = 77
START_TIMEOUT = 20.0  # seconds for a server or a mount to come up
RUN_TIMEOUT = 120.0  # seconds for one program run
STOP_TIMEOUT = 10.0
TRIES = 30  # attempts to catch a run in the state a case needs (a loaded machine misses some)

PR_SET_PDEATHSIG = 1
LIBC = ctypes.CDLL(None, use_errno=True)

# The extract files' last-written date (the listing page shows it): noon UTC
# of a fixed day.
FIXED_DATE = calendar.timegm((2003, 12, 24, 12, 0, 0))
REPORT_TITLE = b"\fSTRUCTURAL BILL OF MATERIALS - INPUT FILE LISTING\r\n\r\n"

class Skip(Exception):
    """The file system cannot be set up here; the message says why."""


class Failure(Exception):
    pass


class CaseSkipped(Exception):
    """A case that cannot hold on this file system; the message says why."""


def find_program(name):
    search = os.environ.get("PATH", "") + os.pathsep + "/usr/sbin:/sbin:/usr/bin:/bin"
    return shutil.which(name, path=search)


def child_setup(death_signal):
    """For preexec_fn: the child gets death_signal when this script ends."""
    parent = os.getpid()

    def setup():
        LIBC.prctl(PR_SET_PDEATHSIG, death_signal)
        if os.getppid() != parent:
            os._exit(1)

    return setup


def write_file(path, data, mode=0o644):
    with open(path, "wb") as stream:
        stream.write(data)
    os.chmod(path, mode)


def read_file(path):
    with open(path, "rb") as stream:
        return stream.read()


def tail(path, lines=15):
    try:
        with open(path, errors="replace") as stream:
            return "".join(stream.readlines()[-lines:])
    except OSError:
        return ""


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for_port(port, process, what, log):
    deadline = time.monotonic() + START_TIMEOUT
    while True:
        if process.poll() is not None:
            raise Skip("%s cannot run here (exit status %d):\n%s" % (what, process.returncode,
                                                                     tail(log)))
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            pass
        if time.monotonic() > deadline:
            raise Skip("%s did not listen on 127.0.0.1:%d within %g s:\n%s"
                       % (what, port, START_TIMEOUT, tail(log)))
        time.sleep(0.05)


def mount_points():
    points = set()
    with open("/proc/self/mountinfo") as info:
        for line in info:
            point = line.split()[4]
            points.add(re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)), point))
    return points


def first_difference(a, b):
    for at, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return at
    return min(len(a), len(b))


def differ(what, got, expected):
    at = first_difference(got, expected)
    return ("%s: %d bytes, expected %d; first difference at byte %d: %r / %r"
            % (what, len(got), len(expected), at, got[at:at + 60], expected[at:at + 60]))


class Cleanup:
    """What to undo, done last first, each step on its own."""

    def __init__(self):
        self.steps = []

    def add(self, what, step):
        self.steps.append((what, step))

    def run(self):
        while self.steps:
            what, step = self.steps.pop()
            try:
                step()
            except Exception as error:  # go on with the rest
                print("cleanup: %s: %s" % (what, error), file=sys.stderr)


class Daemon:
    """A server or mount daemon run in the foreground in its own session."""

    def __init__(self, argv, log, env=None):
        self.log = log
        with open(log, "ab") as output:
            self.process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=output,
                                            stderr=subprocess.STDOUT, env=env,
                                            preexec_fn=child_setup(signal.SIGTERM),
                                            start_new_session=True)

    def stop(self):
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.process.wait(timeout=STOP_TIMEOUT)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        # Children of the server (one per connection) that outlived it.
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass


def unmount(point):
    if point not in mount_points():
        return
    fusermount = find_program("fusermount3") or "fusermount3"
    if subprocess.run([fusermount, "-u", point], capture_output=True).returncode != 0:
        subprocess.run([fusermount, "-u", "-z", point], capture_output=True)
    if point in mount_points():
        raise Failure("%s is still mounted" % point)


def mount_with(daemon_argv, point, log, cleanup, env=None, ready=None):
    """Starts a FUSE daemon in the foreground and waits for its mount."""
    daemon = Daemon(daemon_argv, log, env)
    cleanup.add("stop the daemon of %s" % point, daemon.stop)
    cleanup.add("unmount %s" % point, lambda: unmount(point))
    deadline = time.monotonic() + START_TIMEOUT
    while point not in mount_points() or (ready and not ready()):
        if daemon.process.poll() is not None:
            raise Skip("%s did not mount %s (exit status %d):\n%s"
                       % (os.path.basename(daemon_argv[0]), point, daemon.process.returncode,
                          tail(log)))
        if time.monotonic() > deadline:
            raise Skip("%s did not mount %s within %g s:\n%s"
                       % (os.path.basename(daemon_argv[0]), point, START_TIMEOUT, tail(log)))
        time.sleep(0.05)


def need_fuse():
    if os.geteuid() != 0:
        raise Skip("needs root: the servers log in as root and the shares are mounted with FUSE")
    if not os.path.exists("/dev/fuse") and find_program("modprobe"):
        subprocess.run([find_program("modprobe"), "fuse"], capture_output=True)
    try:
        os.close(os.open("/dev/fuse", os.O_RDWR))
    except OSError as error:
        raise Skip("FUSE cannot be had here (/dev/fuse: %s; modprobe fuse did not help)"
                   % error.strerror)
    if not find_program("fusermount3"):
        raise Skip("fusermount3 is not installed (Debian package fuse3)")


def need_programs(names, packages):
    missing = [name for name in names if not find_program(name)]
    if missing:
        raise Skip("%s not installed (Debian packages %s)" % (", ".join(missing), packages))


class Share:
    """One directory as the server holds it (backing) and the two working
    directories of the two PCs (mounts); cases use subdirectories."""

    def __init__(self, name, backing, mounts, links_through_mount=None, replace_gap=None,
                 hides_open_files=None, exclusive_create_gap=None):
        self.name = name
        self.backing = backing
        self.mounts = mounts
        # None when a mount can make symbolic links, else the reason why not.
        self.links_through_mount = links_through_mount
        # None when a rename over an existing file is atomic for the other
        # mount, else how it is not.
        self.replace_gap = replace_gap
        # None when a file replaced while open on the mount is gone from the
        # server at once, else what the mount does with it.
        self.hides_open_files = hides_open_files
        # None when of two exclusive creations of one name, one through each
        # mount, only one succeeds; else how not (a run that takes the lock
        # at the very moment another does is then not excluded).
        self.exclusive_create_gap = exclusive_create_gap

    def case_directory(self, case):
        """A fresh subdirectory made on the server; its paths on the server
        and on the two mounts."""
        server = os.path.join(self.backing, case)
        shutil.rmtree(server, ignore_errors=True)
        os.mkdir(server)
        os.chmod(server, 0o777)
        return server, [os.path.join(mount, case) for mount in self.mounts]


def local_share(root, cleanup):
    backing = os.path.join(root, "local")
    os.mkdir(backing)
    return Share("local", backing, [backing, backing])


def sshfs_share(root, cleanup):
    need_fuse()
    need_programs(["sshd", "ssh", "ssh-keygen", "sshfs"],
                  "openssh-server, openssh-client and sshfs")
    base = os.path.join(root, "ssh")
    backing = os.path.join(root, "share")
    for directory in (base, backing):
        os.mkdir(directory)
    # sshd insists on its privilege separation directory; the package makes
    # it only when its service starts.
    if not os.path.isdir("/run/sshd"):
        os.makedirs("/run/sshd", mode=0o755)
        cleanup.add("remove /run/sshd", lambda: os.rmdir("/run/sshd"))
    keygen = find_program("ssh-keygen")
    host_key = os.path.join(base, "host_key")
    client_key = os.path.join(base, "client_key")
    for key in (host_key, client_key):
        subprocess.run([keygen, "-q", "-t", "ed25519", "-N", "", "-C", "steel-netfs", "-f", key],
                       check=True, capture_output=True)
    write_file(os.path.join(base, "authorized_keys"), read_file(client_key + ".pub"), 0o600)
    port = free_port()
    config = os.path.join(base, "sshd_config")
    write_file(config, (
        "ListenAddress 127.0.0.1:{port}\n"
        "HostKey {base}/host_key\n"
        "PidFile {base}/sshd.pid\n"
        "AuthorizedKeysFile {base}/authorized_keys\n"
        "AuthenticationMethods publickey\n"
        "PubkeyAuthentication yes\n"
        "PasswordAuthentication no\n"
        "KbdInteractiveAuthentication no\n"
        "PermitRootLogin prohibit-password\n"
        "UsePAM no\n"
        "StrictModes no\n"
        "UseDNS no\n"
        "PrintMotd no\n"
        "AllowTcpForwarding no\n"
        "X11Forwarding no\n"
        "Subsystem sftp internal-sftp\n"
        "LogLevel ERROR\n").format(port=port, base=base).encode(), 0o600)
    log = os.path.join(base, "sshd.log")
    sshd = Daemon([find_program("sshd"), "-D", "-e", "-f", config], log)
    cleanup.add("stop sshd", sshd.stop)
    wait_for_port(port, sshd.process, "sshd", log)
    # The client knows only this host key and this identity; nothing of the
    # machine's or the user's ssh configuration is read.
    write_file(os.path.join(base, "known_hosts"),
               b"[127.0.0.1]:%d " % port + read_file(host_key + ".pub"))
    client_config = os.path.join(base, "ssh_config")
    write_file(client_config, (
        "Host *\n"
        "  IdentityFile {key}\n"
        "  IdentitiesOnly yes\n"
        "  IdentityAgent none\n"
        "  UserKnownHostsFile {base}/known_hosts\n"
        "  GlobalKnownHostsFile /dev/null\n"
        "  StrictHostKeyChecking yes\n"
        "  BatchMode yes\n"
        "  ControlMaster no\n"
        "  ControlPath none\n"
        "  LogLevel ERROR\n").format(key=client_key, base=base).encode(), 0o600)
    mounts = []
    for pc in (1, 2):
        point = os.path.join(root, "sshfs%d" % pc)
        os.mkdir(point)
        # No directory cache and no kernel cache of names, attributes or
        # absent names, file contents not cached either: every access asks
        # the server, as a second PC would see the files.
        mount_with([find_program("sshfs"), "-f", "-F", client_config, "-p", str(port),
                    "root@127.0.0.1:" + backing, point,
                    "-o", "dir_cache=no,direct_io,entry_timeout=0,attr_timeout=0,"
                    "negative_timeout=0"],
                   point, os.path.join(base, "sshfs%d.log" % pc), cleanup)
        mounts.append(point)
    return Share("sshfs", backing, mounts,
                 hides_open_files="sshfs (libfuse) renames a file that is replaced while open on "
                 "the same mount to .fuse_hidden* until it is closed, and now and then leaves "
                 "it behind when many runs replace one name at once")


def smbnetfs_share(root, cleanup):
    need_fuse()
    need_programs(["smbd", "smbpasswd", "smbnetfs"], "samba and smbnetfs")
    base = os.path.join(root, "smb")
    backing = os.path.join(root, "share")
    for directory in (base, backing):
        os.mkdir(directory)
    os.chmod(backing, 0o777)
    for directory in ("private", "lock", "state", "cache", "pid", "ncalrpc", "log"):
        os.mkdir(os.path.join(base, directory))
    port = free_port()
    config = os.path.join(base, "smb.conf")
    write_file(config, (
        "[global]\n"
        "  server role = standalone server\n"
        "  interfaces = 127.0.0.1\n"
        "  bind interfaces only = yes\n"
        "  smb ports = {port}\n"
        "  disable netbios = yes\n"
        "  private dir = {base}/private\n"
        "  binddns dir = {base}/private\n"
        "  lock directory = {base}/lock\n"
        "  state directory = {base}/state\n"
        "  cache directory = {base}/cache\n"
        "  pid directory = {base}/pid\n"
        "  ncalrpc dir = {base}/ncalrpc\n"
        "  log file = {base}/log/log.%m\n"
        "  passdb backend = tdbsam:{base}/private/passdb.tdb\n"
        "  map to guest = never\n"
        "  load printers = no\n"
        "  printing = bsd\n"
        "  printcap name = /dev/null\n"
        "  disable spoolss = yes\n"
        "  usershare path =\n"
        "[job]\n"
        "  path = {share}\n"
        "  read only = no\n"
        "  valid users = root\n").format(port=port, base=base, share=backing).encode())
    password = secrets.token_hex(12)
    added = subprocess.run([find_program("smbpasswd"), "-c", config, "-s", "-a", "root"],
                           input=("%s\n%s\n" % (password, password)).encode(),
                           capture_output=True)
    if added.returncode != 0:
        raise Skip("smbpasswd cannot add the test's user: %s" % added.stderr.decode().strip())
    log = os.path.join(base, "smbd.log")
    smbd = Daemon([find_program("smbd"), "--foreground", "--no-process-group", "--debug-stdout",
                   "-d", "1", "-s", config], log)
    cleanup.add("stop smbd", smbd.stop)
    wait_for_port(port, smbd.process, "smbd", log)
    mounts = []
    for pc in (1, 2):
        # Each mount is its own SMB client: its HOME holds its smbnetfs.conf
        # (the credentials, so mode 600) and the smb.conf of its libsmbclient,
        # whose caches stay in that HOME too. The server's port is named in
        # the path: smbnetfs hands "host:port" on to libsmbclient.
        home = os.path.join(base, "pc%d" % pc)
        os.makedirs(os.path.join(home, ".smb"))
        os.mkdir(os.path.join(home, "cache"))
        write_file(os.path.join(home, ".smb", "smb.conf"), (
            "[global]\n"
            "  cache directory = {home}/cache\n"
            "  lock directory = {home}/cache\n"
            "  state directory = {home}/cache\n"
            "  private dir = {home}/cache\n"
            "  disable netbios = yes\n"
            "  log level = 0\n").format(home=home).encode())
        smbnetfs_conf = os.path.join(home, ".smb", "smbnetfs.conf")
        write_file(smbnetfs_conf, (
            'auth "root" "%s"\n'
            'smb_query_browsers "false"\n' % password).encode(), 0o600)
        point = os.path.join(root, "smbnetfs%d" % pc)
        os.mkdir(point)
        share = os.path.join(point, "127.0.0.1:%d" % port, "job")
        env = {"HOME": home, "PATH": os.environ.get("PATH", "/usr/bin:/bin")}

        def ready(share=share):
            try:
                os.listdir(share)
                return True
            except OSError:
                return False

        # Names, attributes and absent names are asked of the server on
        # every access (no kernel cache of them).
        mount_with([find_program("smbnetfs"), point, "-f", "-o",
                    "config=%s,log_file=%s,attr_timeout=0,entry_timeout=0,negative_timeout=0"
                    % (smbnetfs_conf, os.path.join(home, "smbnetfs.log"))],
                   point, os.path.join(home, "smbnetfs.out"), cleanup, env=env, ready=ready)
        mounts.append(share)
    return Share("smbnetfs", backing, mounts,
                 links_through_mount="SMB through smbnetfs cannot make a symbolic link "
                 "(symlink gives ENOSYS); the link is planted on the server only",
                 replace_gap="smbnetfs (libsmbclient) renames over an existing file by "
                 "deleting it and renaming then, so the name is missing for a moment, the "
                 "deletion fails while another client has the file open (the rename gives "
                 "EEXIST or EBUSY), and a file being deleted cannot be opened",
                 exclusive_create_gap="smbnetfs creates files with smbc_creat, which drops "
                 "O_EXCL: two exclusive creations of one name at the same moment, one through "
                 "each mount, may both succeed, and then the job directory's lock does not "
                 "exclude the second run")


def check_coherence(share):
    """What one mount writes the other sees at once: a new name, a new size,
    a removed name."""
    if share.mounts[0] == share.mounts[1]:
        return
    server, (one, two) = share.case_directory("coherence")
    os.listdir(two)
    write_file(os.path.join(one, "probe"), b"12345")
    seen = [os.path.exists(os.path.join(two, "probe")), "probe" in os.listdir(two)]
    write_file(os.path.join(one, "probe"), b"1")
    seen.append(os.stat(os.path.join(two, "probe")).st_size == 1)
    os.unlink(os.path.join(one, "probe"))
    seen.append(not os.path.exists(os.path.join(two, "probe")))
    if not all(seen):
        raise Failure("the two %s mounts are not coherent (new name seen, listed, new size, "
                      "removal seen: %s)" % (share.name, seen))
    shutil.rmtree(server)


# --- inputs ---------------------------------------------------------------

def extract(tag, pieces, beams=3):
    """An extract file: a few beams of different lengths and `pieces` bolts,
    their descriptions marked with the tag so that runs can be told apart."""
    lines = [b"| 1 | W8X31 |  %d |  10.0, 20.0, BEAM %s |\r\n" % (12 * (k + 1), tag.encode())
             for k in range(beams)]
    lines.append(b"| 8 | 3/4X2 |  (-) |  0, 0, BOLT %s |\r\n" % tag.encode() * pieces)
    return b"".join(lines)


def answers(names, output, overwrite=False):
    text = "".join(name + "\n" for name in names) + "." + "\n" + output + "\n"
    if overwrite:
        text += "Y\n"
    return (text + "tower one\nacme steel\nY\n").encode()


def parts_list(groups):
    """A markquant parts list whose "I" and "T" pairs differ: groups of
    three rows of one size and description, two lengths in each."""
    lines = []
    for group in range(groups):
        for length in (b"120", b"120", b"126.5"):
            lines.append(b"'3','W%d','%s',%d.5,2,'ITEM %d'\r\n" % (group, length, group, group))
    lines.append(b"'8','2','(-)',9,4,'ITEM B'\r\n" * 3)
    return b"".join(lines)


class Run:
    """A program run started now; wait() gives its status and output."""

    def __init__(self, argv, cwd, stdin_bytes=b"", file_size_limit=None, tmpdir=None,
                 env=None):
        end_with_this_script = child_setup(signal.SIGKILL)

        def setup():
            end_with_this_script()
            if file_size_limit is not None:
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))

        self.argv = argv
        self.cwd = cwd
        env = dict({"TZ": "UTC", "PATH": "/usr/bin:/bin", "LC_ALL": "C"}, **(env or {}))
        if tmpdir is not None:
            env["TMPDIR"] = tmpdir
        self.process = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        env=env, preexec_fn=setup)
        self.pid = self.process.pid
        self.out = self.err = None
        self.thread = threading.Thread(target=self._talk, args=(stdin_bytes,), daemon=True)
        self.thread.start()

    def _talk(self, stdin_bytes):
        self.out, self.err = self.process.communicate(stdin_bytes)

    def wait(self):
        self.thread.join(RUN_TIMEOUT)
        if self.thread.is_alive():
            self.process.kill()
            self.thread.join()
            raise Failure("%s in %s did not end within %g s" % (self.argv[0], self.cwd,
                                                                 RUN_TIMEOUT))
        self.status = self.process.returncode
        return self

    def describe(self):
        return "exit status %s, stderr %r" % (self.status, self.err[-300:])

    def signal(self, number):
        """Sends the signal unless the run has ended."""
        if self.process.returncode is None:
            try:
                os.kill(self.pid, number)
            except ProcessLookupError:
                pass

    def stop(self):
        """Stops the run (SIGSTOP) and returns once it is stopped, or has
        ended. A run in a system call on a share stops only when the call
        returns: until then it may still create, rename or delete."""
        self.signal(signal.SIGSTOP)
        deadline = time.monotonic() + RUN_TIMEOUT
        while time.monotonic() < deadline and self.process.poll() is None:
            try:
                with open("/proc/%d/stat" % self.pid) as stat:
                    # The state follows the command's closing parenthesis.
                    if stat.read().rpartition(")")[2].split()[0] in ("T", "t"):
                        return
            except (OSError, IndexError):
                return
            time.sleep(0.001)


def put_files(server, files):
    """Writes the inputs on the server, dated FIXED_DATE."""
    for name, data in files.items():
        path = os.path.join(server, name)
        write_file(path, data, 0o666)
        os.utime(path, (FIXED_DATE, FIXED_DATE))


def names_in(server):
    return sorted(os.listdir(server))


class Programs:
    def __init__(self, bomreport, markquant, scratch):
        self.bomreport = bomreport
        self.markquant = markquant
        self.alone_root = os.path.join(scratch, "alone")
        os.mkdir(self.alone_root)
        # The local temporary areas (TMPDIR) that cases give their runs.
        self.areas_root = os.path.join(scratch, "areas")
        os.mkdir(self.areas_root)
        self.references = {}

    def temporary_area(self, case):
        """A new local directory for a case's runs to keep their temporary
        files in, as the temporary area of the PC they run on."""
        return tempfile.mkdtemp(prefix=case + "-", dir=self.areas_root)

    def alone(self, files, stdin_bytes, output, before=None):
        """The run-alone result of a bomreport run: (out, report) of the run
        on a local directory of its own with the same files and answers."""
        key = (tuple(sorted(files.items())), stdin_bytes, output, tuple(sorted(
            (before or {}).items())), time.strftime("%Y%m%d", time.gmtime()))
        if key not in self.references:
            directory = tempfile.mkdtemp(dir=self.alone_root)
            put_files(directory, files)
            if before:
                put_files(directory, before)
            run = Run([self.bomreport], directory, stdin_bytes).wait()
            if run.status != 0 or run.err:
                raise Failure("the run alone in %s failed: %s" % (directory, run.describe()))
            report = read_file(os.path.join(directory, output))
            if not report.startswith(REPORT_TITLE) or not report.endswith(b"\f"):
                raise Failure("the run alone's report does not begin with the listing page's "
                              "title or does not end with a form feed: %r ... %r"
                              % (report[:60], report[-60:]))
            self.references[key] = (run.out, report)
        return self.references[key]

    def markquant_alone(self, parts, mode):
        directory = tempfile.mkdtemp(dir=self.alone_root)
        put_files(directory, {"parts.txt": parts})
        run = Run([self.markquant, mode], directory).wait()
        if run.status != 0 or run.err:
            raise Failure("markquant %s alone failed: %s" % (mode, run.describe()))
        return (read_file(os.path.join(directory, "quant.in")),
                read_file(os.path.join(directory, "mark.in")))


def expect_last_pieces(report, tag, pieces):
    """The bolts, the last item of the report, with their piece count."""
    last = b"| %-20d   3/4X2%15s\r\n\f" % (pieces, b"")
    if not report.endswith(last) or b"BOLT " + tag.encode() not in report:
        raise Failure("the run alone's report does not end with the item line of %d bolts %s: "
                      "%r" % (pieces, tag, report[-80:]))


def wait_until(condition, run):
    """Polls (busily: runs take a tenth of a second) until the condition
    holds or the run has ended; whether the condition held."""
    deadline = time.monotonic() + RUN_TIMEOUT
    while time.monotonic() < deadline:
        if condition():
            return True
        if run.process.poll() is not None:
            return condition()
    return False


def leftovers(server, expected):
    extra = sorted(set(names_in(server)) - set(expected))
    if extra:
        raise Failure("left behind: %s" % ", ".join(
            "%s (%d bytes: %r)" % (name, os.lstat(os.path.join(server, name)).st_size,
                                   read_file(os.path.join(server, name))[:60])
            if os.path.isfile(os.path.join(server, name)) else name for name in extra))


# --- cases ----------------------------------------------------------------

def private_directories(area):
    """The private directories that runs made in the local temporary area."""
    return sorted(n for n in os.listdir(area) if n.startswith("bomreport-"))


def holding(area, name):
    """Whether a run's private directory in the area holds the named file."""
    return any(os.path.exists(os.path.join(area, d, name)) for d in private_directories(area))


def case_run_paused_and_a_second_run(share, programs):
    first_files = {"BIG.TXT": extract("A", 4001)}
    second_files = {"OTHER.TXT": extract("B", 2200)}
    first_answers = answers(["big"], "bom")
    second_answers = answers(["other"], "other")
    first_alone = programs.alone(first_files, first_answers, "BOM.OUT")
    expect_last_pieces(first_alone[1], "A", 4001)
    second_alone = programs.alone(second_files, second_answers, "OTHER.OUT")
    for attempt in range(TRIES):
        server, (one, two) = share.case_directory("paused")
        put_files(server, dict(first_files, **second_files))
        area = programs.temporary_area("paused")
        first = Run([programs.bomreport], one, first_answers, tmpdir=area)
        held = wait_until(lambda: holding(area, "m___0000.tmp"), first)
        if held:
            first.stop()
        # Stopped, and not after it removed its private directory.
        if held and first.process.poll() is None and private_directories(area):
            break
        first.signal(signal.SIGCONT)
        first.wait()
    else:
        raise Failure("the first run was not caught holding its temporary files in %d tries"
                      % TRIES)
    problems = []
    try:
        second = Run([programs.bomreport], two, second_answers, tmpdir=area).wait()
        # Nothing of the first run is in the job directory for the second to
        # meet: only the inputs.
        if names_in(server) != ["BIG.TXT", "OTHER.OUT", "OTHER.TXT"]:
            problems.append("while the first run held its temporary files the job directory "
                            "held %s" % names_in(server))
    finally:
        first.signal(signal.SIGCONT)
    first.wait()
    if second.status != 0 or second.err:
        problems.append("the second run, on the other mount while the first held its files: %s"
                        % second.describe())
    else:
        report = read_file(os.path.join(server, "OTHER.OUT"))
        if report != second_alone[1]:
            problems.append(differ("the second run's OTHER.OUT", report, second_alone[1]))
    if first.status != 0 or first.err:
        problems.append("the first run, continued: %s" % first.describe())
    else:
        report = read_file(os.path.join(server, "BOM.OUT"))
        if report != first_alone[1]:
            problems.append(differ("the first run's BOM.OUT against the run alone", report,
                                   first_alone[1]))
        if first.out != first_alone[0]:
            problems.append(differ("the first run's console output", first.out,
                                   first_alone[0]))
    if private_directories(area):
        problems.append("private directories left: %s" % private_directories(area))
    if problems:
        raise Failure("; ".join(problems))
    leftovers(server, ["BIG.TXT", "OTHER.TXT", "BOM.OUT", "OTHER.OUT"])


def case_two_large_runs_started_at_once(share, programs, rounds=5):
    inputs = [({"FIRST.TXT": extract("F", 2500)}, answers(["first"], "first"), "FIRST.OUT"),
              ({"SECOND.TXT": extract("S", 2300)}, answers(["second"], "second"), "SECOND.OUT")]
    alone = [programs.alone(files, stdin_bytes, output) for files, stdin_bytes, output in inputs]
    for round_number in range(rounds):
        server, mounts = share.case_directory("at-once")
        for files, _, _ in inputs:
            put_files(server, files)
        area = programs.temporary_area("at-once")
        runs = [Run([programs.bomreport], mounts[k], inputs[k][1], tmpdir=area) for k in (0, 1)]
        for k, run in enumerate(runs):
            run.wait()
            output = inputs[k][2]
            if run.status != 0 or run.err:
                raise Failure("round %d: the run writing %s: %s"
                              % (round_number + 1, output, run.describe()))
            report = read_file(os.path.join(server, output))
            if report != alone[k][1]:
                raise Failure(differ("round %d: %s" % (round_number + 1, output), report,
                                     alone[k][1]))
        if private_directories(area):
            raise Failure("round %d: private directories left: %s"
                          % (round_number + 1, private_directories(area)))
        leftovers(server, ["FIRST.TXT", "SECOND.TXT", "FIRST.OUT", "SECOND.OUT"])
    print("%s: two large runs started at once, %d times: both succeeded every time"
          % (share.name, rounds))


def case_three_large_runs_in_a_row(share, programs):
    server, mounts = share.case_directory("three")
    expected = []
    for number, pieces in ((1, 2001), (2, 2250), (3, 2500)):
        name = "ROW%d" % number
        files = {name + ".TXT": extract(name, pieces)}
        stdin_bytes = answers([name.lower()], name.lower())
        out, report = programs.alone(files, stdin_bytes, name + ".OUT")
        expect_last_pieces(report, name, pieces)
        put_files(server, files)
        expected += [name + ".TXT", name + ".OUT"]
        run = Run([programs.bomreport], mounts[(number - 1) % 2], stdin_bytes).wait()
        if run.status != 0 or run.err:
            raise Failure("large run %d of 3: %s" % (number, run.describe()))
        got = read_file(os.path.join(server, name + ".OUT"))
        if got != report:
            raise Failure(differ("large run %d of 3, %s.OUT" % (number, name), got, report))
        leftovers(server, expected)


def case_run_killed_in_its_merge(share, programs):
    killed_files = {"KILLED.TXT": extract("K", 2500)}
    killed_answers = answers(["killed"], "killed")
    for attempt in range(TRIES):
        server, (one, two) = share.case_directory("killed")
        put_files(server, killed_files)
        area = programs.temporary_area("killed")
        victim = Run([programs.bomreport], one, killed_answers, tmpdir=area)
        # In the merge: the sort file is there and the run files still are.
        if wait_until(lambda: holding(area, "s___0000.tmp") and holding(area, "m___0000.tmp"),
                      victim):
            victim.signal(signal.SIGKILL)
        victim.wait()
        # Killed before its report was begun: its private directory is left,
        # and the job directory holds nothing of it.
        if (victim.status == -signal.SIGKILL and private_directories(area)
                and names_in(server) == ["KILLED.TXT"]):
            break
    else:
        raise Failure("the run was not killed in its merge in %d tries" % TRIES)
    next_files = {"NEXT.TXT": extract("N", 2500)}
    next_answers = answers(["next"], "next")
    out, report = programs.alone(next_files, next_answers, "NEXT.OUT")
    put_files(server, next_files)
    run = Run([programs.bomreport], two, next_answers).wait()
    if run.status != 0 or run.err:
        raise Failure("the run after the killed one: %s" % run.describe())
    got = read_file(os.path.join(server, "NEXT.OUT"))
    if got != report:
        raise Failure(differ("NEXT.OUT after the killed run", got, report))
    leftovers(server, ["KILLED.TXT", "NEXT.TXT", "NEXT.OUT"])


def case_link_at_the_report_name(share, programs):
    precious = b"the operator's own file\r\n"
    files = {"LINKED.TXT": extract("L", 40)}
    stdin_bytes = answers(["linked"], "rep", overwrite=True)
    out, report = programs.alone(files, stdin_bytes, "REP.OUT",
                                 before={"REP.OUT": b"an old report\r\n"})
    places = [("planted on the server", None)]
    if share.links_through_mount is None:
        places.append(("planted through mount 1", 0))
    else:
        print("%s: link made through the mount: skipped: %s"
              % (share.name, share.links_through_mount))
    for where, mount in places:
        server, mounts = share.case_directory("link")
        put_files(server, dict(files, **{"PRECIOUS.TXT": precious}))
        os.symlink("PRECIOUS.TXT", os.path.join(server if mount is None else mounts[mount],
                                                "REP.OUT"))
        run = Run([programs.bomreport], mounts[1], stdin_bytes).wait()
        if read_file(os.path.join(server, "PRECIOUS.TXT")) != precious:
            raise Failure("link %s: its target was written (%s)" % (where, run.describe()))
        if run.status != 0 or run.err:
            raise Failure("link %s: %s" % (where, run.describe()))
        path = os.path.join(server, "REP.OUT")
        if os.path.islink(path):
            raise Failure("link %s: REP.OUT is still the link" % where)
        if read_file(path) != report:
            raise Failure(differ("link %s: REP.OUT" % where, read_file(path), report))
        if run.out != out:
            raise Failure(differ("link %s: console output" % where, run.out, out))
        leftovers(server, ["LINKED.TXT", "PRECIOUS.TXT", "REP.OUT"])


def case_twenty_runs_writing_one_name(share, programs):
    server, mounts = share.case_directory("twenty")
    old = b"an old report\r\n"
    inputs = {}
    for number in range(1, 21):
        name = "RUN%02d" % number
        inputs[number] = ({name + ".TXT": extract(name, 30 + number)},
                          answers([name.lower()], "same", overwrite=True))
    # What each run gives alone: SAME.OUT is there at its dialogue, which
    # asks to overwrite it. Where a replacement leaves the name missing for a
    # moment, a run may find none: no question, and the answers move on by
    # one (the overwrite answer becomes the project).
    references = {}
    for number, (files, stdin_bytes) in inputs.items():
        references[number] = [programs.alone(files, stdin_bytes, "SAME.OUT",
                                              before={"SAME.OUT": old})]
        if share.replace_gap:
            references[number].append(programs.alone(files, stdin_bytes, "SAME.OUT"))
    put_files(server, {"SAME.OUT": old})
    for files, _ in inputs.values():
        put_files(server, files)
    runs = {number: Run([programs.bomreport], mounts[number % 2], stdin_bytes)
            for number, (_, stdin_bytes) in inputs.items()}
    problems = []
    reports = []  # the reports that runs which succeeded may have left
    failed = 0
    for number, run in runs.items():
        run.wait()
        if share.replace_gap and run.status == 1 and run.err in (
                b"\nError writing SAME.OUT", b"\nError opening SAME.OUT for write"):
            failed += 1
            continue
        if run.status != 0 or run.err:
            problems.append("run %d: %s" % (number, run.describe()))
            continue
        alone = [report for out, report in references[number] if out == run.out]
        if not alone:
            problems.append(differ("run %d's console output" % number, run.out,
                                   references[number][0][0]))
        reports += alone
    got = read_file(os.path.join(server, "SAME.OUT"))
    if got not in reports:
        problems.append("SAME.OUT (%d bytes) is the whole report of no run that succeeded"
                        % len(got))
    if problems:
        raise Failure("; ".join(problems))
    if failed:
        print("%s: %d of 20 runs ended with an error writing or opening SAME.OUT: %s"
              % (share.name, failed, share.replace_gap))
    expected = ["SAME.OUT"] + ["RUN%02d.TXT" % n for n in inputs]
    if share.hides_open_files:
        # A SAME.OUT that the mount hid while another run's open test held
        # it: an old report whole, never a file of the program's own.
        everything = [old] + [report for alone in references.values() for _, report in alone]
        hidden = [name for name in names_in(server) if name.startswith(".fuse_hidden")
                  and read_file(os.path.join(server, name)) in everything]
        if hidden:
            print("%s: %s left behind: %s" % (share.name, ", ".join(hidden),
                                              share.hides_open_files))
        expected += hidden
    leftovers(server, expected)


def case_failed_markquant(share, programs):
    old = {"quant.in": b"old quant\r\n", "mark.in": b"old mark\r\n"}
    # A file-size limit of 200 bytes: first quant.in is too large, then (the
    # other run mode writes no quantity record of length rows) only mark.in.
    failing = [("quant.in over the limit", parts_list(10), "I"),
               ("mark.in over the limit", b"'3','6','120',1.5,2,'ITEM A'\r\n" * 40, "X")]
    for what, parts, mode in failing:
        server, mounts = share.case_directory("markquant-failed")
        put_files(server, dict(old, **{"parts.txt": parts}))
        run = Run([programs.markquant, mode], mounts[0], file_size_limit=200).wait()
        if run.status != 255:
            raise Failure("markquant, %s: %s, not 255" % (what, run.describe()))
        for name, data in old.items():
            if read_file(os.path.join(server, name)) != data:
                raise Failure("markquant, %s: the old %s was changed to %r"
                              % (what, name, read_file(os.path.join(server, name))[:60]))
        leftovers(server, ["parts.txt", "quant.in", "mark.in"])


def markquant_pairs(programs, parts):
    pairs = {mode: programs.markquant_alone(parts, mode) for mode in ("I", "T")}
    if pairs["I"] == pairs["T"]:
        raise Failure("the parts list gives the same pair in both run modes")
    return pairs


def case_markquant_waiting_for_the_lock(share, programs):
    """A run on mount 2 that finds the lock of a run on mount 1 (stopped
    while it holds it) waits for it, then puts its own pair in place."""
    old = {"quant.in": b"old quant\r\n", "mark.in": b"old mark\r\n"}
    parts = parts_list(1000)
    pairs = markquant_pairs(programs, parts)
    for attempt in range(TRIES):
        server, mounts = share.case_directory("markquant-wait")
        put_files(server, dict(old, **{"parts.txt": parts}))
        first = Run([programs.markquant, "I"], mounts[0])
        lock = os.path.join(server, "l___0000.tmp")
        held = wait_until(lambda: os.path.exists(lock), first)
        if held:
            first.stop()
        # Stopped, and not after it released the lock.
        if held and first.process.poll() is None and os.path.exists(lock):
            break
        first.signal(signal.SIGCONT)
        first.wait()
    else:
        raise Failure("the first run was not caught holding the lock in %d tries" % TRIES)
    try:
        second = Run([programs.markquant, "T"], mounts[1])
        time.sleep(0.5)
        waited = second.process.poll() is None
    finally:
        first.signal(signal.SIGCONT)
    for run in (first, second):
        run.wait()
        if run.status != 0 or run.err:
            raise Failure("markquant %s: %s" % (run.argv[1], run.describe()))
    if not waited:
        raise Failure("the second run did not wait for the first one's lock")
    pair = (read_file(os.path.join(server, "quant.in")),
            read_file(os.path.join(server, "mark.in")))
    if pair != pairs["T"]:
        raise Failure("the pair is not the second run's (its quant.in: %s, its mark.in: %s)"
                      % tuple(pair[k] == pairs["T"][k] for k in (0, 1)))
    leftovers(server, ["parts.txt", "quant.in", "mark.in"])


def case_two_markquant_runs_at_once(share, programs):
    if share.exclusive_create_gap:
        # Both runs may take the lock: each one's pair rename then meets the
        # other's, and a pair of two runs is left.
        raise CaseSkipped(share.exclusive_create_gap)
    old = {"quant.in": b"old quant\r\n", "mark.in": b"old mark\r\n"}
    parts = parts_list(1000)
    pairs = markquant_pairs(programs, parts)
    server, mounts = share.case_directory("markquant-pair")
    put_files(server, dict(old, **{"parts.txt": parts}))
    for round_number in range(5):
        runs = [Run([programs.markquant, "I"], mounts[0]),
                Run([programs.markquant, "T"], mounts[1])]
        for run in runs:
            run.wait()
            if run.status != 0 or run.err:
                raise Failure("two markquant runs at once, round %d: %s"
                              % (round_number + 1, run.describe()))
        pair = (read_file(os.path.join(server, "quant.in")),
                read_file(os.path.join(server, "mark.in")))
        if pair not in pairs.values():
            which = ["quant.in is %s's" % m for m in pairs if pairs[m][0] == pair[0]]
            which += ["mark.in is %s's" % m for m in pairs if pairs[m][1] == pair[1]]
            raise Failure("two markquant runs at once, round %d: the pair is neither run's "
                          "(%s)" % (round_number + 1, ", ".join(which) or "both are mixed"))
        leftovers(server, ["parts.txt", "quant.in", "mark.in"])


IN_CREATE, IN_DELETE, IN_MOVED_FROM, IN_MOVED_TO, IN_Q_OVERFLOW = (
    0x100, 0x200, 0x40, 0x80, 0x4000)


class ServerChanges:
    """The names created, deleted and renamed in a directory on the server,
    in the order the server's file system made the changes (inotify)."""

    def __init__(self, directory):
        self.fd = LIBC.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0 or LIBC.inotify_add_watch(
                self.fd, directory.encode(),
                IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO) < 0:
            raise Failure("inotify on %s: %s" % (directory, os.strerror(ctypes.get_errno())))
        self.changes = []
        self.whole = True
        self.stopped = False
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read_some(self, timeout):
        import select
        if not select.select([self.fd], [], [], timeout)[0]:
            return False
        data = os.read(self.fd, 65536)
        at = 0
        while at < len(data):
            _, mask, _, length = struct.unpack_from("iIII", data, at)
            name = data[at + 16:at + 16 + length].rstrip(b"\0").decode()
            if mask & IN_Q_OVERFLOW:
                self.whole = False
            elif name:
                self.changes.append((mask, name))
            at += 16 + length
        return True

    def _read(self):
        while not self.stopped:
            self._read_some(0.05)
        while self._read_some(0):
            pass

    def stop(self):
        self.stopped = True
        self.thread.join()
        os.close(self.fd)
        if not self.whole:
            raise Failure("inotify's queue overflowed")
        return self.changes


def one_holder_at_a_time(changes):
    """What the changes show against "one holder at a time": every lock put
    in place stands while one run renames its new quant.in and then its new
    mark.in, and no other run renames under it; the lock that stood at the
    start was left by a run that is gone. None when so, else the first
    change that breaks it."""
    lock, number, holder, renames = True, 1, None, 0
    for k, (mask, name) in enumerate(changes):
        where = "change %d (%s), lock %d: " % (k, name, number)
        if name == "l___0000.tmp":
            put = bool(mask & (IN_CREATE | IN_MOVED_TO))
            if put == lock:
                return where + ("a lock put where one stands" if put else "no lock to take away")
            if not put and renames == 1:
                return where + "the lock went between the renames of process %s" % holder
            if not put and renames == 0 and number > 1:
                return where + "the lock went before its run renamed anything"
            lock, number, holder, renames = put, number + put, None, 0
            continue
        match = re.match(r"\A(quant|mark)\.in\.new-(\d+)-\d+\Z", name)
        if not match or not mask & IN_MOVED_FROM:
            continue
        if not lock:
            return where + "renamed with no lock standing"
        if holder is not None and holder != match.group(2):
            return where + "renamed under the lock of process %s" % holder
        if (match.group(1) == "quant") != (renames == 0):
            return where + "out of turn"
        holder, renames = match.group(2), renames + 1
    return "the last run renamed one file only" if renames == 1 else None


def case_markquant_runs_against_a_stale_lock(share, programs, directories=4, runs=15):
    """In each of a few directories, a lock left by a run that is gone (of a
    PC whose clock runs a day ahead) and 15 runs started at once, split over
    the two mounts and the two run modes: they all judge the lock stale 10 s
    after they first see it. In every other directory each rename and
    deletion of the runs waits 5 ms first (strace, where installed), so that
    whatever a run does between looking at the lock and acting on it takes
    long enough for others to act meanwhile. Every run puts its pair in
    place, one run's pair stays, nothing else is left, and the server's
    directory shows one holder of the lock at a time (where the share's
    creation is exclusive: elsewhere only that every run gets through, also
    where the share refuses to rename or delete a lock that others have
    open)."""
    strace = find_program("strace")
    parts = parts_list(50)
    pairs = markquant_pairs(programs, parts)
    stale = b"host=gone-pc\r\nsystem=windows\r\npid=4242\r\ntaken=%d\r\n" % (
        time.time() + 86400)
    places = []
    for d in range(directories):
        server, mounts = share.case_directory("markquant-stale-%d" % d)
        put_files(server, {"parts.txt": parts, "l___0000.tmp": stale})
        places.append((server, mounts, ServerChanges(server)))
    slowed = ([strace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=unlink,rename", "-e",
               "inject=unlink,rename:delay_enter=5ms"] if strace else [])
    # A sanitizer build's leak check cannot work under ptrace.
    started = [[Run((slowed if d % 2 else []) + [programs.markquant, "IT"[k % 2]], mounts[k % 2],
                    env={"ASAN_OPTIONS": "detect_leaks=0"} if d % 2 and slowed else None)
                for k in range(runs)] for d, (server, mounts, _) in enumerate(places)]
    problems = []
    for (server, mounts, changes), group in zip(places, started):
        for run in group:
            run.wait()
            if run.status != 0 or run.err:
                problems.append("%s: a run: %s" % (server, run.describe()))
        seen = changes.stop()
        pair = (read_file(os.path.join(server, "quant.in")),
                read_file(os.path.join(server, "mark.in")))
        if pair not in pairs.values():
            problems.append("%s: the pair is neither run mode's" % server)
        if not share.exclusive_create_gap:
            broken = one_holder_at_a_time(seen)
            if broken:
                problems.append("%s: %s" % (server, broken))
        extra = sorted(set(names_in(server)) - {"parts.txt", "quant.in", "mark.in"})
        if share.hides_open_files:
            # A lock or takeover file deleted while another run on its mount
            # read it, hidden by the mount: a whole lock text (a run's, or
            # the stale one taken away), never a lock in force.
            hidden = [n for n in extra if n.startswith(".fuse_hidden") and re.match(
                rb"\Ahost=[^\r\n]*\r\nsystem=(posix|windows)\r\npid=\d+\r\ntaken=\d+\r\n\Z",
                read_file(os.path.join(server, n)))]
            if hidden:
                print("%s: %s left behind: %s" % (share.name, ", ".join(hidden),
                                                  share.hides_open_files))
            extra = [n for n in extra if n not in hidden]
        if extra:
            problems.append("%s: left behind: %s" % (server, ", ".join(
                "%s %r" % (n, read_file(os.path.join(server, n))[:80]) for n in extra)))
    if problems:
        raise Failure("; ".join(problems[:6]))
    if not strace:
        print("%s: runs slowed down: skipped: strace is not installed" % share.name)
    if share.exclusive_create_gap:
        print("%s: one holder at a time not checked: %s" % (share.name,
                                                            share.exclusive_create_gap))


CASES = [
    ("a second run while the first holds its temporary files", case_run_paused_and_a_second_run),
    ("two large runs started at once", case_two_large_runs_started_at_once),
    ("three large runs in a row", case_three_large_runs_in_a_row),
    ("a run killed in its merge", case_run_killed_in_its_merge),
    ("a link at the report's name", case_link_at_the_report_name),
    ("20 runs at once writing one name", case_twenty_runs_writing_one_name),
    ("markquant: a failed run", case_failed_markquant),
    ("markquant: a run waiting for another's lock", case_markquant_waiting_for_the_lock),
    ("markquant: two runs at once", case_two_markquant_runs_at_once),
    ("markquant: runs against a stale lock", case_markquant_runs_against_a_stale_lock),
]

SHARES = {"local": local_share, "sshfs": sshfs_share, "smbnetfs": smbnetfs_share}


def scratch_directory():
    """A new directory whose path is all upper case: bomreport upper-cases
    the names it is given."""
    parent = tempfile.gettempdir()
    if parent != parent.upper():
        parent = "/tmp"
    while True:
        path = os.path.join(parent, "STEEL-NETFS-%d-%s" % (os.getpid(),
                                                           secrets.token_hex(4).upper()))
        try:
            os.mkdir(path, 0o755)
            return path
        except FileExistsError:
            continue


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fs", choices=sorted(SHARES), required=True)
    parser.add_argument("bomreport")
    parser.add_argument("markquant")
    options = parser.parse_args()
    required = os.environ.get("STEEL_NETFS_TEST_REQUIRED", "0") not in ("", "0")

    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda signum, frame: sys.exit(128 + signum))
    started = time.monotonic()
    cleanup = Cleanup()
    scratch = scratch_directory()
    failures = []
    try:
        try:
            share = SHARES[options.fs](scratch, cleanup)
        except Skip as reason:
            if required:
                print("FAIL (STEEL_NETFS_TEST_REQUIRED is set): %s" % reason, file=sys.stderr)
                return 1
            print("SKIP: %s" % reason, file=sys.stderr)
            return SKIP
        check_coherence(share)
        programs = Programs(os.path.abspath(options.bomreport),
                            os.path.abspath(options.markquant), scratch)
        for title, case in CASES:
            case_started = time.monotonic()
            try:
                case(share, programs)
                print("%s: %s: ok (%.1f s)" % (share.name, title,
                                               time.monotonic() - case_started))
            except CaseSkipped as reason:
                print("%s: %s: skipped: %s" % (share.name, title, reason))
            except Failure as failure:
                failures.append("%s: %s: %s" % (share.name, title, failure))
                print("%s: %s: FAILED" % (share.name, title))
            except OSError as error:
                failures.append("%s: %s: %s\n%s" % (share.name, title, error,
                                                   traceback.format_exc()))
                print("%s: %s: FAILED" % (share.name, title))
    except Failure as failure:
        failures.append("%s: %s" % (options.fs, failure))
    finally:
        # No signal may cut the unmounting short.
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(sig, signal.SIG_IGN)
        cleanup.run()
        still = [p for p in mount_points() if p.startswith(scratch + os.sep)]
        if still:
            print("still mounted, %s left in place: %s" % (scratch, still), file=sys.stderr)
        else:
            shutil.rmtree(scratch, ignore_errors=True)
    for failure in failures:
        print("FAIL: %s" % failure, file=sys.stderr)
    print("%s in %.1f s" % (options.fs, time.monotonic() - started))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
