#include "length.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

TEST(LengthConversion, HugeLengthsAreDeterministic) {
    // Beyond the range of a double or of 32 bits: any fixed result, no UB.
    EXPECT_EQ(sixteenths_of("1e400"), sixteenths_of("1e400"));
    EXPECT_EQ(sixteenths_of("1e-400"), 0u);
    EXPECT_EQ(sixteenths_of("99999999999999999999999"), sixteenths_of("99999999999999999999999"));
    EXPECT_EQ(inches_to_sixteenths(-1e300), 0u - inches_to_sixteenths(1e300));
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

// The total text is put down by hand; the C library's formats it stands
// for give the same bytes over a sweep of totals, the signs' edge among them.
TEST(TotalText, MatchesTheFormatsItStandsFor) {
    auto formatted = [](sixteenths total) {
        bool negative = total >= 0x80000000u;
        sixteenths size = negative ? 0u - total : total;
        unsigned long fraction = size % 16;
        unsigned long feet = size / 16 / 12;
        unsigned long inches = size / 16 % 12;
        unsigned long denominator = 16;
        while (fraction != 0 && fraction % 2 == 0) {
            fraction /= 2;
            denominator /= 2;
        }
        char feet_text[24];
        if (negative)
            std::snprintf(feet_text, sizeof feet_text, "-%lu", feet);
        else
            std::snprintf(feet_text, sizeof feet_text, "%lu", feet);
        char text[128];
        if (fraction != 0)
            std::snprintf(text, sizeof text, "%6s'-%2lu %lu/%lu\"", feet_text, inches, fraction,
                          denominator);
        else
            std::snprintf(text, sizeof text, "%6s'-%2lu\"", feet_text, inches);
        return std::string(text);
    };
    std::vector<sixteenths> totals;
    for (sixteenths total = 0; total < 40000; ++total)
        totals.push_back(total);
    for (sixteenths step = 1; step != 0 && step < 0x80000000u; step *= 3)
        for (sixteenths near : {step, 0x80000000u - step, 0x80000000u + step, 0u - step})
            for (sixteenths offset = 0; offset < 20; ++offset)
                totals.push_back(near + offset);
    for (sixteenths total : totals)
        ASSERT_EQ(format_total_length(total), formatted(total)) << total;
}

}  // namespace
}  // namespace bomreport
