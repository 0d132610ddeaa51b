// The extraction through the whole program: a scripted dialogue over real
// extract files; the running count on the console, the messages that end a
// run, and the temporary files left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bomreport_e2e_scripts.h"
#include "harness.h"

namespace {

namespace fs = std::filesystem;

// What the console shows of the count when it reaches `count`.
std::string progress_text(unsigned count) {
    std::string text = "\nRecords extracted:     0";
    char step[16];
    for (unsigned i = 1; i <= count; ++i) {
        std::snprintf(step, sizeof step, "\b\b\b\b\b%5u", i);
        text += step;
    }
    return text;
}

// The console output from the count on.
std::string progress_shown(const e2e::run_result& result) {
    std::size_t at = result.out.find("\nRecords extracted:");
    return at == std::string::npos ? "(no count)" : result.out.substr(at);
}

e2e::run_request run_over(const std::vector<std::string>& names) {
    return bomreport_e2e::scripted_run(names, "bom");
}

using bomreport_e2e::mixed_extract_lines;
using bomreport_e2e::run_file_names;
using bomreport_e2e::temporary_files;

TEST(Extraction, ReportsEveryMatchingCountAndLeavesNoTemporaryFile) {
    for (int count : {1, 1999, 2000, 2001, 4000, 36000}) {
        e2e::run_request request = run_over({"part1", "empty", "part2"});
        // The matching records in two files with an empty one between.
        request.files["PART1.TXT"] = mixed_extract_lines(count / 2, 1);
        request.files["EMPTY.TXT"] = "";
        request.files["PART2.TXT"] = mixed_extract_lines(count - count / 2, 2);
        // Files left over from an earlier run are overwritten, then deleted.
        request.files["m___0000.tmp"] = std::string(300000, 'x');
        request.files["s___0000.tmp"] = std::string(300000, 'x');
        e2e::run_result result = e2e::run(request);
        EXPECT_EQ(result.status, 0) << count << result.err;
        EXPECT_EQ(result.err, "") << count;
        EXPECT_EQ(progress_shown(result), progress_text(static_cast<unsigned>(count))) << count;
        EXPECT_EQ(result.files.count("BOM.OUT"), 1u) << count;
        std::vector<std::string> left = temporary_files(result);
        // Below 2000 records nothing is spilled, so the leftovers stay.
        std::vector<std::string> expected;
        if (count < 2000)
            expected = {"m___0000.tmp", "s___0000.tmp"};
        EXPECT_EQ(left, expected) << count;
    }
}

TEST(Extraction, EndsWithoutMatchingRecords) {
    e2e::run_request request = run_over({"none"});
    request.files["NONE.TXT"] =
        "| 1 | W8X31 |  0.5 |  1.0, 2.0, WIDE FLANGE BEAM |\r\n| 2 | C8X11.5 |  (-) |  1.0, "
        "2.0, CHANNEL |\r\n";
    e2e::run_result result = e2e::run(request);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "\nNo records exist matching selection criteria");
    EXPECT_EQ(progress_shown(result), "\nRecords extracted:     0");
    EXPECT_EQ(e2e::file_names(result), std::vector<std::string>{"NONE.TXT"});
}

TEST(Extraction, StopsAtEighteenRuns) {
    struct limit_case {
        int records;
        unsigned count_shown;
    };
    // 36,001: every file is read, then the last run cannot be written.
    // 38,005: the 19th run is due while reading, at the 38,000th record.
    for (limit_case c : {limit_case{36001, 36001}, limit_case{38005, 38000}}) {
        e2e::run_request request = run_over({"big"});
        request.files["BIG.TXT"] = mixed_extract_lines(c.records, 3);
        e2e::run_result result = e2e::run(request);
        EXPECT_EQ(result.status, 1) << c.records;
        EXPECT_EQ(result.err, "\nOnly 18 merge files allowed") << c.records;
        EXPECT_EQ(progress_shown(result), progress_text(c.count_shown)) << c.records;
        EXPECT_EQ(temporary_files(result), run_file_names(0, 18)) << c.records;
        for (const auto& name : run_file_names(0, 18))
            EXPECT_EQ(result.files[name].size(), 242000u) << name;
        EXPECT_EQ(result.files.count("BOM.OUT"), 0u);
    }
}

// The path of a program found on PATH; empty when there is none.
std::string program_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return fs::absolute(candidate).string();
    }
    return "";
}

