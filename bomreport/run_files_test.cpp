#include "run_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fatal.h"

namespace bomreport {
namespace {

namespace fs = std::filesystem;

sort_record record_of(const std::string& description) {
    extract_record source;
    source.category_number = 1;
    std::strncpy(source.description, description.c_str(), description_room);
    std::strcpy(source.size, "W8X31");
    std::strcpy(source.length_text, "120");
    sort_record record;
    pack_sort_record(source, record);
    return record;
}

std::string read_bytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The descriptions of the records of a file, in file order.
std::vector<std::string> descriptions_in(const std::string& name) {
    std::string bytes = read_bytes(name);
    EXPECT_EQ(bytes.size() % sort_record_size, 0u);
    std::vector<std::string> descriptions;
    for (std::size_t at = 0; at + sort_record_size <= bytes.size(); at += sort_record_size) {
        std::string description =
            bytes.substr(at + sort_description_offset, sort_description_width);
        descriptions.push_back(description.substr(0, description.find_last_not_of(' ') + 1));
    }
    return descriptions;
}

void no_console() {}

// A limit on the size of the files this process writes while it lives, as a
// full disk would set: writes beyond it fail (SIGXFSZ ignored meanwhile).
class file_size_limit {
  public:
    explicit file_size_limit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &previous_);
        previous_action_ = signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = previous_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~file_size_limit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        signal(SIGXFSZ, previous_action_);
    }
    file_size_limit(const file_size_limit&) = delete;
    file_size_limit& operator=(const file_size_limit&) = delete;

  private:
    struct rlimit previous_ {};
    void (*previous_action_)(int) = SIG_DFL;
};

// Runs each test with the temporary area (TMPDIR) in a fresh directory of
// its own, and a run set opened there. At the end the run set goes, and
// the temporary area must be empty again.
class RunFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* area = std::getenv("TMPDIR");
        previous_area_ = area ? std::optional<std::string>(area) : std::nullopt;
        std::random_device seed;
        area_ = fs::temp_directory_path() /
                ("run_files_test." + std::to_string(seed()) + std::to_string(seed()));
        fs::create_directory(area_);
        setenv("TMPDIR", area_.c_str(), 1);
        runs_ = open_run_set();
    }
    void TearDown() override {
        runs_.reset();
        EXPECT_TRUE(fs::is_empty(area_));
        if (previous_area_)
            setenv("TMPDIR", previous_area_->c_str(), 1);
        else
            unsetenv("TMPDIR");
        fs::remove_all(area_);
    }

    // The path of a temporary file of the run set.
    std::string path(const char* name) const { return runs_->directory.path_of(name); }
    std::string sort_file() const { return path(sort_file_name); }

    // Lets the run set go and opens a new one, with a new numbering.
    void open_again() {
        runs_.reset();
        runs_ = open_run_set();
        ranks_ = std::make_unique<head_ranks>();
    }

    // Writes one run of the records, kept in the store in this order.
    static void write_records(run_set& runs, head_ranks& ranks,
                              const std::vector<sort_record>& records) {
        record_store batch;
        for (const sort_record& record : records) {
            batch.next_block() = record;
            batch.add();
        }
        write_run(runs, ranks, batch);
    }
    // Writes one run of records with these descriptions, in this order.
    void write(const std::vector<std::string>& descriptions) {
        std::vector<sort_record> records;
        for (const auto& d : descriptions)
            records.push_back(record_of(d));
        write_records(*runs_, *ranks_, records);
    }
    void merge() { merge_runs(*runs_, *ranks_, no_console); }

    // The message of the failure that f ends with.
    template <typename F>
    static std::string failure_of(F f) {
        try {
            f();
        } catch (const fatal_exit& e) {
            EXPECT_EQ(e.status(), 1);
            return e.message();
        }
        ADD_FAILURE() << "no failure";
        return "";
    }

    fs::path area_;
    std::unique_ptr<run_set> runs_;
    std::unique_ptr<head_ranks> ranks_ = std::make_unique<head_ranks>();

  private:
    std::optional<std::string> previous_area_;
};

TEST_F(RunFiles, HoldsItsFilesInAPrivateDirectoryOfTheTemporaryArea) {
    // Made new, for this user alone, in TMPDIR.
    std::vector<fs::path> made;
    for (const auto& entry : fs::directory_iterator(area_))
        made.push_back(entry.path());
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(made[0].filename().string().starts_with("bomreport-"));
    EXPECT_EQ(fs::status(made[0]).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::path(path("m___0000.tmp")), made[0] / "m___0000.tmp");
    write({"B", "A"});
    write({"C"});
    merge();
    EXPECT_EQ(descriptions_in(sort_file()), (std::vector<std::string>{"A", "B", "C"}));
    // The run set's end takes the sort file and the directory with it.
    runs_.reset();
    EXPECT_TRUE(fs::is_empty(area_));

    // A run that ends on an error before its merge: the run files go with
    // the directory. The directory's own removal leaves nothing either.
    runs_ = open_run_set();
    write({"A"});
    write({"B"});
    runs_.reset();
    EXPECT_TRUE(fs::is_empty(area_));
    runs_ = open_run_set();
    write({"A"});
    runs_->directory.remove();
    EXPECT_TRUE(fs::is_empty(area_));
}

