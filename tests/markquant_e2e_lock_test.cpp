// The job directory's lock "l___0000.tmp" as runs meet it: a lock is stale
// once its bytes have stayed the same for 10 s of the run's own clock,
// whatever it says; of many runs that judge one lock stale at the same
// moment only one takes it away, and no two runs ever rename their pairs
// under one lock; an end from outside removes what the run holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "markquant_e2e_pair.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

using namespace markquant_e2e;

// Puts the bytes at the name in one step, as a run's lock is put there: a
// run never reads them half written. Nothing happens once the directory is
// gone (the run has ended).
void put_whole(const fs::path& path, const std::string& bytes) {
    const fs::path whole = path.string() + ".whole";
    if (std::ofstream(whole, std::ios::binary) << bytes) {
        std::error_code gone;
        fs::rename(whole, path, gone);
    }
}

double seconds_since(steady::time_point start) {
    return std::chrono::duration<double>(steady::now() - start).count();
}

TEST(MarkquantLock, StaleOnceItsBytesStayTheSameForTenSecondsWhateverItSays) {
    // Each case in a directory of its own, all at once. `from` and `to`
    // bound the seconds from the start of the run to its end.
    const long long now = std::time(nullptr);
    const std::string other = lock_text("another-pc", "windows", 4242, now);
    struct stale_case {
        const char* what;
        std::string lock;
        // Seconds of a file date put on the lock, from now.
        long long dated;
        // For how long the lock is rewritten every half second (the last
        // time at its end), and whether with other bytes each time.
        double rewritten_for;
        bool other_bytes;
        double from;
    };
    const std::vector<stale_case> cases = {
        {"taken a day ahead, by a PC whose clock runs fast",
         lock_text("fast-pc", "windows", 4242, now + 86400), 86400, 0, false, 10},
        {"empty, its run killed right after creating it", "", 0, 0, false, 10},
        {"its last line without a line end", "host=pc\r\nsystem=posix\r\npid=17\r\ntaken=10", 0, 0,
         false, 10},
        {"taken two hours ago, and dated then",
         lock_text("another-pc", "windows", 4242, now - 7200), -7200, 0, false, 10},
        {"dated anew every half second, its bytes the same", other, 0, 8, false, 10},
        {"changing every half second for 4 s, then left", other, 0, 4, true, 14},
    };
    const double margin = 3;
    std::vector<e2e::run_result> results(cases.size());
    std::vector<double> seconds(cases.size());
    std::vector<std::thread> runs;
    std::vector<std::thread> writers(cases.size());
    for (std::size_t k = 0; k < cases.size(); ++k) {
        runs.emplace_back([&, k] {
            const stale_case& c = cases[k];
            e2e::run_request request = markquant_request();
            request.files[lock_name] = c.lock;
            steady::time_point start;
            request.setup = [&](const fs::path& directory) {
                const fs::path lock = directory / lock_name;
                if (c.dated != 0)
                    fs::last_write_time(
                        lock, fs::file_time_type::clock::now() + std::chrono::seconds(c.dated));
                start = steady::now();
                if (c.rewritten_for > 0)
                    writers[k] = std::thread([&c, lock, start] {
                        for (int turn = 1; turn <= c.rewritten_for * 2; ++turn) {
                            std::this_thread::sleep_until(start + turn * 500ms);
                            put_whole(lock, c.other_bytes
                                                ? lock_text("another-pc", "windows", 4242, turn)
                                                : c.lock);
                        }
                    });
            };
            results[k] = e2e::run(request);
            seconds[k] = seconds_since(start);
            if (writers[k].joinable())
                writers[k].join();
        });
    }
    for (std::thread& run : runs)
        run.join();
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].what);
        expect_new_pair(results[k]);
        EXPECT_GE(seconds[k], cases[k].from);
        EXPECT_LT(seconds[k], cases[k].from + margin);
    }
}

