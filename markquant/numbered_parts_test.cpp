#include "numbered_parts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "fatal.h"
#include "testing/parts_table.h"
#include "testing/test_util.h"

namespace markquant {

// How many lines were named and the first ten, as a failed check shows them.
void PrintTo(const misread_lines& misread, std::ostream* out) {
    *out << misread.count << " lines:";
    for (std::size_t k = 0; k < misread.count && k < misread_lines::named_count; ++k)
        *out << " " << misread.named[k];
}

namespace {

// The rows of a numbered table with their texts, for comparing tables.
struct row_texts {
    std::string category_number, size, length_text, description;
    float first_real, second_real;
    // The reals are compared byte for byte, not with ==, so a NaN equals the same NaN and 0.0
    // differs from -0.0: both paths must give the very same bits.
    bool operator==(const row_texts& other) const {
        return category_number == other.category_number && size == other.size &&
               length_text == other.length_text && description == other.description &&
               std::memcmp(&first_real, &other.first_real, sizeof first_real) == 0 &&
               std::memcmp(&second_real, &other.second_real, sizeof second_real) == 0;
    }
};

std::ostream& operator<<(std::ostream& out, const row_texts& r) {
    return out << "{'" << r.category_number << "','" << r.size << "','" << r.length_text << "',"
               << r.first_real << "," << r.second_real << ",'" << r.description << "'}";
}

// Each number is looked up in its own field's numbering, since the same number means different
// texts in different fields. The texts are copied, so the result stays valid when the table passed
// in is a temporary, as it is in the tests below.
std::vector<row_texts> texts_of(const numbered_parts& parts) {
    std::vector<row_texts> rows;
    for (const numbered_row& row : parts.rows) {
        rows.push_back({parts.category_numbers.text(row.category_number_id),
                        parts.sizes.text(row.size_id), parts.length_texts.text(row.length_text_id),
                        parts.descriptions.text(row.description_id), row.first_real,
                        row.second_real});
    }
    return rows;
}

std::vector<row_texts> texts_of(const parts_table& table) {
    std::vector<row_texts> rows;
    for (const parts_row& row : table.rows) {
        rows.push_back({row.category_number, row.size, row.length_text, row.description,
                        row.first_real, row.second_real});
    }
    return rows;
}

// Parts lists of every kind of damage: records whole and broken, line ends
// of both kinds inside and outside fields, Ctrl-Z, NUL bytes, long fields,
// byte-order marks whole and broken.
std::vector<std::string> damaged_lists() {
    using namespace std::string_literals;
    // The entry with NUL bytes needs its s suffix: as a plain literal it would end at the first
    // NUL, leaving only '3','6 and testing nothing behind it.
    std::vector<std::string> lists = {
        "",
        "'",
        "''''''",
        "\r\n\r\n\r",
        "'3','6','126.5',10.25,-4,'SAMPLE DESCRIPTION'\r\n",
        "'3','6','126.5',10.25,-4,'TWO\r\nLINES\rAND A LONE RETURN\r'\r\n",
        "'3','6\0X','126.5',10.25,-4,'NUL\0AFTER'\r\n"s,
        "'3','6','126.5',10.25,-4,'CUT\x1a' AFTER THE END'\r\n",
        "'3','6','126.5',10.25,-4,'UNCLOSED\r",
        "'3','6','126.5',1e,-4,'INCOMPLETE REAL'\n'1','2','3',4,5,'NEXT'\n",
        "'8','2','(-)',  \r\n 1e1 ,\r\n -.5 \r\n,' LEADING AND TRAILING '\r\n",
        "'1','" + std::string(5000, 'S') + "','3',4,5,'" + std::string(9000, '\n') + "'\r\n",
        "\xEF\xBB\xBF'3','6','126.5',10.25,-4,'AFTER A BYTE-ORDER MARK'\r\n",
        "\xEF\xBB\xBF",
        "\xEF\xBB\xBF\xEF\xBB\xBF'3'",
        "\xEF\xBB\x1a\xBF",
        "\xEF\xBB'3','6','126.5',10.25,-4,'PART OF A MARK'\r\n",
        "'3','6','126.5',10.25,-4,'\xEF\xBB\xBF'",
    };
    // Enough records for the table to take room for the rest of the list
    // from its first piece.
    std::string many;
    // The category numbers repeat every nine rows and the size is constant, while each length text
    // is new, so the numberings see both many repeats and 3000 distinct texts.
    for (int i = 0; i < 3000; ++i)
        many += "'" + std::to_string(i % 9) + "','6','" + std::to_string(i) + "',1,2,'ROW'\r\n";
    lists.push_back(many);
    // The fixed seed gives the same lists on every run, so a failing list can be had again.
    std::mt19937 random(13);
    const char* pieces[] = {"'",  "','", ",",  " ",   "\r\n", "\r",     "\n",  "\x1a", "1",
                            "-",  ".",   "e",  "12",  "AB",   "(-)",    "\t",  "1e39", "0x1p3",
                            "''", "3,",  "7'", "' '", "nan",  "\r\r\n", "-0.5"};
    for (int i = 0; i < 400; ++i) {
        std::string list;
        int count = static_cast<int>(random() % 60);
        for (int k = 0; k < count; ++k)
            list += pieces[random() % std::size(pieces)];
        // About a quarter of the lists get a NUL byte and a quoted text after it. The NUL is built
        // as a one-character string because appending the literal "\0" would add nothing.
        if (random() % 4 == 0)
            list += std::string(1, '\0') + "'4'";
        lists.push_back(list);
    }
    return lists;
}

TEST(NumberPartsList, EqualTextsShareANumber) {
    // Texts are compared as bytes, not by value: '3' and '03' count as two category numbers, and
    // 'BEAM' and 'BEAM ' as two descriptions. The lengths 126.5, 126.5 and 12 make two.
    numbered_parts parts = number_parts_list(
        "'3','6','126.5',1,2,'BEAM'\n'03','6','126.5',1,2,'BEAM'\n'3','6','12',1,2,'BEAM '\n");
    ASSERT_EQ(parts.rows.size(), 3u);
    EXPECT_EQ(parts.category_numbers.count(), 2u);
    EXPECT_EQ(parts.sizes.count(), 1u);
    EXPECT_EQ(parts.length_texts.count(), 2u);
    EXPECT_EQ(parts.descriptions.count(), 2u);
    EXPECT_EQ(parts.rows[0].description_id, parts.rows[1].description_id);
    EXPECT_NE(parts.rows[0].description_id, parts.rows[2].description_id);
}

// Texts of every length class the lookup tells apart by its words (none,
// 1 to 3, 4 to 7, 8 to 16 and longer bytes), texts differing only in a
// middle byte, and texts kept where they stand: each keeps its number,
// also once the hash table is freed and built again, and through the
// table's growth.
TEST(TextNumbering, EachTextKeepsItsNumber) {
    std::vector<std::string> texts = {"",
                                      "A",
                                      "AB",
                                      "ABC",
                                      "ABCD",
                                      "ABCDEFG",
                                      "ABCDEFGH",
                                      "ABCDEFGHIJKLMNOP",
                                      "ABCDEFGHIJKLMNOPQ",
                                      "ABDDEFGHIJKLMNOPQ",
                                      std::string(40, 'X') + "1" + std::string(40, 'X'),
                                      std::string(40, 'X') + "2" + std::string(40, 'X')};
    for (int i = 0; i < 3000; ++i)
        texts.push_back("T" + std::to_string(i * 7919));
    std::string held_text = "HELD " + std::string(100, 'H');
    text_numbering numbering;
    for (std::size_t i = 0; i < texts.size(); ++i)
        ASSERT_EQ(number_text(numbering, texts[i]), i) << texts[i];
    bool held = false;
    EXPECT_EQ(number_held_text(numbering, held_text, held), texts.size());
    EXPECT_TRUE(held);
    held = false;
    EXPECT_EQ(number_held_text(numbering, texts[5], held), 5u);
    EXPECT_FALSE(held);
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(number_text(numbering, texts[i]), i) << texts[i];
            EXPECT_EQ(numbering.view(static_cast<std::uint32_t>(i)), texts[i]);
            EXPECT_STREQ(numbering.text(static_cast<std::uint32_t>(i)), texts[i].c_str());
        }
        EXPECT_EQ(number_text(numbering, held_text), texts.size());
        EXPECT_EQ(numbering.view(static_cast<std::uint32_t>(texts.size())).data(),
                  held_text.data());
        numbering.drop_index();
    }
    EXPECT_EQ(number_text(numbering, "NEW"), texts.size() + 1);
    EXPECT_EQ(numbering.count(), texts.size() + 2);
}

class ReadNumberedPartsListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The clock reading and the test's name together keep tests that run at the same time out
        // of each other's directory.
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        directory_ = std::filesystem::temp_directory_path() /
                     ("markquant_numbered_" + std::to_string(stamp) + "_" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(directory_);
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }
    std::string path(const char* name) const { return (directory_ / name).string(); }
    void write(const std::string& bytes) {
        // Binary mode keeps line ends and Ctrl-Z as given. Opening empties the file of the list
        // before, and the stream is closed on return, so the bytes are there for the read that
        // follows.
        std::ofstream out(path("parts.txt"), std::ios::binary);
        out << bytes;
    }

    std::filesystem::path directory_;
};

// The rows, in memory and read through a buffer of any size (records lying
// across its edge or larger than it), are those of the scan of the list's
// whole text as read_dos_text_file() gives it, NUL-terminated in place; so
// are the lines of the records not read whole.
TEST_F(ReadNumberedPartsListTest, RowsAreThoseOfTheScanOfTheWholeText) {
    for (const std::string& list : damaged_lists()) {
        write(list);
        const parts_table whole = parse_parts_list(read_dos_text_file(path("parts.txt").c_str()));
        const std::vector<row_texts> expected = texts_of(whole);
        const numbered_parts in_memory = number_parts_list(list);
        EXPECT_EQ(texts_of(in_memory), expected) << list;
        EXPECT_EQ(in_memory.misread, whole.misread) << list;
        for (std::size_t piece : {1, 3, 7, 64, 1 << 20}) {
            const numbered_parts read = read_numbered_parts_list(path("parts.txt").c_str(), piece);
            EXPECT_EQ(texts_of(read), expected) << list << " in pieces of " << piece;
            EXPECT_EQ(read.misread, whole.misread) << list << " in pieces of " << piece;
        }
    }
}

