/*
 * Drives the record writing from end to end in memory: a parts list text is numbered, ordered and
 * written out in a chosen run mode, and the bytes of both outputs are compared with the expected
 * ones. Most tests go through records_for for this and spell the expected bytes with lines(). The
 * cases cover where groups end, what the quantity counts, when the mark number rises and which
 * rows leave no record. The reading of a length text and of the run mode argument is tested on its
 * own.
 */
#include "mark_quant_files.h"

#include <gtest/gtest.h>

#include <string>

#include "parts_order.h"
#include "testing/test_util.h"

namespace markquant {
namespace {

struct records {
    std::string mark;
    std::string quant;
};

// Reads the parts list text, orders it and writes the records for the mode.
records records_for(const std::string& parts_list, run_mode mode) {
    const numbered_parts parts = number_parts_list(parts_list);
    // The streams are declared before the writers that use their files, so they are destroyed
    // after them.
    memory_stream quant_bytes;
    memory_stream mark_bytes;
    dos_text_writer quant(quant_bytes.file(), "quant.in");
    dos_text_writer mark(mark_bytes.file(), "mark.in");
    write_mark_quant_records(parts, parts_order(parts), mode, quant, mark);
    // Both writers are closed before the texts are taken, so that the comparison sees the finished
    // output.
    quant.close();
    mark.close();
    return {mark_bytes.text(), quant_bytes.text()};
}

// Lines written readably: "|" separates lines, each ending in CR LF.
std::string lines(const std::string& slashed) {
    // An empty text stands for an output without a single byte; without this case it would become
    // one blank line. Otherwise the last line gets its end below, so "1|2" gives "1\r\n2\r\n".
    if (slashed.empty())
        return "";
    std::string text;
    for (char c : slashed)
        text += c == '|' ? std::string("\r\n") : std::string(1, c);
    return text + "\r\n";
}

// The rows in file order differ from the ordered table, so the ordering
// takes part as well.
const std::string worked_example =
    "'8','2','(-)',9,4,'ITEM B'\n"
    "'3','8','96',7,2,'ITEM A'\n"
    "'3','6','126.5',5,2,'ITEM A'\n"
    "'3','6','120',1.5,2,'ITEM A'\n"
    "'3','6','120',3.5,2,'ITEM A'\n"
    "'8','2','(-)',11,4,'ITEM B'\n";

TEST(WriteMarkQuantRecords, WorkedExampleInEachRunMode) {
    // The two rows of length 120 share mark 1 and make quantity 2. The length 126.5 then starts a
    // group of its own, although category, size and description are the same.
    records individual = records_for(worked_example, run_mode::individual);
    EXPECT_EQ(individual.mark,
              lines("1|1.500000|2.000000|1|3.500000|2.000000|2|5.000000|2.000000|"
                    "3|7.000000|2.000000|4|9.000000|4.000000|4|11.000000|4.000000"));
    EXPECT_EQ(individual.quant, lines("2|1|6|ITEM A|10'-0''|1|2|6|ITEM A|10'-6 1/2''|"
                                      "1|3|8|ITEM A|8'-0''|2|4|2|ITEM B|(-)"));

    // Now the three rows of size 6 form one group, 120 + 120 + 126.5 = 366.5 inches, or 30'-6
    // 1/2''. Its quantity stays 1, because rows with a length add to the sum and not to the count;
    // the two rows without a length still count to 2.
    records total = records_for(worked_example, run_mode::total);
    EXPECT_EQ(total.mark, lines("1|1.500000|2.000000|1|3.500000|2.000000|1|5.000000|2.000000|"
                                "2|7.000000|2.000000|3|9.000000|4.000000|3|11.000000|4.000000"));
    EXPECT_EQ(total.quant, lines("1|1|6|ITEM A|30'-6 1/2''|1|2|8|ITEM A|8'-0''|2|3|2|ITEM B|(-)"));

    // Rows with a length write no quantity record in this mode, so the mark number never rises
    // past 1. The rows without a length are handled before the mode is looked at and still get
    // their record.
    records other = records_for(worked_example, run_mode::other);
    EXPECT_EQ(other.mark, lines("1|1.500000|2.000000|1|3.500000|2.000000|1|5.000000|2.000000|"
                                "1|7.000000|2.000000|1|9.000000|4.000000|1|11.000000|4.000000"));
    EXPECT_EQ(other.quant, lines("2|1|2|ITEM B|(-)"));
}

// Groups are compared by text, not by value, so '8' and '08' part. A row without a length is
// listed only from a category number above 7, yet even an unlisted one ends the length group
// before it: 120 + 120 is written as 20'-0'' and the next sum starts from 0.
TEST(WriteMarkQuantRecords, EdgeCasesOfGrouping) {
    struct {
        const char* name;
        std::string parts_list;
        run_mode mode;
        std::string mark;
        std::string quant;
    } cases[] = {
        {"no rows", "", run_mode::individual, "", ""},
        {"single length row, I", "'3','6','120',1,2,'A'", run_mode::individual,
         "1|1.000000|2.000000", "1|1|6|A|10'-0''"},
        {"single length row, T", "'3','6','120',1,2,'A'", run_mode::total, "1|1.000000|2.000000",
         "1|1|6|A|10'-0''"},
        {"rows differing only in the length text are two groups",
         "'3','6','120',1,0,'A'\n'3','6','96',2,0,'A'", run_mode::individual,
         "1|1.000000|0.000000|2|2.000000|0.000000", "1|1|6|A|10'-0''|1|2|6|A|8'-0''"},
        {"T sums 120 and 96, quantity 1", "'3','6','120',1,0,'A'\n'3','6','96',2,0,'A'",
         run_mode::total, "1|1.000000|0.000000|1|2.000000|0.000000", "1|1|6|A|18'-0''"},
        {"T still counts rows without a length",
         "'8','6','(-)',1,0,'A'\n'8','6','(-)',2,0,'A'\n'8','6','(-)',3,0,'A'", run_mode::total,
         "1|1.000000|0.000000|1|2.000000|0.000000|1|3.000000|0.000000", "3|1|6|A|(-)"},
        {"0.75 is no length: listed under category 8", "'8','2','0.75',1,0,'A'",
         run_mode::individual, "1|1.000000|0.000000", "1|1|2|A|0.75"},
        {"0.75 is no length: no trace under category 3", "'3','2','0.75',1,0,'A'",
         run_mode::individual, "", ""},
        {"category 7 without length is skipped", "'7','2','(-)',1,0,'A'", run_mode::total, "", ""},
        {"category text, not number, ends a group", "'8','2','(-)',1,0,'A'\n'08','2','(-)',2,0,'A'",
         run_mode::individual, "1|1.000000|0.000000|2|2.000000|0.000000",
         "1|1|2|A|(-)|1|2|2|A|(-)"},
        {"lower-case i is the other run mode", "'3','6','120',1,2,'A'", run_mode_of("i"),
         "1|1.000000|2.000000", ""},
        // Length texts beginning with a blank sort before "(-)": the row
        // without a length ends the length group, so its lengths are not
        // carried into the next group.
        {"T: a row without a length ends the length group",
         "'3','6',' 120',1,0,'A'\n'3','6',' 120',2,0,'A'\n'3','6','(-)',3,0,'A'\n"
         "'3','8','96',4,0,'A'",
         run_mode::total, "1|1.000000|0.000000|1|2.000000|0.000000|2|4.000000|0.000000",
         "1|1|6|A|20'-0''|1|2|8|A|8'-0''"},
        {"T: ... and its lengths are not lost after it",
         "'8','6',' 120',1,0,'A'\n'8','6',' 120',2,0,'A'\n'8','6','(-)',3,0,'A'", run_mode::total,
         "1|1.000000|0.000000|1|2.000000|0.000000|2|3.000000|0.000000",
         "1|1|6|A|20'-0''|1|2|6|A|(-)"},
        {"reals in six decimals", "'3','6','120',10.25,-4,'A'", run_mode::other,
         "1|10.250000|-4.000000", ""},
        {"line end inside a text goes out as CR LF", "'8','6','(-)',0,0,'TWO\nLINES'",
         run_mode::other, "1|0.000000|0.000000", "1|1|6|TWO|LINES|(-)"},
        {"a length beyond 16 bits is a length", "'3','6','65536',0,0,'A'", run_mode::individual,
         "1|0.000000|0.000000", "1|1|6|A|5461'-4''"},
    };
    // A quantity record is five lines, so a case expecting two groups lists ten; the case name is
    // printed on failure, as the outputs alone do not tell which rule broke.
    for (const auto& c : cases) {
        records out = records_for(c.parts_list, c.mode);
        EXPECT_EQ(out.mark, lines(c.mark)) << c.name;
        EXPECT_EQ(out.quant, lines(c.quant)) << c.name;
    }
}

// The mark number rises by one for every group, through every carry of
// its digits (9 to 10, 99 to 100, 999 to 1000).
TEST(WriteMarkQuantRecords, MarkNumbersCountTheGroups) {
    std::string parts_list;
    std::string mark;
    std::string quant;
    for (int i = 1; i <= 1000; ++i) {
        // Five digits in every description keep text order the same as number order, so group i is
        // the i-th one written; without the offset "10" would sort before "2".
        std::string description = std::to_string(10000 + i);
        parts_list += "'8','2','(-)',1,2,'" + description + "'\n";
        mark += std::to_string(i) + "\r\n1.000000\r\n2.000000\r\n";
        quant += "1\r\n" + std::to_string(i) + "\r\n2\r\n" + description + "\r\n(-)\r\n";
    }
    records out = records_for(parts_list, run_mode::individual);
    EXPECT_EQ(out.mark, mark);
    EXPECT_EQ(out.quant, quant);
}

// The quantity starts at 1 and rises for each row but the last, so 39999 steps give 40000. The
// rows also span several of the 4096-row blocks the writer gathers, so the group must stay open
// across each block's end.
TEST(WriteMarkQuantRecords, GroupsLargerThan16BitsCountAllTheirRows) {
    std::string parts_list;
    for (int i = 0; i < 40000; ++i)
        parts_list += "'8','2','(-)',1,2,'BOLT'\n";
    records out = records_for(parts_list, run_mode::individual);
    EXPECT_EQ(out.quant, lines("40000|1|2|BOLT|(-)"));
}

// The two functions may disagree: 0.75 reads as 0.75 here but is no length, since the number that
// decides this is 0. Reading stops at the first character that does not fit, so "0x10" gives 0 and
// "12abc" gives 12.
TEST(LengthOfText, ReadsTheLeadingDecimalNumber) {
    struct {
        const char* text;
        double length;
        bool is_length;
    } cases[] = {
        {"120", 120.0, true},   {" 126.5", 126.5, true}, {"1e3", 1000.0, true},
        {"12abc", 12.0, true},  {"(-)", 0.0, false},     {"0.75", 0.75, false},
        {"-30.5", -30.5, true}, {"0x10", 0.0, false},    {"99999", 99999.0, true},
    };
    for (const auto& c : cases) {
        // Exact comparison is sound here because every expected value is a whole number or a
        // multiple of 1/4, which a double holds exactly.
        EXPECT_EQ(length_of_text(c.text), c.length) << c.text;
        EXPECT_EQ(is_length_text(c.text), c.is_length) << c.text;
    }
}

TEST(RunModeOf, ComparesInFullAndCaseSensitively) {
    EXPECT_EQ(run_mode_of("I"), run_mode::individual);
    EXPECT_EQ(run_mode_of("T"), run_mode::total);
    // A trailing blank, a doubled letter or an empty argument is not an error; each selects the
    // mode in which rows with a length get mark records only.
    for (const char* other : {"i", "t", "II", "T ", "", "X"}) {
        EXPECT_EQ(run_mode_of(other), run_mode::other) << other;
    }
}

}  // namespace
}  // namespace markquant

