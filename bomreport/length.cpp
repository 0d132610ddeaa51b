#include "length.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

#include "categories.h"

namespace bomreport {
namespace {

bool is_space(unsigned char c) {
    return c == ' ' || (c >= 9 && c <= 13);
}
bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// Lengths are measured up to this many inches; larger ones (and infinity)
// count as this many. The sum wraps modulo 2^32 long before it matters.
constexpr double largest_length = 1099511627776.0;  // 2^40

// The decimal number at the start of a length text: leading white space,
// an optional sign, digits with an optional decimal point and further
// digits, an optional exponent (e or E, an optional sign, at least one
// digit). Conversion stops at the first character that does not fit; a text
// without a number gives 0. Hexadecimal, "inf" and "nan" are not numbers.
double decimal_inches(const char* text) {
    const char* at = text;
    while (is_space(static_cast<unsigned char>(*at)))
        ++at;
    bool negative = false;
    if (*at == '+' || *at == '-')
        negative = *at++ == '-';
    const char* mantissa = at;
    // The digits as one whole number, read in the same pass that finds
    // them: the report converts every record's length text. The value may
    // wrap past 19 digits; it is used only up to 15.
    std::uint64_t whole_number = 0;
    int digits = 0;
    for (; is_digit(static_cast<unsigned char>(*at)); ++at, ++digits)
        whole_number = whole_number * 10 + static_cast<std::uint64_t>(*at - '0');
    int fraction_digits = 0;
    if (*at == '.') {
        ++at;
        for (; is_digit(static_cast<unsigned char>(*at)); ++at, ++digits, ++fraction_digits)
            whole_number = whole_number * 10 + static_cast<std::uint64_t>(*at - '0');
    }
    if (digits == 0)
        return 0.0;
    // The usual length text (no exponent, at most 15 digits) is that whole
    // number divided by a power of ten: both are exact doubles, so the one
    // rounding of the division gives the nearest double to the decimal, as
    // the general conversion below would, at a fraction of its cost.
    if (digits <= 15 && *at != 'e' && *at != 'E') {
        static constexpr double powers_of_ten[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                     1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        double value = static_cast<double>(whole_number) / powers_of_ten[fraction_digits];
        return negative ? -value : value;
    }
    // The decimal magnitude: digits before the point without leading zeros,
    // or minus the zeros that lead the fraction when the whole part is 0.
    long magnitude = 0;
    bool significant = false;
    for (const char* digit = mantissa; digit != at; ++digit) {
        if (*digit == '.')
            continue;
        bool whole_part = digit < mantissa + (digits - fraction_digits);
        if (*digit != '0')
            significant = true;
        if (whole_part && significant && magnitude < 100000)
            ++magnitude;
        if (!whole_part && !significant && magnitude > -100000)
            --magnitude;
    }
    long exponent = 0;
    if (*at == 'e' || *at == 'E') {
        const char* mark = at + 1;
        bool negative_exponent = false;
        if (*mark == '+' || *mark == '-')
            negative_exponent = *mark++ == '-';
        if (is_digit(static_cast<unsigned char>(*mark))) {
            for (; is_digit(static_cast<unsigned char>(*mark)); ++mark)
                if (exponent < 100000)
                    exponent = exponent * 10 + (*mark - '0');
            if (negative_exponent)
                exponent = -exponent;
            at = mark;
        }
    }
    double value = 0.0;
    auto [end, error] = std::from_chars(mantissa, at, value, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        // Too large or too small for a double: the decimal magnitude tells
        // which.
        value = exponent + magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (error != std::errc() || end != at) {
        value = 0.0;
    }
    return negative ? -value : value;
}

}  // namespace

sixteenths inches_to_sixteenths(double inches) {
    // A negative length counts as minus the sixteenths of its size.
    bool negative = std::signbit(inches);
    double size = std::fabs(inches);
    if (std::isnan(size))
        return 0;
    if (!(size < largest_length))
        size = largest_length;
    auto whole = static_cast<std::uint64_t>(size);
    auto thirty_seconds = static_cast<int>((size - static_cast<double>(whole)) * 32.0);
    std::uint64_t sixteenth = static_cast<std::uint64_t>(thirty_seconds / 2 + thirty_seconds % 2);
    auto result = static_cast<sixteenths>(whole * 16 + sixteenth);
    return negative ? static_cast<sixteenths>(0u - result) : result;
}

void add_to_group(quantity_group& group, const extract_record& record) {
    add_length_text_to_group(group, record.category_number, record.length_text);
}

namespace {

// The sixteenths of a length text. The usual text (it begins with a digit,
// and its number has no exponent and at most 15 digits) is read in one
// tight pass and divided as decimal_inches divides it; every other text
// goes the general way.
sixteenths length_text_sixteenths(const char* length_text) {
    const auto* at = reinterpret_cast<const unsigned char*>(length_text);
    const unsigned char* const first = at;
    std::uint64_t whole_number = 0;
    unsigned digit = 0;
    while ((digit = static_cast<unsigned>(*at) - '0') < 10) {
        whole_number = whole_number * 10 + digit;
        ++at;
    }
    const std::ptrdiff_t whole_digits = at - first;
    std::ptrdiff_t fraction_digits = 0;
    if (*at == '.') {
        const unsigned char* const fraction = ++at;
        while ((digit = static_cast<unsigned>(*at) - '0') < 10) {
            whole_number = whole_number * 10 + digit;
            ++at;
        }
        fraction_digits = at - fraction;
    }
    if (whole_digits == 0 || whole_digits + fraction_digits > 15 || *at == 'e' || *at == 'E')
        return inches_to_sixteenths(decimal_inches(length_text));
    static constexpr double powers_of_ten[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    return inches_to_sixteenths(static_cast<double>(whole_number) / powers_of_ten[fraction_digits]);
}

}  // namespace

void add_length_text_to_group(quantity_group& group, int category_number, const char* length_text) {
    if (category_number == miscellaneous_category) {
        ++group.group_pieces;
        return;
    }
    group.group_total += length_text_sixteenths(length_text);
}

std::string format_total_length(sixteenths total) {
    // A total of 2^31 or more is negative: the text of its size with a "-"
    // just before the feet digits.
    bool negative = total >= 0x80000000u;
    sixteenths size = negative ? 0u - total : total;
    unsigned long fraction = size % 16;
    unsigned long all_inches = size / 16;
    unsigned long feet = all_inches / 12;
    unsigned long inches = all_inches - 12 * feet;
    // The fraction in lowest terms by sixteenths below a whole inch; 0 has
    // none.
    static constexpr int numerators[16] = {0, 1, 1, 3, 1, 5, 3, 7, 1, 9, 5, 11, 3, 13, 7, 15};
    static constexpr int denominators[16] = {0, 16, 8, 16, 4, 16, 8, 16,
                                             2, 16, 8, 16, 4, 16, 8, 16};
    int numerator = numerators[fraction];
    int denominator = denominators[fraction];

    char text[64];
    if (negative) {
        char feet_text[24];
        std::snprintf(feet_text, sizeof feet_text, "-%lu", feet);
        if (numerator != 0)
            std::snprintf(text, sizeof text, "%6s'-%2lu %d/%d\"", feet_text, inches, numerator,
                          denominator);
        else
            std::snprintf(text, sizeof text, "%6s'-%2lu\"", feet_text, inches);
    } else if (numerator != 0) {
        std::snprintf(text, sizeof text, "%6lu'-%2lu %d/%d\"", feet, inches, numerator,
                      denominator);
    } else {
        std::snprintf(text, sizeof text, "%6lu'-%2lu\"", feet, inches);
    }
    return std::string(text);
}

}  // namespace bomreport