// Whether a record was read whole, item by item and by what stands around
// it on its lines, and the line it is named by: the same in the reference
// scan and in the list read through buffers of any size.
TEST_F(ReadNumberedPartsListTest, NamesTheLinesOfRecordsNotReadWhole) {
    const std::string good = "'3','6','120',1.5,2,'A'";
    struct {
        std::string list;
        std::vector<std::uint64_t> lines;
    } cases[] = {
        {good + "\r\n" + good + "\n" + good, {}},
        // Blanks around a record and around its numbers, line ends where
        // blanks may stand and inside texts.
        {" \t" + good + " \f\v\r\n", {}},
        {"'3','6','120',\r\n 1.5\t\r\n, 2 \r\n,'A'\r\n" + good, {}},
        {"'3','6','12\n0',1.5,2,'A\r\nB'\r\n3" + good, {4}},
        {"'3','6','120',\n1.5,2,'A'\n\n\n3" + good, {5}},
        // Each delimiter item other than the format's.
        {"\"3','6','120',1.5,2,'A'", {1}},
        {"'3' ,'6','120',1.5,2,'A'", {1}},
        {"'3','6';'120',1.5,2,'A'", {1}},
        {"'3','6','120';1.5,2,'A'", {1}},
        {"'3','6','120',1.5;2,'A'", {1}},
        {"'3','6','120',1.5,2;'A'", {1}},
        {"'3','6','120',1.5x,2,'A'", {1}},
        {"'3','6','120'\n,1.5,2,'A'\n" + good, {1, 2, 3}},
        // Items not stored: an empty text, incomplete reals, the end of the
        // text before the closing quote.
        {"'3','','120',1.5,2,'A'", {1}},
        {"'3','6','120',1e,2,'A'", {1}},
        {"'3','6','120',1.5,-,'A'", {1}},
        {good + "\n'3','6','120',1.5,2,'A", {2}},
        // Something else on the line before or after a record; two records
        // on one line are one line named.
        {"X" + good + "\n" + good, {1}},
        {good + " X\n" + good, {1, 2}},
        {good + " " + good + "\n" + good, {1}},
        {good + "\r" + good + "\r\n" + good, {1}},
        // A record that is not read whole but ends on a clean line.
        {"'3','6','120',\n" + good, {1}},
        {"'3','6','120',  \n  " + good + "\n" + good, {1}},
        {"'3','6','120',  " + good + "\n" + good, {1}},
    };
    for (const auto& c : cases) {
        misread_lines expected;
        for (std::uint64_t line : c.lines)
            expected.add(line);
        write(c.list);
        EXPECT_EQ(parse_parts_list(read_dos_text_file(path("parts.txt").c_str())).misread, expected)
            << c.list;
        for (std::size_t piece : {1, 2, 5, 1 << 20}) {
            EXPECT_EQ(read_numbered_parts_list(path("parts.txt").c_str(), piece).misread, expected)
                << c.list << " in pieces of " << piece;
        }
    }
}

TEST_F(ReadNumberedPartsListTest, MissingOrUnreadableFileEndsTheRunNamingIt) {
    struct {
        bool make_directory;
        std::string message;
    } cases[] = {
        {false, "markquant: cannot open " + path("parts.txt") + ": No such file or directory\n"},
        {true, "markquant: cannot read " + path("parts.txt") + ": Is a directory\n"},
    };
    // The order matters: the first case needs the name to be free, and the second puts a directory
    // there, which opens but cannot be read as a file.
    for (const auto& c : cases) {
        if (c.make_directory)
            std::filesystem::create_directory(path("parts.txt"));
        try {
            read_numbered_parts_list(path("parts.txt").c_str());
            // Reached only when the read returns normally; it records the failure without leaving
            // the loop, so the other case is still tried.
            ADD_FAILURE() << "no failure: " << c.message;
        } catch (const fatal_exit& e) {
            EXPECT_EQ(e.status(), 255);
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

}  // namespace
}  // namespace markquant
