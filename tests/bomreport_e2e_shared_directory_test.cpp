// A job directory that several people use: files at the temporary names
// that the run leaves alone, large runs at once that never meet (each keeps
// its temporary files in a private directory of its own), runs ended from
// outside, the report put in place only when whole, the print job of a run
// that fails, and a run started with a standard stream closed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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

// The id of the process whose current directory is the job directory and
// that has a file of the private directory open: the run that works in
// both. 0 when there is none.
pid_t run_holding(const fs::path& job, const fs::path& private_directory) {
    std::error_code failed;
    for (const auto& process : fs::directory_iterator("/proc", failed)) {
        const std::string id = process.path().filename().string();
        if (id.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code gone;
        if (fs::read_symlink(process.path() / "cwd", gone) != job)
            continue;
        for (const auto& open_file : fs::directory_iterator(process.path() / "fd", gone))
            if (fs::read_symlink(open_file.path(), gone).parent_path() == private_directory)
                return static_cast<pid_t>(std::stoi(id));
    }
    return 0;
}

TEST(BomreportSharedDirectory, WhatStandsAtATemporaryNameIsLeftAsItIs) {
    // Files of the temporary names in the job directory, left by an older
    // version or planted: regular files, the lock file of an older
    // version, a symbolic link, a hard link and a FIFO. The run reads,
    // deletes and replaces none of them (a FIFO is never opened: an open
    // of it would wait), and its report is the one without them.
    const std::string precious = "the operator's own file\r\n";
    auto request_for = [&](const fs::path& job) {
        e2e::run_request request = bomreport_e2e::scripted_run({"big"}, "bom");
        request.directory = job;
        request.files["BIG.TXT"] = beam_and_bolts(2001);
        request.files["PRECIOUS.TXT"] = precious;
        request.timeout_seconds = 30;
        return request;
    };
    const std::map<std::string, std::string> planted = {
        {"m___0000.tmp", std::string(300000, 'x')},
        {"s___0000.tmp", std::string(121, 'y')},
        {"l___0000.tmp", "host=far-away\r\nsystem=posix\r\npid=4242\r\ntaken=1\r\n"},
    };
    const bomreport_e2e::temporary_area area;
    e2e::scratch_directory alone_job("bomreport_job");
    e2e::run_request alone_request = request_for(alone_job.path());
    area.give_to(alone_request);
    e2e::run_result alone = e2e::run(alone_request);
    ASSERT_EQ(alone.status, 0) << alone.err;
    expect_beam_and_bolts_report(alone.files["BOM.OUT"], 2001);

    e2e::scratch_directory job("bomreport_job");
    e2e::run_request request = request_for(job.path());
    area.give_to(request);
    for (const auto& [name, bytes] : planted)
        request.files[name] = bytes;
    const bool links = !e2e::under_wine();
    request.setup = [&](const fs::path& directory) {
        if (!links)
            return;
        fs::create_symlink("PRECIOUS.TXT", directory / "m___0001.tmp");
        fs::create_hard_link(directory / "PRECIOUS.TXT", directory / "m___0002.tmp");
        ASSERT_EQ(::mkfifo((directory / "m___0003.tmp").c_str(), 0600), 0);
    };
    if (!links)
        std::printf("links and FIFOs left out: %s; FIFOs are a POSIX file type\n",
                    wine_follows_links);
    e2e::run_result result = e2e::run(request);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.files.at("BOM.OUT"), alone.files.at("BOM.OUT"));
    EXPECT_EQ(result.out, alone.out);
    for (const auto& [name, bytes] : planted)
        EXPECT_EQ(result.files[name], bytes) << name;
    EXPECT_EQ(result.files["PRECIOUS.TXT"], precious);
    if (links) {
        EXPECT_TRUE(fs::is_symlink(job.path() / "m___0001.tmp"));
        EXPECT_EQ(result.files["m___0002.tmp"], precious);
        EXPECT_EQ(fs::hard_link_count(job.path() / "PRECIOUS.TXT"), 2u);
        EXPECT_TRUE(fs::is_fifo(job.path() / "m___0003.tmp"));
    }
    std::vector<std::string> names = {"BIG.TXT", "BOM.OUT", "PRECIOUS.TXT"};
    for (const auto& entry : planted)
        names.push_back(entry.first);
    if (links)
        names.push_back("m___0002.tmp");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(e2e::file_names(result), names);
    EXPECT_EQ(area.entries(), std::vector<std::string>{});
}

// Where a paused run waits: in its extraction, with m___0000.tmp written;
// or in its report, with the sort file written and the run files deleted,
// on the listing page's open of PAUSE.TXT for its date.
enum class pause_phase { extraction, report };

const char* phase_name(pause_phase phase) {
    return phase == pause_phase::extraction ? "extraction" : "report";
}

