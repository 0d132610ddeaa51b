#include "platform.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace bomreport {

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

}  // namespace bomreport
