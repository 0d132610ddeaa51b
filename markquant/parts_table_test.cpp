#include "testing/parts_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace markquant {
namespace {

parts_table parse(const std::string& text) {
    return parse_parts_list(std::vector<char>(text.begin(), text.end()));
}

// The texts and reals of a row, for comparing whole rows at once.
struct row_fields {
    std::string category_number, size, length_text, description;
    float first_real, second_real;
    bool operator==(const row_fields&) const = default;
};

std::ostream& operator<<(std::ostream& out, const row_fields& r) {
    return out << "{'" << r.category_number << "','" << r.size << "','" << r.length_text << "',"
               << r.first_real << "," << r.second_real << ",'" << r.description << "'}";
}

std::vector<row_fields> fields_of(const parts_table& table) {
    std::vector<row_fields> fields;
    for (const parts_row& row : table.rows) {
        fields.push_back({row.category_number, row.size, row.length_text, row.description,
                          row.first_real, row.second_real});
    }
    return fields;
}

TEST(ParsePartsList, ReadsWellFormedRecordsWithBlanksWhereTheyMayStand) {
    parts_table table = parse(
        "'3','6','126.5',10.25,-4,'SAMPLE DESCRIPTION'\n"
        "\n  \t'8','2','(-)',  \n 1e1 ,\n -.5 \n,' LEADING AND TRAILING '\n");
    std::vector<row_fields> expected = {
        {"3", "6", "126.5", "SAMPLE DESCRIPTION", 10.25f, -4.0f},
        {"8", "2", "(-)", " LEADING AND TRAILING ", 10.0f, -0.5f},
    };
    EXPECT_EQ(fields_of(table), expected);
}

TEST(ParsePartsList, EmptyOrBlankListHasNoRows) {
    EXPECT_TRUE(parse("").rows.empty());
    EXPECT_TRUE(parse(" \n\t\n\r\n\f\v ").rows.empty());
}

// A huge list of line ends alone must give n = 0, not run out of memory:
// the table's room for rows stays within a small multiple of the text.
TEST(ParsePartsList, ListOfLineEndsAloneTakesLittleRoom) {
    const std::size_t size = std::size_t{1} << 20;
    parts_table table = parse(std::string(size, '\n'));
    EXPECT_TRUE(table.rows.empty());
    EXPECT_LE(table.rows.capacity() * sizeof(parts_row), 3 * size);
}

TEST(ParsePartsList, KeepsEveryRecordAndLongFieldsWhole) {
    std::string text;
    for (int i = 0; i < 1600; ++i)
        text += "'1','2','3',4,5,'ROW " + std::to_string(i) + "'\n";
    std::string long_description(5000, 'D');
    text += "'12345678','" + std::string(300, 'S') + "','126.5',1,2,'" + long_description + "'\n";
    parts_table table = parse(text);
    ASSERT_EQ(table.rows.size(), 1601u);
    EXPECT_STREQ(table.rows[1599].description, "ROW 1599");
    EXPECT_STREQ(table.rows[1600].category_number, "12345678");
    EXPECT_EQ(std::strlen(table.rows[1600].size), 300u);
    EXPECT_EQ(table.rows[1600].description, long_description);
}

// Records that match the layout only in part: the fields read are kept, the
// rest stay empty (texts) or 0.0 (reals), and the next record starts at the
// first character the failed scan did not take.
TEST(ParsePartsList, PartialRecordsKeepWhatWasReadAndLeaveTheRestForTheNextScan) {
    struct {
        const char* name;
        std::string text;
        std::vector<row_fields> rows;
    } cases[] = {
        {"input ends inside a record", "'3','6'", {{"3", "6", "", "", 0, 0}}},
        {"missing closing quote", "'3','6','120',1,2,'DESC", {{"3", "6", "120", "DESC", 1, 2}}},
        {"empty fields", "''", {{"", "", "", "", 0, 0}, {"", "", "", "", 0, 0}}},
        // The blank ends the separator early; the size is the blank.
        {"blank in a separator",
         "'3', '6','1',1,2,'D'",
         {{"3", " ", ",", "", 0, 0}, {",1,2,", "", "", "", 0, 0}}},
        // x cannot begin a number: it is left for the next record, which
        // takes line ends into its texts.
        {"number missing",
         "'3','6','1',x,2,'D'\n'4','7','2',1,1,'E'",
         {{"3", "6", "1", "", 0, 0}, {",2,", "\n", ",", "", 0, 0}, {",", ",1,1,", "", "", 0, 0}}},
        // 1e could have begun a number: it is taken although it is none.
        {"incomplete number",
         "'3','6','1',1e,2,'D'",
         {{"3", "6", "1", "", 0, 0}, {"2,", "", "", "", 0, 0}}},
        {"second number missing",
         "'3','6','1',1.5,'D'",
         {{"3", "6", "1", "", 1.5f, 0}, {"D", "", "", "", 0, 0}}},
        // Hexadecimal is not read: 0x10 is the number 0, then x, then 10.
        {"hexadecimal",
         "'3','6','1',0x10,2,'D'",
         {{"3", "6", "1", ",", 0, 10}, {"", "", "", "", 0, 0}, {"", "", "", "", 0, 0}}},
        {"inf is no number",
         "'3','6','1',inf,2,'D'",
         {{"3", "6", "1", "", 0, 0}, {"nf,2,", "", "", "", 0, 0}}},
        {"only separators", "','','", {{",", "", "", "", 0, 0}, {"", "", "", "", 0, 0}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fields_of(parse(c.text)), c.rows) << c.name;
    }
}

TEST(ParsePartsList, TextEndsAtANulByteAndLoneCarriageReturnsStay) {
    const char text[] = "'3','6','1',1,2,'AB\0CD'\n'8','2\r','(-)',1,2,'E'";
    parts_table table = parse(std::string(text, sizeof text - 1));
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_STREQ(table.rows[0].description, "AB");
    EXPECT_STREQ(table.rows[1].size, "2\r");
    EXPECT_STREQ(table.rows[1].description, "E");
}

}  // namespace
}  // namespace markquant
