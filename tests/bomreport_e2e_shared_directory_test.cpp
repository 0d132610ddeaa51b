// A job directory that several people use: temporary files that are links
// or left over by other users, two runs at once, the print job of a run
// that fails, and a run started with a standard stream closed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bomreport_e2e_scripts.h"
#include "harness.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using bomreport_e2e::temporary_files;

constexpr const char* in_use_message = "\nTemporary files are in use by another run";

std::string bolts(int pieces) {
    std::string text;
    for (int i = 0; i < pieces; ++i)
        text += "| 8 | 3/4X2 |  (-) |  0, 0, BOLT |\r\n";
    return text;
}

// One beam and then the bolts: one item of each on the report.
std::string beam_and_bolts(int pieces) {
    return "| 1 | W8X31 |  12 |  0, 0, BEAM |\r\n" + bolts(pieces);
}

// The report of beam_and_bolts: the beam's item line (12 inches, one foot)
// closes its page, and the bolts' piece count is the report's last item.
void expect_beam_and_bolts_report(const std::string& report, int pieces) {
    const std::string title = "\fSTRUCTURAL BILL OF MATERIALS - INPUT FILE LISTING\r\n\r\n";
    EXPECT_EQ(report.substr(0, title.size()), title);
    EXPECT_NE(report.find("\r\n00001 |      1'- 0\"            W8X31" + std::string(15, ' ') +
                          "\r\n\fSTRUCTURAL BILL OF MATERIALS FOR MISCELLANEOUS\r\n"),
              std::string::npos);
    char last_item[80];
    std::snprintf(last_item, sizeof last_item, "\r\n00002 | %-20d   3/4X2%15s\r\n\f", pieces, "");
    std::string last = last_item;
    ASSERT_GE(report.size(), last.size());
    EXPECT_EQ(report.substr(report.size() - last.size()), last);
}

// Sets a file's last-written time to noon UTC of a fixed day, so that two
// runs list the same date whenever they run.
void set_fixed_date(const fs::path& path) {
    fs::last_write_time(path, file_clock::from_sys(system_clock::time_point(
                                  sys_days(2003y / December / 24) + hours(12))));
}

// Waits (up to 20 s) until the file has the size: a run file once written.
bool wait_for_size(const fs::path& path, std::uintmax_t size) {
    auto deadline = steady_clock::now() + seconds(20);
    std::error_code missing;
    while (fs::file_size(path, missing) != size || missing) {
        if (steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
}

constexpr std::uintmax_t full_run_bytes = 2000 * 121;

// Wine gives a Windows program the file that a host's symbolic link leads
// to: the program can neither see the link nor remove it (deleting by the
// name deletes the file it leads to). Windows itself opens the link.
const char* const wine_follows_links =
    "Wine follows the host's symbolic links: a Windows program cannot see or remove the link "
    "itself";

TEST(BomreportSharedDirectory, LinkAtATemporaryNameIsNeverWrittenThrough) {
    // 2002 records: two runs (2000 and 2) and the sort file. A hard link is
    // another name of the same file: only the name is replaced.
    struct link_case {
        const char* name;
        bool symbolic;
    };
    const link_case cases[] = {{"m___0000.tmp", true},
                               {"m___0001.tmp", true},
                               {"s___0000.tmp", true},
                               {"m___0000.tmp", false},
                               {"s___0000.tmp", false}};
    for (const link_case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.symbolic ? " symbolic" : " hard"));
        if (c.symbolic && e2e::under_wine()) {
            std::printf("skipped: %s\n", wine_follows_links);
            continue;
        }
        const std::string precious = "the operator's own file\r\n";
        e2e::run_request request = bomreport_e2e::scripted_run({"big"}, "bom");
        request.files["BIG.TXT"] = beam_and_bolts(2001);
        request.files["PRECIOUS.TXT"] = precious;
        request.setup = [&](const fs::path& directory) {
            if (c.symbolic)
                fs::create_symlink("PRECIOUS.TXT", directory / c.name);
            else
                fs::create_hard_link(directory / "PRECIOUS.TXT", directory / c.name);
        };
        e2e::run_result result = e2e::run(request);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.files["PRECIOUS.TXT"], precious);
        expect_beam_and_bolts_report(result.files["BOM.OUT"], 2001);
        EXPECT_EQ(temporary_files(result), std::vector<std::string>{});
    }
}

