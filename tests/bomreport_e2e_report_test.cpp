// The report through the whole program: a scripted dialogue, real extract
// files, the report file or the printer compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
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

using bomreport_e2e::set_file_date;
using bomreport_e2e::small_report;
using bomreport_e2e::today_text;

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

TEST(BomreportReport, ArgumentsOtherThanTheOptionsAreIgnored) {
    const std::vector<std::vector<std::string>> arguments = {
        {"-H"}, {"--HELP"}, {"--version=2"}, {"x", "--help"}, {"", "--version"},
        {"?"},  {"/h"},     {"x", "/?"}};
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

const char* const device_printer =
    "the Windows program prints to the device prn or the Windows spooler, not through lp "
    "(tests/windows covers both)";

// The first line of a stub lp script: the job's file, its last argument,
// in $job.
const std::string job_argument = "for job; do :; done\n";

// A stub spooler in a scratch directory, and the user's temporary directory
// (TMPDIR) the job's file is made in. The stub keeps its arguments, the
// mode of the file it is given and a copy of it.
struct stub_spooler {
    stub_spooler() {
        fs::create_directory(temporary());
        directory.write_script("lp", job_argument + "printf '%s\\n' \"$@\" > '" + path("args") +
                                         "'\n"
                                         "stat -c %a \"$job\" > '" +
                                         path("mode") +
                                         "'\n"
                                         "echo 'request id is office-1 (1 file(s))'\n"
                                         "echo 'spooler notice' >&2\n"
                                         "exec /bin/cat -- \"$job\" > '" +
                                         path("printed") + "'\n");
    }
    std::string path(const std::string& name) const { return (directory.path() / name).string(); }
    fs::path temporary() const { return directory.path() / "tmp"; }
    // Points the run at the stub and the temporary directory.
    void use_in(e2e::run_request& request) const {
        request.env["PATH"] = directory.path().string() + ":/usr/bin:/bin";
        request.env["TMPDIR"] = temporary().string();
    }
    // The job's file was made in the temporary directory, is gone after
    // the run, and had the title as the argument after -t; the text options
    // that fit a page on a sheet come before the file.
    void expect_job(const std::string& title) const {
        std::string file = (temporary() / "bomreport-print-").string();
        std::string args = directory.read("args");
        EXPECT_TRUE(args.starts_with("-t\n" + title + "\n-o\ncpi=12\n-o\nlpi=7\n--\n" + file))
            << args;
        EXPECT_EQ(std::count(args.begin(), args.end(), '\n'), 8) << args;
        EXPECT_EQ(directory.read("mode"), "600\n");
        EXPECT_TRUE(fs::is_empty(temporary()));
    }
    e2e::scratch_directory directory{"bomreport_lp"};
};

// The two ways of the report to the printer: from the records in memory
// (the small fixture) and from the sort file (big_run), where the merge has
// closed standard input and output before the report. Each with the files
// a run leaves, the job's title and the check of the report printed, which
// is given the run date before and after the run.
struct printer_way {
    const char* name;
    e2e::run_request (*request)();
    std::vector<std::string> files_left;
    const char* title;
    void (*expect_report)(const std::string& report, const std::string& date_before,
                          const std::string& date_after);
};
const printer_way printer_ways[] = {
    {"in memory",
     [] { return small_run("\n"); },
     {"BEAMS1.TXT", "BEAMS2.TXT"},
     "TOWER ONE",
     [](const std::string& report, const std::string& before, const std::string& after) {
         if (report != small_report(after)) {
             EXPECT_EQ(report, small_report(before));
         }
     }},
    {"sort-file way",
     [] { return big_run("\n"); },
     {"BIG.TXT"},
     "BIG JOB",
     [](const std::string& report, const std::string&, const std::string&) {
         expect_big_report(report);
     }},
};

TEST(BomreportReport, PrinterGetsTheReportThroughTheSpooler) {
    if (e2e::under_wine())
        GTEST_SKIP() << device_printer;
    for (const printer_way& way : printer_ways) {
        SCOPED_TRACE(way.name);
        stub_spooler spooler;
        e2e::run_request request = way.request();
        spooler.use_in(request);
        std::string before = today_text();
        e2e::run_result result = e2e::run(request);
        std::string after = today_text();
        ASSERT_EQ(result.status, 0) << result.err;
        // The spooler's own messages stay off the console.
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out.find("request id"), std::string::npos);
        EXPECT_EQ(e2e::file_names(result), way.files_left);
        // Every byte of the report but its first, the form feed.
        std::string printed = spooler.directory.read("printed");
        ASSERT_FALSE(printed.empty());
        EXPECT_NE(printed[0], '\f');
        way.expect_report("\f" + printed, before, after);
        spooler.expect_job(way.title);
    }
}

