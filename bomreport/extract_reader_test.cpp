#include "extract_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "fatal.h"
#include "testing/general_extract_reader.h"

namespace bomreport {
namespace {

namespace fs = std::filesystem;

// Runs each test in a fresh directory of its own.
class ExtractReader : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_ = fs::current_path();
        std::random_device seed;
        directory_ = fs::temp_directory_path() /
                     ("extract_reader_test." + std::to_string(seed()) + std::to_string(seed()));
        fs::create_directory(directory_);
        fs::current_path(directory_);
        set_up_category_map();
    }
    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(directory_);
    }

    static void write(const std::string& name, const std::string& bytes) {
        std::ofstream out(name, std::ios::binary);
        out << bytes;
    }

    // Reads every record of the files; the message of a failure, if any,
    // goes to error.
    static std::vector<extract_record> read_all(const std::vector<std::string>& files,
                                                std::string* error = nullptr) {
        std::vector<extract_record> records;
        general_extract_reader reader(files);
        extract_record record;
        try {
            while (reader.read(record))
                records.push_back(record);
        } catch (const fatal_exit& e) {
            EXPECT_EQ(e.status(), 1);
            if (error)
                *error = e.message();
            else
                ADD_FAILURE() << "unexpected failure: " << e.message();
        }
        return records;
    }

    // One line as read_packed() gives it: its category number and, when
    // the category is selected, its sort record.
    struct packed_line {
        int category_number;
        std::string packed;
        bool operator==(const packed_line&) const = default;
        friend void PrintTo(const packed_line& line, std::ostream* out) {
            *out << line.category_number << " " << ::testing::PrintToString(line.packed);
        }
    };

    // Reads the files twice, with the general reader (then the selection test
    // and pack_sort_record) and with read_packed(); both must give the same
    // lines and end the same way.
    static std::vector<packed_line> read_both_ways(const std::vector<std::string>& files,
                                                   const selection_flags& flags,
                                                   std::string* error = nullptr) {
        std::vector<packed_line> general;
        std::string general_error;
        try {
            general_extract_reader reader(files);
            extract_record record;
            while (reader.read(record)) {
                sort_record packed;
                bool selected =
                    flags[static_cast<std::size_t>(category_index(record.category_number))];
                if (selected)
                    pack_sort_record(record, packed);
                general.push_back({record.category_number,
                                   selected ? std::string(packed.bytes, sort_record_size) : ""});
            }
        } catch (const fatal_exit& e) {
            general_error = e.message();
        }
        std::vector<packed_line> in_buffer;
        std::string in_buffer_error;
        try {
            extract_reader reader(files);
            sort_record packed;
            std::int16_t number = 0;
            while (reader.read_packed(packed, number, flags)) {
                bool selected = flags[static_cast<std::size_t>(category_index(number))];
                in_buffer.push_back(
                    {number, selected ? std::string(packed.bytes, sort_record_size) : ""});
            }
        } catch (const fatal_exit& e) {
            in_buffer_error = e.message();
        }
        EXPECT_EQ(general_error, in_buffer_error);
        EXPECT_EQ(general, in_buffer);
        if (error)
            *error = general_error;
        else
            EXPECT_EQ(general_error, "");
        return general;
    }

    static std::string failure_of(const std::string& bytes) {
        write("A.TXT", bytes);
        std::string error;
        read_all({"A.TXT"}, &error);
        return error;
    }

  private:
    fs::path previous_;
    fs::path directory_;
};

const std::string w8x31_line = "| 1 | W8X31 |  150.25 |  10.0, 20.0, WIDE FLANGE BEAM |";

TEST_F(ExtractReader, ReadsTheFieldsOfALineWithTheirBlanks) {
    write("A.TXT", w8x31_line + "\r\n| 8 | PL1/2 |  (-) |  0, 0, PLATE |\r\n");
    auto records = read_all({"A.TXT"});
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].category_number, 1);
    EXPECT_STREQ(records[0].size, "W8X31 ");
    EXPECT_STREQ(records[0].length_text, "150.25 ");
    EXPECT_STREQ(records[0].description, "WIDE FLANGE BEAM ");
    EXPECT_EQ(records[1].category_number, 8);
    EXPECT_STREQ(records[1].size, "PL1/2 ");
    EXPECT_STREQ(records[1].length_text, "(-) ");
    EXPECT_STREQ(records[1].description, "PLATE ");
}

TEST_F(ExtractReader, FollowsTheItemsNotTheLines) {
    // A line end inside a field belongs to the field (CR LF read as LF, a
    // lone CR kept); a file may end right after the description; Ctrl-Z
    // ends the file wherever it stands.
    write("A.TXT",
          "|+5 | C8\rX |  -3 |\r\n a,\r\nb, TWO\r\nLINES |\r\n"
          "  |42 | L4X4 |  12 |  a, b, LAST\r\n");
    write("B.TXT", "|-0 | HSS |  24 |  a, b, MID\x1A | 7 | W8 |  1 |  a, b, NOT READ |\r\n");
    auto records = read_all({"A.TXT", "B.TXT"});
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].category_number, 5);
    EXPECT_STREQ(records[0].size, "C8\rX ");
    EXPECT_STREQ(records[0].length_text, "-3 ");
    EXPECT_STREQ(records[0].description, "TWO\nLINES ");
    EXPECT_EQ(records[1].category_number, 42);
    EXPECT_STREQ(records[1].description, "LAST\n");
    EXPECT_EQ(records[2].category_number, 0);
    EXPECT_STREQ(records[2].description, "MID");
}

