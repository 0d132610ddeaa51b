/*
 * Starts a program as a child process in a directory prepared for it, feeds it input, collects its
 * two output streams and returns them with its exit status, peak memory and the files it left. The
 * other helpers build what a run needs (environment, program path, scratch directories, fixtures)
 * or examine what came of it. A run writes the files first, then calls the setup hook, forks,
 * serves the pipes in one poll loop until both outputs end or time is up, reaps the child and only
 * then reads the directory. While the loop runs, the SIGPIPE action of the whole test process is
 * changed.
 */
#include "harness.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace e2e {
namespace fs = std::filesystem;

namespace {

// Parent directories are made as needed, so the name of a request's file may contain
// subdirectories. A file already there is replaced.
void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// An empty TMPDIR counts as unset. mkdtemp writes the final name over the X's, hence the writable,
// null-terminated copy of the pattern.
fs::path make_temp_directory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/e2e.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        throw std::runtime_error("mkdtemp failed");
    return fs::path(name.data());
}

// The child's environment is this process's own with the changes laid over it. An empty value
// removes the variable, so a request cannot set one to the empty string.
std::vector<std::string> build_environment(const std::map<std::string, std::string>& changes) {
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        auto eq = text.find('=');
        if (eq == std::string::npos)
            continue;
        // Split at the first equals sign only: "A=b=c" gives the name A and the value "b=c".
        merged[text.substr(0, eq)] = text.substr(eq + 1);
    }
    for (const auto& [key, value] : changes) {
        if (value.empty())
            merged.erase(key);
        else
            merged[key] = value;
    }
    std::vector<std::string> result;
    for (const auto& [key, value] : merged)
        result.push_back(key + "=" + value);
    return result;
}

// The flags already set are read back and kept; F_SETFL alone would replace them.
void set_nonblocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// The words of E2E_RUNNER, split at blanks; none when it is unset.
std::vector<std::string> runner_words() {
    std::vector<std::string> words;
    const char* runner = std::getenv("E2E_RUNNER");
    std::istringstream text(runner ? runner : "");
    for (std::string word; text >> word;)
        words.push_back(word);
    return words;
}

// A Windows program writes its console output in text mode, every line end
// as CR LF; read back that way it is the same text as on Linux.
std::string console_text(const std::string& bytes) {
    std::string text;
    text.reserve(bytes.size());
    // Only a CR directly before an LF is dropped. A lone CR stays, so "a\r\r\n" becomes "a\r\n".
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n'))
            text += bytes[i];
    return text;
}

// Under a file-size limit Wine's own code writes under it too: on a machine
// whose font cache is not yet built, the font library's cache file cannot
// be written, and it says so on standard error, "write cache: <reason>" on
// a line of its own, once or several times. Those lines are Wine's, not the
// program's.
std::string without_font_cache_lines(const std::string& text) {
    const std::string prefix = "write cache: ";
    std::string kept;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::size_t next = end == std::string::npos ? text.size() : end + 1;
        // A last line without its line end is kept even if it has the prefix, since only whole
        // lines are dropped.
        if (text.compare(start, prefix.size(), prefix) != 0 || end == std::string::npos)
            kept.append(text, start, next - start);
        start = next;
    }
    return kept;
}

}  // namespace