namespace markquant {
namespace {

// A length beyond a float's range is taken as an infinity, in both the
// row's own length and a group's sum, and still makes a quantity record.
TEST(WriteMarkQuantRecords, LengthBeyondTheFloatRangeStillMakesItsRecord) {
    // 1e39 lies above the largest float, about 3.4e38. Both rows have the same length text, so
    // they are one group in either mode.
    const std::string list = "'3','6','1e39',1,2,'BIG'\n'3','6','1e39',1,2,'BIG'\n";
    for (run_mode mode : {run_mode::individual, run_mode::total}) {
        records out = records_for(list, mode);
        std::string quant = out.quant;
        // The quantity is 2 when equal lengths are counted and 1 when they are summed. Only the
        // first four lines are compared, which leaves out the length line.
        std::string expected_start =
            mode == run_mode::individual ? lines("2|1|6|BIG") : lines("1|1|6|BIG");
        ASSERT_GE(quant.size(), expected_start.size());
        EXPECT_EQ(quant.substr(0, expected_start.size()), expected_start);
        // Both rows carry mark 1, since the number rises only after the group's quantity record is
        // written at the second row.
        EXPECT_EQ(out.mark, lines("1|1.000000|2.000000|1|1.000000|2.000000"));
    }
}

}  // namespace
}  // namespace markquant