// The temporary files go from the last made to the first: the run files
// from the last to the first, then the sort file, then the lock. A run
// leaves no trace of the order on disk: strace records its deletions.
TEST(Extraction, TemporaryFilesAreDeletedFromTheLastToTheFirst) {
    if (e2e::under_wine() || std::getenv("E2E_RUNNER"))
        GTEST_SKIP() << "the deletions are traced with strace around the POSIX program alone";
    const std::string strace = program_on_path("strace");
    if (strace.empty())
        GTEST_SKIP() << "strace (Debian package strace) is not installed";
    const e2e::scratch_directory scratch("bomreport_trace");
    const std::string trace = (scratch.path() / "trace").string();
    e2e::run_request request = run_over({"beams"});
    // Four runs: three of 2000 records and one of 1.
    request.files["BEAMS.TXT"] = mixed_extract_lines(6001, 6);
    request.args = {"-f", "-qq", "-o", trace, "-e", "trace=unlink,unlinkat", request.program};
    request.program = strace;
    // The leak checker of a sanitizer build cannot work under a tracer;
    // every other run checks for leaks.
    const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
    request.env["ASAN_OPTIONS"] =
        std::string(sanitizer_options ? sanitizer_options : "") + ":detect_leaks=0";
    e2e::run_result result = e2e::run(request);
    if (result.status != 0 && result.err.starts_with("strace: "))
        GTEST_SKIP() << "strace cannot trace a process here: " << result.err;
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.files.count("BOM.OUT"), 1u);
    EXPECT_EQ(temporary_files(result), std::vector<std::string>{});

    // The temporary files deleted, in order, from lines such as
    // `4242 unlink("m___0003.tmp") = 0`; a name tried before it was
    // created is no deletion.
    std::vector<std::string> deleted;
    std::istringstream lines(scratch.read("trace"));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t open = line.find('"');
        const std::size_t close = line.find('"', open + 1);
        if (open == std::string::npos || close == std::string::npos || !line.ends_with(" = 0"))
            continue;
        const std::string name = fs::path(line.substr(open + 1, close - open - 1)).filename();
        if (name.ends_with(".tmp"))
            deleted.push_back(name);
    }
    EXPECT_EQ(deleted, (std::vector<std::string>{"m___0003.tmp", "m___0002.tmp", "m___0001.tmp",
                                                 "m___0000.tmp", "s___0000.tmp", "l___0000.tmp"}));
}

TEST(Extraction, EndsOnALetterWhereTheCategoryBelongs) {
    e2e::run_request request = run_over({"bad"});
    request.files["BAD.TXT"] = e2e::fixture("bomreport/extraction/LETTER.TXT");
    e2e::run_result result = e2e::run(request);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "\nError reading input file");
    EXPECT_EQ(progress_shown(result), progress_text(2));
    EXPECT_EQ(temporary_files(result), std::vector<std::string>{});
}

TEST(Extraction, EndsOnTemporaryFilesThatFail) {
    // A directory in the way cannot be removed. (A link to a full device in
    // the way is replaced, never written through: see the faults test.)
    struct failure_case {
        const char* name;
        const char* message;
        std::vector<std::string> left;
    };
    const failure_case cases[] = {
        {"m___0001.tmp", "\nError opening merge file for write", {"m___0000.tmp"}},
        {"s___0000.tmp", "\nError opening sort file for write", {"m___0000.tmp", "m___0001.tmp"}},
    };
    for (const auto& c : cases) {
        e2e::run_request request = run_over({"beams"});
        request.files["BEAMS.TXT"] = mixed_extract_lines(2001, 4);
        request.setup = [&](const fs::path& directory) {
            fs::create_directory(directory / c.name);
        };
        e2e::run_result result = e2e::run(request);
        EXPECT_EQ(result.status, 1) << c.message;
        EXPECT_EQ(result.err, c.message);
        EXPECT_EQ(temporary_files(result), c.left) << c.message;
    }
}

TEST(Extraction, EndsOnASecondFileRemovedSinceTheDialogue) {
    // SECOND.TXT is removed once the dialogue has accepted both files.
    e2e::run_request request = bomreport_e2e::scripted_run_changed_after_files(
        {"first", "second"}, "bom",
        [](const fs::path& directory) { fs::remove(directory / "SECOND.TXT"); });
    request.files["FIRST.TXT"] = mixed_extract_lines(3, 5);
    request.files["SECOND.TXT"] = mixed_extract_lines(3, 5);
    e2e::run_result result = e2e::run(request);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "\nError opening input file SECOND.TXT");
    EXPECT_EQ(progress_shown(result), progress_text(3));
}

}  // namespace
