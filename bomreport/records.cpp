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

}  // namespace

category_digits_texts category_digits_cache;

void make_category_digits(int number) {
    char text[16];
    std::snprintf(text, sizeof text, "%2d", number);
    std::memcpy(category_digits_cache.digits[number], text, 2);
    category_digits_cache.made[number] = true;
}

void pack_sort_record_fields_without_nul(int number, std::string_view size,
                                         std::string_view length_text, std::string_view description,
                                         sort_record& record) {
    // The category digits: "%2d" of a number from 0 to 99 is exactly two
    // characters; only those two are kept. Other numbers never reach a
    // record, but are formatted the same way should they.
    if (number >= 0 && number < 100) {
        std::memcpy(record.bytes, category_digits(number), 2);
    } else {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%2d", number);
        std::memcpy(record.bytes, digits, 2);
    }
    // Blanks under the description and the size, zeros under the length
    // text, each a fixed stretch; then the texts over them.
    std::memset(record.bytes + sort_description_offset, ' ', sort_length_offset - 2);
    std::memset(record.bytes + sort_length_offset, 0, sort_record_size - sort_length_offset);
    std::memcpy(record.bytes + sort_description_offset, description.data(),
                std::min(description.size(), sort_description_width));
    std::memcpy(record.bytes + sort_size_offset, size.data(),
                std::min(size.size(), sort_size_width));
    std::memcpy(record.bytes + sort_length_offset, length_text.data(),
                std::min(length_text.size(), length_text_room));
}

void pack_sort_record_fields(int number, std::string_view size, std::string_view length_text,
                             std::string_view description, sort_record& record) {
    auto up_to_nul = [](std::string_view text, std::size_t room) {
        return text.substr(0, bounded_length(text.data(), std::min(text.size(), room)));
    };
    pack_sort_record_fields_without_nul(number, up_to_nul(size, sort_size_width),
                                        up_to_nul(length_text, length_text_room),
                                        up_to_nul(description, sort_description_width), record);
}

void pack_sort_record(const extract_record& source, sort_record& record) {
    pack_sort_record_fields(
        source.category_number,
        std::string_view(source.size, bounded_length(source.size, size_room)),
        std::string_view(source.length_text, bounded_length(source.length_text, length_text_room)),
        std::string_view(source.description, bounded_length(source.description, description_room)),
        record);
}

int head_category_number(const char* head) {
    // The category digits: an optional blank, an optional sign, digits.
    std::size_t at = 0;
    if (head[at] == ' ')
        ++at;
    bool negative = false;
    if (at < 2 && (head[at] == '-' || head[at] == '+'))
        negative = head[at++] == '-';
    int number = 0;
    for (; at < 2 && head[at] >= '0' && head[at] <= '9'; ++at)
        number = number * 10 + (head[at] - '0');
    return negative ? -number : number;
}

void unpack_head(const char* head, extract_record& target) {
    target.category_number = static_cast<std::int16_t>(head_category_number(head));

    std::memcpy(target.size, head + sort_size_offset, sort_size_width);
    target.size[sort_size_width] = '\0';
    std::memcpy(target.description, head + sort_description_offset, sort_description_width);
    target.description[sort_description_width] = '\0';
}

void unpack_sort_record(const sort_record& record, extract_record& target) {
    unpack_head(record.bytes, target);
    // A record read from a file may lack the NUL: at most 23 characters are
    // taken, so the text always ends inside the extract record's room.
    unpack_length_text(record, target);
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
    // many bytes at a time, where records share long blank-padded prefixes.
    return std::strncmp(a.bytes, b.bytes, sort_record_size);
}

void copy_extract_record(extract_record& target, const extract_record& source) {
    target = source;
}

}  // namespace bomreport
