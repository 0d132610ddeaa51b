/*
 * Compares formatted_text with known texts, from empty to 100004 characters long.
 */
#include "formatted_text.h"

#include <gtest/gtest.h>

#include <string>

namespace bomreport {
namespace {

TEST(FormattedText, IsWhatPrintfWouldPrintAtAnyLength) {
    EXPECT_EQ(formatted_text("%s.TXT", "BEAMS1"), "BEAMS1.TXT");
    EXPECT_EQ(formatted_text("%.50s", std::string(60, 'A').c_str()), std::string(50, 'A'));
    // A measured length of 0 returns before any buffer is made.
    EXPECT_EQ(formatted_text("%s", ""), "");
    std::string long_name(100000, 'X');
    EXPECT_EQ(formatted_text("%s.OUT", long_name.c_str()), long_name + ".OUT");
}

}  // namespace
}  // namespace bomreport
