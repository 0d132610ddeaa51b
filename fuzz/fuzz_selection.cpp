// Fuzz target: the selection parser and its number reader over arbitrary
// selection lines (every byte value, NUL included).
//
// Properties:
// - the number reader always makes progress: a reading that succeeds has
//   moved the position on, unless the position was already at the line's
//   end; it never moves past the end; its value has at most ten digits;
// - the parser agrees with a plain model of the selection rules written
//   here from the rules alone, on success and on every flag it sets, so a
//   line that succeeds names only the categories 1 to 8 that it spells out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "selection.h"

namespace {

bool is_whitespace(unsigned char c) {
    return c == ' ' || (c >= 9 && c <= 13);
}
bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}
bool is_letter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The model's number reader: false on an eleventh digit or a letter behind
// the number; the separator is -1 at the end of the line.
bool model_number(const std::string& line, std::size_t& at, std::uint64_t& value, int& separator) {
    auto c = [&](std::size_t p) { return static_cast<unsigned char>(line[p]); };
    while (at < line.size() && is_whitespace(c(at)))
        ++at;
    value = 0;
    int digits = 0;
    while (at < line.size() && is_digit(c(at))) {
        if (++digits > 10)
            return false;
        value = value * 10 + (c(at) - '0');
        ++at;
    }
    while (at < line.size() && is_whitespace(c(at)))
        ++at;
    if (at == line.size()) {
        separator = -1;
    } else if (is_digit(c(at))) {
        separator = c(at - 1);
    } else if (is_letter(c(at))) {
        return false;
    } else {
        separator = c(at++);
    }
    return true;
}

bool model_selection(const std::string& line, bool flags[8]) {
    std::size_t at = 0;
    while (at < line.size()) {
        std::uint64_t a = 0;
        int separator = -1;
        if (!model_number(line, at, a, separator) || a < 1 || a > 8)
            return false;
        std::uint64_t b = a;
        if (separator == '-') {
            int ignored = -1;
            if (!model_number(line, at, b, ignored) || b < 1 || b > 8)
                return false;
        }
        for (std::uint64_t n = a < b ? a : b; n <= (a < b ? b : a); ++n)
            flags[n - 1] = true;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);

    // The number reader from every starting position.
    for (std::size_t start = 0; start <= line.size(); ++start) {
        std::size_t position = start;
        bomreport::number_reading reading = bomreport::number_reader(line, position);
        if (position > line.size())
            std::abort();
        if (reading.ok && position == start && start != line.size())
            std::abort();
        if (reading.value > 9999999999ull)
            std::abort();
        if (reading.ok && (reading.separator < -1 || reading.separator > 255))
            std::abort();
    }

    bomreport::selection_flags flags{};
    bool accepted = bomreport::selection_parser(line, flags);
    bool expected_flags[8] = {};
    bool expected = model_selection(line, expected_flags);
    if (accepted != expected)
        std::abort();
    if (accepted)
        for (std::size_t i = 0; i < 8; ++i)
            if (flags[i] != expected_flags[i])
                std::abort();
    return 0;
}