TEST(BomreportSharedDirectory, FilesLeftOverByAnotherUserAreReplaced) {
    if (e2e::under_wine())
        GTEST_SKIP() << "Wine runs only as the owner of its prefix";
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make files of another user and run as a third";
    // Files of user 65534 in a directory that everybody may write, the run
    // by user 4242. Mode 600: they cannot even be opened to see whether a
    // run holds them, so they count as left over too.
    for (fs::perms mode : {fs::perms(0644), fs::perms(0600)}) {
        SCOPED_TRACE(static_cast<int>(mode));
        e2e::run_request request = bomreport_e2e::scripted_run({"big"}, "bom");
        request.files["BIG.TXT"] = beam_and_bolts(2001);
        request.files["m___0000.tmp"] = std::string(300000, 'x');
        request.files["s___0000.tmp"] = std::string(300000, 'x');
        request.user_id = 4242;
        request.setup = [&](const fs::path& directory) {
            fs::permissions(directory, fs::perms::all);
            for (const char* name : {"m___0000.tmp", "s___0000.tmp"}) {
                ASSERT_EQ(::chown((directory / name).c_str(), 65534, 65534), 0);
                fs::permissions(directory / name, mode);
            }
        };
        e2e::run_result result = e2e::run(request);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        expect_beam_and_bolts_report(result.files["BOM.OUT"], 2001);
        EXPECT_EQ(temporary_files(result), std::vector<std::string>{});
    }
}

// A run over BIG.TXT (a beam and 2001 bolts) and PAUSE.TXT, a FIFO that the
// test holds open for reading and writing from the start, so that every
// open of it finds a writer (Wine reads a FIFO without one as empty). Its
// first byte, a line end, answers the dialogue's open test; the extraction
// then waits on it for more. Once the run has written its first run file,
// `meanwhile` is called with the directory; after it, PAUSE.TXT gets three
// more bolts, a regular file of the same bytes takes its place for the
// listing page's date, and its end is given.
e2e::run_result run_paused(const std::function<void(const fs::path&)>& meanwhile) {
    const std::string more = bolts(3);
    std::thread server;
    e2e::run_request request = bomreport_e2e::scripted_run({"big", "pause"}, "bom");
    request.files["BIG.TXT"] = beam_and_bolts(2001);
    request.setup = [&](const fs::path& directory) {
        set_fixed_date(directory / "BIG.TXT");
        fs::path pause = directory / "PAUSE.TXT";
        ASSERT_EQ(::mkfifo(pause.c_str(), 0600), 0);
        int descriptor = ::open(pause.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        ASSERT_EQ(::write(descriptor, "\n", 1), 1);
        server = std::thread([&, directory, pause, descriptor] {
            if (wait_for_size(directory / "m___0000.tmp", full_run_bytes) && meanwhile)
                meanwhile(directory);
            EXPECT_EQ(::write(descriptor, more.data(), more.size()),
                      static_cast<ssize_t>(more.size()));
            fs::path replacement = directory / "PAUSE.NEW";
            std::ofstream(replacement, std::ios::binary) << more;
            set_fixed_date(replacement);
            fs::rename(replacement, pause);
            ::close(descriptor);
        });
    };
    e2e::run_result result = e2e::run(request);
    if (server.joinable())
        server.join();
    return result;
}

TEST(BomreportSharedDirectory, SecondRunEndsWhileTheFirstHoldsItsFiles) {
    e2e::run_result alone = run_paused(nullptr);
    ASSERT_EQ(alone.status, 0) << alone.err;
    expect_beam_and_bolts_report(alone.files["BOM.OUT"], 2004);

    // The second run gets to its 2000th record while the first one waits
    // with m___0000.tmp written.
    e2e::run_result second;
    e2e::run_result first = run_paused([&](const fs::path& directory) {
        e2e::run_request request = bomreport_e2e::scripted_run({"other"}, "other");
        request.directory = directory;
        request.files["OTHER.TXT"] = bolts(2000);
        second = e2e::run(request);
    });
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, in_use_message);
    EXPECT_TRUE(second.out.ends_with("\b\b\b\b\b 2000"))
        << second.out.substr(second.out.size() - 40);
    // It touched none of the first run's files and made none of its own.
    EXPECT_EQ(temporary_files(second), std::vector<std::string>{"m___0000.tmp"});
    EXPECT_EQ(second.files["m___0000.tmp"].size(), 2000u * 121u);
    EXPECT_EQ(second.files.count("OTHER.OUT"), 0u);

    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(first.out, alone.out);
    EXPECT_EQ(first.files["BOM.OUT"], alone.files["BOM.OUT"]);
    EXPECT_EQ(temporary_files(first), std::vector<std::string>{});
}

