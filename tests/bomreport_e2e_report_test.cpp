// The report through the whole program: a scripted dialogue, real extract
// files, the report file or the printer compared byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bomreport_e2e_scripts.h"
#include "harness.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Sets a file's last-written time to noon UTC of the date (the runs use
// TZ=UTC).
void set_file_date(const fs::path& path, year_month_day date) {
    fs::last_write_time(path,
                        file_clock::from_sys(system_clock::time_point(sys_days(date) + hours(12))));
}

// The run date as the program shows it in UTC.
std::string today_text() {
    std::time_t now = std::time(nullptr);
    std::tm utc = *std::gmtime(&now);
    char text[40];
    std::snprintf(text, sizeof text, "%2d-%02d-%02d", utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_year % 100);
    return text;
}

// The expected report of the small fixture, with the run date put in.
std::string small_report(const std::string& date) {
    std::string text = e2e::fixture("bomreport/report/small_report.txt");
    for (std::size_t at; (at = text.find("@@DATE@@")) != std::string::npos;)
        text.replace(at, 8, date);
    return e2e::dos(text);
}

// The small fixture's run: BEAMS2 and BEAMS1 typed, then the given output
// answer lines, TOWER ONE, ACME STEEL and all categories.
e2e::run_request small_run(const std::string& output_answers) {
    e2e::run_request request;
    request.program = e2e::program_path("bomreport");
    request.files["BEAMS1.TXT"] = e2e::fixture("bomreport/report/BEAMS1.TXT");
    request.files["BEAMS2.TXT"] = e2e::fixture("bomreport/report/BEAMS2.TXT");
    request.stdin_bytes = "beams2\nbeams1\n.\n" + output_answers + "tower one\nacme steel\nY\n";
    request.env["TZ"] = "UTC";
    request.setup = [](const fs::path& directory) {
        set_file_date(directory / "BEAMS1.TXT", 1987y / June / 1);
        set_file_date(directory / "BEAMS2.TXT", 2003y / December / 24);
    };
    return request;
}

TEST(BomreportReport, SmallReportFileByteForByte) {
    std::string before = today_text();
    e2e::run_result result = e2e::run(small_run("small\n"));
    std::string after = today_text();
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // Seven of the eight lines match: the 0.5-inch beam is dropped.
    std::string count = "\nRecords extracted:     0";
    for (int n = 1; n <= 7; ++n)
        count += "\b\b\b\b\b    " + std::to_string(n);
    EXPECT_NE(result.out.find(count), std::string::npos) << result.out;
    ASSERT_TRUE(result.files.count("SMALL.OUT"));
    const std::string& report = result.files["SMALL.OUT"];
    if (report != small_report(after)) {
        EXPECT_EQ(report, small_report(before));
    }
    EXPECT_EQ(e2e::file_names(result),
              (std::vector<std::string>{"BEAMS1.TXT", "BEAMS2.TXT", "SMALL.OUT"}));
}

TEST(BomreportReport, ArgumentsOtherThanTheTwoOptionsAreIgnored) {
    const std::vector<std::vector<std::string>> arguments = {
        {"-h"}, {"--HELP"}, {"--version=2"}, {"x", "--help"}, {"", "--version"}};
    for (const auto& args : arguments) {
        SCOPED_TRACE(args[0] + " with " + std::to_string(args.size()) + " argument(s)");
        e2e::run_request request = small_run("small\n");
        request.args = args;
        std::string before = today_text();
        e2e::run_result result = e2e::run(request);
        std::string after = today_text();
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out.substr(0, 44), std::string(36, ' ') + "O L K Y\n");
        const std::string& report = result.files["SMALL.OUT"];
        if (report != small_report(after)) {
            EXPECT_EQ(report, small_report(before));
        }
    }
}