TEST(MarkquantLock, LockThatKeepsChangingEndsTheWaitAfterAMinute) {
    // Another run's lock that changes every half second is never stale: the
    // run waits 60 s of its own clock, then names the lock's holder.
    e2e::run_request request = markquant_request();
    request.files[lock_name] = lock_text("another-pc", "windows", 4242, 0);
    request.timeout_seconds = 90;
    std::atomic<bool> ended = false;
    std::thread writer;
    steady::time_point start;
    request.setup = [&](const fs::path& directory) {
        start = steady::now();
        writer = std::thread([&ended, lock = directory / lock_name] {
            for (int turn = 1; !ended; ++turn) {
                put_whole(lock, lock_text("another-pc", "windows", 4242, turn));
                std::this_thread::sleep_for(500ms);
            }
        });
    };
    e2e::run_result result = e2e::run(request);
    const double seconds = seconds_since(start);
    ended = true;
    writer.join();
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.err,
              "markquant: the job directory is in use by another run: process 4242 on host "
              "another-pc\n");
    EXPECT_GE(seconds, 60);
    EXPECT_LT(seconds, 63);
    // The old pair stays, and the other run's lock; nothing of this run.
    EXPECT_EQ(e2e::file_names(result),
              (std::vector<std::string>{lock_name, "mark.in", "parts.txt", "quant.in"}));
    EXPECT_EQ(result.files["quant.in"], old_pair.at("quant.in"));
    EXPECT_EQ(result.files["mark.in"], old_pair.at("mark.in"));
}

// The names created, deleted and renamed in a directory, in the order the
// file system made the changes (inotify), from construction to stop().
class directory_changes {
  public:
    struct change {
        std::uint32_t mask;
        std::string name;
    };

    explicit directory_changes(const fs::path& directory)
        : descriptor_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (descriptor_ < 0 ||
            inotify_add_watch(descriptor_, directory.c_str(),
                              IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO) < 0)
            throw std::runtime_error("inotify: " + directory.string());
        reader_ = std::thread([this] {
            while (!stopped_)
                read_some(50);
            while (read_some(0)) {
            }
        });
    }
    directory_changes(const directory_changes&) = delete;
    directory_changes& operator=(const directory_changes&) = delete;
    ~directory_changes() {
        stop();
        close(descriptor_);
    }

    // The changes seen; false `whole` when the kernel's queue overflowed.
    std::vector<change> stop() {
        if (!stopped_.exchange(true))
            reader_.join();
        return changes_;
    }
    bool whole() const { return whole_; }

  private:
    // Reads what has come within the milliseconds; whether anything had.
    bool read_some(int milliseconds) {
        pollfd ready = {descriptor_, POLLIN, 0};
        if (poll(&ready, 1, milliseconds) <= 0)
            return false;
        alignas(inotify_event) char buffer[65536];
        ssize_t got = read(descriptor_, buffer, sizeof buffer);
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->mask & IN_Q_OVERFLOW)
                whole_ = false;
            else if (event->len > 0)
                changes_.push_back({event->mask, event->name});
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        return got > 0;
    }

    int descriptor_;
    std::atomic<bool> stopped_ = false;
    bool whole_ = true;
    std::vector<change> changes_;
    std::thread reader_;
};

