// A job directory that several people use: temporary files that are links,
// FIFOs or left over by other users, the job directory's lock (a second
// run, locks of ended, live and old runs, runs ended from outside), the
// report put in place only when whole, the print job of a run that fails,
// and a run started with a standard stream closed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

constexpr const char* lock_name = "l___0000.tmp";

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

TEST(BomreportSharedDirectory, WhatStandsAtATemporaryNameIsReplacedNeverUsed) {
    // 2002 records: two runs (2000 and 2) and the sort file. A hard link is
    // another name of the same file: only the name is replaced. A FIFO is
    // never opened (an open of it would wait for a writer).
    enum class kind { symbolic, hard, fifo };
    struct planted_case {
        const char* name;
        kind planted;
    };
    const planted_case cases[] = {
        {"m___0000.tmp", kind::symbolic}, {"m___0001.tmp", kind::symbolic},
        {"s___0000.tmp", kind::symbolic}, {"m___0000.tmp", kind::hard},
        {"s___0000.tmp", kind::hard},     {"m___0000.tmp", kind::fifo},
        {"s___0000.tmp", kind::fifo}};
    for (const planted_case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(static_cast<int>(c.planted)));
        if (c.planted == kind::symbolic && e2e::under_wine()) {
            std::printf("skipped: %s\n", wine_follows_links);
            continue;
        }
        if (c.planted == kind::fifo && e2e::under_wine()) {
            std::printf(
                "skipped: FIFOs are a POSIX file type: Wine does not open them as Windows "
                "opens a file\n");
            continue;
        }
        const std::string precious = "the operator's own file\r\n";
        e2e::run_request request = bomreport_e2e::scripted_run({"big"}, "bom");
        request.files["BIG.TXT"] = beam_and_bolts(2001);
        request.files["PRECIOUS.TXT"] = precious;
        request.setup = [&](const fs::path& directory) {
            if (c.planted == kind::symbolic)
                fs::create_symlink("PRECIOUS.TXT", directory / c.name);
            else if (c.planted == kind::hard)
                fs::create_hard_link(directory / "PRECIOUS.TXT", directory / c.name);
            else
                ASSERT_EQ(::mkfifo((directory / c.name).c_str(), 0600), 0);
        };
        request.timeout_seconds = 30;
        e2e::run_result result = e2e::run(request);
        EXPECT_FALSE(result.timed_out);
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

// Where a paused run waits: in its extraction, with m___0000.tmp written;
// or in its report, with the sort file written and the run files deleted,
// on the listing page's open of PAUSE.TXT for its date.
enum class pause_phase { extraction, report };

// A run over BIG.TXT (a beam and 2001 bolts) and PAUSE.TXT (three more
// bolts), paused while it holds its temporary files. Once the dialogue has
// accepted both, PAUSE.TXT becomes a FIFO that the test holds open for
// reading and writing, so that every open of it finds a writer (Wine reads
// a FIFO without one as empty): the extraction waits on it. In the
// extraction phase `meanwhile` is called with the directory once the first
// run file is written; then the FIFO gets the three bolts and a regular
// file of the same bytes takes its place for the listing page's date. In
// the report phase a new FIFO takes its place, on whose open the listing
// page waits, and `meanwhile` is called once the merge is over. It returns
// false when it has ended the run, which is then not waited for.
e2e::run_result run_paused(pause_phase phase, const std::function<bool(const fs::path&)>& meanwhile,
                           const std::function<void(e2e::run_request&)>& adjust = nullptr) {
    const std::string more = bolts(3);
    std::thread server;
    e2e::run_request request = bomreport_e2e::scripted_run_changed_after_files(
        {"big", "pause"}, "bom", [&](const fs::path& directory) {
            fs::path pause = directory / "PAUSE.TXT";
            ASSERT_TRUE(bomreport_e2e::replace_by_fifo(pause));
            int descriptor = ::open(pause.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(descriptor, 0);
            server = std::thread([&, directory, pause, descriptor] {
                bool going = wait_for_size(directory / "m___0000.tmp", full_run_bytes);
                if (going && phase == pause_phase::extraction && meanwhile)
                    going = meanwhile(directory);
                EXPECT_EQ(::write(descriptor, more.data(), more.size()),
                          static_cast<ssize_t>(more.size()));
                // In the report phase the FIFO's place goes to another FIFO,
                // which the extraction must not open instead: its bolts are
                // taken from the pipe first, by the run that has it open.
                auto read_by = steady_clock::now() + seconds(20);
                for (int unread = 1; phase == pause_phase::report && going && unread > 0 &&
                                     steady_clock::now() < read_by;) {
                    if (::ioctl(descriptor, FIONREAD, &unread) != 0)
                        break;
                    if (unread > 0)
                        std::this_thread::sleep_for(milliseconds(1));
                }
                fs::path replacement = directory / "PAUSE.NEW";
                if (phase == pause_phase::extraction)
                    std::ofstream(replacement, std::ios::binary) << more;
                else
                    EXPECT_EQ(::mkfifo(replacement.c_str(), 0600), 0);
                set_fixed_date(replacement);
                fs::rename(replacement, pause);
                ::close(descriptor);
                if (phase != pause_phase::report || !going)
                    return;
                // The sort file holds all 2005 records and the run files
                // are gone: the run is in its report.
                going = wait_for_size(directory / "s___0000.tmp", 2005 * 121);
                auto deadline = steady_clock::now() + seconds(20);
                while (going && fs::exists(directory / "m___0000.tmp") &&
                       steady_clock::now() < deadline)
                    std::this_thread::sleep_for(milliseconds(1));
                if (going && meanwhile)
                    going = meanwhile(directory);
                if (!going)
                    return;
                int opened = e2e::open_when_read(pause, seconds(20));
                if (opened >= 0)
                    ::close(opened);
            });
        });
    request.files["BIG.TXT"] = beam_and_bolts(2001);
    request.files["PAUSE.TXT"] = more;
    request.setup = [](const fs::path& directory) { set_fixed_date(directory / "BIG.TXT"); };
    if (adjust)
        adjust(request);
    e2e::run_result result = e2e::run(request);
    if (server.joinable())
        server.join();
    return result;
}

// The value of a line "key=value" of a lock file's text.
std::string lock_field(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.starts_with(key + "="))
            return line.substr(key.size() + 1);
    }
    return "";
}

