// The record formats of the processing run: the extract record (one parsed
// extract line) and the sort record (the fixed 121-byte text record that is
// sorted, written to the run files and the sort file, and read back).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Whether the heads (the sort_length_offset bytes before the length text:
// category digits, description and size) at a and b are byte for byte the
// same. Inline, in six 16-byte compares and one of the last byte where the
// machine has them: the numbering of the heads, the merge and the report
// ask it of every record, and a call of memcmp costs more than the compare.
inline bool same_head(const char* a, const char* b) {
#if defined(__SSE2__)
    static_assert(sort_length_offset == 6 * 16 + 1);
    auto equal = [a, b](std::size_t at) {
        return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at)));
    };
    __m128i all = _mm_and_si128(_mm_and_si128(equal(0), equal(16)), equal(32));
    all = _mm_and_si128(all, _mm_and_si128(_mm_and_si128(equal(48), equal(64)), equal(80)));
    return _mm_movemask_epi8(all) == 0xFFFF && a[96] == b[96];
#else
    return std::memcmp(a, b, sort_length_offset) == 0;
#endif
}

// The characters of the record's length text before its NUL, at most 23
// (what unpacking takes). Inline, in two 16-byte compares where the machine
// has them: the store asks it of every record it keeps.
inline std::size_t length_text_size(const sort_record& record) {
    const char* text = record.bytes + sort_length_offset;
#if defined(__SSE2__)
    static_assert(sort_length_offset + 8 + 16 == sort_record_size);
    const __m128i zero = _mm_setzero_si128();
    auto nuls = [zero](const char* at) {
        return static_cast<unsigned>(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), zero)));
    };
    const unsigned marks = nuls(text) | nuls(text + 8) << 8 | 1u << length_text_room;
    return static_cast<std::size_t>(std::countr_zero(marks));
#else
    const void* end = std::memchr(text, '\0', length_text_room);
    return end ? static_cast<std::size_t>(static_cast<const char*>(end) - text) : length_text_room;
#endif
}

// The category digits of the numbers 0 to 99 ("%2d", exactly two
// characters each), each formatted when the first record of that number is
// packed: every matching record is packed, and a run has a few numbers.
struct category_digits_texts {
    char digits[100][2];
    bool made[100];
};
extern category_digits_texts category_digits_cache;
void make_category_digits(int number);
// The two category digits of a number. REQUIRES: 0 <= number <= 99.
inline const char* category_digits(int number) {
    if (!category_digits_cache.made[number])
        make_category_digits(number);
    return category_digits_cache.digits[number];
}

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
// The same for fields that hold no NUL.
void pack_sort_record_fields_without_nul(int category_number, std::string_view size,
                                         std::string_view length_text, std::string_view description,
                                         sort_record& record);

// Unpacks a sort record into an extract record: size (20) and description
// (75) keep their blank padding; the length text runs to its NUL (at most 23).
void unpack_sort_record(const sort_record& record, extract_record& target);

// Unpacks the head (the sort_length_offset bytes at head) as
// unpack_sort_record does: the category number, the size and the
// description; the length text is left as it is.
void unpack_head(const char* head, extract_record& target);
// The category number of the head, as unpack_head gives it.
int head_category_number(const char* head);

// Unpacks only the length text, as unpack_sort_record does.
void unpack_length_text(const sort_record& record, extract_record& target);

// The record comparison: byte-wise by unsigned code from byte 0 up to the
// first difference or the NUL behind the length text. Negative, zero or
// positive as a sorts before, equal to or after b.
int compare_sort_records(const sort_record& a, const sort_record& b);

// Copies all four fields.
void copy_extract_record(extract_record& target, const extract_record& source);

}  // namespace bomreport
