/*
 * Tests the selection line grammar on two levels: whole lines through selection_parser, and single
 * readings through number_reader. Both use tables of cases whose failure messages print the line,
 * so a new case is one more row. A further test pins down that the parser adds to the flags it is
 * given.
 */
#include "selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bomreport {
namespace {

// The category numbers whose flags are set.
std::vector<int> numbers_of(const selection_flags& flags) {
    // Flags count from 0 and categories from 1; the result is ascending whatever the order in the
    // line, so "5-3" is expected as 3, 4, 5.
    std::vector<int> numbers;
    for (int index = 0; index < category_count; ++index)
        if (flags[static_cast<std::size_t>(index)])
            numbers.push_back(index + 1);
    return numbers;
}

TEST(SelectionParser, SelectionLines) {
    // For a rejected line, numbers is left empty and is not compared.
    struct case_ {
        std::string line;
        bool accepted;
        std::vector<int> numbers;
    };
    // Some literals are split because a hex or octal escape would otherwise take in the digit that
    // follows, and the line holding a NUL needs its explicit length of 3. The values 65537 and
    // 4294967297 would both become 1 if cut to 16 or 32 bits.
    const std::vector<case_> cases = {
        {"1,3-5", true, {1, 3, 4, 5}},
        {"5-3", true, {3, 4, 5}},
        {"3-3", true, {3}},
        {"1 2", true, {1, 2}},
        {"1 - 3", true, {1, 2, 3}},
        {"1-3,5", true, {1, 2, 3, 5}},
        {"1-3-5", true, {1, 2, 3, 5}},
        {"1,", true, {1}},
        {"1;2/3.4", true, {1, 2, 3, 4}},
        {"03", true, {3}},
        {"0000000005", true, {5}},
        {"", true, {}},
        {"8-1", true, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"\t2 ,\r 7 \v", true, {2, 7}},
        {"2\xe9"
         "6\x7f"
         "8",
         true,
         {2, 6, 8}},
        {std::string("4\0"
                     "5",
                     3),
         true,
         {4, 5}},
        {"6 ,", true, {6}},
        {"6 , ", false, {}},
        {"0", false, {}},
        {"9", false, {}},
        {"12", false, {}},
        {"1-9", false, {}},
        {"9-1", false, {}},
        {"00000000005", false, {}},
        {"65537", false, {}},
        {"99999999999999999999", false, {}},
        {"4294967297", false, {}},
        {"   ", false, {}},
        {",1", false, {}},
        {"1,,3", false, {}},
        {"1-", false, {}},
        {"1--3", false, {}},
        {"-3", false, {}},
        {"+3", false, {}},
        {"1a", false, {}},
        {"1 a", false, {}},
        {"x1", false, {}},
        {"2-a", false, {}},
    };
    for (const auto& c : cases) {
        // Each case needs fresh flags, since the parser would keep those of the case before.
        selection_flags flags{};
        bool accepted = selection_parser(c.line, flags);
        EXPECT_EQ(accepted, c.accepted) << "line: \"" << c.line << "\"";
        // A rejected line may already have set flags: "1,,3" sets category 1 before the empty item
        // fails.
        if (c.accepted) {
            EXPECT_EQ(numbers_of(flags), c.numbers) << "line: \"" << c.line << "\"";
        }
    }
}

TEST(SelectionParser, LeavesFlagsSetBeforeTheLine) {
    selection_flags flags{};
    // Index 7 is category 8, which must survive beside the 2 from the line.
    flags[7] = true;
    EXPECT_TRUE(selection_parser("2", flags));
    EXPECT_EQ(numbers_of(flags), (std::vector<int>{2, 8}));
}

TEST(NumberReader, GivesTheNumberAndItsSeparatorAndMovesOn) {
    struct case_ {
        std::string line;
        // The start lets a case begin in mid-line: "5-6" from 2 reads just the 6.
        std::size_t start;
        bool ok;
        std::uint64_t value;
        int separator;
        std::size_t position;
    };
    // When several whitespace characters separate two numbers, the last one is reported: a tab and
    // a space give the space, the reverse order gives the tab.
    const std::vector<case_> cases = {
        {"12", 0, true, 12, end_of_line, 2},
        {"  7  ", 0, true, 7, end_of_line, 5},
        {"3 4", 0, true, 3, ' ', 2},
        {"3\t 4", 0, true, 3, ' ', 3},
        {"3 \t4", 0, true, 3, '\t', 3},
        {"5 , 6", 0, true, 5, ',', 3},
        {"5-6", 2, true, 6, end_of_line, 3},
        {"9999999999", 0, true, 9999999999u, end_of_line, 10},
        {"", 0, true, 0, end_of_line, 0},
        {"-", 0, true, 0, '-', 1},
        {"1\xff", 0, true, 1, 0xff, 2},
        {"1\x80"
         "2",
         0, true, 1, 0x80, 2},
        {"1~", 0, true, 1, '~', 2},
        {"12345678901", 0, false, 0, end_of_line, 0},
        {"1 b", 0, false, 0, end_of_line, 0},
        {"Z", 0, false, 0, end_of_line, 0},
    };
    for (const auto& c : cases) {
        std::size_t position = c.start;
        number_reading reading = number_reader(c.line, position);
        // After a failure only ok is checked; value and position may have changed by then, as "1
        // b" has already read the 1 and passed the space.
        EXPECT_EQ(reading.ok, c.ok) << c.line;
        if (!c.ok)
            continue;
        EXPECT_EQ(reading.value, c.value) << c.line;
        EXPECT_EQ(reading.separator, c.separator) << c.line;
        EXPECT_EQ(position, c.position) << c.line;
    }
}

}  // namespace
}  // namespace bomreport