std::string refusal_start(const std::string& process, const std::string& host) {
    return "\nTemporary files are in use by another run: process " + process + " on host " + host +
           ", for ";
}

const char* phase_name(pause_phase phase) {
    return phase == pause_phase::extraction ? "extraction" : "report";
}

TEST(BomreportSharedDirectory, SecondRunIsRefusedWhileTheFirstHoldsTheLock) {
    for (pause_phase phase : {pause_phase::extraction, pause_phase::report}) {
        SCOPED_TRACE(phase_name(phase));
        if (phase == pause_phase::report && e2e::under_wine()) {
            std::printf(
                "skipped in the report: Wine gives no file date of a FIFO, on which the "
                "listing page would wait\n");
            continue;
        }
        e2e::run_result alone = run_paused(phase, nullptr);
        ASSERT_EQ(alone.status, 0) << alone.err;
        expect_beam_and_bolts_report(alone.files["BOM.OUT"], 2004);

        // The second run gets to its 2000th record while the first one
        // waits.
        e2e::run_result second;
        std::string lock;
        std::vector<std::string> names_before;
        e2e::run_result first = run_paused(phase, [&](const fs::path& directory) {
            lock = e2e::read_file(directory / lock_name);
            e2e::run_request request = bomreport_e2e::scripted_run({"other"}, "other");
            request.directory = directory;
            request.files["OTHER.TXT"] = bolts(2000);
            second = e2e::run(request);
            return true;
        });
        EXPECT_EQ(second.status, 1);
        const std::string start = refusal_start(lock_field(lock, "pid"), lock_field(lock, "host"));
        EXPECT_TRUE(second.err.starts_with(start) && second.err.ends_with(" s")) << second.err;
        EXPECT_TRUE(second.out.ends_with("\b\b\b\b\b 2000"))
            << second.out.substr(second.out.size() - 40);
        // It touched none of the first run's files and made none of its own.
        const std::vector<std::string> held =
            phase == pause_phase::extraction ? std::vector<std::string>{lock_name, "m___0000.tmp"}
                                             : std::vector<std::string>{lock_name, "s___0000.tmp"};
        EXPECT_EQ(temporary_files(second), held);
        EXPECT_EQ(second.files[lock_name], lock);
        EXPECT_EQ(second.files.count("OTHER.OUT"), 0u);

        EXPECT_EQ(first.status, 0) << first.err;
        EXPECT_EQ(first.err, "");
        EXPECT_EQ(first.out, alone.out);
        EXPECT_EQ(first.files["BOM.OUT"], alone.files["BOM.OUT"]);
        EXPECT_EQ(temporary_files(first), std::vector<std::string>{});
    }
}

