// Faults injected into a whole run of bomreport: every file it writes made
// to fail in turn (a file-size limit; a failing print spooler is among the
// report's tests), extract files that change between the dialogue and the
// extraction, and a huge extract line that must not be held in memory.
// Every case ends with its own message and exit status 1, never 0, and
// leaves no temporary file; a link at the report's name is not a fault of
// the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bomreport_e2e_scripts.h"
#include "harness.h"

namespace {

namespace fs = std::filesystem;

constexpr long long record_bytes = 121;
constexpr long long run_bytes = 2000 * record_bytes;

// A run over the named extract files (typed in lower case) with the report
// going to `output` ("" for the printer), every category selected.
e2e::run_request run_over(const std::vector<std::string>& names, const std::string& output_answer) {
    return bomreport_e2e::scripted_run(names, output_answer);
}

using bomreport_e2e::item_extract_lines;

TEST(BomreportFaults, EveryFileWrittenFailsAtTheFileSizeLimit) {
    struct limit_case {
        const char* what;
        int records;
        bool distinct_descriptions;
        long long limit;
        const char* message;
    };
    const std::vector<limit_case> cases = {
        // A short report may sit in the stream's buffer until the close,
        // where its failure must still show.
        {"short report", 1, false, 200, "\nError writing BOM.OUT"},
        {"long report", 1999, false, 10000, "\nError writing BOM.OUT"},
        {"first run file", 2000, false, 100000, "\nError writing merge file"},
        // The runs fit the limit exactly; the sort file holds more.
        {"sort file", 4001, false, run_bytes, "\nError writing sort file"},
        // The sort file fits; the report is larger and fails.
        {"report on the sort-file way", 2001, true, run_bytes + record_bytes,
         "\nError writing BOM.OUT"},
    };
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::run_request request = run_over({"beams"}, "bom");
        request.files["BEAMS.TXT"] = item_extract_lines(c.records, c.distinct_descriptions);
        request.file_size_limit = c.limit;
        const bomreport_e2e::temporary_area area;
        area.give_to(request);
        e2e::run_result result = e2e::run(request);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.message);
        // Every temporary file went with the run's private directory.
        EXPECT_EQ(e2e::file_names(result), std::vector<std::string>{"BEAMS.TXT"});
        EXPECT_EQ(area.entries(), std::vector<std::string>{});
    }
}

