/*
 * Builds numbered tables from texts in memory, by way of text_numbering's inline lookup, and
 * captures stream output in memory. Rows can be added one by one or scanned from a whole list;
 * both ways copy the texts, so the table outlives its source.
 */
#include "testing/test_util.h"

#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <vector>

#include "dos_text_file.h"
#include "record_scanner.h"
#include "text_numbering_lookup.h"

namespace markquant {

std::uint32_t number_text(text_numbering& numbering, std::string_view text) {
    bool held = false;
    // No text reaches this limit, so new ones are copied and the flag stays false.
    return numbering.number_in_buffer(text, std::numeric_limits<std::size_t>::max(), held);
}

std::uint32_t number_held_text(text_numbering& numbering, std::string_view text, bool& held) {
    // At limit 0 even an empty text is held; the NUL is written even for a text already numbered.
    return numbering.number_in_buffer(text, 0, held);
}

void add_row(numbered_parts& parts, std::string_view category_number, std::string_view size,
             std::string_view length_text, std::string_view description, float first_real,
             float second_real) {
    if (parts.rows.size() >= std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("parts table");
    parts.rows.push_back({number_text(parts.category_numbers, category_number),
                          number_text(parts.sizes, size),
                          number_text(parts.length_texts, length_text),
                          number_text(parts.descriptions, description), first_real, second_real});
}

numbered_parts number_parts_list(std::string_view dos_text) {
    numbered_parts parts;
    dos_text.remove_prefix(byte_order_mark_length(dos_text));
    std::vector<char> text(dos_text.begin(), dos_text.end());
    // Searched after the mark is removed, so the index fits `text`: EF BB BF "ab" 1A "c" gives 2,
    // leaving "ab".
    const std::size_t ctrl_z = dos_text.find('\x1A');
    if (ctrl_z != std::string_view::npos)
        text.resize(ctrl_z);
    bool held = false;
    record_check check;
    number_records(parts, check, text.data(), text.data() + text.size(), false,
                   std::numeric_limits<std::size_t>::max(), held);
    parts.drop_indexes();
    parts.misread = check.misread();
    return parts;
}

// bytes_ and size_ are declared before file_, so their initial values cannot overwrite what
// open_memstream stores.
memory_stream::memory_stream() : file_(open_memstream(&bytes_, &size_)) {
    if (!file_)
        std::abort();
}

memory_stream::~memory_stream() {
    // The buffer from open_memstream is the caller's to free, once the stream is closed.
    std::free(bytes_);
}

}  // namespace markquant