TEST(BomreportSharedDirectory, LockIsJudgedByItsHostProcessAndAge) {
    // The lock of a run of this computer that has ended: taken from a run
    // that has ended since.
    std::string ended;
    e2e::run_result earlier = run_paused(pause_phase::extraction, [&](const fs::path& directory) {
        ended = e2e::read_file(directory / lock_name);
        return true;
    });
    ASSERT_EQ(earlier.status, 0) << earlier.err;
    const std::string now = std::to_string(system_clock::to_time_t(system_clock::now()));
    const std::string minute_ago =
        std::to_string(system_clock::to_time_t(system_clock::now()) - 60);
    const std::string long_ago =
        std::to_string(system_clock::to_time_t(system_clock::now()) - 1860);
    ended.replace(ended.find("taken=") + 6, lock_field(ended, "taken").size(), now);

    struct lock_case {
        const char* what;
        std::string lock;
        // The start of the refusal; "" when the lock is replaced.
        std::string refusal;
        // The age the refusal gives, in seconds: at least, and at most (a
        // slow start, as under Wine, adds a second or two).
        int age_from = 0;
        int age_to = 0;
    };
    const lock_case cases[] = {
        {"another computer's, a minute old",
         "host=far-away\r\nsystem=windows\r\npid=4242\r\ntaken=" + minute_ago + "\r\n",
         refusal_start("4242", "far-away"), 60, 69},
        {"being written", "", refusal_start("0", "?"), 0, 5},
        {"this computer's, of a run that has ended", ended, ""},
        {"another computer's, 31 minutes old",
         "host=far-away\nsystem=posix\npid=4242\ntaken=" + long_ago + "\n", ""},
    };
    for (const lock_case& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::run_request request = bomreport_e2e::scripted_run({"big"}, "bom");
        request.files["BIG.TXT"] = beam_and_bolts(2001);
        request.files[lock_name] = c.lock;
        e2e::run_result result = e2e::run(request);
        if (c.refusal.empty()) {
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(result.err, "");
            expect_beam_and_bolts_report(result.files["BOM.OUT"], 2001);
            EXPECT_EQ(temporary_files(result), std::vector<std::string>{});
        } else {
            EXPECT_EQ(result.status, 1);
            ASSERT_TRUE(result.err.starts_with(c.refusal) && result.err.ends_with(" s"))
                << result.err;
            const std::string age =
                result.err.substr(c.refusal.size(), result.err.size() - c.refusal.size() - 2);
            ASSERT_TRUE(!age.empty() && age.find_first_not_of("0123456789") == std::string::npos)
                << result.err;
            EXPECT_GE(std::stoi(age), c.age_from) << result.err;
            EXPECT_LE(std::stoi(age), c.age_to) << result.err;
            EXPECT_EQ(temporary_files(result), std::vector<std::string>{lock_name});
            EXPECT_EQ(result.files[lock_name], c.lock);
            EXPECT_EQ(result.files.count("BOM.OUT"), 0u);
        }
    }
}

