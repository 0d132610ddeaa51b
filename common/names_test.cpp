// Names looked up as a file system that ignores case looks them up.
#include "names.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace steel {
namespace {

namespace fs = std::filesystem;

class ResolvedName : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_ = fs::current_path();
        std::random_device seed;
        directory_ = fs::temp_directory_path() /
                     ("resolved_name_test." + std::to_string(seed()) + std::to_string(seed()));
        fs::create_directory(directory_);
        fs::current_path(directory_);
    }
    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(directory_);
    }
    static void make_file(const std::string& name) { std::ofstream(name) << "x"; }

    fs::path previous_;
    fs::path directory_;
};

TEST_F(ResolvedName, EachComponentIsTheExactEntryOrItsOneVariant) {
    make_file("EXACT.TXT");
    make_file("exact.txt");
    make_file("Beams3.txt");
    make_file("Twice.txt");
    make_file("TWICE.txt");
    fs::create_directory("jobs");
    fs::create_directory("jobs/4711");
    make_file("jobs/4711/Beams3.txt");
    fs::create_directory("plant.txt");
    make_file("Job.out");
    make_file("file");
    make_file("caf\xc3\xa9.txt");

    struct case_ {
        std::string name;
        std::string resolved;
    };
    const std::vector<case_> cases = {
        // The exact name wins over its variants.
        {"EXACT.TXT", "EXACT.TXT"},
        {"exact.txt", "exact.txt"},
        // One variant: that entry.
        {"BEAMS3.TXT", "Beams3.txt"},
        {"./BEAMS3.TXT", "./Beams3.txt"},
        // Several variants and none exact: not found, as given.
        {"TWICE.TXT", "TWICE.TXT"},
        // Directories resolve as well, and the separators stay as typed.
        {"JOBS/4711/BEAMS3.TXT", "jobs/4711/Beams3.txt"},
        {"JOBS//4711/BEAMS3.TXT", "jobs//4711/Beams3.txt"},
        // A variant that is a directory is still the entry of that name.
        {"PLANT.TXT", "plant.txt"},
        // The output variant of an existing report.
        {"JOB.OUT", "Job.out"},
        // Nothing of the name: as given, after the directories that resolve.
        {"NEW.OUT", "NEW.OUT"},
        {"JOBS/NEW.OUT", "jobs/NEW.OUT"},
        {"NONE/BEAMS3.TXT", "NONE/BEAMS3.TXT"},
        // A file is no directory to look in.
        {"FILE/BEAMS3.TXT", "file/BEAMS3.TXT"},
        // Only the letters A to Z are folded (not an accented letter).
        {"CAF\xc3\x89.TXT", "CAF\xc3\x89.TXT"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolved_name(c.name), c.resolved);
    }
    // Absolute names resolve from the root.
    const std::string root = directory_.string();
    EXPECT_EQ(resolved_name(root + "/JOBS/4711/BEAMS3.TXT"), root + "/jobs/4711/Beams3.txt");
    // The name ends at a NUL.
    EXPECT_EQ(resolved_name(std::string("BEAMS3.TXT\0.X", 13)), "Beams3.txt");
}

// markquant's fixed lower-case names find the files of a file system that
// ignores case, until the exact name exists.
TEST_F(ResolvedName, FixedNamesFindTheirOneVariant) {
    for (const char* name : {"PARTS.TXT", "MARK.IN", "Quant.in", "QUANT.IN", "sub/Parts.Txt"}) {
        fs::create_directories(fs::path(name).parent_path().empty() ? "."
                                                                    : fs::path(name).parent_path());
        make_file(name);
    }
    EXPECT_EQ(resolved_name("parts.txt"), "PARTS.TXT");
    EXPECT_EQ(resolved_name("mark.in"), "MARK.IN");
    // Two variants and no exact name: the name as it is (a new file).
    EXPECT_EQ(resolved_name("quant.in"), "quant.in");
    EXPECT_EQ(resolved_name("SUB/parts.txt"), "sub/Parts.Txt");
    EXPECT_EQ(resolved_name(directory_.string() + "/Sub/PARTS.TXT"),
              directory_.string() + "/sub/Parts.Txt");
    make_file("parts.txt");
    EXPECT_EQ(resolved_name("parts.txt"), "parts.txt");
}

// A file opens under the name as given or, when nothing stands there, under
// its one case variant; the contents tell which file opened.
TEST_F(ResolvedName, OpensTheFileTheResolvedNameNames) {
    std::ofstream("EXACT.TXT") << "exact";
    std::ofstream("exact.txt") << "lower";
    std::ofstream("Beams3.txt") << "beams";
    auto contents = [](const char* name) {
        std::FILE* file = open_resolved(name, "r");
        if (!file)
            return std::string("(none)");
        char text[16] = {};
        std::size_t got = std::fread(text, 1, sizeof text - 1, file);
        std::fclose(file);
        return std::string(text, got);
    };
    EXPECT_EQ(contents("EXACT.TXT"), "exact");
    EXPECT_EQ(contents("exact.txt"), "lower");
    EXPECT_EQ(contents("BEAMS3.TXT"), "beams");
    EXPECT_EQ(contents("Exact.Txt"), "(none)");  // two variants, no exact name
    EXPECT_EQ(contents("MISSING.TXT"), "(none)");
    EXPECT_EQ(errno, ENOENT);
}

// Only the letters A to Z are folded, and the lengths must match.
TEST(EqualIgnoringAsciiCase, FoldsTheLettersAToZAlone) {
    struct case_ {
        std::string a;
        std::string b;
        bool equal;
    };
    const std::vector<case_> cases = {
        {"Beams3.TXT", "BEAMS3.txt", true},
        {"", "", true},
        {"az", "AZ", true},
        {"@[`{", "@[`{", true},
        // The bytes around the letters are not letters: '@' and '`', '[' and '{'.
        {"@", "`", false},
        {"[", "{", false},
        {"caf\xc3\xa9", "CAF\xc3\x89", false},
        {"ab", "abc", false},
        {"abc", "ab", false},
        {std::string("a\0b", 3), std::string("A\0B", 3), true},
        {std::string("a\0b", 3), "A", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(equal_ignoring_ascii_case(c.a, c.b), c.equal);
        EXPECT_EQ(equal_ignoring_ascii_case(c.b, c.a), c.equal);
    }
}

}  // namespace
}  // namespace steel
