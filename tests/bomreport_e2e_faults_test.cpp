// Faults injected into a whole run of bomreport: every file it writes made
// to fail in turn (a file-size limit; a failing print spooler is among the
// report's tests), extract files that change between the dialogue and the
// extraction, and a huge extract line that must not be held in memory.
// Every case ends with its own message and exit status 1, never 0; a link
// at a temporary file's name or at the report's is not a fault of the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bomreport_e2e_scripts.h"
#include "harness.h"

namespace {

namespace fs = std::filesystem;

constexpr long long record_bytes = 121;
constexpr long long run_bytes = 2000 * record_bytes;

// A run over the named extract files (typed in lower case) with the report
// going to `output` ("" for the printer), every category selected.
e2e::run_request run_over(const std::vector<std::string>& names, const std::string& output_answer) {
    return bomreport_e2e::scripted_run(names, output_answer);
}

using bomreport_e2e::item_extract_lines;
using bomreport_e2e::run_file_names;
using bomreport_e2e::temporary_files;

TEST(BomreportFaults, EveryFileWrittenFailsAtTheFileSizeLimit) {
    struct limit_case {
        const char* what;
        int records;
        bool distinct_descriptions;
        long long limit;
        const char* message;
        std::vector<std::string> temporaries_left;
    };
    const std::vector<limit_case> cases = {
        // A short report may sit in the stream's buffer until the close,
        // where its failure must still show.
        {"short report", 1, false, 200, "\nError writing BOM.OUT", {}},
        {"long report", 1999, false, 10000, "\nError writing BOM.OUT", {}},
        {"first run file", 2000, false, 100000, "\nError writing merge file", {"m___0000.tmp"}},
        // The runs fit the limit exactly; the sort file holds more. (The last
        // run is the smallest file: a full device makes it fail below.)
        {"sort file",
         4001,
         false,
         run_bytes,
         "\nError writing sort file",
         {"m___0000.tmp", "m___0001.tmp", "m___0002.tmp", "s___0000.tmp"}},
        // The sort file fits; the report is larger and fails, and the sort
        // file stays.
        {"report on the sort-file way",
         2001,
         true,
         run_bytes + record_bytes,
         "\nError writing BOM.OUT",
         {"s___0000.tmp"}},
    };
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::run_request request = run_over({"beams"}, "bom");
        request.files["BEAMS.TXT"] = item_extract_lines(c.records, c.distinct_descriptions);
        request.file_size_limit = c.limit;
        e2e::run_result result = e2e::run(request);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.message);
        EXPECT_EQ(temporary_files(result), c.temporaries_left);
        for (const auto& [name, bytes] : result.files)
            if (name != "BEAMS.TXT") {
                EXPECT_LE(static_cast<long long>(bytes.size()), c.limit) << name;
            }
    }
}

TEST(BomreportFaults, LinkToAFullDeviceAtEachNameWritten) {
    if (e2e::under_wine())
        GTEST_SKIP() << "Wine follows the host's symbolic links: a Windows program cannot see or "
                        "remove the link itself";
    // A link at a temporary file's name or at the report's is never written
    // through: the run's own file takes its place, and the run succeeds.
    // 6001 records make four runs; the last holds the one left over. The
    // report's name is FULL.OUT, which exists, so the overwrite question is
    // answered Y: in memory and on the sort-file way.
    struct link_case {
        std::string name;
        int records;
    };
    std::vector<link_case> cases;
    for (const std::string& name : run_file_names(0, 4))
        cases.push_back({name, 6001});
    cases.push_back({"s___0000.tmp", 6001});
    cases.push_back({"FULL.OUT", 1999});
    cases.push_back({"FULL.OUT", 2001});
    for (const link_case& c : cases) {
        SCOPED_TRACE(c.name + " of " + std::to_string(c.records));
        const bool at_report = c.name == "FULL.OUT";
        e2e::run_request request = run_over({"beams"}, at_report ? "full\nY" : "bom");
        request.files["BEAMS.TXT"] = item_extract_lines(c.records);
        request.setup = [&](const fs::path& directory) {
            fs::create_symlink("/dev/full", directory / c.name);
        };
        e2e::run_result result = e2e::run(request);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(temporary_files(result), std::vector<std::string>{});
        const std::string report = at_report ? "FULL.OUT" : "BOM.OUT";
        ASSERT_EQ(result.files.count(report), 1u);
        EXPECT_TRUE(result.files[report].starts_with("\fSTRUCTURAL BILL OF MATERIALS"));
    }
}

