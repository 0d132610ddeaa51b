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
#include <utility>

#include "replacement_name.h"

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

// The registered names. A slot is only read by the signal handler while its
// flag is set, and the flag is cleared before the slot changes.
char removal_names[removal_slots][removal_name_size];
volatile sig_atomic_t removal_set[removal_slots];
bool removal_handlers_installed = false;

// The private directory and the names of the files made in it, as the
// signal handler removes them; the same rule for the flags.
constexpr std::size_t directory_file_slots = 32;
constexpr std::size_t directory_file_name_size = 32;
char directory_path[removal_name_size];
volatile sig_atomic_t directory_set;
char directory_file_names[directory_file_slots][directory_file_name_size];
volatile sig_atomic_t directory_file_set[directory_file_slots];
// Where the handler puts together the path of a file in the directory.
char directory_file_path[removal_name_size + directory_file_name_size];

// Deletes the files of the private directory and removes it. Only
// async-signal-safe calls.
void remove_private_directory_now() {
    if (!directory_set)
        return;
    const std::size_t length = std::strlen(directory_path);
    std::memcpy(directory_file_path, directory_path, length);
    directory_file_path[length] = '/';
    for (std::size_t slot = 0; slot < directory_file_slots; ++slot) {
        if (!directory_file_set[slot])
            continue;
        const std::size_t name_length = std::strlen(directory_file_names[slot]);
        std::memcpy(directory_file_path + length + 1, directory_file_names[slot], name_length + 1);
        unlink(directory_file_path);
    }
    rmdir(directory_path);
}

// Deletes every registered file and the private directory, then ends the
// program by the same signal with its default action (the handler is reset
// on entry, SA_RESETHAND).
extern "C" void remove_and_end(int signal_number) {
    int saved_errno = errno;
    for (int slot = 0; slot < removal_slots; ++slot)
        if (removal_set[slot])
            unlink(removal_names[slot]);
    remove_private_directory_now();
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

// The slot of the file called name in the private directory, taken for it
// when it is not registered yet; -1 when the name does not fit or every
// slot is taken.
int directory_file_slot(const char* name, bool take) {
    const std::size_t length = std::strlen(name);
    if (length >= directory_file_name_size)
        return -1;
    int free_slot = -1;
    for (std::size_t slot = 0; slot < directory_file_slots; ++slot) {
        if (directory_file_set[slot] && std::strcmp(directory_file_names[slot], name) == 0)
            return static_cast<int>(slot);
        if (!directory_file_set[slot] && free_slot < 0)
            free_slot = static_cast<int>(slot);
    }
    if (!take || free_slot < 0)
        return -1;
    std::memcpy(directory_file_names[free_slot], name, length + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    directory_file_set[free_slot] = 1;
    return free_slot;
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

void remove_registered_files() {
    interrupts_held held;
    for (int slot = 0; slot < removal_slots; ++slot) {
        if (removal_set[slot])
            unlink(removal_names[slot]);
        removal_set[slot] = 0;
    }
    remove_private_directory_now();
    directory_set = 0;
    for (std::size_t slot = 0; slot < directory_file_slots; ++slot)
        directory_file_set[slot] = 0;
}

// ---- The run's private directory and its temporary files ----------------------

bool private_directory::create() {
    if (made() || directory_set)
        return false;
    const char* area = std::getenv("TMPDIR");
    std::string name = std::string(area && *area ? area : "/tmp") + "/bomreport-XXXXXX";
    if (name.size() >= removal_name_size)
        return false;
    // Registered for removal before an end from outside can come.
    interrupts_held held;
    if (!mkdtemp(name.data()))
        return false;
    install_removal_handlers();
    std::memcpy(directory_path, name.c_str(), name.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    directory_set = 1;
    path_ = std::move(name);
    return true;
}

std::string private_directory::path_of(const char* name) const {
    return path_ + "/" + name;
}

void private_directory::remove() {
    if (!made())
        return;
    {
        interrupts_held held;
        remove_private_directory_now();
        directory_set = 0;
        for (std::size_t slot = 0; slot < directory_file_slots; ++slot)
            directory_file_set[slot] = 0;
    }
    path_.clear();
}

std::FILE* temporary_file::create(const private_directory& directory, const char* name) {
    close();
    path_.clear();
    // Registered before it exists: the handler's deletion of a name not
    // made yet does nothing.
    if (directory_file_slot(name, true) < 0)
        return nullptr;
    std::string path = directory.path_of(name);
    int descriptor =
        open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return nullptr;
    std::FILE* stream = fdopen(descriptor, "w+b");
    if (!stream) {
        ::close(descriptor);
        return nullptr;
    }
    std::setvbuf(stream, nullptr, _IONBF, 0);
    path_ = std::move(path);
    stream_ = stream;
    return stream;
}

bool temporary_file::close() {
    std::FILE* stream = std::exchange(stream_, nullptr);
    return stream == nullptr || std::fclose(stream) == 0;
}

void temporary_file::remove() {
    close();
    if (path_.empty())
        return;
    if (unlink(path_.c_str()) == 0) {
        const std::size_t slash = path_.rfind('/');
        const int slot = directory_file_slot(path_.c_str() + slash + 1, false);
        if (slot >= 0)
            directory_file_set[slot] = 0;
    }
    path_.clear();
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

// The longest name that the file system of the destination's directory
// takes, at most 255 bytes (the limit of the file systems in use).
std::size_t name_length_limit(const std::string& destination) {
    const std::size_t slash = destination.rfind('/');
    const std::string directory =
        slash == std::string::npos ? "." : destination.substr(0, slash + 1);
    const long limit = pathconf(directory.c_str(), _PC_NAME_MAX);
    return limit > 32 && limit < 255 ? static_cast<std::size_t>(limit) : 255;
}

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
    // No limit on the name until the file system refuses one as too long:
    // then its own limit, which the destination's name fits.
    std::size_t name_limit = std::string::npos;
    for (int count = 0; count < replacement_tries; ++count) {
        std::string name = replacement_name(destination, process, count, name_limit, "/");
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
            if (open_error == ENAMETOOLONG && name_limit == std::string::npos) {
                name_limit = name_length_limit(destination);
                --count;
                continue;
            }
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

}  // namespace bomreport
