#include "platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace bomreport {

// ---- Standard descriptors ----------------------------------------------------

void open_closed_standard_descriptors() {
    // open() gives the lowest free descriptor: taken in order, each closed
    // one of 0, 1 and 2 gets the null device.
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        int null_device = open("/dev/null", O_RDWR);
        if (null_device >= 0 && null_device != descriptor)
            close(null_device);
    }
}

// ---- File names --------------------------------------------------------------

namespace {

bool same_ignoring_case(const char* a, const std::string& b) {
    std::size_t i = 0;
    for (; a[i] != '\0' && i < b.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return a[i] == '\0' && i == b.size();
}

bool entry_exists(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

// The one entry of the directory (the current one when empty) that equals
// component ignoring case; empty when there is none or more than one.
std::string single_entry_ignoring_case(const std::string& directory, const std::string& component) {
    DIR* listing = opendir(directory.empty() ? "." : directory.c_str());
    if (listing == nullptr)
        return {};
    std::string found;
    int matches = 0;
    while (const dirent* entry = readdir(listing)) {
        if (same_ignoring_case(entry->d_name, component) && ++matches == 1)
            found = entry->d_name;
    }
    closedir(listing);
    return matches == 1 ? found : std::string();
}

}  // namespace

std::string resolved_name(const std::string& name) {
    const std::string path = name.c_str();
    // The usual case, a name that exists as it is, costs one lstat.
    if (path.empty() || entry_exists(path))
        return path;
    std::string resolved;
    std::size_t at = 0;
    while (at < path.size()) {
        const std::size_t separators = path.find_first_not_of('/', at);
        resolved.append(path, at,
                        separators == std::string::npos ? std::string::npos : separators - at);
        if (separators == std::string::npos)
            break;
        const std::size_t end = std::min(path.find('/', separators), path.size());
        const std::string component = path.substr(separators, end - separators);
        if (!entry_exists(resolved + component)) {
            std::string entry = single_entry_ignoring_case(resolved, component);
            if (entry.empty()) {
                resolved.append(path, separators, std::string::npos);
                return resolved;
            }
            resolved += entry;
        } else {
            resolved += component;
        }
        at = end;
    }
    return resolved;
}

// ---- Console ---------------------------------------------------------------

void console_use_bytes(std::FILE*) {
    // POSIX streams never translate bytes.
}

void console_discard_typed_ahead(std::FILE* input) {
    int descriptor = fileno(input);
    if (descriptor >= 0 && isatty(descriptor))
        tcflush(descriptor, TCIFLUSH);
}

namespace {

// What the standard output and error are, decided once when the program
// starts.
struct standard_terminals {
    bool output = false;
    bool errors = false;
    // The standard output is a terminal that takes the clearing sequence:
    // TERM is set and not "dumb" (a dumb terminal would print it as junk).
    bool output_clears = false;
};

standard_terminals decide_terminals() {
    standard_terminals decided;
    decided.output = isatty(STDOUT_FILENO) == 1;
    decided.errors = isatty(STDERR_FILENO) == 1;
    const char* term = std::getenv("TERM");
    decided.output_clears =
        decided.output && term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
    return decided;
}

const standard_terminals terminals = decide_terminals();

}  // namespace

bool console_is_terminal(std::FILE* stream) {
    if (stream == stdout)
        return terminals.output;
    if (stream == stderr)
        return terminals.errors;
    return false;
}

void console_clear_screen(std::FILE* output) {
    if (output == stdout && terminals.output_clears)
        std::fputs("\033[H\033[2J", output);
}

// ---- File date and printer --------------------------------------------------

namespace {

// The print spooler's command, looked up on PATH.
constexpr const char* spooler_command = "lp";

// The running print job: the spooler's process and the SIGPIPE action in
// force before the job began.
pid_t printer_process = -1;
struct sigaction saved_pipe_action;

// Moves a descriptor above the three standard ones and marks it
// close-on-exec. The standard streams may have been closed before the
// report (the merge closes them), and a pipe end that landed on 0, 1 or 2
// would be taken over by the spooler's redirections.
int private_descriptor(int descriptor) {
    int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    close(descriptor);
    return moved;
}

void close_descriptors(std::initializer_list<int> descriptors) {
    for (int descriptor : descriptors)
        if (descriptor >= 0)
            close(descriptor);
}

int wait_for(pid_t process) {
    int status = 0;
    while (waitpid(process, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

// How long a spooler that was asked to stop (SIGTERM) may take before it is
// killed, and how often it is looked at meanwhile.
constexpr int stop_checks = 200;
constexpr long stop_check_nanoseconds = 10 * 1000 * 1000;

// Stops the process and waits for its end: SIGTERM, so that a spooler can
// withdraw its job, then SIGKILL if it has not ended after about 2 s.
void stop_process(pid_t process) {
    kill(process, SIGTERM);
    for (int check = 0; check < stop_checks; ++check) {
        int status = 0;
        pid_t ended = waitpid(process, &status, WNOHANG);
        if (ended == process || (ended < 0 && errno != EINTR))
            return;
        struct timespec pause = {0, stop_check_nanoseconds};
        nanosleep(&pause, nullptr);
    }
    kill(process, SIGKILL);
    wait_for(process);
}

// In the child: the report pipe becomes standard input, standard output and
// error go to /dev/null, and the spooler runs. When it cannot be started
// the errno goes back through the status pipe.
[[noreturn]] void run_spooler(int report_input, int status_output) {
    dup2(report_input, 0);
    int null_device = open("/dev/null", O_WRONLY);
    if (null_device >= 0) {
        if (null_device != 1)
            dup2(null_device, 1);
        if (null_device != 2)
            dup2(null_device, 2);
        if (null_device > 2)
            close(null_device);
    }
    char* arguments[] = {const_cast<char*>(spooler_command), nullptr};
    execvp(spooler_command, arguments);
    int failure = errno;
    ssize_t ignored = write(status_output, &failure, sizeof failure);
    (void)ignored;
    _exit(127);
}

}  // namespace

bool file_last_written_date(std::FILE* file, calendar_date& date) {
    int descriptor = fileno(file);
    struct stat status;
    if (descriptor < 0 || fstat(descriptor, &status) != 0)
        return false;
    tzset();
    struct tm local;
    if (!localtime_r(&status.st_mtime, &local))
        return false;
    date.month = local.tm_mon + 1;
    date.day = local.tm_mday;
    date.year = local.tm_year + 1900;
    return true;
}

std::FILE* printer_open() {
    if (printer_process >= 0)
        return nullptr;
    int report_pipe[2], status_pipe[2];
    if (pipe(report_pipe) != 0)
        return nullptr;
    if (pipe(status_pipe) != 0) {
        close_descriptors({report_pipe[0], report_pipe[1]});
        return nullptr;
    }
    int report_input = private_descriptor(report_pipe[0]);
    int report_output = private_descriptor(report_pipe[1]);
    int status_input = private_descriptor(status_pipe[0]);
    int status_output = private_descriptor(status_pipe[1]);
    if (report_input < 0 || report_output < 0 || status_input < 0 || status_output < 0) {
        close_descriptors({report_input, report_output, status_input, status_output});
        return nullptr;
    }

    pid_t process = fork();
    if (process == 0)
        run_spooler(report_input, status_output);
    close_descriptors({report_input, status_output});
    if (process < 0) {
        close_descriptors({report_output, status_input});
        return nullptr;
    }

    // The status pipe closes on a successful exec; anything read from it
    // means the spooler could not be started.
    int failure = 0;
    ssize_t got;
    do {
        got = read(status_input, &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    close(status_input);
    if (got != 0) {
        close(report_output);
        wait_for(process);
        return nullptr;
    }

    std::FILE* stream = fdopen(report_output, "wb");
    if (!stream) {
        close(report_output);
        wait_for(process);
        return nullptr;
    }
    // A spooler that exits before it has read everything must show up as a
    // failed write, not end this program.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &saved_pipe_action);
    printer_process = process;
    return stream;
}

bool printer_close(std::FILE* stream) {
    bool written = std::fflush(stream) == 0;
    written = std::fclose(stream) == 0 && written;
    int status = wait_for(printer_process);
    printer_process = -1;
    sigaction(SIGPIPE, &saved_pipe_action, nullptr);
    return written && status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void printer_cancel(std::FILE* stream) {
    // The spooler is stopped while the pipe is still open, so it never sees
    // the end of its input and never takes the partial report for a whole
    // job. What the stream still buffers then goes nowhere: the write fails
    // (SIGPIPE is still ignored) and the close is not looked at.
    if (printer_process >= 0)
        stop_process(printer_process);
    std::fclose(stream);
    printer_process = -1;
    sigaction(SIGPIPE, &saved_pipe_action, nullptr);
}

// ---- Files removed when the run is ended from outside -------------------------

namespace {

constexpr std::size_t removal_name_size = 4096;

// The registered names. A slot's name is only read by the signal handler
// while its flag is set, and the flag is cleared before the name changes.
char removal_names[removal_slots][removal_name_size];
volatile sig_atomic_t removal_set[removal_slots];
bool removal_handlers_installed = false;

constexpr int removal_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Deletes every registered file, then ends the program by the same signal
// with its default action (the handler is reset on entry, SA_RESETHAND).
extern "C" void remove_and_end(int signal_number) {
    for (int slot = 0; slot < removal_slots; ++slot)
        if (removal_set[slot])
            unlink(removal_names[slot]);
    raise(signal_number);
}

void install_removal_handlers() {
    if (removal_handlers_installed)
        return;
    removal_handlers_installed = true;
    for (int signal_number : removal_signals) {
        struct sigaction current {};
        // A signal the program was started to ignore stays ignored.
        if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        struct sigaction removal {};
        removal.sa_handler = remove_and_end;
        sigfillset(&removal.sa_mask);
        removal.sa_flags = SA_RESETHAND;
        sigaction(signal_number, &removal, nullptr);
    }
}

}  // namespace

void remove_on_interrupt(removal_slot slot, const char* name) {
    const auto index = static_cast<int>(slot);
    removal_set[index] = 0;
    std::size_t length = std::strlen(name);
    if (length >= removal_name_size)
        return;
    install_removal_handlers();
    std::memcpy(removal_names[index], name, length + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    removal_set[index] = 1;
}

void keep_on_interrupt(removal_slot slot) {
    removal_set[static_cast<int>(slot)] = 0;
}

// ---- Temporary files ----------------------------------------------------------

namespace {

// Tries of a creation that keeps meeting files that vanish or change under
// the name (other runs starting at the same moment) before it gives up.
constexpr int creation_tries = 16;

// flock errors of a file system that cannot lock: the run goes on without.
bool cannot_lock(int error) {
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when the directory entry of the name (not followed) is the open file.
bool name_leads_to(const char* name, int descriptor) {
    struct stat by_name, opened;
    return lstat(name, &by_name) == 0 && fstat(descriptor, &opened) == 0 &&
           same_file(by_name, opened);
}

// Opens a regular file under the name only to test it: no link followed,
// no wait on a FIFO put there meanwhile, no controlling terminal.
int open_to_test(const char* name) {
    return open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

enum class existing_file { gone, removed, in_use, stays };

// What a creation does with a file it found under the name. A regular file
// that a run holds is in use. Anything else is left over from a run that
// has ended and is removed: a regular file nobody holds (removed while the
// test holds it, so that no run can take it meanwhile), one this run may
// not open to test (another user's file that others may not read: its lock
// cannot be seen), a symbolic link (never followed), any other kind of file.
existing_file test_existing(const char* name) {
    struct stat entry;
    if (lstat(name, &entry) != 0)
        return errno == ENOENT ? existing_file::gone : existing_file::stays;
    if (S_ISREG(entry.st_mode)) {
        int descriptor = open_to_test(name);
        if (descriptor >= 0) {
            if (flock(descriptor, LOCK_EX | LOCK_NB) != 0 && !cannot_lock(errno)) {
                close(descriptor);
                return existing_file::in_use;
            }
            existing_file result = existing_file::gone;
            if (name_leads_to(name, descriptor))
                result = unlink(name) == 0 ? existing_file::removed : existing_file::stays;
            close(descriptor);
            return result;
        }
        if (errno == ENOENT || errno == ELOOP)
            return existing_file::gone;
    }
    if (unlink(name) == 0)
        return existing_file::removed;
    return errno == ENOENT ? existing_file::gone : existing_file::stays;
}

}  // namespace

void temporary_file::release() {
    if (handle_ != -1)
        close(static_cast<int>(handle_));
    handle_ = -1;
}

temporary_file::outcome temporary_file::create(const char* name, std::FILE*& stream) {
    release();
    stream = nullptr;
    for (int attempt = 0; attempt < creation_tries; ++attempt) {
        int descriptor =
            open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (descriptor < 0) {
            if (errno != EEXIST)
                return outcome::failed;
            existing_file found = test_existing(name);
            if (found == existing_file::in_use)
                return outcome::in_use;
            if (found == existing_file::stays)
                return outcome::failed;
            continue;
        }
        // A lock already on the new file is another run's test of it: that
        // run is starting in this directory at this moment.
        if (flock(descriptor, LOCK_EX | LOCK_NB) != 0 && !cannot_lock(errno)) {
            close(descriptor);
            return outcome::in_use;
        }
        // Removed by such a test before the lock was taken: look again.
        struct stat created;
        if (!name_leads_to(name, descriptor) || fstat(descriptor, &created) != 0) {
            close(descriptor);
            continue;
        }
        name_ = name;
        handle_ = descriptor;
        volume_ = static_cast<std::uint64_t>(created.st_dev);
        index_ = static_cast<std::uint64_t>(created.st_ino);
        // The stream writes through an open file of its own, so the lock
        // lasts exactly as long as the file is held, whatever becomes of
        // the stream.
        stream = open_held(true);
        if (!stream) {
            release();
            return outcome::failed;
        }
        return outcome::created;
    }
    return outcome::failed;
}

std::FILE* temporary_file::open_held(bool writing) const {
    if (handle_ == -1)
        return nullptr;
    int access = writing ? O_WRONLY : O_RDONLY;
    int descriptor = open(name_.c_str(), access | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    struct stat opened;
    if (fstat(descriptor, &opened) != 0 || static_cast<std::uint64_t>(opened.st_dev) != volume_ ||
        static_cast<std::uint64_t>(opened.st_ino) != index_) {
        close(descriptor);
        return nullptr;
    }
    std::FILE* stream = fdopen(descriptor, writing ? "wb" : "rb");
    if (!stream)
        close(descriptor);
    return stream;
}

void temporary_file::remove() {
    if (handle_ == -1)
        return;
    // Deleted while still held, so no other run takes it for left over and
    // creates its own in between.
    if (name_leads_to(name_.c_str(), static_cast<int>(handle_)))
        unlink(name_.c_str());
    release();
}

bool temporary_file::in_use(const char* name) {
    struct stat entry;
    if (lstat(name, &entry) != 0 || !S_ISREG(entry.st_mode))
        return false;
    int descriptor = open_to_test(name);
    if (descriptor < 0)
        return false;
    // A shared lock: tests made by two starting runs at once do not see
    // each other.
    bool held = flock(descriptor, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(descriptor);
    return held;
}

}  // namespace bomreport
