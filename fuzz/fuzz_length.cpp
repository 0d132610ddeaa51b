// Fuzz target: the length conversion, the quantity counters and the total
// text of bomreport.
//
// Input layout: bytes 0-3 a total in sixteenths (little-endian), bytes 4-11
// a length in inches (the bytes of a double), byte 12 a category number, the
// rest a length text (cut to the 23 characters an extract record holds).
//
// Properties:
// - the total text of t reads back as t: for t below 192,000,000 it is at
//   most 17 characters, with the feet right-aligned in six columns and the
//   inches in two; a total of 2^31 or more reads back as minus 2^32 - t;
// - a length x with 0 <= |x| < 2^27 becomes the nearest sixteenth, an exact
//   half going up (minus that for a negative x), for every double;
// - a length text adds the sixteenths of its leading decimal number, read
//   here with the C library on the plain decimal beginning of the text;
//   a category-8 record adds one piece and no length.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "length.h"
#include "records.h"

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Reads a total text back into sixteenths (negative totals as 2^32 - size);
// false when the text does not have the total text's shape.
bool read_total_text(const std::string& text, std::uint32_t& total) {
    std::size_t at = 0;
    while (at < text.size() && text[at] == ' ')
        ++at;
    bool negative = at < text.size() && text[at] == '-';
    if (negative)
        ++at;
    std::uint64_t feet = 0;
    std::size_t digits = 0;
    for (; at < text.size() && is_digit(text[at]); ++at, ++digits)
        feet = feet * 10 + static_cast<std::uint64_t>(text[at] - '0');
    if (digits == 0 || digits > 9 || text.compare(at, 2, "'-") != 0)
        return false;
    // The feet field is six columns wide, wider only for more digits.
    std::size_t field = digits + (negative ? 1 : 0);
    if (at != (field > 6 ? field : 6))
        return false;
    at += 2;
    std::size_t inch_start = at;
    if (at < text.size() && text[at] == ' ')
        ++at;
    std::uint64_t inches = 0;
    digits = 0;
    for (; at < text.size() && is_digit(text[at]); ++at, ++digits)
        inches = inches * 10 + static_cast<std::uint64_t>(text[at] - '0');
    if (digits == 0 || at - inch_start != 2 || inches > 11)
        return false;
    std::uint64_t sixteenths = 0;
    if (at < text.size() && text[at] == ' ') {
        ++at;
        std::uint64_t numerator = 0, denominator = 0;
        for (; at < text.size() && is_digit(text[at]); ++at)
            numerator = numerator * 10 + static_cast<std::uint64_t>(text[at] - '0');
        if (at >= text.size() || text[at] != '/')
            return false;
        for (++at; at < text.size() && is_digit(text[at]); ++at)
            denominator = denominator * 10 + static_cast<std::uint64_t>(text[at] - '0');
        // Lowest terms: an odd numerator below a power-of-two denominator.
        if (denominator != 2 && denominator != 4 && denominator != 8 && denominator != 16)
            return false;
        if (numerator % 2 == 0 || numerator >= denominator)
            return false;
        sixteenths = numerator * (16 / denominator);
    }
    if (at + 1 != text.size() || text[at] != '"')
        return false;
    std::uint64_t size = (feet * 12 + inches) * 16 + sixteenths;
    if (size > 0xffffffffull)
        return false;
    total = negative ? static_cast<std::uint32_t>(0u - static_cast<std::uint32_t>(size))
                     : static_cast<std::uint32_t>(size);
    return negative ? size != 0 && size <= 0x80000000ull : size < 0x80000000ull;
}

// The plain decimal beginning of a length text: blanks, a sign, digits with
// a decimal point, an exponent with at least one digit.
std::string decimal_beginning(const char* text) {
    const char* at = text;
    while (*at == ' ' || (*at >= 9 && *at <= 13))
        ++at;
    const char* begin = at;
    if (*at == '+' || *at == '-')
        ++at;
    int digits = 0;
    for (; is_digit(*at); ++at)
        ++digits;
    if (*at == '.')
        for (++at; is_digit(*at); ++at)
            ++digits;
    if (digits == 0)
        return "0";
    if (*at == 'e' || *at == 'E') {
        const char* mark = at + 1;
        if (*mark == '+' || *mark == '-')
            ++mark;
        if (is_digit(*mark)) {
            while (is_digit(*mark))
                ++mark;
            at = mark;
        }
    }
    return std::string(begin, at);
}

// The nearest sixteenth of a length below 2^27 inches in size, half up.
// The fraction and its multiples by powers of two are exact in a double,
// where 16 x + 1/2 is not (just below 1/32 it rounds up to a whole half).
std::uint32_t expected_sixteenths(double inches) {
    double size = std::fabs(inches);
    double whole = std::floor(size);
    auto thirty_seconds = static_cast<std::uint32_t>(std::floor((size - whole) * 32.0));
    auto rounded = static_cast<std::uint32_t>(whole) * 16u + (thirty_seconds + 1) / 2;
    return std::signbit(inches) ? 0u - rounded : rounded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 13)
        return 0;
    std::uint32_t total = 0;
    std::memcpy(&total, data, sizeof total);
    double inches = 0;
    std::memcpy(&inches, data + 4, sizeof inches);

    std::string text = bomreport::format_total_length(total);
    std::uint32_t read_back = 0;
    if (!read_total_text(text, read_back) || read_back != total)
        std::abort();
    if (total < 192000000u && text.size() > 17)
        std::abort();

    std::uint32_t converted = bomreport::inches_to_sixteenths(inches);
    if (std::fabs(inches) < 134217728.0 && converted != expected_sixteenths(inches))
        std::abort();

    bomreport::extract_record record;
    record.category_number = static_cast<std::int16_t>(data[12] % 10);
    std::size_t length = size - 13;
    if (length > bomreport::length_text_room)
        length = bomreport::length_text_room;
    std::memcpy(record.length_text, data + 13, length);
    record.length_text[length] = '\0';

    bomreport::quantity_group group;
    group.group_total = total;
    bomreport::add_to_group(group, record);
    if (record.category_number == 8) {
        if (group.group_pieces != 1 || group.group_total != total)
            std::abort();
    } else {
        if (group.group_pieces != 0)
            std::abort();
        double value = std::strtod(decimal_beginning(record.length_text).c_str(), nullptr);
        if (std::isfinite(value) && std::fabs(value) < 134217728.0 &&
            group.group_total != static_cast<std::uint32_t>(total + expected_sixteenths(value)))
            std::abort();
    }
    return 0;
}
