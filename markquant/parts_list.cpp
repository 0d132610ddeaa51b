#include "parts_list.h"

#include <algorithm>
#include <limits>

#include "record_scanner.h"

namespace markquant {

std::int64_t number_of_text(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // The size of the number, held one past the largest 64-bit value so
    // that the most negative one fits.
    constexpr std::uint64_t limit = std::uint64_t{1} << 63;
    std::uint64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        auto digit = static_cast<std::uint64_t>(*p - '0');
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    if (negative) {
        return magnitude == limit ? std::numeric_limits<std::int64_t>::min()
                                  : -static_cast<std::int64_t>(magnitude);
    }
    return magnitude >= limit ? std::numeric_limits<std::int64_t>::max()
                              : static_cast<std::int64_t>(magnitude);
}

bool scan_row(scan_cursor& cursor, parts_row& row) {
    scanned_record record;
    if (!scan_record(cursor, record))
        return false;
    // Each text is terminated where it ends. Every such place holds the
    // quote that the next step of the scan took, or is the end of the
    // input, so the terminators go in once the scan is over without
    // changing it.
    auto terminated = [](std::string_view text, const char*& to) {
        if (text.empty())
            return;
        const_cast<char*>(text.data())[text.size()] = '\0';
        to = text.data();
    };
    terminated(record.category_number, row.category_number);
    terminated(record.size, row.size);
    terminated(record.length_text, row.length_text);
    terminated(record.description, row.description);
    row.first_real = record.first_real;
    row.second_real = record.second_real;
    return true;
}

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The lines of the records of the text not read whole, found by the rule
// itself: the scan's items, and the text before each record's first item
// and after its last one, up to the line ends around them.
misread_lines misread_records(char* text, char* end) {
    misread_lines misread;
    scan_cursor cursor{text, end};
    const char* counted = text;
    std::uint64_t line = 1;
    for (;;) {
        scanned_record record;
        if (!scan_record(cursor, record))
            return misread;
        line += static_cast<std::uint64_t>(std::count(counted, record.opening, '\n'));
        counted = record.opening;
        bool whole = record.items_exact;
        for (const char* p = record.opening; whole && p != text && p[-1] != '\n'; --p)
            whole = is_blank(p[-1]);
        for (const char* p = cursor.position; whole && p != end && *p != '\n'; ++p)
            whole = is_blank(*p);
        if (!whole)
            misread.add(line);
    }
}

}  // namespace

parts_table parse_parts_list(std::vector<char> text) {
    parts_table table;
    // One byte past the text, for the terminator of a field that runs to
    // the end of it.
    text.push_back('\0');
    table.text = std::move(text);
    table.misread = misread_records(table.text.data(), table.text.data() + table.text.size() - 1);
    scan_cursor cursor{table.text.data(), table.text.data() + table.text.size() - 1};
    // Records are mostly one to a line: room for that many rows at once
    // spares the table most of its regrowing. A whole record takes at least
    // 19 characters and its line end, so a list of well-formed records has
    // no more rows than a sixteenth of its size; the room is held to that,
    // so that a list of line ends alone does not ask for the room of a row
    // per line end.
    const auto line_count =
        static_cast<std::size_t>(std::count(table.text.begin(), table.text.end(), '\n') + 1);
    table.rows.reserve(std::min(line_count, table.text.size() / 16 + 1));
    parts_row row;
    while (scan_row(cursor, row)) {
        table.rows.push_back(row);
        row = parts_row();
    }
    return table;
}

}  // namespace markquant
