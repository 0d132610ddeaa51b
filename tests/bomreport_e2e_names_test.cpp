// bomreport's file names on a file system that tells case apart: the names
// the dialogue builds (upper case) find the files as a file system that
// ignores case would, and the report shows them as built.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bomreport_e2e_scripts.h"
#include "harness.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using std::chrono::December;
using std::chrono::June;

const std::string unable_beams1 = "Unable to open file BEAMS1.TXT\n";

using bomreport_e2e::set_file_date;
using bomreport_e2e::small_report;
using bomreport_e2e::today_text;

// The small fixture under the given names of its two extract files, typed
// as beams2 and beams1, the report to `output` answered as given.
e2e::run_request small_run(const std::string& beams1, const std::string& beams2,
                           const std::string& output_answers) {
    e2e::run_request request = bomreport_e2e::scripted_run({}, "");
    request.files[beams1] = e2e::fixture("bomreport/report/BEAMS1.TXT");
    request.files[beams2] = e2e::fixture("bomreport/report/BEAMS2.TXT");
    request.stdin_bytes = "beams2\nbeams1\n.\n" + output_answers + "tower one\nacme steel\nY\n";
    request.setup = [beams1, beams2](const fs::path& directory) {
        set_file_date(directory / beams1, 1987y / June / 1);
        set_file_date(directory / beams2, 2003y / December / 24);
    };
    return request;
}

void expect_small_report(const std::string& report, const std::string& before,
                         const std::string& after) {
    if (report != small_report(after)) {
        EXPECT_EQ(report, small_report(before));
    }
}

TEST(BomreportNames, ExtractFilesAndReportOfAnyCaseAreFoundAndListedAsBuilt) {
    struct case_ {
        const char* beams1;
        const char* beams2;
        const char* old_report;  // an earlier report under this name, or none
        const char* report;      // where the report is written
    };
    const std::vector<case_> cases = {
        // Exact names: the run of every day.
        {"BEAMS1.TXT", "BEAMS2.TXT", nullptr, "SMALL.OUT"},
        {"BEAMS1.TXT", "BEAMS2.TXT", "SMALL.OUT", "SMALL.OUT"},
        // Saved on a PC under other cases; the report replaces its variant.
        {"Beams1.txt", "beams2.TXT", nullptr, "SMALL.OUT"},
        {"Beams1.txt", "beams2.TXT", "small.out", "small.out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.beams1) + " " + c.beams2 + " " +
                     (c.old_report ? c.old_report : "-"));
        e2e::run_request request =
            small_run(c.beams1, c.beams2, c.old_report ? "small\ny\n" : "small\n");
        if (c.old_report)
            request.files[c.old_report] = "the report of an earlier run\r\n";
        const std::string before = today_text();
        e2e::run_result result = e2e::run(request);
        const std::string after = today_text();
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        // The question names the report as the dialogue built it.
        EXPECT_EQ(result.out.find("File SMALL.OUT already exists, overwrite it? (Y/N): ") !=
                      std::string::npos,
                  c.old_report != nullptr);
        expect_small_report(result.files[c.report], before, after);
        std::vector<std::string> names = {c.beams1, c.beams2, c.report};
        std::sort(names.begin(), names.end());
        EXPECT_EQ(e2e::file_names(result), names);
    }
}

TEST(BomreportNames, TypedPathWithLowerCaseDirectoriesIsFound) {
    // An absolute path, as a job directory on a server is typed.
    const e2e::scratch_directory scratch("bomreport_names");
    const fs::path& job = scratch.path();
    fs::create_directories(job / "jobs/4711");
    e2e::run_request request = small_run("jobs/4711/Beams1.txt", "jobs/4711/BEAMS2.txt", "");
    request.directory = job;
    const std::string typed = (job / "jobs/4711/").string();
    request.stdin_bytes =
        typed + "beams2\n" + typed + "beams1\n.\n" + typed + "small\ntower one\nacme steel\nY\n";
    e2e::run_result result = e2e::run(request);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(e2e::file_names(result),
              (std::vector<std::string>{"jobs/4711/BEAMS2.txt", "jobs/4711/Beams1.txt",
                                        "jobs/4711/SMALL.OUT"}));
    // The listing shows the names as built, in upper case, with the dates of
    // the files read (a name longer than its column pushes the date on).
    std::string built = typed;
    for (char& c : built)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    const std::string& report = result.files["jobs/4711/SMALL.OUT"];
    EXPECT_NE(report.find("\r\n" + built + "BEAMS1.TXT 6-01-87  |"), std::string::npos) << report;
    EXPECT_NE(report.find("\r\n" + built + "BEAMS2.TXT12-24-03  |"), std::string::npos) << report;
}

