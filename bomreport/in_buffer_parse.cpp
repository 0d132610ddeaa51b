#include "in_buffer_parse.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "extract_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bomreport {
namespace {

// Finds the field separators ("|" and ",") of a line in the buffer. Where
// the machine compares 16 bytes at once, the places of both in the 64 bytes
// from the start of the fields are marked once per line, so that finding a
// field's end is a bit scan; beyond those bytes, and on other machines, the
// C library searches. Either way the first separator at or after a place
// is found.
class separator_finder {
  public:
    separator_finder(const unsigned char* base, const unsigned char* end) : base_(base), end_(end) {
#if defined(__SSE2__)
        if (end - base >= window) {
            bars_ = marks_of(_mm_set1_epi8('|'));
            commas_ = marks_of(_mm_set1_epi8(','));
            marked_ = window;
        }
#endif
    }

    // The first stop character (a separator) at or after at; null when
    // there is none before the end.
    const unsigned char* find(const unsigned char* at, unsigned char stop) const {
        auto offset = at - base_;
        if (offset < marked_) {
            std::uint64_t marks = (stop == '|' ? bars_ : commas_) >> offset;
            if (marks != 0)
                return at + std::countr_zero(marks);
            at = base_ + marked_;
        }
        return static_cast<const unsigned char*>(
            std::memchr(at, stop, static_cast<std::size_t>(end_ - at)));
    }

  private:
    static constexpr std::ptrdiff_t window = 64;
#if defined(__SSE2__)
    // One bit per byte of the window from the base: set where the byte is
    // the one in every lane of byte.
    std::uint64_t marks_of(__m128i byte) const {
        const auto* at = reinterpret_cast<const __m128i*>(base_);
        auto mark = [&](int i) {
            __m128i bytes = _mm_loadu_si128(at + i);
            return static_cast<std::uint64_t>(
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, byte))));
        };
        return mark(0) | mark(1) << 16 | mark(2) << 32 | mark(3) << 48;
    }
#endif
    const unsigned char* base_;
    const unsigned char* end_;
    std::uint64_t bars_ = 0;
    std::uint64_t commas_ = 0;
    std::ptrdiff_t marked_ = 0;  // bytes from base_ whose separators are marked
};

}  // namespace

line_in_buffer read_line_in_buffer(extract_stream& stream, sort_record& record,
                                   std::int16_t& category_number, const selection_flags& flags) {
    const unsigned char* const start = stream.data();
    const unsigned char* at = start + stream.position();
    const unsigned char* const end = start + stream.held();
    // The text up to the next stop character, which is left at `at`.
    auto field_up_to = [&](const separator_finder& separators, unsigned char stop,
                           std::string_view& field) {
        const unsigned char* stop_at = separators.find(at, stop);
        if (!stop_at)
            return false;
        field = std::string_view(reinterpret_cast<const char*>(at),
                                 static_cast<std::size_t>(stop_at - at));
        at = stop_at;
        return true;
    };
    auto skip = [&](std::ptrdiff_t count) {
        if (end - at < count)
            return false;
        at += count;
        return true;
    };

    // The opening mark: white space, then any one character.
    while (at < end && is_extract_space(*at))
        ++at;
    if (at == end)
        return line_in_buffer::not_whole;
    ++at;
    // The category number: white space, an optional sign, digits.
    while (at < end && is_extract_space(*at))
        ++at;
    if (at == end)
        return line_in_buffer::not_whole;
    bool negative = false;
    if (*at == '+' || *at == '-') {
        negative = *at == '-';
        if (++at == end)
            return line_in_buffer::not_whole;
    }
    if (!is_extract_digit(*at))
        extract_reading_error();
    long value = 0;
    for (; at < end && is_extract_digit(*at); ++at)
        if (value <= highest_mapped_category)
            value = value * 10 + (*at - '0');
    if (at == end)
        return line_in_buffer::not_whole;
    long number = negative ? -value : value;
    if (number < 0 || number > highest_mapped_category)
        extract_reading_error();
    // The fields: the size, the length text, two that are read and
    // dropped, the description. Each comes after a fixed count of
    // characters of any kind (three before the first three, the bar and
    // blanks of a well-formed line; two before the others, a comma and a
    // blank) and runs up to its separator (a comma ends the dropped ones, a
    // bar the others); none may be empty.
    std::string_view size, length_text, ignored, description;
    const separator_finder separators(at, end);
    if (!skip(3) || !field_up_to(separators, '|', size))
        return line_in_buffer::not_whole;
    if (size.empty())
        extract_reading_error();
    if (!skip(3) || !field_up_to(separators, '|', length_text))
        return line_in_buffer::not_whole;
    if (length_text.empty() || length_text.size() > length_text_room)
        extract_reading_error();
    if (!skip(3) || !field_up_to(separators, ',', ignored))
        return line_in_buffer::not_whole;
    if (ignored.empty())
        extract_reading_error();
    if (!skip(2) || !field_up_to(separators, ',', ignored))
        return line_in_buffer::not_whole;
    if (ignored.empty())
        extract_reading_error();
    if (!skip(2) || !field_up_to(separators, '|', description))
        return line_in_buffer::not_whole;
    if (description.empty())
        extract_reading_error();
    // The closing mark: white space, then any one character.
    while (at < end && is_extract_space(*at))
        ++at;
    if (at == end)
        return line_in_buffer::not_whole;
    ++at;

    stream.skip_to(static_cast<std::size_t>(at - start));
    category_number = static_cast<std::int16_t>(number);
    if (flags[static_cast<std::size_t>(category_index(static_cast<int>(number)))])
        pack_sort_record_fields(static_cast<int>(number), size, length_text, description, record);
    return line_in_buffer::read;
}

}  // namespace bomreport