// What the changes show against "one holder at a time": every lock put in
// place stands while one run renames its new quant.in and then its new
// mark.in, and no other run renames under it; the lock that stood at the
// start (when `lock_at_start`) was left by a run that is gone. Empty when
// so, else the first change that breaks it.
std::string one_holder_at_a_time(const std::vector<directory_changes::change>& changes,
                                 bool lock_at_start) {
    bool lock = lock_at_start;
    int lock_number = lock_at_start ? 1 : 0;
    std::string holder;  // the process that renamed under the lock standing
    int renames = 0;     // its renames under it
    for (std::size_t k = 0; k < changes.size(); ++k) {
        const directory_changes::change& c = changes[k];
        const std::string where = "change " + std::to_string(k) + " (" + c.name + "), lock " +
                                  std::to_string(lock_number) + ": ";
        if (c.name == lock_name) {
            const bool put = c.mask & (IN_CREATE | IN_MOVED_TO);
            if (put == lock)
                return where + (put ? "a lock put where one stands" : "no lock to take away");
            if (!put && renames == 1)
                return where + "the lock went between the renames of process " + holder;
            if (!put && renames == 0 && lock_number > (lock_at_start ? 1 : 0))
                return where + "the lock went before its run renamed anything";
            lock = put;
            lock_number += put;
            holder.clear();
            renames = 0;
            continue;
        }
        if (!(c.mask & IN_MOVED_FROM))
            continue;
        const bool quant = c.name.rfind("quant.in.new-", 0) == 0;
        if (!quant && c.name.rfind("mark.in.new-", 0) != 0)
            continue;
        const std::string process = c.name.substr(c.name.find("new-") + 4);
        const std::string run = process.substr(0, process.find('-'));
        if (!lock)
            return where + "renamed with no lock standing";
        if (!holder.empty() && holder != run)
            return where + "renamed under the lock of process " + holder;
        if (quant != (renames == 0))
            return where + "out of turn";
        holder = run;
        ++renames;
    }
    return renames == 1 ? "the last run renamed one file only" : "";
}

// How many open descriptors of processes other than this one name the file.
int openers(const fs::path& file) {
    int count = 0;
    const std::string own = std::to_string(getpid());
    std::error_code error;
    for (fs::directory_iterator process("/proc", error), end; !error && process != end;
         process.increment(error)) {
        const std::string id = process->path().filename().string();
        if (id.find_first_not_of("0123456789") != std::string::npos || id == own)
            continue;
        std::error_code unreadable;
        for (fs::directory_iterator fd(process->path() / "fd", unreadable), none;
             !unreadable && fd != none; fd.increment(unreadable)) {
            std::error_code gone;
            if (fs::read_symlink(fd->path(), gone) == file)
                ++count;
        }
    }
    return count;
}

// The strace program, or empty when there is none (or the programs are
// run through a runner of their own).
std::string strace_program() {
    if (std::getenv("E2E_RUNNER") && *std::getenv("E2E_RUNNER"))
        return {};
    for (const char* candidate : {"/usr/bin/strace", "/bin/strace"})
        if (::access(candidate, X_OK) == 0)
            return candidate;
    return {};
}

