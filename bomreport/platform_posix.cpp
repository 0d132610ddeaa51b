#include "platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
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
#include <string>

namespace bomreport {
namespace {

// The signals by which the run is ended from outside, and which delete the
// files registered for removal.
constexpr int removal_signals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

interrupts_held::interrupts_held() {
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal_number : removal_signals)
        sigaddset(&ending, signal_number);
    sigset_t before;
    sigprocmask(SIG_BLOCK, &ending, &before);
    static_assert(sizeof before <= sizeof before_, "the saved signal mask fits");
    std::memcpy(before_, &before, sizeof before);
}

interrupts_held::~interrupts_held() {
    sigset_t before;
    std::memcpy(&before, before_, sizeof before);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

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

void pause_milliseconds(int milliseconds) {
    struct timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000L * 1000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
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
        // The file is registered for removal before an end from outside can
        // come.
        int descriptor = -1;
        int open_error = 0;
        {
            interrupts_held held;
            descriptor =
                open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                     mode);
            open_error = errno;
            if (descriptor >= 0)
                remove_on_interrupt(removal_slot::report_file, name.c_str());
        }
        if (descriptor < 0) {
            // Over SFTP a name taken may be refused with a plain failure.
            struct stat taken;
            if (open_error == EEXIST || lstat(name.c_str(), &taken) == 0)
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
            keep_on_interrupt(removal_slot::report_file);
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
