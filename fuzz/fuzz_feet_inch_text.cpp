// Fuzz target: the feet-and-inch text of markquant over every float.
//
// Input: the first four bytes are the float (any bit pattern, infinities
// and NaNs included).
//
// Properties:
// - every float gives a text, the same one each time;
// - for a length x from 0 up to, not including, 120,000 inches the text has
//   at most 16 characters, has the shape F'-I S/D'' (feet only when there
//   are any, inches 0 to 11, the fraction in lowest terms) and reads back as
//   x cut down to the sixteenth below.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "feet_inch_text.h"

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Reads digits at `at`; false when there are none or a leading zero starts
// a longer number.
bool read_number(const std::string& text, std::size_t& at, std::int64_t& value) {
    std::size_t begin = at;
    value = 0;
    for (; at < text.size() && is_digit(text[at]); ++at)
        value = value * 10 + (text[at] - '0');
    std::size_t digits = at - begin;
    return digits > 0 && digits < 12 && !(digits > 1 && text[begin] == '0');
}

// Reads a feet-and-inch text of a length of 0 or more back into sixteenths.
bool read_feet_inch_text(const std::string& text, std::int64_t& sixteenths) {
    if (text == "0") {
        sixteenths = 0;
        return true;
    }
    std::size_t at = 0;
    std::int64_t first = 0;
    if (!read_number(text, at, first))
        return false;
    std::int64_t feet = 0, inches = first;
    bool has_feet = text.compare(at, 2, "'-") == 0;
    if (has_feet) {
        at += 2;
        feet = first;
        if (feet == 0 || !read_number(text, at, inches))
            return false;
    }
    if (inches > 11)
        return false;
    std::int64_t fraction = 0;
    if (at < text.size() && text[at] == ' ') {
        ++at;
        std::int64_t numerator = 0, denominator = 0;
        if (!read_number(text, at, numerator) || at >= text.size() || text[at] != '/')
            return false;
        ++at;
        if (!read_number(text, at, denominator))
            return false;
        if (denominator != 2 && denominator != 4 && denominator != 8 && denominator != 16)
            return false;
        if (numerator % 2 == 0 || numerator >= denominator)
            return false;
        fraction = numerator * (16 / denominator);
    } else if (!has_feet && inches == 0) {
        return false;  // "0" alone is handled above; "0''" is not a text
    }
    if (text.compare(at, std::string::npos, "''") != 0)
        return false;
    sixteenths = (feet * 12 + inches) * 16 + fraction;
    return sixteenths != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < sizeof(float))
        return 0;
    float length = 0;
    std::memcpy(&length, data, sizeof length);

    std::string text = markquant::feet_inch_text(length);
    if (text.empty() || markquant::feet_inch_text(length) != text)
        std::abort();

    if (length >= 0.0f && length < 120000.0f) {
        if (text.size() > 16)
            std::abort();
        std::int64_t read_back = -1;
        if (!read_feet_inch_text(text, read_back))
            std::abort();
        // 16 x is exact for a float widened to double.
        auto expected = static_cast<std::int64_t>(std::floor(static_cast<double>(length) * 16.0));
        if (read_back != expected)
            std::abort();
    }
    return 0;
}
