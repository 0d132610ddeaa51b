#include "testing/parts_table.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "fatal.h"
#include "parts_order.h"
#include "testing/test_util.h"

namespace markquant {
namespace {

constexpr char ctrl_z = 0x1A;
constexpr std::size_t read_chunk = 1 << 16;

const char* reason(int error) {
    return error ? std::strerror(error) : "unknown error";
}

}  // namespace

void translate_dos_input(std::vector<char>& bytes) {
    // The text is searched for its Ctrl-Z with memchr: a parts list can be
    // tens of megabytes.
    if (bytes.empty())
        return;
    std::size_t size = bytes.size();
    if (const void* mark = std::memchr(bytes.data(), ctrl_z, size))
        size = static_cast<std::size_t>(static_cast<const char*>(mark) - bytes.data());
    bytes.resize(translate_line_ends(bytes.data(), size));
}

std::vector<char> read_dos_text_file(const char* name) {
    errno = 0;
    std::FILE* file = std::fopen(name, "rb");
    if (!file)
        fatal(255, "markquant: cannot open %s: %s\n", name, reason(errno));
    std::vector<char> bytes(read_chunk);
    errno = 0;
    std::size_t used = std::fread(bytes.data(), 1, bytes.size(), file);
    // The size, where the file tells one, spares the regrowing of the
    // buffer: with one byte more the read then ends without growing it.
    // It is asked only once a read has worked (a directory reads nothing).
    if (used == bytes.size() && !std::ferror(file)) {
        long position = std::ftell(file);
        if (position >= 0 && std::fseek(file, 0, SEEK_END) == 0) {
            long size = std::ftell(file);
            if (size > position)
                bytes.resize(static_cast<std::size_t>(size) + 1);
        }
        if (std::fseek(file, position, SEEK_SET) != 0)
            bytes.resize(used);
    }
    while (!std::ferror(file) && !std::feof(file)) {
        if (used == bytes.size())
            bytes.resize(used + std::max(read_chunk, used / 2));
        errno = 0;
        used += std::fread(bytes.data() + used, 1, bytes.size() - used, file);
    }
    int error = errno;
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        fatal(255, "markquant: cannot read %s: %s\n", name, reason(error));
    bytes.resize(used);
    // A UTF-8 byte-order mark at the very start of the file is not part of
    // its text; a file that begins with only part of one keeps every byte.
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(byte_order_mark_length(
                                                   std::string_view(bytes.data(), bytes.size()))));
    translate_dos_input(bytes);
    return bytes;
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

numbered_parts number_rows(const std::vector<parts_row>& rows) {
    numbered_parts parts;
    parts.rows.reserve(rows.size());
    for (const parts_row& row : rows) {
        add_row(parts, row.category_number, row.size, row.length_text, row.description,
                row.first_real, row.second_real);
    }
    return parts;
}

void order_parts(std::vector<parts_row>& rows) {
    const std::vector<std::uint32_t> order = parts_order(number_rows(rows));
    std::vector<parts_row> ordered;
    ordered.reserve(rows.size());
    for (std::uint32_t place : order)
        ordered.push_back(rows[place]);
    rows.swap(ordered);
}

void write_mark_quant_records(const std::vector<parts_row>& rows, run_mode mode,
                              dos_text_writer& quant, dos_text_writer& mark) {
    std::vector<std::uint32_t> order(rows.size());
    for (std::uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    write_mark_quant_records(number_rows(rows), order, mode, quant, mark);
}

}  // namespace markquant
