#include "records.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace bomreport {
namespace {

// Length of a text up to its terminator, at most limit characters.
std::size_t bounded_length(const char* text, std::size_t limit) {
    const void* end = std::memchr(text, '\0', limit);
    return end ? static_cast<std::size_t>(static_cast<const char*>(end) - text) : limit;
}

// The category digits of every number from 0 to 99 ("%2d", exactly two
// characters each), formatted once: packing is done for every matching
// record, and a formatted print per record was a sizeable part of the
// extraction's time.
struct category_digits_table {
    char digits[100][2];
    category_digits_table() {
        for (int number = 0; number < 100; ++number) {
            char text[16];
            std::snprintf(text, sizeof text, "%2d", number);
            std::memcpy(digits[number], text, 2);
        }
    }
};

// Copies a field's text, cut at width characters and at a NUL it holds,
// and fills the rest of the field with blanks.
void copy_padded_field(char* field, std::size_t width, std::string_view text) {
    std::size_t length = bounded_length(text.data(), std::min(text.size(), width));
    std::memcpy(field, text.data(), length);
    std::memset(field + length, ' ', width - length);
}

}  // namespace

void pack_sort_record_fields(int number, std::string_view size, std::string_view length_text,
                             std::string_view description, sort_record& record) {
    // The category digits: "%2d" of a number from 0 to 99 is exactly two
    // characters; only those two are kept. Other numbers never reach a
    // record, but are formatted the same way should they.
    static const category_digits_table table;
    if (number >= 0 && number < 100) {
        std::memcpy(record.bytes, table.digits[number], 2);
    } else {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%2d", number);
        std::memcpy(record.bytes, digits, 2);
    }
    copy_padded_field(record.bytes + sort_size_offset, sort_size_width, size);
    copy_padded_field(record.bytes + sort_description_offset, sort_description_width, description);
    // The length text and its NUL, then zeros up to the end of the record.
    std::size_t length =
        bounded_length(length_text.data(), std::min(length_text.size(), length_text_room));
    std::memcpy(record.bytes + sort_length_offset, length_text.data(), length);
    std::memset(record.bytes + sort_length_offset + length, 0,
                sort_record_size - sort_length_offset - length);
}

void pack_sort_record(const extract_record& source, sort_record& record) {
    pack_sort_record_fields(
        source.category_number,
        std::string_view(source.size, bounded_length(source.size, size_room)),
        std::string_view(source.length_text, bounded_length(source.length_text, length_text_room)),
        std::string_view(source.description, bounded_length(source.description, description_room)),
        record);
}

void unpack_sort_record(const sort_record& record, extract_record& target) {
    // The category digits: an optional blank, an optional sign, digits.
    const char* digits = record.bytes;
    std::size_t at = 0;
    if (digits[at] == ' ')
        ++at;
    bool negative = false;
    if (at < 2 && (digits[at] == '-' || digits[at] == '+'))
        negative = digits[at++] == '-';
    int number = 0;
    for (; at < 2 && digits[at] >= '0' && digits[at] <= '9'; ++at)
        number = number * 10 + (digits[at] - '0');
    target.category_number = static_cast<std::int16_t>(negative ? -number : number);

    std::memcpy(target.size, record.bytes + sort_size_offset, sort_size_width);
    target.size[sort_size_width] = '\0';
    std::memcpy(target.description, record.bytes + sort_description_offset, sort_description_width);
    target.description[sort_description_width] = '\0';
    // A record read from a file may lack the NUL: at most 23 characters are
    // taken, so the text always ends inside the extract record's room.
    const char* length_text = record.bytes + sort_length_offset;
    std::size_t length = bounded_length(length_text, length_text_room);
    std::memcpy(target.length_text, length_text, length);
    target.length_text[length] = '\0';
}

void unpack_length_text(const sort_record& record, extract_record& target) {
    const char* length_text = record.bytes + sort_length_offset;
    std::size_t length = bounded_length(length_text, length_text_room);
    std::memcpy(target.length_text, length_text, length);
    target.length_text[length] = '\0';
}

int compare_sort_records(const sort_record& a, const sort_record& b) {
    // strncmp is exactly this comparison (unsigned codes, up to the first
    // difference or NUL, never past the record) and the C library does it
    // many bytes at a time. Records share long blank-padded prefixes, and
    // the byte loop this replaces was two thirds of a large run's time.
    return std::strncmp(a.bytes, b.bytes, sort_record_size);
}

void copy_extract_record(extract_record& target, const extract_record& source) {
    target = source;
}

}  // namespace bomreport
