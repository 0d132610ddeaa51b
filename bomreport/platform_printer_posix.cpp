#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform.h"

namespace bomreport {

namespace {

// The print spooler's command, looked up on PATH.
constexpr const char* spooler_command = "lp";

// The text options of the job: where the spooler's driver makes pages of
// text, 12 characters and 7 lines to the inch put a page of 80 columns and
// 58 lines (6.7 by 8.3 inches) on one sheet of Letter or A4 within the
// margins a driver keeps. A raw queue, or a printer that prints text
// itself, ignores them and gets the bytes as they are.
constexpr const char* text_options[] = {"-o", "cpi=12", "-o", "lpi=7"};

// The search path execvp takes when PATH is not set.
constexpr const char* default_search_path = "/bin:/usr/bin";

// How much of the spooler's error output is kept for the message.
constexpr std::size_t reason_limit = 4096;

// The running print job: the stream on its temporary file while the report
// is written, the file's name and the job's title.
struct print_job {
    std::FILE* stream = nullptr;
    std::string file_name;
    std::string title;
};
print_job job;

// True when execvp would find the command in one of PATH's directories: a
// regular file there that may be executed (an empty entry is the current
// directory, as for execvp).
bool on_search_path(const char* command) {
    const char* path = std::getenv("PATH");
    std::string directories = path ? path : default_search_path;
    std::size_t from = 0;
    for (;;) {
        std::size_t to = directories.find(':', from);
        std::string directory =
            directories.substr(from, to == std::string::npos ? std::string::npos : to - from);
        std::string candidate = (directory.empty() ? std::string(".") : directory) + "/" + command;
        struct stat status;
        if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return true;
        if (to == std::string::npos)
            return false;
        from = to + 1;
    }
}

// The directory of the job's temporary file: TMPDIR when it names a
// directory by an absolute path, otherwise /tmp. Never the current (job)
// directory.
std::string temporary_directory() {
    const char* named = std::getenv("TMPDIR");
    struct stat status;
    if (named && named[0] == '/' && stat(named, &status) == 0 && S_ISDIR(status.st_mode))
        return named;
    return "/tmp";
}

// Moves a descriptor above the three standard ones and marks it
// close-on-exec. The standard streams may have been closed before the
// report (the merge closes them), and a pipe end that landed on 0, 1 or 2
// would be taken over by the spooler's redirections.
int private_descriptor(int descriptor) {
    int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    close(descriptor);
    return moved;
}

int wait_for(pid_t process) {
    int status = 0;
    while (waitpid(process, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

// Drops a form feed that is the file's first byte, moving every later byte
// one place forward. False when a read or write fails.
bool drop_leading_form_feed(int descriptor) {
    char first = 0;
    ssize_t got = pread(descriptor, &first, 1, 0);
    if (got < 0)
        return false;
    if (got == 0 || first != '\f')
        return true;
    char buffer[64 * 1024];
    off_t to = 0;
    for (;;) {
        got = pread(descriptor, buffer, sizeof buffer, to + 1);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            break;
        for (ssize_t done = 0; done < got;) {
            ssize_t put =
                pwrite(descriptor, buffer + done, static_cast<std::size_t>(got - done), to + done);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            done += put;
        }
        to += got;
    }
    return ftruncate(descriptor, to) == 0;
}

// In the child: standard input from /dev/null, standard output to
// /dev/null, standard error into the reason pipe, and the spooler runs with
// the title, the text options and the file. A spooler that cannot be
// started exits 127, as a shell would.
[[noreturn]] void run_spooler(const char* title, const char* file_name, int reason_output) {
    dup2(reason_output, 2);
    int null_input = open("/dev/null", O_RDONLY);
    if (null_input >= 0 && null_input != 0) {
        dup2(null_input, 0);
        close(null_input);
    }
    int null_output = open("/dev/null", O_WRONLY);
    if (null_output >= 0 && null_output != 1) {
        dup2(null_output, 1);
        close(null_output);
    }
    char* arguments[] = {const_cast<char*>(spooler_command), const_cast<char*>("-t"),
                         const_cast<char*>(title),           const_cast<char*>(text_options[0]),
                         const_cast<char*>(text_options[1]), const_cast<char*>(text_options[2]),
                         const_cast<char*>(text_options[3]), const_cast<char*>("--"),
                         const_cast<char*>(file_name),       nullptr};
    execvp(spooler_command, arguments);
    _exit(127);
}

// Hands the file to the spooler and waits for it. True when it exited 0;
// otherwise reason holds the start of its error output.
bool submit(const std::string& title, const std::string& file_name, std::string& reason) {
    int reason_pipe[2];
    if (pipe(reason_pipe) != 0)
        return false;
    int reason_input = private_descriptor(reason_pipe[0]);
    int reason_output = private_descriptor(reason_pipe[1]);
    if (reason_input < 0 || reason_output < 0) {
        if (reason_input >= 0)
            close(reason_input);
        if (reason_output >= 0)
            close(reason_output);
        return false;
    }
    pid_t process = fork();
    if (process == 0)
        run_spooler(title.c_str(), file_name.c_str(), reason_output);
    close(reason_output);
    if (process < 0) {
        close(reason_input);
        return false;
    }
    // Read to the end, so that the spooler never waits on a full pipe;
    // only the first part is kept.
    std::string said;
    char buffer[4096];
    for (;;) {
        ssize_t got = read(reason_input, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        std::size_t room = reason_limit - said.size();
        said.append(buffer, std::min(room, static_cast<std::size_t>(got)));
    }
    close(reason_input);
    int status = wait_for(process);
    if (status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r'))
        said.pop_back();
    reason = said;
    return false;
}

// Removes the job's file and forgets the job.
void end_job() {
    unlink(job.file_name.c_str());
    keep_on_interrupt(removal_slot::print_file);
    job = print_job{};
}

}  // namespace

std::FILE* printer_open(const std::string& title) {
    if (job.stream || !on_search_path(spooler_command))
        return nullptr;
    std::string name = temporary_directory() + "/bomreport-print-XXXXXX";
    // Created exclusively, readable and writable by the user alone, and
    // registered for removal before an end from outside can come.
    int descriptor = -1;
    {
        interrupts_held held;
        descriptor = mkostemp(name.data(), O_CLOEXEC);
        if (descriptor >= 0)
            remove_on_interrupt(removal_slot::print_file, name.c_str());
    }
    if (descriptor < 0)
        return nullptr;
    std::FILE* stream = fdopen(descriptor, "wb");
    if (!stream) {
        close(descriptor);
        unlink(name.c_str());
        keep_on_interrupt(removal_slot::print_file);
        return nullptr;
    }
    job.stream = stream;
    job.file_name = name;
    job.title = title;
    return stream;
}

bool printer_close(std::FILE* stream, std::string& reason) {
    reason.clear();
    bool written = std::fflush(stream) == 0 && !std::ferror(stream);
    written = written && drop_leading_form_feed(fileno(stream));
    written = std::fclose(stream) == 0 && written;
    bool printed = written && submit(job.title, job.file_name, reason);
    end_job();
    return printed;
}

void printer_cancel(std::FILE* stream) {
    // Nothing has reached the spooler: the file goes, and no job with it.
    std::fclose(stream);
    end_job();
}

}  // namespace bomreport