// A file system of its own (tmpfs) with the given options, mounted at a
// directory of its own; unmounted again on every way out.
class small_tmpfs {
  public:
    explicit small_tmpfs(const std::string& options) : scratch_("bomreport_tmpfs") {
        mounted_ = ::mount("tmpfs", scratch_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
        error_ = mounted_ ? "" : std::strerror(errno);
    }
    ~small_tmpfs() {
        if (mounted_)
            ::umount2(scratch_.path().c_str(), MNT_DETACH);
    }
    small_tmpfs(const small_tmpfs&) = delete;
    small_tmpfs& operator=(const small_tmpfs&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    const fs::path& path() const { return scratch_.path(); }

  private:
    e2e::scratch_directory scratch_;
    bool mounted_ = false;
    std::string error_;
};

// Fills the file system of the directory: a file grows until a write fails.
void fill_up(const fs::path& directory) {
    int descriptor = ::open((directory / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(descriptor, 0);
    const std::string block(4096, 'f');
    while (::write(descriptor, block.data(), block.size()) > 0) {
    }
    ::close(descriptor);
}

TEST(BomreportFaults, TemporaryAreaThatCannotTakeTheRun) {
    // TMPDIR names a directory that is missing, a file, one this user may
    // not write, or a full file system: no room for a file's bytes, or none
    // for a new name at all. The run ends as when its first run file cannot
    // be made or written, after the count of 2000 members, with nothing
    // left in the job directory or the temporary area.
    if (e2e::under_wine())
        GTEST_SKIP() << "Wine's temporary folder passes over a TMP that names no directory it "
                        "can use, and is not kept to the host's permission bits";
    const bool root = ::geteuid() == 0;
    std::vector<std::unique_ptr<small_tmpfs>> mounts;
    // A small tmpfs as the area; "" with the reason in skip where there is
    // none.
    auto tmpfs_area = [&](const std::string& options, bool fill, std::string& skip) {
        if (!root) {
            skip = "needs root to mount a small tmpfs";
            return std::string();
        }
        mounts.push_back(std::make_unique<small_tmpfs>(options));
        if (!mounts.back()->mounted()) {
            skip = "tmpfs cannot be mounted here: " + mounts.back()->error();
            return std::string();
        }
        if (fill)
            fill_up(mounts.back()->path());
        return mounts.back()->path().string();
    };
    struct area_case {
        const char* what;
        const char* message;
    };
    const area_case cases[] = {
        {"missing", "\nError opening merge file for write"},
        {"a file", "\nError opening merge file for write"},
        {"not writable", "\nError opening merge file for write"},
        {"full", "\nError writing merge file"},
        {"without a free name", "\nError opening merge file for write"},
    };
    for (const area_case& c : cases) {
        SCOPED_TRACE(c.what);
        const e2e::scratch_directory scratch("bomreport_area");
        fs::permissions(scratch.path(), fs::perms::all);
        const std::string what = c.what;
        std::string skip;
        std::string area;
        if (what == "missing") {
            area = (scratch.path() / "missing").string();
        } else if (what == "a file") {
            area = (scratch.path() / "file").string();
            std::ofstream(area) << "x";
        } else if (what == "not writable") {
            area = (scratch.path() / "read-only").string();
            fs::create_directory(area);
            fs::permissions(area, fs::perms(0555));
        } else if (what == "full") {
            area = tmpfs_area("size=64k,mode=1777", true, skip);
        } else {
            area = tmpfs_area("size=1m,nr_inodes=1,mode=1777", false, skip);
        }
        if (area.empty()) {
            std::printf("skipped, %s: %s\n", c.what, skip.c_str());
            continue;
        }
        e2e::run_request request = run_over({"beams"}, "bom");
        request.files["BEAMS.TXT"] = item_extract_lines(2001);
        request.env["TMPDIR"] = area;
        // Root writes any directory: the run is another user's then.
        if (root) {
            request.user_id = 4242;
            request.setup = [](const fs::path& directory) {
                fs::permissions(directory, fs::perms::all);
            };
        }
        e2e::run_result result = e2e::run(request);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.message);
        EXPECT_TRUE(result.out.ends_with("\b\b\b\b\b 2000")) << result.out;
        EXPECT_EQ(e2e::file_names(result), std::vector<std::string>{"BEAMS.TXT"});
        std::vector<std::string> left;
        std::error_code no_directory;
        for (const auto& entry : fs::directory_iterator(area, no_directory))
            if (entry.path().filename() != "filler")
                left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{});
    }
}

TEST(BomreportFaults, LinkToAFullDeviceAtTheReportsName) {
    if (e2e::under_wine())
        GTEST_SKIP() << "Wine follows the host's symbolic links: a Windows program cannot see or "
                        "remove the link itself";
    // A link at the report's name is never written through: the run's own
    // file takes its place, and the run succeeds. FULL.OUT exists, so the
    // overwrite question is answered Y: in memory and on the sort-file way.
    for (int records : {1999, 2001}) {
        SCOPED_TRACE(records);
        e2e::run_request request = run_over({"beams"}, "full\nY");
        request.files["BEAMS.TXT"] = item_extract_lines(records);
        request.setup = [&](const fs::path& directory) {
            fs::create_symlink("/dev/full", directory / "FULL.OUT");
        };
        e2e::run_result result = e2e::run(request);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        ASSERT_EQ(result.files.count("FULL.OUT"), 1u);
        EXPECT_TRUE(result.files["FULL.OUT"].starts_with("\fSTRUCTURAL BILL OF MATERIALS"));
    }
}

TEST(BomreportFaults, ExtractFileChangedAfterTheDialogue) {
    // FIRST.TXT changes once the dialogue has accepted both files; the
    // extraction opens it after that.
    struct change_case {
        const char* what;
        void (*change)(const fs::path& first);
    };
    const change_case cases[] = {
        {"removed", [](const fs::path& first) { fs::remove(first); }},
        {"replaced by a directory",
         [](const fs::path& first) {
             fs::remove(first);
             fs::create_directory(first);
         }},
    };
    for (const change_case& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::run_request request = bomreport_e2e::scripted_run_changed_after_files(
            {"first", "second"}, "bom",
            [&](const fs::path& directory) { c.change(directory / "FIRST.TXT"); });
        request.files["FIRST.TXT"] = item_extract_lines(3);
        request.files["SECOND.TXT"] = item_extract_lines(3);
        request.timeout_seconds = 30;
        e2e::run_result result = e2e::run(request);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "\nError opening input file FIRST.TXT");
        EXPECT_TRUE(result.out.ends_with("\nRecords extracted:     0")) << result.out;
        EXPECT_EQ(result.files.count("BOM.OUT"), 0u);
    }
}

// Writes `count` copies of `fill` in large blocks.
bool write_repeated(int descriptor, char fill, long long count) {
    std::string block(1 << 20, fill);
    while (count > 0) {
        std::size_t part = count < static_cast<long long>(block.size())
                               ? static_cast<std::size_t>(count)
                               : block.size();
        ssize_t written = ::write(descriptor, block.data(), part);
        if (written <= 0)
            return false;
        count -= written;
    }
    return true;
}

// A run over HUGE.TXT, a FIFO whose one line is `head`, `count` copies of
// `fill` and `tail`, and an empty SECOND.TXT after it, also a FIFO. Both
// are regular files while the dialogue tests them and FIFOs after. The
// thread that serves the FIFOs answers every later open of them in the
// order the run makes them: the extraction, the listing page's dates.
e2e::run_result run_over_streamed_line(const std::string& head, char fill, long long count,
                                       const std::string& tail) {
    std::thread server;
    e2e::run_request request = bomreport_e2e::scripted_run_changed_after_files(
        {"huge", "second"}, "bom", [&](const fs::path& directory) {
            fs::path huge = directory / "HUGE.TXT";
            fs::path second = directory / "SECOND.TXT";
            ASSERT_TRUE(bomreport_e2e::replace_by_fifo(huge));
            ASSERT_TRUE(bomreport_e2e::replace_by_fifo(second));
            server = std::thread([=] {
                int descriptor = e2e::open_when_read(huge, std::chrono::seconds(20));
                if (descriptor < 0)
                    return;
                bool whole = ::write(descriptor, head.data(), head.size()) ==
                                 static_cast<ssize_t>(head.size()) &&
                             write_repeated(descriptor, fill, count) &&
                             ::write(descriptor, tail.data(), tail.size()) ==
                                 static_cast<ssize_t>(tail.size());
                ::close(descriptor);
                // Only when the first file was read to its end without a
                // failure: the second one is read, then the listing page
                // opens both for their dates.
                if (whole) {
                    for (const fs::path& fifo : {second, huge, second}) {
                        descriptor = e2e::open_when_read(fifo, std::chrono::seconds(5));
                        if (descriptor < 0)
                            return;
                        ::close(descriptor);
                    }
                }
            });
        });
    request.files["HUGE.TXT"] = "";
    request.files["SECOND.TXT"] = "";
    request.timeout_seconds = 600;
    e2e::run_result result = e2e::run(request);
    if (server.joinable())
        server.join();
    return result;
}

TEST(BomreportFaults, GigabyteLineIsSkippedNotStored) {
    if (e2e::under_wine())
        GTEST_SKIP() << "FIFOs are a POSIX file type: Wine does not open them as Windows opens "
                        "a file";
    // The peak memory of a run over a short line, for comparison.
    e2e::run_result baseline =
        run_over_streamed_line("| 1 | W8X31 |  12 |  1.0, 2.0, ", 'D', 10, " |\r\n");
    ASSERT_EQ(baseline.status, 0) << baseline.err;
    ASSERT_GT(baseline.max_rss_kb, 0);

    const long long gigabyte = 1LL << 30;
    struct huge_case {
        const char* what;
        std::string head;
        std::string tail;
        int status;
        const char* message;
    };
    const huge_case cases[] = {
        // No "|" at all after the size begins: the field runs to the end.
        {"size without a bar", "| 1 | ", "", 1, "\nError reading input file"},
        // A well-formed line with a huge description: it keeps its first
        // characters and the run ends with a report.
        {"huge description", "| 1 | W8X31 |  12 |  1.0, 2.0, ", " |\r\n", 0, ""},
    };
    for (const huge_case& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::run_result result = run_over_streamed_line(c.head, 'D', gigabyte, c.tail);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.message);
        // A few megabytes at most beyond the short run's peak.
        EXPECT_LT(result.max_rss_kb, baseline.max_rss_kb + 4096)
            << "baseline " << baseline.max_rss_kb << " kB";
        std::printf("peak memory: %ld kB (a short line: %ld kB)\n", result.max_rss_kb,
                    baseline.max_rss_kb);
        if (c.status == 0) {
            const std::string& report = result.files["BOM.OUT"];
            EXPECT_NE(report.find("      | " + std::string(71, 'D') + "\r\n"), std::string::npos);
            EXPECT_NE(report.find("00001 |      1'- 0\""), std::string::npos);
        }
    }
}

}  // namespace
