// End-to-end harness: runs one of the real programs in a fresh temporary
// directory with given arguments, standard input and files, and returns
// everything it produced: standard output, standard error, exit status and
// every file left behind in the directory.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// A further piece of standard input, for a test that changes the directory
// while the program waits for an answer: once the program's standard output
// holds `prompt` `count` times (counted from its start), `action` is called
// with the directory, and then `bytes` are written.
struct stdin_turn {
    std::string prompt;
    int count = 1;
    std::function<void(const std::filesystem::path&)> action;
    std::string bytes;
};

struct run_request {
    // Path of the program to run (see program_path).
    std::string program;
    std::vector<std::string> args;
    // Bytes fed to standard input; standard input is then closed (after
    // the turns, when there are any).
    std::string stdin_bytes;
    // Further standard input after stdin_bytes, in order.
    std::vector<stdin_turn> stdin_turns;
    // Files created in the directory before the run: name -> contents.
    // Names may hold sub-directories ("sub/a.txt").
    std::map<std::string, std::string> files;
    // Environment entries added to (or replacing in) the inherited
    // environment; an empty value removes the variable.
    std::map<std::string, std::string> env;
    // Called with the directory after the files are written and before the
    // run: symbolic links, directories, FIFOs, stub programs.
    std::function<void(const std::filesystem::path&)> setup;
    // When set, the child runs with RLIMIT_FSIZE of this many bytes and
    // SIGXFSZ ignored, so writes beyond it fail with EFBIG.
    std::optional<long long> file_size_limit;
    // Standard descriptors (0, 1, 2) closed in the child before the
    // program starts, as a shell's ">&-" does; the result has no bytes of
    // a closed output.
    std::vector<int> closed_descriptors;
    // When set, the child runs under this user and group id (the caller
    // must be root), as another person in a shared directory would.
    std::optional<unsigned> user_id;
    // When set, the run takes place in this existing directory (of another
    // run still going, say) instead of a fresh one; the files are written
    // into it and it is left in place.
    std::filesystem::path directory;
    // Run killed after this long; the result then has timed_out set.
    int timeout_seconds = 60;
    // Keep the directory after the run (for debugging); removed otherwise.
    bool keep_directory = false;
};

struct run_result {
    std::string out;
    std::string err;
    // Exit status 0..255, or 128 + signal number when killed by a signal.
    int status = -1;
    bool timed_out = false;
    // Peak resident memory of the program in kilobytes (ru_maxrss of the
    // child as wait4 reports it; of the runner when E2E_RUNNER is set).
    long max_rss_kb = 0;
    // Every regular file left in the directory, by relative name, with its
    // bytes; the files given in the request included. Symbolic links,
    // FIFOs and directories are not listed.
    std::map<std::string, std::string> files;
    std::filesystem::path directory;
};

// Runs the request and waits for the program to end.
run_result run(const run_request& request);

// Path of a built program: E2E_BIN_DIR/<name><E2E_EXE_SUFFIX> when
// E2E_BIN_DIR is set (to run the suite against another build, such as the
// Windows one with the suffix ".exe"), else the path CMake compiled in for
// it. When E2E_RUNNER is set, run() starts the program through it: its
// blank-separated words (the first an absolute path, such as a Wine loader)
// go before the program's path.
std::string program_path(const std::string& name);

// True when E2E_UNDER_WINE is set (and not "0"): the programs are Windows
// builds run under Wine. run() then reads their standard output and error
// as Windows text, CR LF as a line end, and a test skips the few cases that
// Wine cannot reproduce (a POSIX print spooler, POSIX-only files).
bool under_wine();

// The bytes of a file; empty when there is none or it cannot be read.
std::string read_file(const std::filesystem::path& path);

// A directory of its own under the system's temporary directory, outside
// every run's: for a stub program and what it logs, a link's target, a job
// directory that a run is given. Removed with everything in it on every way
// out of the test.
class scratch_directory {
  public:
    explicit scratch_directory(const std::string& prefix = "e2e_scratch");
    ~scratch_directory();
    scratch_directory(const scratch_directory&) = delete;
    scratch_directory& operator=(const scratch_directory&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes an executable shell script under the name.
    void write_script(const std::string& name, const std::string& body) const;

    // The bytes of a file in the directory; empty when there is none.
    std::string read(const std::string& name) const;

  private:
    std::filesystem::path path_;
};

// Reads a fixture file under tests/fixtures.
std::string fixture(const std::string& relative_name);

// Turns every "\n" into "\r\n": expected DOS text written readably.
std::string dos(const std::string& text);

// Names of the files in a result, for comparing the set of files left.
std::vector<std::string> file_names(const run_result& result);

// Opens a FIFO for writing once a reader (the program under test) has it
// open, so a test can serve a file's bytes while the program runs. Gives
// the descriptor, or -1 when no reader comes within the time given.
int open_when_read(const std::filesystem::path& fifo, std::chrono::seconds patience);

// Checks that the program, given each of the options that only write a
// text (the usage or the version), with its standard output closed at the
// start and (on Linux) on a full device, says on stderr
// "PROGRAM: cannot write to standard output", ends with failure_status and
// leaves the directory's files as they were.
void expect_unwritten_text_is_an_error(const std::string& program, int failure_status);

}  // namespace e2e
