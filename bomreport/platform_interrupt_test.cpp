// The files a run must not leave behind when it is ended from outside: a
// child process registers files and makes its private directory with
// temporary files in it, is sent a signal and must end by that signal with
// the registered files and the directory gone and the others left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform.h"

namespace bomreport {
namespace {

namespace fs = std::filesystem;

class InterruptRemoval : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        directory_ =
            fs::temp_directory_path() /
            ("bomreport-interrupt-" + std::to_string(getpid()) + "-" + std::to_string(GetParam()));
        fs::create_directories(directory_ / "area");
        for (const char* name : {"report", "print", "forgotten", "other"})
            std::ofstream(directory_ / name) << name;
    }
    void TearDown() override { fs::remove_all(directory_); }
    std::string path(const char* name) const { return (directory_ / name).string(); }

    fs::path directory_;
};

TEST_P(InterruptRemoval, DeletesTheRegisteredFilesAndEndsByTheSignal) {
    const int signal_number = GetParam();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("TMPDIR", path("area").c_str(), 1);
        private_directory directory;
        temporary_file run, sort, removed;
        if (!directory.create() || !run.create(directory, "m___0000.tmp") ||
            !removed.create(directory, "m___0001.tmp") || !sort.create(directory, "s___0000.tmp"))
            _exit(3);
        std::fputs("records", run.stream());
        removed.remove();
        remove_on_interrupt(removal_slot::report_file, path("forgotten").c_str());
        // A new registration under the same purpose replaces the old one.
        remove_on_interrupt(removal_slot::report_file, path("report").c_str());
        remove_on_interrupt(removal_slot::print_file, path("other").c_str());
        keep_on_interrupt(removal_slot::print_file);
        remove_on_interrupt(removal_slot::print_file, path("print").c_str());
        keep_on_interrupt(removal_slot::print_file);
        remove_on_interrupt(removal_slot::print_file, path("print").c_str());
        raise(signal_number);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_TRUE(fs::is_empty(path("area")));
    EXPECT_FALSE(fs::exists(path("report")));
    EXPECT_FALSE(fs::exists(path("print")));
    EXPECT_TRUE(fs::exists(path("forgotten")));
    EXPECT_TRUE(fs::exists(path("other")));
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptRemoval, ::testing::Values(SIGINT, SIGTERM, SIGHUP));

TEST(InterruptRemovalIgnored, ASignalIgnoredAtTheStartStaysIgnored) {
    const fs::path file =
        fs::temp_directory_path() / ("bomreport-interrupt-ignored-" + std::to_string(getpid()));
    std::ofstream(file) << "x";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGHUP, SIG_IGN);
        remove_on_interrupt(removal_slot::report_file, file.c_str());
        raise(SIGHUP);
        _exit(7);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    EXPECT_TRUE(fs::exists(file));
    fs::remove(file);
}

}  // namespace
}  // namespace bomreport