// A run over BIG.TXT (a beam and 2001 bolts) and PAUSE.TXT (three more
// bolts), with its temporary files in the area, paused while it holds
// them. Once the dialogue has accepted both, PAUSE.TXT becomes a FIFO that
// the test holds open for reading and writing, so that every open of it
// finds a writer (Wine reads a FIFO without one as empty): the extraction
// waits on it. In the extraction phase `meanwhile` is called with the job
// directory and the run's private directory once the first run file is
// written there; then the FIFO gets the three bolts and a regular file of
// the same bytes takes its place for the listing page's date. In the
// report phase a new FIFO takes its place, on whose open the listing page
// waits, and `meanwhile` is called once the merge is over. It returns false
// when it has ended the run, which is then not waited for.
e2e::run_result run_paused(
    pause_phase phase, const bomreport_e2e::temporary_area& area,
    const std::function<bool(const fs::path& job, const fs::path& private_directory)>& meanwhile,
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
                const fs::path held = area.wait_for("m___0000.tmp", full_run_bytes);
                bool going = !held.empty();
                EXPECT_TRUE(going) << "no run file in the temporary area";
                if (going && phase == pause_phase::extraction && meanwhile)
                    going = meanwhile(directory, held);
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
                going = wait_for_size(held / "s___0000.tmp", 2005 * 121);
                auto deadline = steady_clock::now() + seconds(20);
                while (going && fs::exists(held / "m___0000.tmp") && steady_clock::now() < deadline)
                    std::this_thread::sleep_for(milliseconds(1));
                if (going && meanwhile)
                    going = meanwhile(directory, held);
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
    area.give_to(request);
    if (adjust)
        adjust(request);
    e2e::run_result result = e2e::run(request);
    if (server.joinable())
        server.join();
    return result;
}

TEST(BomreportSharedDirectory, TwoLargeRunsInOneDirectoryDoNotMeet) {
    if (e2e::under_wine())
        GTEST_SKIP() << "the Windows program's temporary folder under Wine is its prefix's, where "
                        "the test cannot wait for the first run's files (TwoLargeRunsStartedAtOnce "
                        "runs there)";
    // A second large run in the job directory while the first holds its
    // temporary files, in its extraction and in its report: each run keeps
    // its own in a private directory, and both give their run-alone
    // reports.
    const bomreport_e2e::temporary_area area;
    auto second_request = [&](const fs::path& directory) {
        e2e::run_request request = bomreport_e2e::scripted_run({"other"}, "other");
        request.files["OTHER.TXT"] = beam_and_bolts(2500);
        request.setup = [](const fs::path& job) { set_fixed_date(job / "OTHER.TXT"); };
        request.directory = directory;
        area.give_to(request);
        return request;
    };
    e2e::scratch_directory second_alone_job("bomreport_job");
    e2e::run_result second_alone = e2e::run(second_request(second_alone_job.path()));
    ASSERT_EQ(second_alone.status, 0) << second_alone.err;
    expect_beam_and_bolts_report(second_alone.files["OTHER.OUT"], 2500);
    for (pause_phase phase : {pause_phase::extraction, pause_phase::report}) {
        SCOPED_TRACE(phase_name(phase));
        if (phase == pause_phase::report && e2e::under_wine()) {
            std::printf(
                "skipped in the report: Wine gives no file date of a FIFO, on which the "
                "listing page would wait\n");
            continue;
        }
        e2e::run_result alone = run_paused(phase, area, nullptr);
        ASSERT_EQ(alone.status, 0) << alone.err;
        expect_beam_and_bolts_report(alone.files["BOM.OUT"], 2004);

        e2e::run_result second;
        std::vector<std::string> held_before, held_after;
        e2e::run_result first =
            run_paused(phase, area, [&](const fs::path& directory, const fs::path& held) {
                held_before = bomreport_e2e::temporary_area::names_in(held);
                second = e2e::run(second_request(directory));
                held_after = bomreport_e2e::temporary_area::names_in(held);
                return true;
            });
        EXPECT_EQ(second.status, 0) << second.err;
        EXPECT_EQ(second.err, "");
        EXPECT_EQ(second.out, second_alone.out);
        EXPECT_EQ(second.files["OTHER.OUT"], second_alone.files["OTHER.OUT"]);
        // The first run's files were not touched by the second.
        EXPECT_FALSE(held_before.empty());
        EXPECT_EQ(held_after, held_before);

        EXPECT_EQ(first.status, 0) << first.err;
        EXPECT_EQ(first.err, "");
        EXPECT_EQ(first.out, alone.out);
        EXPECT_EQ(first.files["BOM.OUT"], alone.files["BOM.OUT"]);
        // PAUSE.TXT is a file again after the extraction phase, a FIFO
        // after the report phase.
        std::vector<std::string> names = {"BIG.TXT", "BOM.OUT", "OTHER.OUT", "OTHER.TXT"};
        if (phase == pause_phase::extraction)
            names.push_back("PAUSE.TXT");
        EXPECT_EQ(e2e::file_names(first), names);
        EXPECT_EQ(area.entries(), std::vector<std::string>{});
    }
}