TEST(BomreportReport, PrintJobIsTitledWithTheProject) {
    if (e2e::under_wine())
        GTEST_SKIP() << device_printer;
    struct title_case {
        const char* project;
        std::string title;
    };
    const title_case cases[] = {
        {"", "bomreport"},
        // An argument of its own: nothing of it is taken as an option or by
        // a shell.
        {"-x 'a' \"b\" $HOME; *", "-X 'A' \"B\" $HOME; *"},
        {"a project name of sixty characters, cut to fifty there 12345",
         "A PROJECT NAME OF SIXTY CHARACTERS, CUT TO FIFTY T"},
    };
    for (const title_case& c : cases) {
        SCOPED_TRACE(c.project);
        stub_spooler spooler;
        e2e::run_request request = small_run("\n");
        std::string& answers = request.stdin_bytes;
        answers.replace(answers.find("tower one"), 9, c.project);
        spooler.use_in(request);
        e2e::run_result result = e2e::run(request);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        spooler.expect_job(c.title);
    }
}

TEST(BomreportReport, PrinterFailures) {
    if (e2e::under_wine())
        GTEST_SKIP() << device_printer;
    // A spooler that is missing, fails at once, is killed while it reads the
    // job's file or fails after reading all of it is reported, on either
    // way: on the sort-file way the spooler still gets standard streams of
    // its own.
    struct printer_case {
        const char* name;
        // Body of the stub lp script; none when lp is missing.
        const char* script;
        std::string message;
    };
    const std::string writing = "\nError writing prn";
    const printer_case cases[] = {
        {"no lp on PATH", nullptr, "\nError opening prn for write"},
        {"lp fails without a word", "exit 1\n", writing},
        {"lp is killed", "kill -9 $$\n", writing},
        {"lp is killed after reading a little",
         "for job; do :; done\nhead -c 1000 \"$job\" > /dev/null\nkill -9 $$\n", writing},
        {"lp reads all and fails",
         "for job; do :; done\n/bin/cat -- \"$job\" > /dev/null\nexit 2\n", writing},
        // The spooler's reason follows on a line of its own.
        {"lp says why", "echo 'lp: Error - No default destination.' >&2\nexit 1\n",
         writing + "\nlp: Error - No default destination.\n"},
        {"lp says why on two lines, without the last line end",
         "echo 'request id' \nprintf 'lp: first\\r\\nsecond' >&2\nexit 3\n",
         writing + "\nlp: first\r\nsecond\n"},
        {"lp's reason ends in several line ends: all of them go",
         "printf 'lp: why\\r\\n\\n\\r\\n' >&2\nexit 1\n", writing + "\nlp: why\n"},
        {"lp says too much: its first 4096 bytes",
         "head -c 10000 /dev/zero | tr '\\0' x >&2\nexit 1\n",
         writing + "\n" + std::string(4096, 'x') + "\n"},
    };
    for (const printer_way& way : printer_ways) {
        for (const printer_case& c : cases) {
            SCOPED_TRACE(std::string(way.name) + ": " + c.name);
            stub_spooler spooler;
            if (c.script)
                spooler.directory.write_script("lp", c.script);
            else
                fs::remove(spooler.directory.path() / "lp");
            e2e::run_request request = way.request();
            spooler.use_in(request);
            if (!c.script)
                request.env["PATH"] = spooler.directory.path().string();
            e2e::run_result result = e2e::run(request);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, c.message);
            EXPECT_TRUE(fs::is_empty(spooler.temporary()));
        }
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
    };
    const limit_case cases[] = {
        {"in memory", 0, 1000},
        {"sort-file way", 2001, (7 + 2001) * 121},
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
        EXPECT_EQ(e2e::file_names(result),
                  (std::vector<std::string>{"BEAMS1.TXT", "BEAMS2.TXT", "FULL.OUT"}));
    }
}

}  // namespace