TEST(BomreportSharedDirectory, PrintJobOfARunThatFailsIsNeverSubmitted) {
    if (e2e::under_wine())
        GTEST_SKIP() << "the Windows program prints to the device prn or the Windows spooler, "
                        "not through lp (tests/windows covers both)";
    // The stub spooler notes that it ran. The job's file is made in the
    // temporary directory (TMPDIR) when the report opens the printer.
    bomreport_e2e::scratch_directory spooler;
    const fs::path temporary = spooler.path() / "tmp";
    fs::create_directory(temporary);
    spooler.write_script("lp", "echo \"$@\" > '" + (spooler.path() / "ran").string() + "'\n");

    // SECOND.TXT is read first (2000 records and more: a run file shows
    // that it has been read), then FIRST.TXT, a FIFO served by a thread.
    // Once the job's file is there, the thread removes SECOND.TXT and lets
    // the listing page open FIRST.TXT for its date; the listing page then
    // fails on SECOND.TXT.
    std::thread server;
    e2e::run_request request = bomreport_e2e::scripted_run({"second", "first"}, "");
    request.files["SECOND.TXT"] = beam_and_bolts(2001);
    request.env["PATH"] = spooler.path().string() + ":/usr/bin:/bin";
    request.env["TMPDIR"] = temporary.string();
    bool job_file_seen = false;
    request.setup = [&](const fs::path& directory) {
        fs::path first = directory / "FIRST.TXT";
        ASSERT_EQ(::mkfifo(first.c_str(), 0600), 0);
        server = std::thread([&, directory, first] {
            int descriptor = e2e::open_when_read(first, seconds(20));
            if (descriptor < 0)
                return;
            ::close(descriptor);
            if (!wait_for_size(directory / "m___0000.tmp", full_run_bytes))
                return;
            descriptor = e2e::open_when_read(first, seconds(20));
            if (descriptor < 0)
                return;
            std::string lines = bolts(3);
            EXPECT_EQ(::write(descriptor, lines.data(), lines.size()),
                      static_cast<ssize_t>(lines.size()));
            ::close(descriptor);
            fs::remove(directory / "SECOND.TXT");
            auto deadline = steady_clock::now() + seconds(20);
            while (!job_file_seen && steady_clock::now() < deadline) {
                job_file_seen = !fs::is_empty(temporary);
                std::this_thread::sleep_for(milliseconds(1));
            }
            descriptor = e2e::open_when_read(first, seconds(20));
            if (descriptor >= 0)
                ::close(descriptor);
        });
    };
    e2e::run_result result = e2e::run(request);
    if (server.joinable())
        server.join();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Error opening file SECOND.TXT");
    EXPECT_TRUE(job_file_seen);
    EXPECT_FALSE(fs::exists(spooler.path() / "ran")) << spooler.read("ran");
    EXPECT_TRUE(fs::is_empty(temporary));
}

TEST(BomreportSharedDirectory, RunWithStandardOutputClosedAtTheStart) {
    // Without its own descriptor 1 the sort file would take it, and the
    // merge's closing of standard output would close the sort file.
    e2e::run_request request = bomreport_e2e::scripted_run({"big"}, "bom");
    request.files["BIG.TXT"] = beam_and_bolts(2001);
    request.closed_descriptors = {1};
    e2e::run_result result = e2e::run(request);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    expect_beam_and_bolts_report(result.files["BOM.OUT"], 2001);
    EXPECT_EQ(temporary_files(result), std::vector<std::string>{});
}

}  // namespace
