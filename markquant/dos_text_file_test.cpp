/*
 * Checks byte for byte how DOS text is read and written. Input files are written in binary into a
 * directory made for each test, then read both whole and in pieces through dos_text_reader, and
 * both ways must give the same text. The writer is checked on a stream in memory.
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
#include "testing/parts_table.h"
#include "testing/test_util.h"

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
    // Just the second carriage return stands right before the line feed, so the first is kept.
    EXPECT_EQ(translated("a\r\r\n"), "a\r\n");
    EXPECT_EQ(translated("a\n\r"), "a\n\r");
    EXPECT_EQ(translated("ab\x1a\r\ncd"), "ab");
    // The text ends at the Ctrl-Z, so the line feed behind it does not make the carriage return
    // part of a line end.
    EXPECT_EQ(translated("\r\x1a\n"), "\r");
    EXPECT_EQ(translated("\x1a"), "");
    EXPECT_EQ(translated(""), "");
    // The lengths are given because a string built from the literal alone would stop at the zero
    // byte.
    EXPECT_EQ(translated(std::string("a\0b\r\n", 5)), std::string("a\0b\n", 4));
}

class DosTextFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        // The clock's count and the test's name keep tests from sharing a directory.
        directory_ = std::filesystem::temp_directory_path() /
                     ("markquant_dos_text_" + std::to_string(stamp) + "_" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(directory_);
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }
    std::string path(const char* name) const { return (directory_ / name).string(); }

    std::filesystem::path directory_;
};

// The text of the file as the program reads it: through dos_text_reader in
// pieces of `piece` bytes, its line ends translated.
std::string read_in_pieces(const std::string& name, std::size_t piece) {
    dos_text_reader reader(name.c_str());
    std::string bytes;
    std::vector<char> buffer(piece);
    while (std::size_t got = reader.read(buffer.data(), buffer.size()))
        bytes.append(buffer.data(), got);
    // Translated once the pieces are joined: a carriage return ending one piece, its line feed
    // starting the next, would otherwise be kept as a lone one.
    bytes.resize(translate_line_ends(bytes.data(), bytes.size()));
    return bytes;
}

TEST_F(DosTextFileTest, ReadsALargeFileWhole) {
    std::string line = "'3','6','126.5',10.25,-4,'SAMPLE DESCRIPTION'\r\n";
    std::string bytes;
    // Lines of 47 bytes add up to 300001, so pieces of 65536 bytes take five reads and end inside
    // lines.
    while (bytes.size() < 300000)
        bytes += line;
    {
        std::ofstream out(path("parts.txt"), std::ios::binary);
        // The Ctrl-Z stands apart from the text after it, since in one literal the "a" of "after"
        // would join the hex escape.
        out << bytes << '\x1a' << "after the end";
    }
    std::vector<char> text = read_dos_text_file(path("parts.txt").c_str());
    EXPECT_EQ(std::string(text.begin(), text.end()), translated(bytes));
    EXPECT_EQ(read_in_pieces(path("parts.txt"), 1 << 16), translated(bytes));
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
            std::ofstream out(path("parts.txt"), std::ios::binary);
            out << c.bytes;
        }
        std::vector<char> text = read_dos_text_file(path("parts.txt").c_str());
        EXPECT_EQ(std::string(text.begin(), text.end()), c.text) << c.bytes;
        // Pieces of 1 and 2 bytes are smaller than the reader's three start bytes, which then go
        // out over several reads: "x" and a mark, read by twos, gives x EF, then BB from the start
        // bytes with BF from the file.
        for (std::size_t piece : {1, 2, 4096})
            EXPECT_EQ(read_in_pieces(path("parts.txt"), piece), c.text) << c.bytes << " " << piece;
    }
}

TEST_F(DosTextFileTest, MissingFileEndsTheRunNamingIt) {
    try {
        read_dos_text_file(path("parts.txt").c_str());
        FAIL() << "no failure";
    } catch (const fatal_exit& e) {
        EXPECT_EQ(e.status(), 255);
        EXPECT_EQ(e.message(),
                  "markquant: cannot open " + path("parts.txt") + ": No such file or directory\n");
    }
}

TEST(DosTextWriter, TurnsEveryLineFeedIntoCarriageReturnLineFeed) {
    memory_stream bytes;
    dos_text_writer out(bytes.file(), "quant.in");
    out.print("%d\n", 2);
    out.print("%s\n", "TWO\nLINES");
    // Too long for print's 256-byte array and for the 65536-byte buffer, so it is formatted a
    // second time and flushed partway.
    out.print("%s\n", std::string(100000, 'x').c_str());
    out.write("A\nB");
    // Passed through write, this text would end in two carriage returns and a line feed.
    out.write_translated("C\r\n", 3);
    out.print("%f\n", 10.25);
    // The text is compared after close(), because the last bytes stay in the writer's buffer until
    // then.
    out.close();
    EXPECT_EQ(bytes.text(),
              "2\r\nTWO\r\nLINES\r\n" + std::string(100000, 'x') + "\r\nA\r\nBC\r\n10.250000\r\n");
}

}  // namespace
}  // namespace markquant
