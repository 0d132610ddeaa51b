// The record formats of the processing run: the extract record (one parsed
// extract line) and the sort record (the fixed 121-byte text record that is
// sorted, written to the run files and the sort file, and read back).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace bomreport {

// Room of the extract record's text fields, terminator not counted.
constexpr std::size_t size_room = 20;
constexpr std::size_t length_text_room = 23;
constexpr std::size_t description_room = 76;

struct extract_record {
    std::int16_t category_number = 0;
    char size[size_room + 1] = {};
    char length_text[length_text_room + 1] = {};
    char description[description_room + 1] = {};
};

// Sort record layout: bytes 0-1 category digits ("%2d"), 2-76 description
// (blank-padded, 75), 77-96 size (blank-padded, 20), 97-120 length text and
// its NUL; the bytes after that NUL carry no meaning.
constexpr std::size_t sort_record_size = 121;
constexpr std::size_t sort_description_offset = 2;
constexpr std::size_t sort_description_width = 75;
constexpr std::size_t sort_size_offset = 77;
constexpr std::size_t sort_size_width = 20;
constexpr std::size_t sort_length_offset = 97;

struct sort_record {
    char bytes[sort_record_size];
};

// Fills the record from the extract record in the layout above.
// Bytes after the length text's NUL are zero.
void pack_sort_record(const extract_record& source, sort_record& record);

// Fills the record from the four fields of an extract line as they were
// read: the size is cut to 20 characters, the length text to 23 and the
// description to 75, each also at a NUL it holds, as pack_sort_record does
// with the extract record those fields fill.
void pack_sort_record_fields(int category_number, std::string_view size,
                             std::string_view length_text, std::string_view description,
                             sort_record& record);

// Unpacks a sort record into an extract record: size (20) and description
// (75) keep their blank padding; the length text runs to its NUL (at most 23).
void unpack_sort_record(const sort_record& record, extract_record& target);

// Unpacks only the length text, as unpack_sort_record does.
void unpack_length_text(const sort_record& record, extract_record& target);

// The record comparison: byte-wise by unsigned code from byte 0 up to the
// first difference or the NUL behind the length text. Negative, zero or
// positive as a sorts before, equal to or after b.
int compare_sort_records(const sort_record& a, const sort_record& b);

// Copies all four fields.
void copy_extract_record(extract_record& target, const extract_record& source);

}  // namespace bomreport