run_result run(const run_request& request) {
    run_result result;
    // A directory named by the request may already hold files and be in use by other runs; one
    // made here belongs to this run alone.
    result.directory = request.directory.empty() ? make_temp_directory() : request.directory;
    for (const auto& [name, bytes] : request.files)
        write_file(result.directory / name, bytes);
    if (request.setup)
        request.setup(result.directory);

    // With a runner set, its first word becomes argv[0] and the program its argument. execve
    // searches no PATH, so whichever comes first must be a path.
    std::vector<std::string> argv_text = runner_words();
    argv_text.push_back(request.program);
    for (const auto& a : request.args)
        argv_text.push_back(a);
    // These pointers lead into argv_text, which must not change from here on. Both arrays are
    // built before the fork because another thread may hold the allocator's lock at that moment,
    // and the child could then wait forever on an allocation.
    std::vector<char*> argv;
    for (auto& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = build_environment(request.env);
    std::vector<char*> envp;
    for (auto& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int in_pipe[2], out_pipe[2], err_pipe[2];
    // Close-on-exec, so that a run that another thread starts at the same
    // moment does not hold this run's pipes open past this run's end.
    if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");

    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // The copies made by dup2 do not inherit close-on-exec, so descriptors 0, 1 and 2 stay
        // open in the program while the originals go.
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            close(fd);
        // Must follow the dup2 calls, which would otherwise open the descriptors again.
        for (int fd : request.closed_descriptors)
            close(fd);
        if (request.user_id) {
            // The user id serves as the group id too. The groups are changed first, because after
            // setuid the process no longer has the right to change them.
            gid_t group = static_cast<gid_t>(*request.user_id);
            if (setgroups(0, nullptr) != 0 || setgid(group) != 0 ||
                setuid(static_cast<uid_t>(*request.user_id)) != 0)
                _exit(126);
        }
        if (chdir(result.directory.c_str()) != 0)
            _exit(126);
        if (request.file_size_limit) {
            // An ignored signal stays ignored across execve, so a write past the limit fails with
            // an error instead of killing the program.
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(*request.file_size_limit);
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // The test process may be ignoring SIGPIPE, on its own account or for another run, and the
        // program would inherit that.
        signal(SIGPIPE, SIG_DFL);
        execve(argv[0], argv.data(), envp.data());
        // Reached only when execve fails. As in a shell, 127 means the program could not be
        // started; 126 above means its surroundings could not be set up.
        _exit(127);
    }
    // The parent must give up the child's ends: while it held a write end of an output pipe,
    // reading that pipe would never reach its end.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    // A blocking write of a large input could wait on a program that itself waits for its output
    // to be read, and neither would go on.
    set_nonblocking(in_pipe[1]);
    set_nonblocking(out_pipe[0]);
    set_nonblocking(err_pipe[0]);

    // The harness must not die when the program closes its input early.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);

    // The input to write: stdin_bytes, and each turn's bytes once its
    // prompt has been shown.
    std::string input = request.stdin_bytes;
    std::size_t turn = 0;
    // Releases, in order, each turn whose prompt has appeared often enough in the whole output so
    // far. With two turns on the same prompt and counts 1 and 2, the first showing releases only
    // the first turn. One call may release several turns.
    auto take_turns = [&] {
        while (turn < request.stdin_turns.size()) {
            const stdin_turn& next = request.stdin_turns[turn];
            int shown = 0;
            for (auto at = result.out.find(next.prompt);
                 at != std::string::npos && !next.prompt.empty();
                 at = result.out.find(next.prompt, at + next.prompt.size()))
                ++shown;
            if (shown < next.count)
                return;
            // Runs before the turn's bytes are queued, so the program, still waiting for its
            // answer, meets the changed directory once it goes on.
            if (next.action)
                next.action(result.directory);
            input += next.bytes;
            ++turn;
        }
    };
    size_t written = 0;
    int in_fd = in_pipe[1];
    // Serves turns that wait for no prompt. If nothing is left to send, the input is closed at
    // once so that the program reads end of file.
    take_turns();
    if (input.empty() && turn == request.stdin_turns.size()) {
        close(in_fd);
        in_fd = -1;
    }
    int out_fd = out_pipe[0], err_fd = err_pipe[0];
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(request.timeout_seconds);
    char buffer[65536];
    // The loop ends when both outputs are closed, not when the program exits: a process it started
    // that still holds one of them keeps the loop going.
    while (out_fd >= 0 || err_fd >= 0) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            result.timed_out = true;
            // A program killed here reports status 128 + 9 = 137, with timed_out telling it from
            // one killed by someone else.
            kill(pid, SIGKILL);
            break;
        }
        int wait_ms = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
        pollfd fds[3];
        int count = 0;
        // The input is polled only while bytes are waiting. An idle pipe is nearly always
        // writable, so poll would return at once each time and the loop would spin.
        if (in_fd >= 0 && written < input.size())
            fds[count++] = {in_fd, POLLOUT, 0};
        if (out_fd >= 0)
            fds[count++] = {out_fd, POLLIN, 0};
        if (err_fd >= 0)
            fds[count++] = {err_fd, POLLIN, 0};
        int ready = poll(fds, static_cast<nfds_t>(count), wait_ms);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < count; ++i) {
            // Hang-up and error events count too, though not asked for; the read or write that
            // follows shows which it was.
            if (!fds[i].revents)
                continue;
            int fd = fds[i].fd;
            if (fd == in_fd) {
                ssize_t n = write(in_fd, input.data() + written, input.size() - written);
                if (n > 0)
                    written += static_cast<size_t>(n);
                if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    // The program no longer reads: no turn is waited for.
                    written = input.size();
                    // Marking everything as sent makes the test below close the input.
                    turn = request.stdin_turns.size();
                }
                if (written >= input.size() && turn == request.stdin_turns.size()) {
                    close(in_fd);
                    in_fd = -1;
                }
            } else {
                ssize_t n = read(fd, buffer, sizeof buffer);
                if (n > 0) {
                    (fd == out_fd ? result.out : result.err).append(buffer, static_cast<size_t>(n));
                    if (fd == out_fd && in_fd >= 0) {
                        // New output may complete a prompt. Bytes released here are written in a
                        // later pass, when poll finds the pipe writable.
                        take_turns();
                        if (written >= input.size() && turn == request.stdin_turns.size()) {
                            close(in_fd);
                            in_fd = -1;
                        }
                    }
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    close(fd);
                    if (fd == out_fd)
                        out_fd = -1;
                    if (fd == err_fd)
                        err_fd = -1;
                }
            }
        }
    }
    for (int fd : {in_fd, out_fd, err_fd})
        if (fd >= 0)
            close(fd);
    int wstatus = 0;
    struct rusage usage {};
    // wait4 reaps this child and gives its own resource usage, not a figure mixed with other runs
    // of the same test process.
    while (wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {
    }
    result.max_rss_kb = usage.ru_maxrss;
    sigaction(SIGPIPE, &previous, nullptr);
    // A program ended by signal N reports 128 + N, as in a shell: SIGTERM (15) gives 143.
    if (WIFEXITED(wstatus))
        result.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus))
        result.status = 128 + WTERMSIG(wstatus);
    // Converted only after the run, so take_turns has matched its prompts against the raw bytes,
    // CR included.
    if (under_wine()) {
        result.out = console_text(result.out);
        result.err = console_text(result.err);
        if (request.file_size_limit)
            result.err = without_font_cache_lines(result.err);
    }

    for (auto it = fs::recursive_directory_iterator(result.directory);
         it != fs::recursive_directory_iterator(); ++it) {
        // is_regular_file follows links, hence the separate test for them. FIFOs are passed over
        // as well: opening one to read could wait forever for a writer.
        if (it->is_symlink() || !it->is_regular_file())
            continue;
        // By its name alone: in a directory shared with runs still going, a
        // file seen may be gone already (a report's new file renamed).
        result.files[it->path().lexically_relative(result.directory).generic_string()] =
            read_file(it->path());
    }
    // A directory named by the caller is left for the caller to remove.
    if (!request.keep_directory && request.directory.empty()) {
        std::error_code ignored;
        // Make every entry writable first so read-only test files go too.
        fs::permissions(result.directory, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(result.directory, ignored);
    }
    return result;
}

