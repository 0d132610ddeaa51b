/*
 * Runs the record filter over a table of category numbers and length texts under one selection,
 * then once more with flag 7 cleared.
 */
#include "record_filter.h"

#include <gtest/gtest.h>

namespace bomreport {
namespace {

TEST(RecordFilter, TestsSelectionAndLength) {
    set_up_category_map();
    selection_flags beams_and_miscellaneous{};
    beams_and_miscellaneous[0] = true;
    beams_and_miscellaneous[7] = true;
    struct filter_case {
        int number;
        const char* length_text;
        bool passes;
    };
    // "-3" passes since only a nonzero digit is sought after the sign; "+0.9" fails because the
    // digits stop at the point.
    const filter_case cases[] = {
        {8, "(-)", true},   {8, "0.5", true},   {1, "(-)", false},  {1, "0.5", false},
        {1, " 12.5", true}, {1, "-3", true},    {1, "+0.9", false}, {1, "  (-)", false},
        {1, "(-) ", false}, {1, "0012", true},  {1, "000", false},  {1, "X12", false},
        {1, "", false},     {2, "120", false},  {3, "(-)", false},  {0, "12", true},
        {9, "12", true},    {42, "0.5", false}, {99, "12", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(record_filter(c.number, c.length_text, beams_and_miscellaneous), c.passes)
            << c.number << " '" << c.length_text << "'";
    }
    // "120" would pass the length test, so only the cleared flag can reject number 8 here.
    selection_flags miscellaneous_off{};
    miscellaneous_off[0] = true;
    EXPECT_FALSE(record_filter(8, "120", miscellaneous_off));
}

}  // namespace
}  // namespace bomreport
