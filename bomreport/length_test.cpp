#include "length.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace bomreport {
namespace {

sixteenths sixteenths_of(const char* length_text) {
    extract_record record;
    record.category_number = 1;
    std::strncpy(record.length_text, length_text, length_text_room);
    quantity_group group;
    add_to_group(group, record);
    EXPECT_EQ(group.group_pieces, 0);
    return group.group_total;
}

TEST(LengthConversion, RoundsLengthTextsToSixteenths) {
    struct conversion_case {
        const char* text;
        sixteenths expected;
    };
    const conversion_case cases[] = {
        {"0", 0},
        {"0.03", 0},
        {"0.03125", 1},
        {"0.0625", 1},
        {"0.09375", 2},
        {"0.97", 16},
        {"12", 192},
        {"12.5", 200},
        {"10.04", 161},
        {"35.3", 565},
        {"WIDE", 0},
        {"(-)", 0},
        {"", 0},
        // The longest prefix that is a decimal number.
        {"  \t150.25 ", 2404},
        {"+12", 192},
        {"12.", 192},
        {".5", 8},
        {"1.2e1", 192},
        {"120E-1", 192},
        {"12e", 192},
        {"12e+", 192},
        {"12.5.3", 200},
        {"12'6", 192},
        // Decimal only: no hexadecimal, infinity or not-a-number.
        {"0x10", 0},
        {"inf", 0},
        {"nan", 0},
        {"-", 0},
        {".", 0},
        // A negative length contributes minus the sixteenths of its size.
        {"-12", 0u - 192u},
        {"-0.03125", 0u - 1u},
        {"-10.04", 0u - 161u},
        {"-0", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sixteenths_of(c.text), c.expected) << c.text;
}

// Lengths are measured up to 2^40 inches; longer ones, and those beyond
// the range of a double, count as 2^40 inches, 2^44 sixteenths, which is 0
// modulo 2^32. Below that the sixteenths are taken modulo 2^32 as any sum.
TEST(LengthConversion, HugeLengthsAreMeasuredUpTo2To40Inches) {
    const struct {
        const char* text;
        sixteenths expected;
    } cases[] = {
        // 10^12 inches: 1.6 * 10^13 sixteenths, modulo 2^32.
        {"1e12", 1246822400u},
        // Half an inch below 2^40: (2^40 - 1) * 16 + 8, modulo 2^32.
        {"1099511627775.5", 0u - 8u},
        {"-1099511627775.5", 8u},
        {"1099511627776", 0},
        {"2e12", 0},
        {"99999999999999999999999", 0},
        {"1e400", 0},
        {"-1e400", 0},
        {"1e-400", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sixteenths_of(c.text), c.expected) << c.text;
    EXPECT_EQ(inches_to_sixteenths(1e300), 0u);
    EXPECT_EQ(inches_to_sixteenths(-1e300), 0u);
}

TEST(QuantityGroup, CountsPiecesForMiscellaneousAndSumsLengths) {
    quantity_group group;
    extract_record piece;
    piece.category_number = 8;
    std::strcpy(piece.length_text, "150.25");
    add_to_group(group, piece);
    add_to_group(group, piece);
    EXPECT_EQ(group.group_pieces, 2);
    EXPECT_EQ(group.group_total, 0u);

    extract_record beam;
    beam.category_number = 1;
    std::strcpy(beam.length_text, "12");
    add_to_group(group, beam);
    std::strcpy(beam.length_text, "-13");
    add_to_group(group, beam);
    EXPECT_EQ(group.group_total, 0u - 16u);
    EXPECT_EQ(group.group_pieces, 2);

    quantity_group wrap;
    wrap.group_pieces = 65535;
    add_to_group(wrap, piece);
    EXPECT_EQ(wrap.group_pieces, 0);
}

TEST(TotalText, FormatsFeetInchesAndFraction) {
    struct text_case {
        sixteenths total;
        const char* expected;
    };
    const text_case cases[] = {
        {0, "     0'- 0\""},
        {1, "     0'- 0 1/16\""},
        {2, "     0'- 0 1/8\""},
        {4, "     0'- 0 1/4\""},
        {6, "     0'- 0 3/8\""},
        {8, "     0'- 0 1/2\""},
        {10, "     0'- 0 5/8\""},
        {12, "     0'- 0 3/4\""},
        {14, "     0'- 0 7/8\""},
        {15, "     0'- 0 15/16\""},
        {16, "     0'- 1\""},
        {191, "     0'-11 15/16\""},
        {192, "     1'- 0\""},
        {200, "     1'- 0 1/2\""},
        {1000, "     5'- 2 1/2\""},
        {2304, "    12'- 0\""},
        {191999999, "999999'-11 15/16\""},
        // From a million feet on the field widens.
        {192000000, "1000000'- 0\""},
        {2147483647, "11184810'- 7 15/16\""},
        // 2^31 and more are negative totals: "-" just before the feet digits.
        {0u - 192u, "    -1'- 0\""},
        {0u - 1u, "    -0'- 0 1/16\""},
        {0u - 200u, "    -1'- 0 1/2\""},
        {0u - 191999999u, "-999999'-11 15/16\""},
        {2147483648u, "-11184810'- 8\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_total_length(c.total), c.expected) << c.total;
}

}  // namespace
}  // namespace bomreport
