/*
 * Formats in two passes, one to measure and one to fill, so no fixed buffer cuts the text.
 */
#include "formatted_text.h"

#include <cstdio>
#include <vector>

namespace bomreport {

std::string formatted_text_v(const char* format, va_list args) {
    // A pass uses up its list, so each gets its own copy.
    va_list measure;
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // A formatting error (negative) gives the same empty string as an empty result.
    if (length <= 0)
        return std::string();
    // One more for the NUL: "BEAMS1.TXT" measures 10 and needs 11.
    std::vector<char> text(static_cast<std::size_t>(length) + 1);
    va_list fill;
    va_copy(fill, args);
    std::vsnprintf(text.data(), text.size(), format, fill);
    va_end(fill);
    return std::string(text.data(), static_cast<std::size_t>(length));
}

std::string formatted_text(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatted_text_v(format, args);
    va_end(args);
    return text;
}

}  // namespace bomreport