// E2E_BIN_DIR takes precedence over the paths compiled in, and then the name is not checked. The
// suffix applies only together with it.
std::string program_path(const std::string& name) {
    const char* dir = std::getenv("E2E_BIN_DIR");
    const char* suffix = std::getenv("E2E_EXE_SUFFIX");
    if (dir && *dir)
        return std::string(dir) + "/" + name + (suffix ? suffix : "");
    if (name == "markquant")
        return MARKQUANT_PATH;
    if (name == "bomreport")
        return BOMREPORT_PATH;
    throw std::runtime_error("unknown program " + name);
}

// A file that cannot be opened gives an empty string, not an error, so a caller that must tell the
// two apart checks for the file first, as fixture does.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

scratch_directory::scratch_directory(const std::string& prefix) {
    std::random_device seed;
    path_ = fs::temp_directory_path() /
            (prefix + "." + std::to_string(seed()) + std::to_string(seed()));
    fs::create_directories(path_);
}

// The error_code form keeps a failed removal from throwing out of the destructor.
scratch_directory::~scratch_directory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void scratch_directory::write_script(const std::string& name, const std::string& body) const {
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before it is made executable.
    std::ofstream(path_ / name) << "#!/bin/sh\n" << body;
    fs::permissions(path_ / name, fs::perms::owner_all);
}

