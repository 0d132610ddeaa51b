// Decimal numbers in the parts list: the whole number a text begins with,
// by which rows are ordered, the reals of a record and the length of a
// row. Only plain decimal forms count as numbers here (optional sign,
// digits with an optional decimal point, optional exponent); hexadecimal
// forms, "inf" and "nan" are not numbers, whatever the C library accepts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace markquant {

// The number of a text: its leading decimal integer after blanks (space,
// tab, line feed, vertical tab, form feed, carriage return) and an
// optional sign; 0 without a digit. Beyond the 64-bit range the number
// stays at the nearest end of it.
std::int64_t number_of_text(const char* text);

// What a "%f" directive takes from the input once its blanks are skipped:
// the longest beginning of [begin, end) that is, or could still become, a
// decimal number. `complete` tells whether those characters form a whole
// number; when they do not (a lone sign, "1e", "-."), the directive fails
// but the characters are taken all the same.
struct decimal_item {
    std::size_t length = 0;
    bool complete = false;
};
decimal_item scan_decimal_item(const char* begin, const char* end);

// The item of scan_decimal_item() and, when it is complete, its value as
// decimal_to_float() gives it, in one pass over the usual short numbers.
decimal_item scan_decimal_float(const char* begin, const char* end, float& value);

// Length of the longest beginning of [begin, end) that is a whole decimal
// number ("12abc" gives 2, "1e+" gives 1); 0 when it does not begin with one.
std::size_t decimal_number_length(const char* begin, const char* end);

// The value of a whole decimal number (as measured above), correctly
// rounded. Values too large for the type give an infinity of their sign,
// values too small a zero of their sign.
float decimal_to_float(std::string_view number);
double decimal_to_double(std::string_view number);

}  // namespace markquant