TEST_F(ExtractReader, PassesOverEmptyFiles) {
    write("EMPTY1.TXT", "");
    write("EMPTY2.TXT", "\r\n  \r\n\t");
    write("EMPTY3.TXT", "\x1A" + w8x31_line);
    write("A.TXT", w8x31_line);
    auto records =
        read_all({"EMPTY1.TXT", "A.TXT", "EMPTY2.TXT", "EMPTY3.TXT", "A.TXT", "EMPTY1.TXT"});
    EXPECT_EQ(records.size(), 2u);
}

TEST_F(ExtractReader, PassesOverAByteOrderMarkAtTheStartOfEachFile) {
    const std::string mark = "\xEF\xBB\xBF";
    const std::string plate = "| 8 | PL1/2 |  (-) |  0, 0, PLATE |";
    // Each file is judged on its own: with or without a mark, first or
    // second in the list.
    write("A.TXT", mark + w8x31_line + "\r\n");
    write("B.TXT", plate + "\r\n");
    write("C.TXT", mark + plate + "\x1a" + w8x31_line);
    auto records = read_all({"A.TXT", "B.TXT", "C.TXT", "A.TXT"});
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].category_number, 1);
    EXPECT_EQ(records[1].category_number, 8);
    EXPECT_EQ(records[2].category_number, 8);
    EXPECT_STREQ(records[2].description, "PLATE ");
    EXPECT_EQ(records[3].category_number, 1);

    // A file of the mark alone, or of the mark and a Ctrl-Z, is empty.
    for (const std::string& bytes : {mark, mark + "\x1a", mark + "\r\n"}) {
        write("E.TXT", bytes);
        EXPECT_TRUE(read_all({"E.TXT"}).empty());
    }

    // Only one whole mark is passed over: a second one, or a part of one,
    // is text and leaves no number where the category number belongs.
    const std::string reading = "\nError reading input file";
    EXPECT_EQ(failure_of(mark + mark + w8x31_line), reading);
    EXPECT_EQ(failure_of("\xEF\xBB" + w8x31_line), reading);
    EXPECT_EQ(failure_of("\xEF" + w8x31_line), reading);

    // Inside a field the three bytes are text.
    write("D.TXT", "| 1 | W8X31 |  150.25 |  10.0, 20.0, " + mark + "BEAM |\r\n");
    records = read_all({"D.TXT"});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_STREQ(records[0].description, (mark + "BEAM ").c_str());
}