TEST(BomreportFaults, ExtractFileChangedAfterTheDialogue) {
    // FIRST.TXT changes once the dialogue has accepted both files; the
    // extraction opens it after that.
    struct change_case {
        const char* what;
        void (*change)(const fs::path& first);
    };
    const change_case cases[] = {
        {"removed", [](const fs::path& first) { fs::remove(first); }},
        {"replaced by a directory",
         [](const fs::path& first) {
             fs::remove(first);
             fs::create_directory(first);
         }},
    };
    for (const change_case& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::run_request request = bomreport_e2e::scripted_run_changed_after_files(
            {"first", "second"}, "bom",
            [&](const fs::path& directory) { c.change(directory / "FIRST.TXT"); });
        request.files["FIRST.TXT"] = item_extract_lines(3);
        request.files["SECOND.TXT"] = item_extract_lines(3);
        request.timeout_seconds = 30;
        e2e::run_result result = e2e::run(request);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "\nError opening input file FIRST.TXT");
        EXPECT_TRUE(result.out.ends_with("\nRecords extracted:     0")) << result.out;
        EXPECT_EQ(result.files.count("BOM.OUT"), 0u);
    }
}

// Writes `count` copies of `fill` in large blocks.
bool write_repeated(int descriptor, char fill, long long count) {
    std::string block(1 << 20, fill);
    while (count > 0) {
        std::size_t part = count < static_cast<long long>(block.size())
                               ? static_cast<std::size_t>(count)
                               : block.size();
        ssize_t written = ::write(descriptor, block.data(), part);
        if (written <= 0)
            return false;
        count -= written;
    }
    return true;
}

// A run over HUGE.TXT, a FIFO whose one line is `head`, `count` copies of
// `fill` and `tail`, and an empty SECOND.TXT after it, also a FIFO. Both
// are regular files while the dialogue tests them and FIFOs after. The
// thread that serves the FIFOs answers every later open of them in the
// order the run makes them: the extraction, the listing page's dates.
e2e::run_result run_over_streamed_line(const std::string& head, char fill, long long count,
                                       const std::string& tail) {
    std::thread server;
    e2e::run_request request = bomreport_e2e::scripted_run_changed_after_files(
        {"huge", "second"}, "bom", [&](const fs::path& directory) {
            fs::path huge = directory / "HUGE.TXT";
            fs::path second = directory / "SECOND.TXT";
            ASSERT_TRUE(bomreport_e2e::replace_by_fifo(huge));
            ASSERT_TRUE(bomreport_e2e::replace_by_fifo(second));
            server = std::thread([=] {
                int descriptor = e2e::open_when_read(huge, std::chrono::seconds(20));
                if (descriptor < 0)
                    return;
                bool whole = ::write(descriptor, head.data(), head.size()) ==
                                 static_cast<ssize_t>(head.size()) &&
                             write_repeated(descriptor, fill, count) &&
                             ::write(descriptor, tail.data(), tail.size()) ==
                                 static_cast<ssize_t>(tail.size());
                ::close(descriptor);
                // Only when the first file was read to its end without a
                // failure: the second one is read, then the listing page
                // opens both for their dates.
                if (whole) {
                    for (const fs::path& fifo : {second, huge, second}) {
                        descriptor = e2e::open_when_read(fifo, std::chrono::seconds(5));
                        if (descriptor < 0)
                            return;
                        ::close(descriptor);
                    }
                }
            });
        });
    request.files["HUGE.TXT"] = "";
    request.files["SECOND.TXT"] = "";
    request.timeout_seconds = 600;
    e2e::run_result result = e2e::run(request);
    if (server.joinable())
        server.join();
    return result;
}

TEST(BomreportFaults, GigabyteLineIsSkippedNotStored) {
    if (e2e::under_wine())
        GTEST_SKIP() << "FIFOs are a POSIX file type: Wine does not open them as Windows opens "
                        "a file";
    // The peak memory of a run over a short line, for comparison.
    e2e::run_result baseline =
        run_over_streamed_line("| 1 | W8X31 |  12 |  1.0, 2.0, ", 'D', 10, " |\r\n");
    ASSERT_EQ(baseline.status, 0) << baseline.err;
    ASSERT_GT(baseline.max_rss_kb, 0);

    const long long gigabyte = 1LL << 30;
    struct huge_case {
        const char* what;
        std::string head;
        std::string tail;
        int status;
        const char* message;
    };
    const huge_case cases[] = {
        // No "|" at all after the size begins: the field runs to the end.
        {"size without a bar", "| 1 | ", "", 1, "\nError reading input file"},
        // A well-formed line with a huge description: it keeps its first
        // characters and the run ends with a report.
        {"huge description", "| 1 | W8X31 |  12 |  1.0, 2.0, ", " |\r\n", 0, ""},
    };
    for (const huge_case& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::run_result result = run_over_streamed_line(c.head, 'D', gigabyte, c.tail);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.message);
        // A few megabytes at most beyond the short run's peak.
        EXPECT_LT(result.max_rss_kb, baseline.max_rss_kb + 4096)
            << "baseline " << baseline.max_rss_kb << " kB";
        std::printf("peak memory: %ld kB (a short line: %ld kB)\n", result.max_rss_kb,
                    baseline.max_rss_kb);
        if (c.status == 0) {
            const std::string& report = result.files["BOM.OUT"];
            EXPECT_NE(report.find("      | " + std::string(71, 'D') + "\r\n"), std::string::npos);
            EXPECT_NE(report.find("00001 |      1'- 0\""), std::string::npos);
        }
    }
}

}  // namespace
