// Fuzz target: markquant's parts list over arbitrary bytes: the DOS text
// translation, the record scanner, the ordering and the mark and quantity
// records written to memory.
//
// Input: byte 0 is the run mode argument ("I", "T" or other); the rest is the
// parts list as read from "parts.txt".
//
// Properties:
// - the translated text holds no Ctrl-Z and is no longer than the bytes;
// - the scanner always makes progress: every record it reports has moved
//   the cursor on, never past the end, and took a non-blank character, so
//   there are no more records than non-blank characters;
// - every text of every row lies inside the table's text, ends there, and
//   holds no single quote;
// - the numbered table of the bytes (a byte-order mark passed over) holds
//   the rows of the scan of their translated text, texts and reals alike;
// - the ordered rows are in key order;
// - every line feed written to "mark.in" and "quant.in" goes out after a
//   carriage return.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dos_text_file.h"
#include "mark_quant_files.h"
#include "numbered_parts.h"
#include "parts_list.h"
#include "parts_order.h"
#include "record_scanner.h"

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void check_text(const markquant::parts_table& table, const char* text) {
    const char* begin = table.text.data();
    const char* end = begin + table.text.size();
    if (text[0] == '\0')
        return;  // the empty text of a field the scan did not reach
    if (text < begin || text >= end)
        std::abort();
    const void* terminator = std::memchr(text, '\0', static_cast<std::size_t>(end - text));
    if (!terminator)
        std::abort();
    if (std::memchr(text, '\'',
                    static_cast<std::size_t>(static_cast<const char*>(terminator) - text)) !=
        nullptr)
        std::abort();
}

bool before(const markquant::parts_row& a, const markquant::parts_row& b) {
    std::int64_t a_category = markquant::number_of_text(a.category_number);
    std::int64_t b_category = markquant::number_of_text(b.category_number);
    if (a_category != b_category)
        return a_category < b_category;
    std::int64_t a_size = markquant::number_of_text(a.size);
    std::int64_t b_size = markquant::number_of_text(b.size);
    if (a_size != b_size)
        return a_size < b_size;
    int description = std::strcmp(a.description, b.description);
    if (description != 0)
        return description < 0;
    return std::strcmp(a.length_text, b.length_text) < 0;
}

void check_dos_lines(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const char mode_argument[] = {static_cast<char>(data[0]), '\0'};
    markquant::run_mode mode = markquant::run_mode_of(mode_argument);
    std::vector<char> text(data + 1, data + size);
    markquant::translate_dos_input(text);
    if (text.size() > size - 1 ||
        (!text.empty() && std::memchr(text.data(), 26, text.size()) != nullptr))
        std::abort();

    // The scanner on its own, record by record.
    std::size_t non_blank = 0;
    for (char c : text)
        non_blank += !is_blank(c);
    std::vector<char> scanned = text;
    scanned.push_back('\0');
    markquant::scan_cursor cursor{scanned.data(), scanned.data() + scanned.size() - 1};
    std::size_t records = 0;
    for (;;) {
        char* start = cursor.position;
        markquant::parts_row row;
        if (!markquant::scan_row(cursor, row))
            break;
        if (cursor.position <= start || cursor.position > cursor.end)
            std::abort();
        if (++records > non_blank)
            std::abort();
    }

    markquant::parts_table table = markquant::parse_parts_list(text);
    if (table.rows.size() != records)
        std::abort();
    for (const markquant::parts_row& row : table.rows) {
        check_text(table, row.category_number);
        check_text(table, row.size);
        check_text(table, row.length_text);
        check_text(table, row.description);
    }

    {
        const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
        const markquant::numbered_parts numbered = markquant::number_parts_list(bytes);
        std::vector<char> unmarked(
            bytes.begin() + static_cast<std::ptrdiff_t>(markquant::byte_order_mark_length(bytes)),
            bytes.end());
        markquant::translate_dos_input(unmarked);
        const markquant::parts_table whole = markquant::parse_parts_list(unmarked);
        if (numbered.rows.size() != whole.rows.size())
            std::abort();
        for (std::size_t k = 0; k < whole.rows.size(); ++k) {
            const markquant::numbered_row& a = numbered.rows[k];
            const markquant::parts_row& b = whole.rows[k];
            if (std::strcmp(numbered.category_numbers.text(a.category_number_id),
                            b.category_number) != 0 ||
                std::strcmp(numbered.sizes.text(a.size_id), b.size) != 0 ||
                std::strcmp(numbered.length_texts.text(a.length_text_id), b.length_text) != 0 ||
                std::strcmp(numbered.descriptions.text(a.description_id), b.description) != 0 ||
                std::memcmp(&a.first_real, &b.first_real, sizeof a.first_real) != 0 ||
                std::memcmp(&a.second_real, &b.second_real, sizeof a.second_real) != 0)
                std::abort();
        }
    }

    markquant::order_parts(table.rows);
    for (std::size_t k = 1; k < table.rows.size(); ++k)
        if (before(table.rows[k], table.rows[k - 1]))
            std::abort();

    std::string quant_text, mark_text;
    {
        markquant::dos_text_writer quant(quant_text);
        markquant::dos_text_writer mark(mark_text);
        markquant::write_mark_quant_records(table.rows, mode, quant, mark);
        quant.close();
        mark.close();
    }
    check_dos_lines(quant_text);
    check_dos_lines(mark_text);
    return 0;
}