TEST_F(ExtractReader, CutsLongFieldsWithoutHoldingThem) {
    std::string long_size = "ABCDEFGHIJKLMNOPQRST" + std::string(5'000'000, 'S');
    std::string description(200, 'D');
    description[75] = 'Y';
    description[76] = 'Z';
    write("A.TXT",
          "| 1 | " + long_size + " |  2345678901234567890123 |  a, b, " + description + " |\r\n");
    auto records = read_all({"A.TXT"});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_STREQ(records[0].size, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_STREQ(records[0].length_text, "2345678901234567890123 ");
    EXPECT_EQ(std::string(records[0].description), description.substr(0, 75) + "Y");
}

TEST_F(ExtractReader, EndsTheRunOnLinesItCannotRead) {
    const std::string reading = "\nError reading input file";
    const std::string cases[] = {
        "| A | W8X31 |  12 |  a, b, BEAM |",
        "| - | W8X31 |  12 |  a, b, BEAM |",
        "|",
        "| 100 | W8X31 |  12 |  a, b, BEAM |",
        "| -1 | W8X31 |  12 |  a, b, BEAM |",
        "| 65537 | W8X31 |  12 |  a, b, BEAM |",
        "| 99999999999 | W8X31 |  12 |  a, b, BEAM |",
        // One to three fields.
        "| 1 ",
        "| 1 | W8X31 ",
        "| 1 | |  12 |  a, b, BEAM |",
        "| 1 | W8X31 |  |  a, b, BEAM |",
        "| 1 | W8X31 |  12 |  a b BEAM |",
        "| 1 | W8X31 |  12 |  a, b, |",
        "| 1 | W8X31 |  12 |  a, b,",
        // A length text over 23 characters.
        "| 1 | W8X31 |  23456789012345678901234 |  a, b, BEAM |",
        // A byte-order mark that is not at the start of the file is text.
        "\xEF\xBB\xBF" + w8x31_line,
    };
    for (const auto& line : cases) {
        EXPECT_EQ(failure_of(w8x31_line + "\r\n" + line + "\r\n"), reading) << line;
    }
    // The record before the bad line is read first.
    write("A.TXT", w8x31_line + "\r\n| X |");
    std::string error;
    EXPECT_EQ(read_all({"A.TXT"}, &error).size(), 1u);
    EXPECT_EQ(error, reading);

    // Category numbers 0 and 99 lie inside the map.
    write("A.TXT", "| 0 | W |  12 |  a, b, X |\r\n| 99 | W |  12 |  a, b, X |\r\n");
    EXPECT_EQ(read_all({"A.TXT"}).size(), 2u);
}

TEST_F(ExtractReader, EndsTheRunOnAFileThatCannotBeOpened) {
    write("A.TXT", w8x31_line + "\r\n" + w8x31_line + "\r\n");
    std::string error;
    EXPECT_EQ(read_all({"A.TXT", "GONE.TXT"}, &error).size(), 2u);
    EXPECT_EQ(error, "\nError opening input file GONE.TXT");
    error.clear();
    EXPECT_EQ(read_all({"GONE.TXT", "A.TXT"}, &error).size(), 0u);
    EXPECT_EQ(error, "\nError opening input file GONE.TXT");

    // A directory opens on some systems but cannot be read: it counts as a
    // file that cannot be opened, first or later in the list.
    fs::create_directory("DIR.TXT");
    error.clear();
    EXPECT_EQ(read_all({"DIR.TXT", "A.TXT"}, &error).size(), 0u);
    EXPECT_EQ(error, "\nError opening input file DIR.TXT");
    error.clear();
    EXPECT_EQ(read_all({"A.TXT", "DIR.TXT"}, &error).size(), 2u);
    EXPECT_EQ(error, "\nError opening input file DIR.TXT");
}

// Lines of every shape, many times the reader's 256 KB chunk, so that lines
// and their items straddle the chunk edges: packed where they lie in the
// buffer, they must come out as the general reading packs them.
TEST_F(ExtractReader, PacksInTheBufferAsTheGeneralWayDoes) {
    const std::string shapes[] = {
        "| 1 | W8X31 |  150.25 |  10.0, 20.0, WIDE FLANGE BEAM |\r\n",
        "|8 | PL1/2 |  (-) |  a, b, PLATE|\n",
        "\t\v|  +3 |L4X4\rX |  12\r |  a,\r\nb, TWO\r\nLINES |\r\n\r\n",
        "| 42 | SIZE WITH MORE THAN TWENTY CHARACTERS |  0.5 |  a, b, " + std::string(90, 'D') +
            " |\r\n",
        std::string("| 5 | NUL\0SIZE |  1\0 2 |  a, b, NUL\0DESCRIPTION |\r\n", 51),
        "| 6 | SIZE |  12 |  a, b, " + std::string(70, 'L') + std::string(1, '\0') +
            "NUL FAR OUT |\r\n",
        "| -0 | S |  1234567890123456789012 |  x, y, X |\r\n",
        "| 007 | S |  7 |  a, b, LEADING ZEROS |\r\n",
        "| 2 | C6X8.2 |  (-) |  1, 2, CHANNEL |\r",
        "| 6 | HSS |  0 |  1, 2, ZERO |\r\n",
    };
    std::mt19937 random(1913);
    std::string text;
    while (text.size() < 5 * 256 * 1024) {
        text += shapes[random() % std::size(shapes)];
        if (random() % 17 == 0)
            text += std::string(random() % 300, ' ');
    }
    write("A.TXT", text);
    write("B.TXT", text.substr(0, text.find('\n', text.size() / 3) + 1) + "\x1A" + text);
    write("C.TXT", text + "| 1 | W8 |  1 |  a, b, NO CLOSING BAR");
    selection_flags all;
    all.fill(true);
    selection_flags some{};
    some[0] = some[4] = some[7] = true;
    for (const selection_flags& flags : {all, some}) {
        auto lines = read_both_ways({"A.TXT", "B.TXT", "C.TXT"}, flags);
        EXPECT_GT(lines.size(), 10000u);
    }
}

// Damaged lines fail the same way, wherever they stand in the chunk.
TEST_F(ExtractReader, FailsInTheBufferAsTheGeneralWayDoes) {
    const std::string damaged[] = {
        "| A | W8X31 |  12 |  a, b, BEAM |",
        "| 100 | W8X31 |  12 |  a, b, BEAM |",
        "| 1 | |  12 |  a, b, BEAM |",
        "| 1 | W8X31 |  |  a, b, BEAM |",
        "| 1 | W8X31 |  12 |  a, b, |",
        "| 1 | W8X31 |  23456789012345678901234 |  a, b, BEAM |",
        "| - | W8X31 |  12 |  a, b, BEAM |",
    };
    selection_flags all;
    all.fill(true);
    for (std::size_t before : {0u, 100u, 65'500u, 65'536u - 20u}) {
        for (const auto& line : damaged) {
            std::string text;
            while (text.size() + w8x31_line.size() + 2 < before)
                text += w8x31_line + "\r\n";
            write("A.TXT", text + line + "\r\n" + w8x31_line + "\r\n");
            std::string error;
            read_both_ways({"A.TXT"}, all, &error);
            EXPECT_EQ(error, "\nError reading input file") << before << " " << line;
        }
    }
}

}  // namespace
}  // namespace bomreport
