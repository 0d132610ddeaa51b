// The pair "quant.in" and "mark.in" in a job directory that others use:
// the permission bits of the old files, the job directory's lock
// "l___0000.tmp" of another run (live, or in the way), and many runs at
// once. markquant_e2e_lock_test.cpp holds the lock's own cases.
#include "markquant_e2e_pair.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using namespace markquant_e2e;

// The new files of a run still in the directory ("quant.in.new-PID-N").
std::vector<fs::path> new_files(const fs::path& directory) {
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().find(".new-") != std::string::npos)
            found.push_back(it->path());
    return found;
}

// Waits (up to 30 s) until the run has written its new pair and waits for
// the lock; false if it never does.
bool wait_for_new_pair(const fs::path& directory) {
    for (int i = 0; i < 3000; ++i) {
        if (new_files(directory).size() == 2)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(MarkquantPair, PermissionBitsOfTheOldFilesCarryOver) {
    if (e2e::under_wine())
        GTEST_SKIP() << "Windows files have no POSIX permission bits";
    e2e::run_request request = markquant_request();
    request.keep_directory = true;
    request.setup = [](const fs::path& directory) {
        fs::permissions(directory / "quant.in", fs::perms(0600));
        fs::permissions(directory / "mark.in", fs::perms(0664));
    };
    e2e::run_result result = e2e::run(request);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.files["quant.in"], one_record_quant);
    EXPECT_EQ(result.files["mark.in"], one_record_mark);
    EXPECT_EQ(fs::status(result.directory / "quant.in").permissions(), fs::perms(0600));
    EXPECT_EQ(fs::status(result.directory / "mark.in").permissions(), fs::perms(0664));
    fs::remove_all(result.directory);
}

TEST(MarkquantPair, OutputThisUserMayNotWriteStays) {
    if (e2e::under_wine())
        GTEST_SKIP() << "Wine runs only as the owner of its prefix";
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make files of another user and run as a third";
    // One file of the old pair of user 65534, mode 644, the other one
    // writable by everybody, in a directory that everybody may write; the
    // run by user 4242 is refused as an open for writing would be.
    for (const char* refused : {"quant.in", "mark.in"}) {
        SCOPED_TRACE(refused);
        e2e::run_request request = markquant_request();
        request.user_id = 4242;
        request.setup = [&](const fs::path& directory) {
            fs::permissions(directory, fs::perms::all);
            ASSERT_EQ(::chown((directory / refused).c_str(), 65534, 65534), 0);
            fs::permissions(directory / refused, fs::perms(0644));
            const char* other = std::string(refused) == "quant.in" ? "mark.in" : "quant.in";
            fs::permissions(directory / other, fs::perms(0666));
        };
        e2e::run_result result = e2e::run(request);
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(result.err,
                  std::string("markquant: cannot create ") + refused + ": Permission denied\n");
        std::map<std::string, std::string> left = old_pair;
        left["parts.txt"] = one_record;
        EXPECT_EQ(result.files, left);
    }
}

TEST(MarkquantPair, LiveLockOfAnotherHostIsWaitedFor) {
    e2e::run_request request = markquant_request();
    const std::string lock = lock_text("another-pc", "windows", 4242, std::time(nullptr));
    request.files[lock_name] = lock;
    std::atomic<bool> waited_with_old_pair = false;
    std::thread other_run;
    request.setup = [&](const fs::path& directory) {
        // The other run lets go some time after this one has written its
        // new pair; until then the old pair stays.
        other_run = std::thread([&, directory] {
            if (!wait_for_new_pair(directory))
                return;
            std::this_thread::sleep_for(300ms);
            waited_with_old_pair =
                e2e::read_file(directory / "quant.in") == old_pair.at("quant.in") &&
                e2e::read_file(directory / "mark.in") == old_pair.at("mark.in");
            fs::remove(directory / lock_name);
        });
    };
    e2e::run_result result = e2e::run(request);
    other_run.join();
    EXPECT_TRUE(waited_with_old_pair);
    expect_new_pair(result);
}

TEST(MarkquantPair, LockThatCannotBeCreatedLeavesTheOldPair) {
    e2e::run_request request = markquant_request();
    request.setup = [](const fs::path& directory) { fs::create_directory(directory / lock_name); };
    e2e::run_result result = e2e::run(request);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "markquant: cannot create lock file l___0000.tmp\n");
    std::map<std::string, std::string> left = old_pair;
    left["parts.txt"] = one_record;
    EXPECT_EQ(result.files, left);
}

TEST(MarkquantPair, ManyRunsAtOnceLeaveOneRunsPair) {
    // Run k finds the parts list of some run j (each is put in place
    // whole): 50,000 + 25,000 (9 - j) equal rows of size S<j> whose second real
    // is j, so quant.in is one record naming S<j> and mark.in a record with
    // j for every row. The lists differ in length, so that writes of two
    // runs into one file would not leave a whole file of either.
    constexpr int runs = 10;
    auto rows_of = [](int j) { return 50000 + 25000 * (runs - 1 - j); };
    auto parts_of = [&](int j) {
        std::string text;
        for (int i = 0; i < rows_of(j); ++i)
            text += "'3','S" + std::to_string(j) + "','120',1," + std::to_string(j) + ",'A'\r\n";
        return text;
    };
    auto quant_of = [&](int j) {
        return std::to_string(rows_of(j)) + "\r\n1\r\nS" + std::to_string(j) +
               "\r\nA\r\n10'-0''\r\n";
    };
    auto mark_of = [&](int j) {
        std::string text;
        for (int i = 0; i < rows_of(j); ++i)
            text += "1\r\n1.000000\r\n" + std::to_string(j) + ".000000\r\n";
        return text;
    };
    char pattern[] = "/tmp/markquant-many.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path directory = pattern;
    std::vector<e2e::run_result> results(runs);
    std::vector<std::thread> threads;
    std::atomic<int> ready = 0;
    for (int k = 0; k < runs; ++k) {
        threads.emplace_back([&, k] {
            e2e::run_request request;
            request.program = e2e::program_path("markquant");
            request.args = {"I"};
            request.directory = directory;
            // The runs start a little apart, so that most of them read their
            // own list while the ones before them are still writing.
            request.setup = [&, k](const fs::path& dir) {
                const fs::path own = dir / ("parts.txt." + std::to_string(k));
                std::ofstream(own, std::ios::binary) << parts_of(k);
                ++ready;
                while (ready < runs)
                    std::this_thread::yield();
                std::this_thread::sleep_for(k * 3ms);
                fs::rename(own, dir / "parts.txt");
            };
            results[k] = e2e::run(request);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int k = 0; k < runs; ++k) {
        SCOPED_TRACE("run " + std::to_string(k));
        EXPECT_EQ(results[k].status, 0) << results[k].err;
        EXPECT_EQ(results[k].err, "");
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(directory))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"mark.in", "parts.txt", "quant.in"}));
    const std::string quant = e2e::read_file(directory / "quant.in");
    const std::string mark = e2e::read_file(directory / "mark.in");
    int pair_of = -1;
    for (int j = 0; j < runs; ++j)
        if (quant == quant_of(j))
            pair_of = j;
    ASSERT_NE(pair_of, -1) << quant;
    EXPECT_EQ(mark, mark_of(pair_of)) << "mark.in is not of the run whose quant.in stays";
    fs::remove_all(directory);
}

}  // namespace
