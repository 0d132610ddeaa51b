// Reading the operator's answers: one whole console line at a time.
#pragma once

#include <cstdio>
#include <string>

namespace bomreport {

// Reads one whole line of any length from input into line, without its line
// end. A carriage return right before the line feed is dropped, so CR LF
// answers read like plain ones; every other byte, NUL included, is kept. A
// last line without a line end counts as a line. Returns false, with line
// empty, when input is at its end (or fails) before the first character.
bool console_read_line(std::FILE* input, std::string& line);

}  // namespace bomreport