TEST_F(RunFiles, EndsTheRunWhenThePrivateDirectoryCannotBeMade) {
    runs_.reset();
    // A temporary area that is missing or no directory.
    for (const char* name : {"missing", "file"}) {
        SCOPED_TRACE(name);
        if (std::string(name) == "file")
            std::ofstream(area_ / name) << "x";
        setenv("TMPDIR", (area_ / name).c_str(), 1);
        EXPECT_EQ(failure_of([] { open_run_set(); }), "\nError opening merge file for write");
    }
    fs::remove(area_ / "file");
    setenv("TMPDIR", area_.c_str(), 1);
}

TEST_F(RunFiles, WritesEachRunSortedUnderItsName) {
    write({"D", "C", "B", "A"});
    write({"E"});
    EXPECT_EQ(runs_->run_count, 2);
    EXPECT_STREQ(runs_->run_names[1].data(), "m___0001.tmp");
    EXPECT_EQ(descriptions_in(path("m___0000.tmp")),
              (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(fs::file_size(path("m___0000.tmp")), 4 * sort_record_size);
    EXPECT_EQ(descriptions_in(path("m___0001.tmp")), (std::vector<std::string>{"E"}));
}

TEST_F(RunFiles, MergesRunsThatInterleave) {
    write({"C", "A"});
    write({"D", "B"});
    bool sort_file_there_first = false;
    merge_runs(*runs_, *ranks_, [&] {
        sort_file_there_first = fs::exists(sort_file()) && fs::exists(path("m___0000.tmp"));
    });
    EXPECT_TRUE(sort_file_there_first);
    EXPECT_EQ(descriptions_in(sort_file()), (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(runs_->run_count, 0);
    EXPECT_FALSE(fs::exists(path("m___0000.tmp")));
    EXPECT_FALSE(fs::exists(path("m___0001.tmp")));
}

TEST_F(RunFiles, MergesEighteenRunsIntoOneOrder) {
    std::mt19937 random(1990);
    std::vector<std::string> all;
    for (int run = 0; run < max_runs; ++run) {
        std::vector<std::string> batch;
        int size = run == 7 ? 1 : 1 + static_cast<int>(random() % 300);
        for (int i = 0; i < size; ++i)
            batch.push_back(std::to_string(random() % 5000));
        all.insert(all.end(), batch.begin(), batch.end());
        write(batch);
    }
    merge();
    std::sort(all.begin(), all.end());
    EXPECT_EQ(descriptions_in(sort_file()), all);
    for (int run = 0; run < max_runs; ++run)
        EXPECT_FALSE(fs::exists(path(runs_->run_names[static_cast<std::size_t>(run)].data())));
}

// More distinct heads than the extraction's numbering keeps (the later runs
// number their own), records that differ only in their length texts, and a
// run file damaged on disk before the merge (a NUL in a head, a head no run
// wrote): the sort file is still every record in record comparison order.
TEST_F(RunFiles, MergesRecordsOfHeadsNotNumberedAndDamagedRecords) {
    std::mt19937 random(2026);
    std::vector<std::string> all;
    for (int run = 0; run < 4; ++run) {
        std::vector<sort_record> records;
        for (int i = 0; i < 2000; ++i) {
            extract_record source;
            source.category_number = static_cast<std::int16_t>(1 + random() % 8);
            std::snprintf(source.description, sizeof source.description, "HEAD %05u",
                          static_cast<unsigned>(random() % 20000));
            std::strcpy(source.size, "W8X31");
            std::snprintf(source.length_text, sizeof source.length_text, "%s%u.5",
                          random() % 2 ? "1234567" : "", static_cast<unsigned>(random() % 100));
            records.emplace_back();
            pack_sort_record(source, records.back());
        }
        write_records(*runs_, *ranks_, records);
    }
    // The last record of run 2 (the largest of its run) is damaged: a NUL
    // in its head keeps it the largest of its run.
    std::string bytes = read_bytes(path("m___0002.tmp"));
    bytes[bytes.size() - sort_record_size + 30] = '\0';
    bytes[bytes.size() - sort_record_size] = '~';
    std::ofstream(path("m___0002.tmp"), std::ios::binary) << bytes;
    for (int run = 0; run < 4; ++run) {
        std::string run_bytes =
            read_bytes(path(runs_->run_names[static_cast<std::size_t>(run)].data()));
        for (std::size_t at = 0; at < run_bytes.size(); at += sort_record_size)
            all.push_back(run_bytes.substr(at, sort_record_size));
    }
    merge();
    std::string merged = read_bytes(sort_file());
    ASSERT_EQ(merged.size(), all.size() * sort_record_size);
    std::vector<std::string> sorted;
    for (std::size_t at = 0; at < merged.size(); at += sort_record_size)
        sorted.push_back(merged.substr(at, sort_record_size));
    auto compare = [](const std::string& a, const std::string& b) {
        sort_record ra;
        sort_record rb;
        std::memcpy(ra.bytes, a.data(), sort_record_size);
        std::memcpy(rb.bytes, b.data(), sort_record_size);
        return compare_sort_records(ra, rb);
    };
    for (std::size_t i = 1; i < sorted.size(); ++i)
        ASSERT_LE(compare(sorted[i - 1], sorted[i]), 0) << i;
    std::sort(all.begin(), all.end());
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(all, sorted);
}

TEST_F(RunFiles, RefusesANineteenthRun) {
    for (int run = 0; run < max_runs; ++run)
        write({"A"});
    EXPECT_EQ(failure_of([&] { write({"B"}); }), "\nOnly 18 merge files allowed");
    EXPECT_FALSE(fs::exists(path("m___0018.tmp")));
    EXPECT_TRUE(fs::exists(path("m___0017.tmp")));
}

TEST_F(RunFiles, EndsTheRunOnFilesThatFail) {
    fs::create_directory(path("m___0000.tmp"));
    EXPECT_EQ(failure_of([&] { write({"A"}); }), "\nError opening merge file for write");
    fs::remove(path("m___0000.tmp"));

    // A full disk: the close of a short run fails, a long run's writes.
    {
        file_size_limit full(100);
        EXPECT_EQ(failure_of([&] { write({"A"}); }), "\nError writing merge file");
        fs::remove(path("m___0000.tmp"));
        EXPECT_EQ(failure_of([&] { write(std::vector<std::string>(2000, "A")); }),
                  "\nError writing merge file");
    }
    fs::remove(path("m___0000.tmp"));
    EXPECT_EQ(runs_->run_count, 0);

    write({"A", "C"});
    write({"B"});
    fs::create_directory(sort_file());
    EXPECT_EQ(failure_of([&] { merge(); }), "\nError opening sort file for write");
    fs::remove(sort_file());

    // The runs (242 and 121 bytes) are written; the sort file (363) is not.
    {
        file_size_limit full(300);
        EXPECT_EQ(failure_of([&] { merge(); }), "\nError writing sort file");
    }
    EXPECT_TRUE(fs::exists(path("m___0000.tmp")));
    EXPECT_TRUE(fs::exists(path("m___0001.tmp")));
}

TEST_F(RunFiles, ReadsEachRunBackThroughTheStreamItWasWrittenWith) {
    // A run file's name removed, or another file put under it, after the
    // run was written: the merge still reads the run's own records.
    for (bool replaced : {false, true}) {
        SCOPED_TRACE(replaced);
        open_again();
        write({"A", "C"});
        write({"B"});
        fs::remove(path("m___0001.tmp"));
        if (replaced)
            std::ofstream(path("m___0001.tmp"), std::ios::binary)
                << std::string(sort_record_size, 'Z');
        merge();
        EXPECT_EQ(descriptions_in(sort_file()), (std::vector<std::string>{"A", "B", "C"}));
        EXPECT_FALSE(fs::exists(path("m___0000.tmp")));
    }

    // The run's own file emptied, or cut short of its first whole record.
    for (const char* left : {"", "partial"}) {
        SCOPED_TRACE(left);
        open_again();
        write({"A", "C"});
        write({"B"});
        std::ofstream(path("m___0001.tmp"), std::ios::binary) << left;
        EXPECT_EQ(failure_of([&] { merge(); }), "\nError reading merge file m___0001.tmp");
    }
}

TEST_F(RunFiles, EndsARunAtItsLastWholeRecord) {
    // Bytes short of a whole record after the first one are the run's end:
    // the run stops there and the merge goes on with the others.
    write({"A", "C"});
    write({"B"});
    std::ofstream(path("m___0001.tmp"), std::ios::binary | std::ios::app) << "partial";
    merge();
    EXPECT_EQ(descriptions_in(sort_file()), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(runs_->run_count, 0);
    EXPECT_FALSE(fs::exists(path("m___0000.tmp")));
    EXPECT_FALSE(fs::exists(path("m___0001.tmp")));
}

}  // namespace
}  // namespace bomreport
