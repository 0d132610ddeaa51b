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
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bomreport_e2e_scripts.h"
#include "harness.h"

namespace {

namespace fs = std::filesystem;

const char* const sizes[] = {"W8X31",      "W12X26",     "C10X15.3",   "L4X4X1/4", "WT6X13",
                             "PIPE 4 STD", "HSS4X4X1/4", "HSS6X4X3/8", "PL1/2X10"};
const char* const descriptions[] = {"WIDE FLANGE BEAM", "CHANNEL",       "ANGLE",
                                    "STRUCTURAL TEE",   "STANDARD PIPE", "SQUARE TUBE",
                                    "RECTANGULAR TUBE", "PLATE"};

// Extract lines of which `matching` pass with every category selected, with
// as many that do not pass (lengths below an inch, "(-)" outside
// MISCELLANEOUS) mixed in every tenth line.
std::string extract_lines(int matching, unsigned seed) {
    std::mt19937 random(seed);
    std::string text;
    char line[200];
    for (int i = 0; i < matching; ++i) {
        int category = 1 + static_cast<int>(random() % 8);
        unsigned whole = 1 + random() % 480;
        unsigned sixteenths = random() % 16;
        if (category == 8)
            std::snprintf(line, sizeof line, "| 8 | %s |  (-) |  0.0, 0.0, %s |\r\n", sizes[8],
                          descriptions[7]);
        else
            std::snprintf(line, sizeof line, "| %d | %s |  %u.%04u |  10.0, 20.0, %s |\r\n",
                          category, sizes[random() % 8], whole, sixteenths * 625,
                          descriptions[category - 1]);
        text += line;
        if (i % 10 == 9)
            text += i % 20 == 19 ? "| 1 | W8X31 |  0.75 |  1.0, 2.0, WIDE FLANGE BEAM |\r\n"
                                 : "| 3 | L4X4 |  (-) |  1.0, 2.0, ANGLE |\r\n";
    }
    return text;
}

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

using bomreport_e2e::temporary_files;

std::vector<std::string> run_names(int count) {
    std::vector<std::string> names;
    char name[32];
    for (int k = 0; k < count; ++k) {
        std::snprintf(name, sizeof name, "m___%04d.tmp", k);
        names.push_back(name);
    }
    return names;
}

TEST(Extraction, ReportsEveryMatchingCountAndLeavesNoTemporaryFile) {
    for (int count : {1, 1999, 2000, 2001, 4000, 36000}) {
        e2e::run_request request = run_over({"part1", "empty", "part2"});
        // The matching records in two files with an empty one between.
        request.files["PART1.TXT"] = extract_lines(count / 2, 1);
        request.files["EMPTY.TXT"] = "";
        request.files["PART2.TXT"] = extract_lines(count - count / 2, 2);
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
        request.files["BIG.TXT"] = extract_lines(c.records, 3);
        e2e::run_result result = e2e::run(request);
        EXPECT_EQ(result.status, 1) << c.records;
        EXPECT_EQ(result.err, "\nOnly 18 merge files allowed") << c.records;
        EXPECT_EQ(progress_shown(result), progress_text(c.count_shown)) << c.records;
        EXPECT_EQ(temporary_files(result), run_names(18)) << c.records;
        for (const auto& name : run_names(18))
            EXPECT_EQ(result.files[name].size(), 242000u) << name;
        EXPECT_EQ(result.files.count("BOM.OUT"), 0u);
    }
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
        request.files["BEAMS.TXT"] = extract_lines(2001, 4);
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
    request.files["FIRST.TXT"] = extract_lines(3, 5);
    request.files["SECOND.TXT"] = extract_lines(3, 5);
    e2e::run_result result = e2e::run(request);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "\nError opening input file SECOND.TXT");
    EXPECT_EQ(progress_shown(result), progress_text(3));
}

}  // namespace