TEST(BomreportReport, ByteOrderMarkAtTheStartOfAnExtractFileIsPassedOver) {
    const std::string mark = "\xEF\xBB\xBF";
    // Each file is judged on its own; BEAMS2 is read first.
    const std::vector<std::vector<std::string>> marked = {
        {"BEAMS2.TXT"}, {"BEAMS1.TXT"}, {"BEAMS1.TXT", "BEAMS2.TXT"}};
    for (const auto& names : marked) {
        SCOPED_TRACE(names.size() == 2 ? "both" : names[0]);
        e2e::run_request request = small_run("small\n");
        for (const auto& name : names)
            request.files[name] = mark + request.files[name];
        std::string before = today_text();
        e2e::run_result result = e2e::run(request);
        std::string after = today_text();
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        const std::string& report = result.files["SMALL.OUT"];
        if (report != small_report(after)) {
            EXPECT_EQ(report, small_report(before));
        }
    }
}

TEST(BomreportReport, ByteOrderMarkAfterTheStartOfAnExtractFileIsText) {
    // At the start of the second line the mark's first byte is taken for
    // the opening bar, and no category number follows.
    e2e::run_request request = small_run("small\n");
    request.files["BEAMS1.TXT"] =
        "| 1 | W8X31 |  12 |  0, 0, BEAM |\r\n\xEF\xBB\xBF" + request.files["BEAMS1.TXT"];
    e2e::run_result result = e2e::run(request);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "\nError reading input file");
    EXPECT_EQ(result.files.count("SMALL.OUT"), 0u);
}

// 2001 pieces of one item after one beam: the sort-file way.
e2e::run_request big_run(const std::string& output_answer) {
    std::string extract = "| 1 | W8X31 |  12 |  0, 0, BEAM |\r\n";
    for (int i = 0; i < 2001; ++i)
        extract += "| 8 | 3/4X2 |  (-) |  0, 0, BOLT |\r\n";
    e2e::run_request request;
    request.program = e2e::program_path("bomreport");
    request.files["BIG.TXT"] = extract;
    request.stdin_bytes = "big\n.\n" + output_answer + "big job\nacme\nY\n";
    request.env["TZ"] = "UTC";
    return request;
}

void expect_big_report(const std::string& report) {
    const std::string title = "\fSTRUCTURAL BILL OF MATERIALS - INPUT FILE LISTING\r\n\r\n";
    EXPECT_EQ(report.substr(0, title.size()), title);
    EXPECT_NE(report.find("\r\n00001 |      1'- 0\"            W8X31" + std::string(15, ' ') +
                          "\r\n\fSTRUCTURAL BILL OF MATERIALS FOR MISCELLANEOUS\r\n"),
              std::string::npos);
    std::string last_item =
        "\r\n00002 | 2001" + std::string(19, ' ') + "3/4X2" + std::string(15, ' ') + "\r\n\f";
    ASSERT_GE(report.size(), last_item.size());
    EXPECT_EQ(report.substr(report.size() - last_item.size()), last_item);
}

TEST(BomreportReport, SortFileWayCountsEveryPieceAndLeavesNoTemporaryFile) {
    e2e::run_result result = e2e::run(big_run("big\n"));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(e2e::file_names(result), (std::vector<std::string>{"BIG.OUT", "BIG.TXT"}));
    expect_big_report(result.files["BIG.OUT"]);
}

TEST(BomreportReport, PrinterGetsTheReportThroughTheSpooler) {
    if (e2e::under_wine())
        GTEST_SKIP() << "the Windows program prints to the device prn, not through lp "
                        "(tests/windows covers the device)";
    bomreport_e2e::scratch_directory spooler;
    // The spooler's own messages must stay off the console.
    spooler.write_script("lp",
                         "echo 'request id is office-1 (1 file(s))'\n"
                         "echo 'spooler notice' >&2\n"
                         "exec /bin/cat > '" +
                             (spooler.path() / "printed").string() + "'\n");
    e2e::run_request request = small_run("\n");
    request.env["PATH"] = spooler.path().string();
    std::string before = today_text();
    e2e::run_result result = e2e::run(request);
    std::string after = today_text();
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.find("request id"), std::string::npos);
    std::string printed = spooler.read("printed");
    if (printed != small_report(after)) {
        EXPECT_EQ(printed, small_report(before));
    }
    EXPECT_EQ(e2e::file_names(result), (std::vector<std::string>{"BEAMS1.TXT", "BEAMS2.TXT"}));
}