TEST(BomreportSharedDirectory, RunEndedFromOutsideLeavesItsFilesButNotItsLock) {
    if (e2e::under_wine())
        GTEST_SKIP() << "a POSIX signal to the Wine process is no console control event, and the "
                        "lock names the Windows process id";
    // BOM.OUT is there from before; the new report of the run ended in its
    // report phase goes, the old one stays.
    const std::string old_report = "the report before\r\n";
    for (pause_phase phase : {pause_phase::extraction, pause_phase::report}) {
        SCOPED_TRACE(phase_name(phase));
        e2e::run_result result = run_paused(
            phase,
            [&](const fs::path& directory) {
                pid_t process = std::stoi(lock_field(e2e::read_file(directory / lock_name), "pid"));
                EXPECT_EQ(::kill(process, SIGTERM), 0);
                return false;
            },
            [&](e2e::run_request& request) {
                request.files["BOM.OUT"] = old_report;
                request.stdin_turns.back().bytes = ".\nbom\nY\ntower one\nacme steel\nY\n";
            });
        EXPECT_EQ(result.status, 128 + SIGTERM);
        EXPECT_EQ(result.files["BOM.OUT"], old_report);
        if (phase == pause_phase::extraction) {
            EXPECT_EQ(
                e2e::file_names(result),
                (std::vector<std::string>{"BIG.TXT", "BOM.OUT", "PAUSE.TXT", "m___0000.tmp"}));
        } else {
            EXPECT_EQ(e2e::file_names(result),
                      (std::vector<std::string>{"BIG.TXT", "BOM.OUT", "s___0000.tmp"}));
        }
    }
}

TEST(BomreportSharedDirectory, ReportTakesTheLinksPlaceAndKeepsTheModeOfAFile) {
    if (e2e::under_wine())
        GTEST_SKIP() << wine_follows_links;
    // REP.OUT is a link to a file outside the directory: the overwrite
    // question is asked (answer Y), the target stays as it was and the
    // report takes the link's place. Then REP.OUT is a file of mode 640,
    // which its replacement keeps.
    e2e::scratch_directory outside("bomreport_outside");
    const std::string precious = "the operator's own file\r\n";
    std::ofstream(outside.path() / "precious.txt", std::ios::binary) << precious;
    e2e::scratch_directory job("bomreport_job");
    std::ofstream(job.path() / "BIG.TXT", std::ios::binary) << beam_and_bolts(30);
    fs::create_symlink(outside.path() / "precious.txt", job.path() / "REP.OUT");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        e2e::run_request request = bomreport_e2e::scripted_run({"big"}, "rep\nY");
        request.directory = job.path();
        e2e::run_result result = e2e::run(request);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.out.find("File REP.OUT already exists, overwrite it? (Y/N): "),
                  std::string::npos);
        EXPECT_FALSE(fs::is_symlink(job.path() / "REP.OUT"));
        expect_beam_and_bolts_report(result.files["REP.OUT"], 30);
        EXPECT_EQ(e2e::file_names(result), (std::vector<std::string>{"BIG.TXT", "REP.OUT"}));
        if (round == 0) {
            EXPECT_EQ(outside.read("precious.txt"), precious);
            fs::permissions(job.path() / "REP.OUT", fs::perms(0640));
        } else {
            EXPECT_EQ(fs::status(job.path() / "REP.OUT").permissions(), fs::perms(0640));
        }
    }
}

