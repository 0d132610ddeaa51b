#include "platform.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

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
constexpr std::size_t removal_content_size = 512;

// The registered names, and the contents a file must hold to be deleted
// (none: any file). A slot is only read by the signal handler while its
// flag is set, and the flag is cleared before the slot changes.
char removal_names[removal_slots][removal_name_size];
char removal_contents[removal_slots][removal_content_size];
std::size_t removal_content_sizes[removal_slots];
volatile sig_atomic_t removal_set[removal_slots];
bool removal_handlers_installed = false;
// What the handler reads back of a file before it deletes it: one byte
// more than any content, so that a longer file does not compare equal.
char removal_check[removal_content_size + 1];

constexpr int removal_signals[] = {SIGINT, SIGTERM, SIGHUP};

// True when the registered file of the slot may be deleted: any file when
// no content was given, else only one that holds exactly that content.
// Only async-signal-safe calls.
bool removal_allowed(int slot) {
    const std::size_t expected = removal_content_sizes[slot];
    if (expected == 0)
        return true;
    int descriptor = open(removal_names[slot], O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    std::size_t held = 0;
    while (held < sizeof removal_check) {
        ssize_t got = read(descriptor, removal_check + held, sizeof removal_check - held);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        held += static_cast<std::size_t>(got);
    }
    close(descriptor);
    return held == expected && std::memcmp(removal_check, removal_contents[slot], expected) == 0;
}

// Deletes every registered file, then ends the program by the same signal
// with its default action (the handler is reset on entry, SA_RESETHAND).
extern "C" void remove_and_end(int signal_number) {
    int saved_errno = errno;
    for (int slot = 0; slot < removal_slots; ++slot)
        if (removal_set[slot] && removal_allowed(slot))
            unlink(removal_names[slot]);
    errno = saved_errno;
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

void remove_on_interrupt(removal_slot slot, const char* name, std::string_view content) {
    const auto index = static_cast<int>(slot);
    removal_set[index] = 0;
    std::size_t length = std::strlen(name);
    if (length >= removal_name_size || content.size() >= removal_content_size)
        return;
    install_removal_handlers();
    std::memcpy(removal_names[index], name, length + 1);
    if (!content.empty())
        std::memcpy(removal_contents[index], content.data(), content.size());
    removal_content_sizes[index] = content.size();
    std::atomic_signal_fence(std::memory_order_seq_cst);
    removal_set[index] = 1;
}

void keep_on_interrupt(removal_slot slot) {
    removal_set[static_cast<int>(slot)] = 0;
}

// ---- Files tested, created and put in place -------------------------------------

bool regular_file_opens(const char* name) {
    // No wait for a writer of a FIFO, no terminal taken as the controlling
    // one, and nothing read.
    int descriptor = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat status;
    bool regular = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    close(descriptor);
    return regular;
}

bool delete_file(const char* name) {
    return unlink(name) == 0;
}

namespace {

// Tries of a new file's name before the creation gives up: other runs
// beside this one may have taken the first names.
constexpr int replacement_tries = 1000;

// Opens descriptor as a binary stream, or closes it.
std::FILE* stream_of(int descriptor, const char* mode) {
    std::FILE* stream = fdopen(descriptor, mode);
    if (!stream)
        close(descriptor);
    return stream;
}

}  // namespace

std::FILE* create_replacement(const std::string& destination, std::string& new_name) {
    // The bits of a regular file at the destination carry over; it must be
    // one this user may write, as it would be written in place.
    mode_t mode = 0666;
    bool keep_mode = false;
    struct stat standing;
    if (lstat(destination.c_str(), &standing) == 0) {
        if (S_ISDIR(standing.st_mode))
            return nullptr;
        if (S_ISREG(standing.st_mode)) {
            // Only a refusal counts: a file that another run has replaced
            // meanwhile may give ENOENT or, over a network, ESTALE.
            if (access(destination.c_str(), W_OK) != 0 &&
                (errno == EACCES || errno == EPERM || errno == EROFS))
                return nullptr;
            mode = standing.st_mode & 0777;
            keep_mode = true;
        }
    }
    const unsigned long process = static_cast<unsigned long>(getpid());
    for (int count = 0; count < replacement_tries; ++count) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%lu-%d", process, count);
        std::string name = destination + suffix;
        int descriptor = open(
            name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
        if (descriptor < 0) {
            // Over SFTP a name taken may be refused with a plain failure.
            struct stat taken;
            if (errno == EEXIST || lstat(name.c_str(), &taken) == 0)
                continue;
            return nullptr;
        }
        // The mode of open() is cut by the umask; the old file's is not. A
        // file system without modes (SMB) refuses the change, and the new
        // file then has what that file system gives every file.
        if (keep_mode)
            fchmod(descriptor, mode);
        std::FILE* stream = stream_of(descriptor, "wb");
        if (!stream) {
            unlink(name.c_str());
            return nullptr;
        }
        new_name = std::move(name);
        return stream;
    }
    return nullptr;
}

bool put_in_place(const std::string& new_name, const std::string& destination) {
    return rename(new_name.c_str(), destination.c_str()) == 0;
}

// ---- The job directory's lock: what it needs of the system ----------------------

std::string host_name() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return "";
    return name;
}

const char* system_name() {
    return "posix";
}

unsigned long this_process_id() {
    return static_cast<unsigned long>(getpid());
}

bool process_running(unsigned long id) {
    // Ids that are no process's (0 and those beyond pid_t) never run; a
    // process of another user still runs (EPERM).
    const auto process = static_cast<pid_t>(id);
    if (process <= 0 || static_cast<unsigned long>(process) != id)
        return false;
    return kill(process, 0) == 0 || errno != ESRCH;
}

exclusive_creation create_exclusive_file(const char* name, std::string_view bytes) {
    int descriptor =
        open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        // Over SFTP a file that another client has just created may be
        // refused with a plain failure rather than EEXIST: what stands
        // under the name decides.
        struct stat standing;
        return errno == EEXIST || lstat(name, &standing) == 0 ? exclusive_creation::exists
                                                              : exclusive_creation::failed;
    }
    // Readable by every run whatever the umask: a run that cannot read the
    // lock cannot tell whose it is. A file system without modes (SMB)
    // refuses the change; what it gives every file is readable there.
    fchmod(descriptor, 0644);
    bool whole = true;
    std::size_t written = 0;
    while (whole && written < bytes.size()) {
        ssize_t put = write(descriptor, bytes.data() + written, bytes.size() - written);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            whole = false;
        else
            written += static_cast<std::size_t>(put);
    }
    whole = close(descriptor) == 0 && whole;
    if (!whole) {
        unlink(name);
        return exclusive_creation::failed;
    }
    return exclusive_creation::created;
}