std::string scratch_directory::read(const std::string& name) const {
    return read_file(path_ / name);
}

bool under_wine() {
    const char* flag = std::getenv("E2E_UNDER_WINE");
    return flag && *flag && std::string(flag) != "0";
}

std::string fixture(const std::string& relative_name) {
    fs::path path = fs::path(FIXTURE_DIR) / relative_name;
    if (!fs::exists(path))
        throw std::runtime_error("no fixture " + path.string());
    return read_file(path);
}

// Every LF gets a CR before it, even one that already has it: "a\r\n" becomes "a\r\r\n". The text
// passed in should have bare LF line ends.
std::string dos(const std::string& text) {
    std::string result;
    result.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            result += '\r';
        result += c;
    }
    return result;
}

// Links and FIFOs are missing from the list, since run collects only regular files.
std::vector<std::string> file_names(const run_result& result) {
    std::vector<std::string> names;
    for (const auto& entry : result.files)
        names.push_back(entry.first);
    return names;
}

// Opening a FIFO for writing without blocking fails with ENXIO until someone has it open for
// reading, so success shows that the reader has come. Returns -1 when patience runs out or on
// another error; otherwise the caller closes the descriptor.
int open_when_read(const fs::path& fifo, std::chrono::seconds patience) {
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        int descriptor = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        // Blocking mode is restored so that the caller's writes wait for room in the pipe instead
        // of failing.
        if (descriptor >= 0) {
            ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
            return descriptor;
        }
        if (errno != ENXIO)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
}

void expect_unwritten_text_is_an_error(const std::string& program, int failure_status) {
    const std::map<std::string, std::string> files = {{"mark.in", "old marks\r\n"},
                                                      {"BEAMS1.TXT", "1,W8X31,120,BEAM\r\n"}};
    const std::string message = program + ": cannot write to standard output\n";
    for (const char* option : {"--help", "/?", "--version"}) {
        SCOPED_TRACE(option);
        // A standard output closed at the start.
        run_request request;
        request.program = program_path(program);
        request.args = {option};
        request.files = files;
        request.closed_descriptors = {1};
        run_result closed = run(request);
        EXPECT_EQ(closed.status, failure_status);
        EXPECT_EQ(closed.err, message);
        // The program must neither change its input files nor leave new ones.
        EXPECT_EQ(closed.files, files);
        // A full one (a device of Linux).
        if (under_wine())
            continue;
        // The shell takes the program's path as $0 and the option as $1; exec puts the program in
        // the shell's place, so the status is the program's own. The path is copied here before
        // the next line overwrites request.program. Descriptor 1 is still closed at the start, and
        // the redirection opens it anew.
        request.args = {"-c", "exec \"$0\" \"$1\" >/dev/full", request.program, option};
        request.program = "/bin/sh";
        run_result full = run(request);
        EXPECT_EQ(full.status, failure_status);
        EXPECT_EQ(full.out, "");
        EXPECT_EQ(full.err, message);
        EXPECT_EQ(full.files, files);
    }
}

}  // namespace e2e
