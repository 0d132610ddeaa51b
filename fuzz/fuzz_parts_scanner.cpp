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
//   the rows of the scan of their translated text, texts and reals alike,
//   and names the same lines of records not read whole;
// - a list of records written in the format from the bytes (texts without
//   single quotes, reals as "%.9g", blanks and line ends where the format
//   lets them stand, one record to a line) is read whole, record for
//   record;
// - the ordered rows are in key order;
// - every line feed written to "mark.in" and "quant.in" goes out after a
//   carriage return.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "decimal_number.h"
#include "dos_text_file.h"
#include "mark_quant_files.h"
#include "numbered_parts.h"
#include "record_scanner.h"
#include "testing/parts_table.h"
#include "testing/test_util.h"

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

// Writes records in the format from the bytes, one to a line, each text
// and real and the blanks around them taken from the bytes in turn, and
// checks that they are read whole, as written.
void check_written_records(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    auto next = [&]() -> unsigned { return at < size ? data[at++] : 0; };
    auto blanks = [&]() -> const char* {
        static const char* const choices[] = {"", " ", "\t", "\r\n", " \n\f"};
        return choices[next() % 5];
    };
    struct written {
        std::string texts[4];
        float reals[2];
    };
    std::vector<written> records;
    std::string list = next() % 2 ? "\xEF\xBB\xBF" : "";
    while (at < size && records.size() < 64) {
        written record;
        for (std::string& text : record.texts) {
            // Every byte but the quote, the Ctrl-Z that ends the text and
            // the carriage return and NUL that its translation changes.
            for (unsigned length = next() % 12 + 1; length > 0; --length) {
                const char c = static_cast<char>(next());
                text += c == '\'' || c == '\x1a' || c == '\r' || c == '\0' ? 'X' : c;
            }
        }
        for (float& real : record.reals) {
            std::uint32_t bits = next() | next() << 8 | next() << 16 | next() << 24;
            std::memcpy(&real, &bits, sizeof real);
            if (!std::isfinite(real))
                real = 0.5f;
        }
        char reals[2][32];
        for (int k = 0; k < 2; ++k)
            std::snprintf(reals[k], sizeof reals[k], "%.9g", static_cast<double>(record.reals[k]));
        list += blanks();
        list += "'" + record.texts[0] + "','" + record.texts[1] + "','" + record.texts[2] + "',";
        list += blanks();
        list += reals[0];
        list += blanks();
        list += ",";
        list += blanks();
        list += reals[1];
        list += blanks();
        list += ",'" + record.texts[3] + "'";
        list += next() % 2 ? " \r\n" : "\n";
        records.push_back(record);
    }
    const markquant::numbered_parts parts = markquant::number_parts_list(list);
    if (parts.misread.count != 0 || parts.rows.size() != records.size())
        std::abort();
    for (std::size_t k = 0; k < records.size(); ++k) {
        const markquant::numbered_row& row = parts.rows[k];
        const written& record = records[k];
        if (parts.category_numbers.view(row.category_number_id) != record.texts[0] ||
            parts.sizes.view(row.size_id) != record.texts[1] ||
            parts.length_texts.view(row.length_text_id) != record.texts[2] ||
            parts.descriptions.view(row.description_id) != record.texts[3] ||
            std::memcmp(&row.first_real, &record.reals[0], sizeof row.first_real) != 0 ||
            std::memcmp(&row.second_real, &record.reals[1], sizeof row.second_real) != 0)
            std::abort();
    }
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
        if (numbered.rows.size() != whole.rows.size() || !(numbered.misread == whole.misread))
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

    check_written_records(data + 1, size - 1);

    markquant::order_parts(table.rows);
    for (std::size_t k = 1; k < table.rows.size(); ++k)
        if (before(table.rows[k], table.rows[k - 1]))
            std::abort();

    markquant::memory_stream quant_bytes;
    markquant::memory_stream mark_bytes;
    {
        markquant::dos_text_writer quant(quant_bytes.file(), "quant.in");
        markquant::dos_text_writer mark(mark_bytes.file(), "mark.in");
        markquant::write_mark_quant_records(table.rows, mode, quant, mark);
        quant.close();
        mark.close();
    }
    check_dos_lines(quant_bytes.text());
    check_dos_lines(mark_bytes.text());
    return 0;
}
