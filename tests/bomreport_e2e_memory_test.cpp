// Allocations made to fail inside whole runs of bomreport: the library of
// tests/allocation_failure, preloaded, fails each allocation of a run in
// turn, once (memory short for a moment) and from there on (memory gone
// for good). Whatever fails, the run ends with exit status 1 and one of its
// fixed messages ("\nOut of memory" for every allocation of its own; the
// message of a stream that could not be opened where the C library's
// allocation fails), never by std::terminate, and it leaves nothing it
// registered for removal: the report's new file, the print job, the private
// directory with the run and sort files. A failure that the C library gets
// past leaves the run as it is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bomreport_e2e_scripts.h"
#include "harness.h"

namespace {

namespace fs = std::filesystem;

struct memory_case {
    const char* name;
    int records;
    // The report's destination: a new file, a file that is there already
    // (answered Y), or the printer through a stub lp, which prints the file
    // it is given last.
    enum { new_file, old_file, printer } destination;
};

void PrintTo(const memory_case& c, std::ostream* out) {
    *out << c.name;
}

class BomreportMemory : public testing::TestWithParam<memory_case> {};

TEST_P(BomreportMemory, EveryAllocationThatFailsEndsTheRunCleanly) {
    if (e2e::under_wine())
        GTEST_SKIP() << "the allocations are made to fail in a Linux program";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer takes the program's allocations itself";
#endif
    if (const char* runner = std::getenv("E2E_RUNNER"); runner && *runner)
        GTEST_SKIP() << "a runner in front of the program takes its allocations itself";

    const memory_case& c = GetParam();
    const std::string old_report = "the report before\r\n";
    const std::vector<std::string> allowed_messages = {
        "\nOut of memory",
        "\nError opening input file BEAMS.TXT",
        "Error opening file BEAMS.TXT",
        "\nError opening merge file for write",
        "\nError opening sort file for write",
        "\nError opening BOM.OUT for write",
        "\nError opening prn for write",
    };
    e2e::scratch_directory scratch("bomreport_memory");
    // The run's temporary area: its private directory and the print job.
    const fs::path temporary_area = scratch.path() / "tmp";
    fs::create_directory(temporary_area);
    if (c.destination == memory_case::printer)
        scratch.write_script("lp", "for file; do :; done\nexec /bin/cat -- \"$file\" > '" +
                                       (scratch.path() / "printed").string() + "'\n");

    auto request_failing_at = [&](unsigned long call, bool onwards) {
        e2e::run_request request = bomreport_e2e::scripted_run(
            {"beams"}, c.destination == memory_case::new_file   ? "bom"
                       : c.destination == memory_case::old_file ? "bom\nY"
                                                                : "");
        request.files["BEAMS.TXT"] = bomreport_e2e::item_extract_lines(c.records);
        if (c.destination == memory_case::old_file)
            request.files["BOM.OUT"] = old_report;
        request.env["PATH"] = scratch.path().string() + ":/usr/bin:/bin";
        request.env["TMPDIR"] = temporary_area.string();
        request.env["LD_PRELOAD"] = ALLOCATION_FAILURE_PATH;
        request.env["ALLOCATION_COUNT_FILE"] = (scratch.path() / "count").string();
        request.env["ALLOCATION_FAILURE_AT"] = std::to_string(call);
        request.env["ALLOCATION_FAILURE_ONWARDS"] = onwards ? "1" : "";
        fs::remove(scratch.path() / "count");
        fs::remove(scratch.path() / "printed");
        return request;
    };
    // The calls the run made and how many of them failed.
    auto counted = [&](unsigned long& calls, unsigned long& failed) {
        std::istringstream text(scratch.read("count"));
        return static_cast<bool>(text >> calls >> failed);
    };

    const e2e::run_result whole = e2e::run(request_failing_at(0, false));
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string whole_printed = scratch.read("printed");
    ASSERT_TRUE(fs::is_empty(temporary_area));
    unsigned long calls = 0;
    unsigned long failed = 0;
    ASSERT_TRUE(counted(calls, failed));
    ASSERT_GT(calls, 10u);

    int out_of_memory = 0;
    for (bool onwards : {false, true}) {
        for (unsigned long call = 1; call <= calls; ++call) {
            SCOPED_TRACE((onwards ? "from allocation " : "allocation ") + std::to_string(call) +
                         " of " + std::to_string(calls));
            const e2e::run_result result = e2e::run(request_failing_at(call, onwards));
            ASSERT_FALSE(result.timed_out);
            ASSERT_TRUE(result.status == 0 || result.status == 1)
                << result.status << " " << result.err;
            unsigned long calls_made = 0;
            ASSERT_TRUE(counted(calls_made, failed));
            EXPECT_GE(failed, 1u);
            for (const auto& left : fs::directory_iterator(temporary_area)) {
                ADD_FAILURE() << "left in the temporary area: " << left.path();
                fs::remove_all(left.path());
            }
            if (result.status == 0) {
                EXPECT_EQ(result.files, whole.files);
                EXPECT_EQ(scratch.read("printed"), whole_printed);
                continue;
            }
            EXPECT_NE(std::find(allowed_messages.begin(), allowed_messages.end(), result.err),
                      allowed_messages.end())
                << result.err;
            out_of_memory += result.err == "\nOut of memory";
            for (const auto& [name, bytes] : result.files) {
                if (name == "BEAMS.TXT")
                    continue;
                if (name == "BOM.OUT" && c.destination == memory_case::old_file) {
                    EXPECT_EQ(bytes, old_report);
                    continue;
                }
                ADD_FAILURE() << "left behind: " << name;
            }
        }
    }
    EXPECT_GT(out_of_memory, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, BomreportMemory,
    testing::Values(memory_case{"ReportFileInMemory", 3, memory_case::new_file},
                    memory_case{"OldReportFileThroughTheSortFile", 2001, memory_case::old_file},
                    memory_case{"PrinterInMemory", 3, memory_case::printer}),
    [](const testing::TestParamInfo<memory_case>& run) { return std::string(run.param.name); });

}  // namespace
