// Text made from a fixed printf-family format and its arguments, for the
// places that need the text itself rather than a stream: messages, built
// file names, report lines before their line ends are translated.
#pragma once

#include <cstdarg>
#include <string>

namespace bomreport {

// The text that printf would print for the format and its arguments. The
// format is always a literal.
std::string formatted_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The same, with the arguments as a va_list (left unchanged for the caller).
std::string formatted_text_v(const char* format, va_list args)
    __attribute__((format(printf, 1, 0)));

}  // namespace bomreport