TEST(BomreportSharedDirectory, TwoLargeRunsStartedAtOnceBothSucceed) {
    const bomreport_e2e::temporary_area area;
    auto request_for = [&](int pieces, const std::string& name, const fs::path& directory) {
        e2e::run_request request = bomreport_e2e::scripted_run({name}, name);
        request.files[name + ".TXT"] = beam_and_bolts(pieces);
        request.directory = directory;
        area.give_to(request);
        return request;
    };
    auto previous_pipe_action = ::signal(SIGPIPE, SIG_IGN);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        e2e::scratch_directory job("bomreport_job");
        e2e::run_result first, second;
        std::thread other([&] { second = e2e::run(request_for(2300, "second", job.path())); });
        first = e2e::run(request_for(2500, "first", job.path()));
        other.join();
        EXPECT_EQ(first.status, 0) << first.err;
        EXPECT_EQ(second.status, 0) << second.err;
        expect_beam_and_bolts_report(job.read("FIRST.OUT"), 2500);
        expect_beam_and_bolts_report(job.read("SECOND.OUT"), 2300);
        EXPECT_EQ(area.entries(), std::vector<std::string>{});
    }
    ::signal(SIGPIPE, previous_pipe_action);
}

TEST(BomreportSharedDirectory, RunEndedFromOutsideLeavesNothingOfItsOwn) {
    if (e2e::under_wine())
        GTEST_SKIP() << "a POSIX signal to the Wine process is no console control event";
    // BOM.OUT is there from before. A run ended by SIGTERM in its
    // extraction, its merge or its report leaves the old report as it was,
    // no new file beside it, and no private directory.
    const std::string old_report = "the report before\r\n";
    const bomreport_e2e::temporary_area area;
    auto with_old_report = [&](e2e::run_request& request) {
        request.files["BOM.OUT"] = old_report;
        request.stdin_turns.back().bytes = ".\nbom\nY\ntower one\nacme steel\nY\n";
    };
    for (pause_phase phase : {pause_phase::extraction, pause_phase::report}) {
        SCOPED_TRACE(phase_name(phase));
        e2e::run_result result = run_paused(
            phase, area,
            [&](const fs::path& job, const fs::path& held) {
                pid_t process = run_holding(job, held);
                EXPECT_NE(process, 0);
                EXPECT_EQ(process > 0 ? ::kill(process, SIGTERM) : -1, 0);
                return false;
            },
            with_old_report);
        EXPECT_EQ(result.status, 128 + SIGTERM);
        EXPECT_EQ(result.files["BOM.OUT"], old_report);
        std::vector<std::string> names = {"BIG.TXT", "BOM.OUT"};
        if (phase == pause_phase::extraction)
            names.push_back("PAUSE.TXT");
        EXPECT_EQ(e2e::file_names(result), names);
        EXPECT_EQ(area.entries(), std::vector<std::string>{});
    }

    // In the merge: 36,000 members, ended once the sort file is there while
    // the run files still are.
    std::atomic<bool> caught = false;
    for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
        e2e::scratch_directory job("bomreport_job");
        e2e::run_request request = bomreport_e2e::scripted_run({"big"}, "bom\nY");
        request.files["BIG.TXT"] = bomreport_e2e::item_extract_lines(36000);
        request.files["BOM.OUT"] = old_report;
        request.directory = job.path();
        area.give_to(request);
        std::thread killer([&] {
            const fs::path held = area.wait_for("m___0000.tmp", full_run_bytes);
            const pid_t process = held.empty() ? 0 : run_holding(job.path(), held);
            if (process == 0)
                return;
            const auto deadline = steady_clock::now() + seconds(20);
            std::error_code missing;
            while (steady_clock::now() < deadline && fs::exists(held)) {
                if (fs::exists(held / "s___0000.tmp", missing) &&
                    fs::exists(held / "m___0017.tmp", missing)) {
                    caught = ::kill(process, SIGTERM) == 0;
                    return;
                }
            }
        });
        e2e::run_result result = e2e::run(request);
        killer.join();
        if (!caught)
            continue;
        EXPECT_EQ(result.status, 128 + SIGTERM);
        EXPECT_EQ(result.files["BOM.OUT"], old_report);
        EXPECT_EQ(e2e::file_names(result), (std::vector<std::string>{"BIG.TXT", "BOM.OUT"}));
        EXPECT_EQ(area.entries(), std::vector<std::string>{});
    }
    EXPECT_TRUE(caught) << "no run was caught in its merge in 20 tries";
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
                    std::error_code gone;
                    for (const auto& entry : fs::directory_iterator(temporary, gone))
                        job_file_seen =
                            job_file_seen ||
                            entry.path().filename().string().starts_with("bomreport-print-");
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
    EXPECT_EQ(e2e::file_names(result), (std::vector<std::string>{"BIG.TXT", "BOM.OUT"}));
}

}  // namespace