TEST(MarkquantLock, RunsThatJudgeOneStaleLockAtOnceTakeItAwayOnce) {
    // In each directory a lock whose run is gone and 15 runs that read their
    // parts list from one FIFO: they are let go at the same moment, so that
    // they all first see the lock, and judge it stale 10 s later, within
    // moments of each other. In half of the directories every rename and
    // deletion waits 5 ms first (strace), so that whatever a run does
    // between looking at the lock and acting on it takes long enough for
    // others to act meanwhile. Every run ends with its pair in place (one
    // run gets the row, the others an empty list), and the file system
    // shows one holder at a time. A Windows program cannot read a FIFO nor
    // be slowed so: under Wine the runs of two directories are started
    // together, their parts list a file.
    const bool wine = e2e::under_wine();
    const std::string strace = wine ? std::string() : strace_program();
    if (!wine && strace.empty())
        std::cout << "runs slowed down: left out: strace is not installed (Debian package "
                     "strace)\n";
    const int directories = wine ? 2 : 8;
    const int runs = 15;
    auto slowed = [&](int directory) { return !strace.empty() && directory % 2 == 1; };
    // A lock of a PC whose clock runs a day ahead, and an empty one.
    const std::string whole = lock_text("gone-pc", "windows", 4242, std::time(nullptr) + 86400);
    auto stale = [&](int directory) { return directory % 4 < 2 ? whole : std::string(); };
    std::vector<std::unique_ptr<e2e::scratch_directory>> places;
    std::vector<std::unique_ptr<directory_changes>> watches;
    std::vector<int> fifos;
    for (int d = 0; d < directories; ++d) {
        places.push_back(std::make_unique<e2e::scratch_directory>("markquant-storm"));
        const fs::path& place = places.back()->path();
        if (wine) {
            std::ofstream(place / "parts.txt", std::ios::binary) << one_record;
        } else {
            ASSERT_EQ(mkfifo((place / "parts.txt").c_str(), 0644), 0);
            // Held open for writing until every run has it open for reading.
            fifos.push_back(::open((place / "parts.txt").c_str(), O_RDWR | O_CLOEXEC));
            ASSERT_GE(fifos.back(), 0);
        }
        std::ofstream(place / lock_name, std::ios::binary) << stale(d);
        watches.push_back(std::make_unique<directory_changes>(place));
    }
    std::vector<e2e::run_result> results(directories * runs);
    std::vector<std::thread> threads;
    for (int k = 0; k < directories * runs; ++k) {
        threads.emplace_back([&, k] {
            e2e::run_request request;
            request.program = e2e::program_path("markquant");
            request.args = {"I"};
            if (slowed(k / runs)) {
                request.args = {"-f",
                                "-qq",
                                "-o",
                                "/dev/null",
                                "-e",
                                "trace=unlink,rename",
                                "-e",
                                "inject=unlink,rename:delay_enter=5ms",
                                request.program,
                                "I"};
                request.program = strace;
                // A sanitizer build's leak check cannot work under ptrace.
                request.env["ASAN_OPTIONS"] = "detect_leaks=0";
            }
            request.directory = places[k / runs]->path();
            request.timeout_seconds = 90;
            results[k] = e2e::run(request);
        });
    }
    for (int d = 0; d < static_cast<int>(fifos.size()); ++d) {
        const auto deadline = steady::now() + 30s;
        while (openers(places[d]->path() / "parts.txt") < runs && steady::now() < deadline)
            std::this_thread::sleep_for(10ms);
    }
    for (int fifo : fifos) {
        EXPECT_EQ(::write(fifo, one_record, std::strlen(one_record)),
                  static_cast<ssize_t>(std::strlen(one_record)));
        ::close(fifo);
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int d = 0; d < directories; ++d) {
        SCOPED_TRACE("directory " + std::to_string(d) + (slowed(d) ? ", slowed" : "") +
                     (stale(d).empty() ? ", empty lock" : ""));
        const std::vector<directory_changes::change> changes = watches[d]->stop();
        ASSERT_TRUE(watches[d]->whole());
        EXPECT_EQ(one_holder_at_a_time(changes, true), "");
        for (int k = d * runs; k < (d + 1) * runs; ++k) {
            EXPECT_EQ(results[k].status, 0) << results[k].err;
            EXPECT_EQ(results[k].err, "");
        }
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(places[d]->path()))
            left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"mark.in", "parts.txt", "quant.in"}));
        // One run's pair: the row's, or an empty list's.
        const std::string quant = places[d]->read("quant.in");
        EXPECT_EQ(places[d]->read("mark.in"), quant.empty() ? "" : one_record_mark);
        if (!quant.empty()) {
            EXPECT_EQ(quant, one_record_quant);
        }
    }
}

// The new files of a run still in the directory ("quant.in.new-PID-N").
std::vector<std::string> new_files(const fs::path& directory) {
    std::vector<std::string> found;
    std::error_code error;
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().find(".in.new-") != std::string::npos)
            found.push_back(it->path().filename().string());
    return found;
}

