// The printer of the Windows bomreport, run under Wine: the report goes to
// the native device "prn", which the Wine prefix maps to a file (or to
// /dev/full) through its dosdevices folder. The POSIX cases send it through
// a stub spooler instead; they are skipped under Wine. The way through the
// Windows print spooler, when no device is mapped, is tested with a real
// scheduler by bomreport_wine_spooler_test.py.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "harness.h"

namespace {

namespace fs = std::filesystem;

// Maps "prn" of the prefix (WINEPREFIX) to a target while it lives; with no
// target, leaves the device unmapped. The tests using it hold a CTest lock,
// since the mapping is shared by every program in the prefix.
class printer_mapping {
  public:
    explicit printer_mapping(const fs::path& target) {
        devices_ = fs::path(std::getenv("WINEPREFIX")) / "dosdevices";
        std::error_code ignored;
        fs::remove(devices_ / "prn", ignored);
        fs::remove(devices_ / "lpt1", ignored);
        if (!target.empty())
            fs::create_symlink(target, devices_ / "prn");
    }
    ~printer_mapping() {
        std::error_code ignored;
        fs::remove(devices_ / "prn", ignored);
    }
    printer_mapping(const printer_mapping&) = delete;
    printer_mapping& operator=(const printer_mapping&) = delete;

  private:
    fs::path devices_;
};

class scratch_file {
  public:
    scratch_file() {
        std::random_device seed;
        path_ = fs::temp_directory_path() /
                ("bomreport_prn_" + std::to_string(seed()) + std::to_string(seed()));
        std::ofstream create(path_);
    }
    ~scratch_file() {
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    std::string bytes() const {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

  private:
    fs::path path_;
};

// One extract file, then the output answer, a project, a company and all
// categories.
e2e::run_request report_run(const std::string& output_answer) {
    e2e::run_request request;
    request.program = e2e::program_path("bomreport");
    request.files["BEAMS1.TXT"] = e2e::fixture("bomreport/report/BEAMS1.TXT");
    request.stdin_bytes = "beams1\n.\n" + output_answer + "tower one\nacme steel\nY\n";
    request.env["TZ"] = "UTC";
    return request;
}

const char* const native_only = "the printer device of the Windows program, run under Wine";

TEST(WindowsPrinter, DeviceGetsTheSameBytesAsTheReportFile) {
    if (!e2e::under_wine() || !std::getenv("WINEPREFIX"))
        GTEST_SKIP() << native_only;
    e2e::run_result file_run = e2e::run(report_run("tower\n"));
    ASSERT_EQ(file_run.status, 0) << file_run.err;
    ASSERT_TRUE(file_run.files.count("TOWER.OUT"));

    scratch_file printed;
    printer_mapping mapping(printed.path());
    e2e::run_result result = e2e::run(report_run("\n"));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(printed.bytes(), file_run.files["TOWER.OUT"]);
    // Nothing is left in the directory but the extract file.
    EXPECT_EQ(e2e::file_names(result), std::vector<std::string>{"BEAMS1.TXT"});
}

TEST(WindowsPrinter, DeviceOnTheSortFileWay) {
    // 2001 pieces: the merge closes the standard streams before the device
    // is opened.
    if (!e2e::under_wine() || !std::getenv("WINEPREFIX"))
        GTEST_SKIP() << native_only;
    std::string extract = "| 1 | W8X31 |  12 |  0, 0, BEAM |\r\n";
    for (int i = 0; i < 2001; ++i)
        extract += "| 8 | 3/4X2 |  (-) |  0, 0, BOLT |\r\n";
    auto big_run = [&](const std::string& output_answer) {
        e2e::run_request request = report_run(output_answer);
        request.files = {{"BIG.TXT", extract}};
        request.stdin_bytes = "big\n.\n" + output_answer + "big job\nacme\nY\n";
        return e2e::run(request);
    };
    e2e::run_result file_run = big_run("big\n");
    ASSERT_EQ(file_run.status, 0) << file_run.err;
    ASSERT_TRUE(file_run.files.count("BIG.OUT"));

    scratch_file printed;
    printer_mapping mapping(printed.path());
    e2e::run_result result = big_run("\n");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(printed.bytes(), file_run.files["BIG.OUT"]);
    EXPECT_EQ(e2e::file_names(result), std::vector<std::string>{"BIG.TXT"});
}

TEST(WindowsPrinter, NoDeviceCannotBeOpened) {
    if (!e2e::under_wine() || !std::getenv("WINEPREFIX"))
        GTEST_SKIP() << native_only;
    printer_mapping mapping{fs::path()};
    e2e::run_request request = report_run("\n");
    // No print spooler to reach either, so no default printer, whatever
    // the machine's own spooler has.
    request.env["CUPS_SERVER"] = "/nonexistent/cups.sock";
    e2e::run_result result = e2e::run(request);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "\nError opening prn for write");
}

TEST(WindowsPrinter, DeviceThatRefusesTheBytes) {
    if (!e2e::under_wine() || !std::getenv("WINEPREFIX"))
        GTEST_SKIP() << native_only;
    printer_mapping mapping("/dev/full");
    e2e::run_result result = e2e::run(report_run("\n"));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "\nError writing prn");
}

}  // namespace