TEST(BomreportNames, NameWithoutOneFileOfItsNameIsNotFound) {
    struct case_ {
        const char* label;
        std::function<void(const fs::path&)> setup;
        bool under_wine;  // Wine takes one of several variants
    };
    const std::vector<case_> cases = {
        {"none", [](const fs::path&) {}, true},
        {"two variants",
         [](const fs::path& d) {
             fs::copy_file(d / "BEAMS2.TXT", d / "beams1.txt");
             fs::copy_file(d / "BEAMS2.TXT", d / "Beams1.txt");
         },
         false},
        {"a directory", [](const fs::path& d) { fs::create_directory(d / "beams1.txt"); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (e2e::under_wine() && !c.under_wine)
            continue;
        e2e::run_request request = bomreport_e2e::scripted_run({"beams1", "beams2"}, "bom");
        request.files["BEAMS2.TXT"] = e2e::fixture("bomreport/report/BEAMS2.TXT");
        request.setup = c.setup;
        e2e::run_result result = e2e::run(request);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, unable_beams1);
        EXPECT_TRUE(result.files.count("BOM.OUT"));
    }
}

TEST(BomreportNames, ReportOfEveryLegalNameLengthIsWritten) {
    if (e2e::under_wine())
        GTEST_SKIP() << "the Windows program's file calls take paths of at most 259 characters, "
                        "fewer than a job directory and a name of 255";
    // The new file beside the report gets a name that fits the file
    // system's 255 bytes whenever the report's own name does: the longest
    // legal name (251 letters and .OUT), also over an earlier report, and
    // names whose new file would pass the limit with the usual suffix.
    for (std::size_t letters : {200, 243, 247, 251}) {
        SCOPED_TRACE(letters);
        for (bool earlier : {false, true}) {
            const std::string report = std::string(letters, 'R') + ".OUT";
            e2e::run_request request = small_run(
                "BEAMS1.TXT", "BEAMS2.TXT", std::string(letters, 'r') + (earlier ? "\ny\n" : "\n"));
            if (earlier)
                request.files[report] = "the report of an earlier run\r\n";
            const std::string before = today_text();
            e2e::run_result result = e2e::run(request);
            const std::string after = today_text();
            ASSERT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(result.err, "");
            expect_small_report(result.files[report], before, after);
            EXPECT_EQ(e2e::file_names(result),
                      (std::vector<std::string>{"BEAMS1.TXT", "BEAMS2.TXT", report}));
        }
    }
}

TEST(BomreportNames, ReportVariantThatIsADirectoryCannotBeWritten) {
    e2e::run_request request = bomreport_e2e::scripted_run({"beams2"}, "bom");
    request.files["BEAMS2.TXT"] = e2e::fixture("bomreport/report/BEAMS2.TXT");
    request.setup = [](const fs::path& d) { fs::create_directory(d / "bom.out"); };
    e2e::run_result result = e2e::run(request);
    EXPECT_EQ(result.status, 1);
    // No question: there is no file to overwrite. The message names the
    // entry that refused.
    EXPECT_EQ(result.out.find("already exists"), std::string::npos);
    EXPECT_EQ(result.err, e2e::under_wine() ? "\nError opening BOM.OUT for write"
                                            : "\nError opening bom.out for write");
    EXPECT_EQ(e2e::file_names(result), std::vector<std::string>{"BEAMS2.TXT"});
}

}  // namespace