TEST(MarkquantLock, EndFromOutsideRemovesWhatTheRunHolds) {
    if (e2e::under_wine())
        GTEST_SKIP() << "the signal would reach the Wine loader, not the Windows program";
    const std::string strace = strace_program();
    if (strace.empty())
        GTEST_SKIP() << "strace is not installed (Debian package strace)";
    // Each way of ending from outside, at each moment a run holds files of
    // its own: its new pair while it waits for another run's lock; its
    // lock while it renames (each rename made to wait 1 s by strace); and
    // its takeover file while it takes a stale lock away (the same). The
    // signal is sent once the file shows; the run ends by it, and nothing
    // of the run is left: the old pair or, once its renames are under way,
    // which the signal waits for, the new one.
    enum class moment { waiting, holding_the_lock, taking_a_stale_lock_away };
    struct end_case {
        moment when;
        int signal_number;
    };
    std::vector<end_case> cases;
    for (moment when :
         {moment::waiting, moment::holding_the_lock, moment::taking_a_stale_lock_away})
        for (int signal_number : {SIGHUP, SIGINT, SIGTERM})
            cases.push_back({when, signal_number});
    const std::string live = lock_text("another-pc", "windows", 4242, std::time(nullptr));
    const std::string stale = "";
    std::vector<e2e::run_result> results(cases.size());
    std::vector<bool> signalled(cases.size());
    std::vector<std::thread> runs;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        runs.emplace_back([&, k] {
            const end_case& c = cases[k];
            e2e::run_request request = markquant_request();
            if (c.when == moment::waiting)
                request.files[lock_name] = live;
            if (c.when == moment::taking_a_stale_lock_away)
                request.files[lock_name] = stale;
            if (c.when != moment::waiting) {
                request.args = {"-f",
                                "-qq",
                                "-o",
                                "/dev/null",
                                "-e",
                                "trace=rename",
                                "-e",
                                "inject=rename:delay_enter=1s",
                                request.program,
                                "I"};
                request.program = strace;
                request.env["ASAN_OPTIONS"] = "detect_leaks=0";
            }
            const char* shows = c.when == moment::waiting            ? nullptr
                                : c.when == moment::holding_the_lock ? lock_name
                                                                     : "l___0000.tmp.takeover-1";
            std::thread ender;
            request.setup = [&](const fs::path& directory) {
                ender = std::thread([&, directory] {
                    const auto deadline = steady::now() + 30s;
                    while (steady::now() < deadline && (new_files(directory).size() < 2 ||
                                                        (shows && !fs::exists(directory / shows))))
                        std::this_thread::sleep_for(1ms);
                    const std::vector<std::string> pair = new_files(directory);
                    if (pair.empty())
                        return;
                    // "quant.in.new-PID-N" names the process.
                    const std::string name = pair.front();
                    kill(std::stoi(name.substr(name.find(".new-") + 5)), c.signal_number);
                    signalled[k] = true;
                });
            };
            results[k] = e2e::run(request);
            ender.join();
        });
    }
    for (std::thread& run : runs)
        run.join();
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const end_case& c = cases[k];
        SCOPED_TRACE(std::string(c.when == moment::waiting            ? "waiting"
                                 : c.when == moment::holding_the_lock ? "holding the lock"
                                                                      : "taking a lock away") +
                     ", signal " + std::to_string(c.signal_number));
        ASSERT_TRUE(signalled[k]);
        EXPECT_EQ(results[k].status, 128 + c.signal_number) << results[k].err;
        std::map<std::string, std::string> left = results[k].files;
        // Another run's lock stays as it was; a stale one may be gone.
        if (c.when == moment::waiting) {
            EXPECT_EQ(left[lock_name], live);
        }
        if (c.when != moment::holding_the_lock && left.count(lock_name))
            left.erase(lock_name);
        std::map<std::string, std::string> expected = old_pair;
        expected["parts.txt"] = one_record;
        if (c.when == moment::holding_the_lock && left["quant.in"] == one_record_quant) {
            expected["quant.in"] = one_record_quant;
            expected["mark.in"] = one_record_mark;
        }
        EXPECT_EQ(left, expected);
    }
}

}  // namespace