TEST(BomreportReport, PrinterOnTheSortFileWay) {
    if (e2e::under_wine())
        GTEST_SKIP() << "the Windows program prints to the device prn, not through lp "
                        "(tests/windows covers the device)";
    // The merge has closed standard input and output before the report.
    bomreport_e2e::scratch_directory spooler;
    spooler.write_script("lp", "exec /bin/cat > '" + (spooler.path() / "printed").string() + "'\n");
    e2e::run_request request = big_run("\n");
    request.env["PATH"] = spooler.path().string();
    e2e::run_result result = e2e::run(request);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(e2e::file_names(result), (std::vector<std::string>{"BIG.TXT"}));
    expect_big_report(spooler.read("printed"));
}

TEST(BomreportReport, PrinterFailures) {
    if (e2e::under_wine())
        GTEST_SKIP() << "the Windows program prints to the device prn, not through lp "
                        "(tests/windows covers the device)";
    struct printer_case {
        const char* name;
        // Body of the stub lp script; none when lp is missing.
        const char* script;
        const char* message;
        // Items added to the report, to make it larger than a pipe holds.
        int extra_items = 0;
    };
    const printer_case cases[] = {
        {"no lp on PATH", nullptr, "\nError opening prn for write"},
        {"lp fails without reading", "exit 1\n", "\nError writing prn"},
        {"lp reads all and fails", "/bin/cat > /dev/null\nexit 3\n", "\nError writing prn"},
        {"lp ends early on a long report", "exit 0\n", "\nError writing prn", 1500},
    };
    for (const printer_case& c : cases) {
        SCOPED_TRACE(c.name);
        bomreport_e2e::scratch_directory spooler;
        if (c.script)
            spooler.write_script("lp", c.script);
        e2e::run_request request = small_run("\n");
        request.env["PATH"] = spooler.path().string();
        for (int item = 0; item < c.extra_items; ++item)
            request.files["BEAMS1.TXT"] +=
                "| 1 | S" + std::to_string(10000 + item) + " |  12 |  0, 0, PLATE |\r\n";
        e2e::run_result result = e2e::run(request);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.message);
    }
}

TEST(BomreportReport, ReportThatCannotBeWrittenLeavesTheOldOne) {
    // FULL.OUT exists: the overwrite question is answered Y. The report
    // fails at a file-size limit, in memory and on the sort-file way (2001
    // more items, each its own description: the report outgrows the sort
    // file, which just fits). The old report stays as it was, and no new
    // file is left beside it.
    struct limit_case {
        const char* what;
        int extra_items;
        long long limit;
        std::vector<std::string> temporaries_left;
    };
    const limit_case cases[] = {
        {"in memory", 0, 1000, {}},
        {"sort-file way", 2001, (7 + 2001) * 121, {"s___0000.tmp"}},
    };
    const std::string old_report = "the report before\r\n";
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::run_request request = small_run("full\nY\n");
        request.files["FULL.OUT"] = old_report;
        for (int item = 0; item < c.extra_items; ++item)
            request.files["BEAMS1.TXT"] +=
                "| 1 | S10 |  12 |  0, 0, PLATE " + std::to_string(10000 + item) + " |\r\n";
        request.file_size_limit = c.limit;
        e2e::run_result result = e2e::run(request);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "\nError writing FULL.OUT");
        EXPECT_EQ(result.files["FULL.OUT"], old_report);
        EXPECT_EQ(bomreport_e2e::temporary_files(result), c.temporaries_left);
        std::vector<std::string> left = {"BEAMS1.TXT", "BEAMS2.TXT", "FULL.OUT"};
        left.insert(left.end(), c.temporaries_left.begin(), c.temporaries_left.end());
        EXPECT_EQ(e2e::file_names(result), left);
    }
}

}  // namespace