TEST(BomreportSharedDirectory, TwentyRunsAtOnceLeaveOneWholeReport) {
    // Twenty people write SAME.OUT at the same moment, each with a project
    // of its own (RUN 00 to RUN 19, the same width): SAME.OUT is then
    // exactly one run's report, the report of RUN 00 with its project.
    auto request_for = [](int run, const fs::path& directory) {
        char project[16];
        std::snprintf(project, sizeof project, "run %02d", run);
        e2e::run_request request;
        request.program = e2e::program_path("bomreport");
        request.stdin_bytes = std::string("small\n.\nsame\nY\n") + project + "\nacme steel\nY\n";
        request.env["TZ"] = "UTC";
        request.directory = directory;
        return request;
    };
    auto prepare = [](const fs::path& directory) {
        std::ofstream(directory / "SMALL.TXT", std::ios::binary) << beam_and_bolts(40);
        set_fixed_date(directory / "SMALL.TXT");
        std::ofstream(directory / "SAME.OUT", std::ios::binary) << "the report before\r\n";
    };
    e2e::scratch_directory alone_directory("bomreport_job");
    prepare(alone_directory.path());
    e2e::run_result alone = e2e::run(request_for(0, alone_directory.path()));
    ASSERT_EQ(alone.status, 0) << alone.err;

    e2e::scratch_directory shared("bomreport_job");
    prepare(shared.path());
    // Each run sets SIGPIPE aside while it feeds its program and then
    // restores what it found: ignored from the start, no run restores the
    // default under another one still feeding its program.
    auto previous_pipe_action = ::signal(SIGPIPE, SIG_IGN);
    std::vector<e2e::run_result> results(20);
    std::vector<std::thread> runs;
    for (int run = 0; run < 20; ++run)
        runs.emplace_back([&, run] {
            results[static_cast<std::size_t>(run)] = e2e::run(request_for(run, shared.path()));
        });
    for (std::thread& run : runs)
        run.join();
    ::signal(SIGPIPE, previous_pipe_action);
    for (const e2e::run_result& result : results) {
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
    }
    const std::string report = shared.read("SAME.OUT");
    const std::size_t at = report.find("PROJECT: RUN ");
    ASSERT_NE(at, std::string::npos);
    const std::string which = report.substr(at, 15);
    std::string expected = alone.files["SAME.OUT"];
    for (std::size_t from; (from = expected.find("PROJECT: RUN 00")) != std::string::npos;)
        expected.replace(from, 15, which);
    EXPECT_EQ(report, expected);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(shared.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"SAME.OUT", "SMALL.TXT"}));
}

TEST(BomreportSharedDirectory, PrintJobOfARunThatFailsIsNeverSubmitted) {
    if (e2e::under_wine())
        GTEST_SKIP() << "the Windows program prints to the device prn or the Windows spooler, "
                        "not through lp (tests/windows covers both)";
    // The stub spooler notes that it ran. The job's file is made in the
    // temporary directory (TMPDIR) when the report opens the printer.
    e2e::scratch_directory spooler("bomreport_lp");
    const fs::path temporary = spooler.path() / "tmp";
    fs::create_directory(temporary);
    spooler.write_script("lp", "echo \"$@\" > '" + (spooler.path() / "ran").string() + "'\n");

    // SECOND.TXT is read first (2000 records and more), then FIRST.TXT,
    // which becomes a FIFO served by a thread once the dialogue has
    // accepted it. Once the job's file is there, the thread removes
    // SECOND.TXT and lets the listing page open FIRST.TXT for its date; the
    // listing page then fails on SECOND.TXT.
    std::thread server;
    bool job_file_seen = false;
    e2e::run_request request = bomreport_e2e::scripted_run_changed_after_files(
        {"second", "first"}, "", [&](const fs::path& directory) {
            fs::path first = directory / "FIRST.TXT";
            ASSERT_TRUE(bomreport_e2e::replace_by_fifo(first));
            server = std::thread([&, directory, first] {
                int descriptor = e2e::open_when_read(first, seconds(20));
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
        });
    request.files["SECOND.TXT"] = beam_and_bolts(2001);
    request.files["FIRST.TXT"] = "";
    request.env["PATH"] = spooler.path().string() + ":/usr/bin:/bin";
    request.env["TMPDIR"] = temporary.string();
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
