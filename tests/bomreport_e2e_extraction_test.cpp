// The extraction through the whole program: a scripted dialogue over real
// extract files; the running count on the console, the messages that end a
// run, and the temporary files, which leave nothing behind.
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

TEST(Extraction, ReportsEveryMatchingCountAndLeavesNoTemporaryFile) {
    for (int count : {1, 1999, 2000, 2001, 4000, 36000}) {
        SCOPED_TRACE(count);
        e2e::run_request request = run_over({"part1", "empty", "part2"});
        // The matching records in two files with an empty one between.
        request.files["PART1.TXT"] = mixed_extract_lines(count / 2, 1);
        request.files["EMPTY.TXT"] = "";
        request.files["PART2.TXT"] = mixed_extract_lines(count - count / 2, 2);
        const bomreport_e2e::temporary_area area;
        area.give_to(request);
        e2e::run_result result = e2e::run(request);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(progress_shown(result), progress_text(static_cast<unsigned>(count)));
        // The job directory holds the inputs and the report, the temporary
        // area nothing.
        EXPECT_EQ(e2e::file_names(result),
                  (std::vector<std::string>{"BOM.OUT", "EMPTY.TXT", "PART1.TXT", "PART2.TXT"}));
        EXPECT_EQ(area.entries(), std::vector<std::string>{});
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
        const bomreport_e2e::temporary_area area;
        area.give_to(request);
        e2e::run_result result = e2e::run(request);
        EXPECT_EQ(result.status, 1) << c.records;
        EXPECT_EQ(result.err, "\nOnly 18 merge files allowed") << c.records;
        EXPECT_EQ(progress_shown(result), progress_text(c.count_shown)) << c.records;
        // The 18 run files went with the run's private directory.
        EXPECT_EQ(e2e::file_names(result), std::vector<std::string>{"BIG.TXT"});
        EXPECT_EQ(area.entries(), std::vector<std::string>{});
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
// from the last to the first, then the sort file, then the private
// directory that held them, which was made in the temporary area. A run
// leaves no trace of the order: strace records its makings and deletions.
// With TMPDIR unset or empty the area is /tmp.
TEST(Extraction, TemporaryFilesAreDeletedFromTheLastToTheFirst) {
    if (e2e::under_wine() || std::getenv("E2E_RUNNER"))
        GTEST_SKIP() << "the deletions are traced with strace around the POSIX program alone";
    const std::string strace = program_on_path("strace");
    if (strace.empty())
        GTEST_SKIP() << "strace (Debian package strace) is not installed";
    const bomreport_e2e::temporary_area area;
    struct area_case {
        const char* what;
        std::string tmpdir;  // "" unsets it
        bool empty_value = false;
        std::string expected_area;
    };
    const area_case cases[] = {
        {"TMPDIR set", area.path().string(), false, area.path().string()},
        {"TMPDIR unset", "", false, "/tmp"},
        {"TMPDIR empty", "", true, "/tmp"},
    };
    for (const area_case& c : cases) {
        SCOPED_TRACE(c.what);
        const e2e::scratch_directory scratch("bomreport_trace");
        const std::string trace = (scratch.path() / "trace").string();
        e2e::run_request request = run_over({"beams"});
        // Four runs: three of 2000 records and one of 1.
        request.files["BEAMS.TXT"] = mixed_extract_lines(6001, 6);
        // The harness removes a variable given an empty value; an empty one
        // is set through env(1).
        request.env["TMPDIR"] = c.tmpdir;
        request.args = {"-f", "-qq", "-o", trace, "-e", "trace=mkdir,unlink,unlinkat,rmdir"};
        if (c.empty_value)
            request.args.insert(request.args.end(), {"env", "TMPDIR="});
        request.args.push_back(request.program);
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
        EXPECT_EQ(e2e::file_names(result), (std::vector<std::string>{"BEAMS.TXT", "BOM.OUT"}));

        // What was made and deleted, in order, from lines such as
        // `4242 unlink("/tmp/bomreport-Ab3dE9/m___0003.tmp") = 0`.
        std::vector<std::string> made, deleted;
        std::istringstream lines(scratch.read("trace"));
        for (std::string line; std::getline(lines, line);) {
            const std::size_t open = line.find('"');
            const std::size_t close = line.find('"', open + 1);
            if (open == std::string::npos || close == std::string::npos || !line.ends_with(" = 0"))
                continue;
            const std::string path = line.substr(open + 1, close - open - 1);
            (line.find("mkdir(") != std::string::npos ? made : deleted).push_back(path);
        }
        ASSERT_EQ(made.size(), 1u);
        const fs::path directory = made[0];
        EXPECT_EQ(directory.parent_path(), fs::path(c.expected_area));
        EXPECT_TRUE(directory.filename().string().starts_with("bomreport-"));
        EXPECT_FALSE(fs::exists(directory));
        std::vector<std::string> expected;
        for (const char* name :
             {"m___0003.tmp", "m___0002.tmp", "m___0001.tmp", "m___0000.tmp", "s___0000.tmp"})
            expected.push_back((directory / name).string());
        expected.push_back(directory.string());
        EXPECT_EQ(deleted, expected);
    }
    EXPECT_EQ(area.entries(), std::vector<std::string>{});
}

TEST(Extraction, EndsOnALetterWhereTheCategoryBelongs) {
    e2e::run_request request = run_over({"bad"});
    request.files["BAD.TXT"] = e2e::fixture("bomreport/extraction/LETTER.TXT");
    e2e::run_result result = e2e::run(request);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "\nError reading input file");
    EXPECT_EQ(progress_shown(result), progress_text(2));
    EXPECT_EQ(e2e::file_names(result), std::vector<std::string>{"BAD.TXT"});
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