small_file_read read_small_file(const char* name, std::size_t limit, std::string& bytes,
                                std::int64_t& modified) {
    int descriptor = open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // A file removed meanwhile, over a network also ESTALE.
    if (descriptor < 0)
        return errno == ENOENT || errno == ESTALE ? small_file_read::missing
                                                  : small_file_read::failed;
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(descriptor);
        return small_file_read::failed;
    }
    bytes.assign(limit, '\0');
    std::size_t held = 0;
    bool failed = false;
    while (held < limit) {
        ssize_t got = read(descriptor, bytes.data() + held, limit - held);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            failed = true;
        if (got <= 0)
            break;
        held += static_cast<std::size_t>(got);
    }
    close(descriptor);
    bytes.resize(held);
    modified = static_cast<std::int64_t>(status.st_mtime);
    return failed ? small_file_read::failed : small_file_read::read;
}

// ---- Temporary files ----------------------------------------------------------

std::FILE* temporary_file::create(const char* name) {
    close();
    name_.clear();
    // A file, a link, a FIFO or a device node under the name goes; a
    // directory stays, and so the creation fails.
    struct stat standing;
    if (lstat(name, &standing) == 0) {
        if (S_ISDIR(standing.st_mode) || (unlink(name) != 0 && errno != ENOENT))
            return nullptr;
    } else if (errno != ENOENT) {
        return nullptr;
    }
    // Created exclusively, so nothing that stood there (or was put there
    // since) is ever opened.
    int descriptor =
        open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return nullptr;
    std::FILE* stream = stream_of(descriptor, "w+b");
    if (!stream)
        return nullptr;
    std::setvbuf(stream, nullptr, _IONBF, 0);
    name_ = name;
    stream_ = stream;
    return stream;
}

}  // namespace bomreport
