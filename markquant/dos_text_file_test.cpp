/*
 * Checks the line-end translation on strings in memory, then the reading and writing of real
 * files. The file tests work in a directory made for each test and removed after it, and touch the
 * raw bytes through binary streams, so that the platform cannot translate line ends and hide a
 * fault. Failures that would end a run arrive here as fatal_exit, whose status and message are
 * compared.
 */
#include "dos_text_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fatal.h"

namespace markquant {
namespace {

std::string translated(const std::string& bytes) {
    std::vector<char> text(bytes.begin(), bytes.end());
    translate_dos_input(text);
    return std::string(text.begin(), text.end());
}

TEST(TranslateDosInput, DropsCarriageReturnsBeforeLineFeedsAndEndsAtCtrlZ) {
    EXPECT_EQ(translated("a\r\nb\r\n"), "a\nb\n");
    EXPECT_EQ(translated("a\rb"), "a\rb");
    // Only the second carriage return stands right before the line feed, so the first one stays.
    EXPECT_EQ(translated("a\r\r\n"), "a\r\n");
    EXPECT_EQ(translated("a\n\r"), "a\n\r");
    EXPECT_EQ(translated("ab\x1a\r\ncd"), "ab");
    // The text ends at the Ctrl-Z, so the carriage return has no line feed after it and is kept.
    EXPECT_EQ(translated("\r\x1a\n"), "\r");
    EXPECT_EQ(translated("\x1a"), "");
    EXPECT_EQ(translated(""), "");
    // The explicit lengths carry the zero byte through; built from the bare literal, the string
    // would stop after "a".
    EXPECT_EQ(translated(std::string("a\0b\r\n", 5)), std::string("a\0b\n", 4));
}

class DosTextFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The clock stamp and the test's name together keep the directories of different tests and
        // runs apart.
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        directory_ = std::filesystem::temp_directory_path() /
                     ("markquant_dos_text_" + std::to_string(stamp) + "_" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(directory_);
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }
    std::string path(const char* name) const { return (directory_ / name).string(); }

    std::filesystem::path directory_;
};

TEST_F(DosTextFileTest, ReadsALargeFileWhole) {
    std::string line = "'3','6','126.5',10.25,-4,'SAMPLE DESCRIPTION'\r\n";
    std::string bytes;
    // A line is 47 bytes, an odd number, so the line ends shift against blocks of a power of two
    // and a pair can fall across two of them.
    while (bytes.size() < 300000)
        bytes += line;
    {
        std::ofstream out(path("parts.txt"), std::ios::binary);
        out << bytes << '\x1a' << "after the end";
    }
    std::vector<char> text = read_dos_text_file(path("parts.txt").c_str());
    EXPECT_EQ(std::string(text.begin(), text.end()), translated(bytes));
}

TEST_F(DosTextFileTest, PassesOverAByteOrderMarkOnlyAtTheVeryStart) {
    const std::string mark = "\xEF\xBB\xBF";
    struct case_ {
        std::string bytes;
        std::string text;
    };
    const std::vector<case_> cases = {
        {mark + "'3'\r\n", "'3'\n"},
        {mark, ""},
        {mark + "\x1a" + "'3'", ""},
        {mark + "\r\n", "\n"},
        {mark + mark + "x", mark + "x"},
        {"x" + mark, "x" + mark},
        {"\r\n" + mark, "\n" + mark},
        {"\xEF\xBB", "\xEF\xBB"},
        {"\xEF", "\xEF"},
        {"\xEF\xBB\x1a\xBF", "\xEF\xBB"},
        {"\xEF\xBB\xBE'3'", "\xEF\xBB\xBE'3'"},
        {"", ""},
    };
    for (const auto& c : cases) {
        {
            // Opening the file empties it, so no bytes of the previous case remain; the scope
            // closes it before the read.
            std::ofstream out(path("parts.txt"), std::ios::binary);
            out << c.bytes;
        }
        std::vector<char> text = read_dos_text_file(path("parts.txt").c_str());
        EXPECT_EQ(std::string(text.begin(), text.end()), c.text) << c.bytes;
    }
}

TEST_F(DosTextFileTest, MissingFileEndsTheRunNamingIt) {
    try {
        read_dos_text_file(path("parts.txt").c_str());
        // Without this a read that returned normally would pass the test.
        FAIL() << "no failure";
    } catch (const fatal_exit& e) {
        EXPECT_EQ(e.status(), 255);
        EXPECT_EQ(e.message(),
                  "markquant: cannot open " + path("parts.txt") + ": No such file or directory\n");
    }
}

TEST_F(DosTextFileTest, WriterTurnsEveryLineFeedIntoCarriageReturnLineFeed) {
    {
        dos_text_writer out(path("quant.in").c_str());
        out.print("%d\n", 2);
        // The line feed inside the argument must be translated as well as the one in the format.
        out.print("%s\n", "TWO\nLINES");
        out.print("%s\n", std::string(100000, 'x').c_str());
        out.close();
    }
    std::ifstream in(path("quant.in"), std::ios::binary);
    // The extra parentheses keep this from being parsed as the declaration of a function.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "2\r\nTWO\r\nLINES\r\n" + std::string(100000, 'x') + "\r\n");
}

TEST_F(DosTextFileTest, WriterThatCannotCreateItsFileEndsTheRun) {
    try {
        dos_text_writer out(path("no/such/dir/mark.in").c_str());
        FAIL() << "no failure";
    } catch (const fatal_exit& e) {
        EXPECT_EQ(e.status(), 255);
        EXPECT_EQ(e.message(), "markquant: cannot create " + path("no/such/dir/mark.in") +
                                   ": No such file or directory\n");
    }
}

TEST(DosTextWriter, WritesIntoMemory) {
    std::string memory;
    dos_text_writer out(memory);
    out.print("%f\n", 10.25);
    // Output is buffered, so the string is compared only after the close.
    out.close();
    EXPECT_EQ(memory, "10.250000\r\n");
}

}  // namespace
}  // namespace markquant
