/*
 * Turns what the operator types into a set of category flags. Unless the operator includes
 * everything, category_selection repeats selection_screen, which prompts until selection_parser
 * accepts a line. The parser takes one number at a time from number_reader, and both share a
 * position that only moves forward. Since the parser only sets flags, the screen clears them
 * before each attempt, which also drops what a rejected line set before its error.
 */
#include "selection.h"

#include <algorithm>

#include "platform.h"

namespace bomreport {
namespace {

// The character classes of a selection line, by the 7-bit character set;
// every code from 128 to 255 is other.
enum class character_class { whitespace, digit, letter, other };

// The unsigned parameter keeps codes above 127 positive, so they fall through to other; the
// written-out ranges do not depend on the locale.
character_class class_of(unsigned char c) {
    if (c == ' ' || (c >= 9 && c <= 13))
        return character_class::whitespace;
    if (c >= '0' && c <= '9')
        return character_class::digit;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return character_class::letter;
    return character_class::other;
}

// Ten digits reach at most 9999999999, which fits std::uint64_t, so a long number cannot wrap
// round into the valid range.
constexpr int max_number_digits = 10;

// Rows of the two-column category list on the selection screen.
constexpr int list_rows = 10;

// Zero must fail here: number_reader reports success with value 0 when it finds no digits, as in
// the middle of "1,,3" or after "1-".
bool is_category_number(std::uint64_t value) {
    return value >= 1 && value <= category_count;
}

}  // namespace

number_reading number_reader(const std::string& line, std::size_t& position) {
    number_reading reading;
    auto class_at = [&](std::size_t p) { return class_of(static_cast<unsigned char>(line[p])); };
    auto skip_whitespace = [&] {
        while (position < line.size() && class_at(position) == character_class::whitespace)
            ++position;
    };

    skip_whitespace();
    int digits = 0;
    while (position < line.size() && class_at(position) == character_class::digit) {
        // Leading zeros count too: "0000000005" is read as 5, but one more zero fails.
        if (digits == max_number_digits)
            return reading;
        reading.value = reading.value * 10 + static_cast<std::uint64_t>(line[position] - '0');
        ++digits;
        ++position;
    }
    skip_whitespace();

    if (position == line.size()) {
        reading.separator = end_of_line;
    } else {
        switch (class_at(position)) {
            // Here position - 1 is in range: the digit loop stopped at a non-digit, so at least
            // one whitespace character was skipped since.
            case character_class::digit:
                // Only whitespace can stand between two runs of digits; it
                // separates them and the digit begins the next number.
                reading.separator = static_cast<unsigned char>(line[position - 1]);
                break;
            case character_class::letter:
                return reading;
            default:
                // The cast gives 0 to 255, so the byte 0xff cannot be mistaken for end_of_line,
                // which is -1.
                reading.separator = static_cast<unsigned char>(line[position]);
                ++position;
                break;
        }
    }
    reading.ok = true;
    return reading;
}

bool selection_parser(const std::string& line, selection_flags& flags) {
    std::size_t position = 0;
    // An empty line is accepted and sets nothing. A separator may end the line, as in "6 ,", but a
    // space after it starts another item without digits, so "6 , " is rejected.
    while (position < line.size()) {
        number_reading first = number_reader(line, position);
        if (!first.ok || !is_category_number(first.value))
            return false;
        std::uint64_t low = first.value;
        std::uint64_t high = first.value;
        if (first.separator == '-') {
            // The separator behind the range's end only ends the item.
            number_reading second = number_reader(line, position);
            if (!second.ok || !is_category_number(second.value))
                return false;
            low = std::min(first.value, second.value);
            high = std::max(first.value, second.value);
        }
        // Both ends have passed is_category_number, so number - 1 stays within the flags.
        for (std::uint64_t number = low; number <= high; ++number)
            flags[number - 1] = true;
    }
    return true;
}

void selection_screen(const console& terminal, selection_flags& flags) {
    console_clear_screen(terminal.output);
    for (int row = 0; row < list_rows && row < category_count; ++row) {
        std::fprintf(terminal.output, "\n%2d: %-32s", row + 1,
                     category_names[static_cast<std::size_t>(row)]);
        // The second column starts at number 11 and stays empty with ten categories or fewer.
        int second = row + list_rows;
        if (second < category_count)
            std::fprintf(terminal.output, "\t%2d: %s", second + 1,
                         category_names[static_cast<std::size_t>(second)]);
    }
    for (;;) {
        flags.fill(false);
        std::fputs("\n\nEnter selection numbers: ", terminal.output);
        std::string line = read_answer_line(terminal);
        if (selection_parser(line, flags))
            return;
        std::fputs("\nERROR: Please enter numbers from 1 to ", terminal.output);
        std::fprintf(terminal.output, "%d or ranges only", category_count);
    }
}

void category_selection(const console& terminal, selection_flags& flags) {
    std::fputs("\nInclude all material categories? (Y/N): ", terminal.output);
    if (yes_no_reader(terminal)) {
        flags.fill(true);
        return;
    }
    // A no discards the whole choice, because selection_screen starts again from cleared flags.
    for (;;) {
        selection_screen(terminal, flags);
        std::fputs("\nSelected categories:\n", terminal.output);
        for (int index = 0; index < category_count; ++index)
            if (flags[static_cast<std::size_t>(index)])
                std::fprintf(terminal.output, "\t%2d: %s\n", index + 1,
                             category_names[static_cast<std::size_t>(index)]);
        std::fputs("\nAre you satisfied with these selections? (Y/N): ", terminal.output);
        if (yes_no_reader(terminal))
            return;
    }
}

}  // namespace bomreport
