// The category selection: the include-all question, the selection screen
// with its selection line, the selection parser and its number reader, and
// the confirmation of the chosen categories.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "categories.h"
#include "console.h"

namespace bomreport {

// Separator given by the number reader when the line ended behind the number.
constexpr int end_of_line = -1;

// What the number reader found at the reading position.
struct number_reading {
    bool ok = false;              // false: an eleventh digit or a misplaced letter
    std::uint64_t value = 0;      // the digits read, in full; 0 when there were none
    int separator = end_of_line;  // the character code behind the number, or end_of_line
};

// Reads one number of a selection line at position and moves position on:
// whitespace, at most ten digits, whitespace, then the separator. A digit
// after the whitespace begins the next number and stays unread (the
// separator is then the whitespace before it); any other character that is
// not a letter is the separator and is passed over. A letter fails.
number_reading number_reader(const std::string& line, std::size_t& position);

// Sets the flag of every category that the selection line names (single
// numbers and ranges in either order, 1 to 8) and returns true, or returns
// false when the line is rejected. The flags are not cleared first.
bool selection_parser(const std::string& line, selection_flags& flags);

// Runs the selection screen until a selection line is accepted; the flags
// then hold exactly the categories of that line.
void selection_screen(const console& terminal, selection_flags& flags);

// The category selection: all categories on a yes to the include-all
// question, otherwise the selection screen and its confirmation until the
// operator is satisfied.
void category_selection(const console& terminal, selection_flags& flags);

}  // namespace bomreport
