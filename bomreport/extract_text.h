// The characters of extract text, as both line parsers and the record
// filter read them, and the one failure a damaged or unreadable extract file
// ends the run with.
#pragma once

namespace bomreport {

// White space as the C library's isspace in the "C" locale.
inline bool is_extract_space(int c) {
    return c == ' ' || (c >= 9 && c <= 13);
}

inline bool is_extract_digit(int c) {
    return c >= '0' && c <= '9';
}

// Ends the run with "\nError reading input file".
[[noreturn]] void extract_reading_error();

}  // namespace bomreport
