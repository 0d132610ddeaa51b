#include "in_buffer_parse.h"

#include <algorithm>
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

// The bytes from the start of a line's fields whose separators are marked
// at once.
constexpr int window_bytes = 64;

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
            line_feeds_ = marks_of(_mm_set1_epi8('\n'));
            marked_ = window;
        }
#endif
    }

    // Whether the separators of all 64 bytes from the base are marked.
    bool whole_window() const {
        return marked_ == window;
    }
    // The separators of the window, one bit per byte from the base; only
    // when whole_window().
    std::uint64_t bars() const {
        return bars_;
    }
    std::uint64_t commas() const {
        return commas_;
    }
    std::uint64_t line_feeds() const {
        return line_feeds_;
    }
    // The NULs of the window, looked for only in the lines that are packed.
    std::uint64_t nuls() const {
#if defined(__SSE2__)
        return marks_of(_mm_setzero_si128());
#else
        return 0;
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
    static constexpr std::ptrdiff_t window = window_bytes;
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
    std::uint64_t line_feeds_ = 0;
    std::ptrdiff_t marked_ = 0;  // bytes from base_ whose separators are marked
};

// The places of a line's fields in the separator window, counted from its
// base (the character after the category number).
struct field_places {
    int size = 0;
    int size_end = 0;
    int length = 0;
    int length_end = 0;
    int description = 0;
    int description_end = 0;
};

// Finds the fields of a line within the window as the item by item parse
// does, with bit scans alone: true when every field ends within the window,
// none is empty and the length text fits its room. Otherwise nothing is
// decided here: the line may be damaged or run past the window, and the
// item by item parse of the buffer reads it.
bool fields_in_window(std::uint64_t bars, std::uint64_t commas, field_places& places) {
    // The first separator at or after from, which must not be at from (an
    // empty field).
    auto field_end = [](std::uint64_t marks, int from, int& end) {
        if (from >= 64)
            return false;
        marks >>= from;
        if ((marks & 1) != 0 || marks == 0)
            return false;
        end = from + std::countr_zero(marks);
        return true;
    };
    int ignored_end = 0;
    int second_ignored_end = 0;
    places.size = 3;
    if (!field_end(bars, places.size, places.size_end))
        return false;
    places.length = places.size_end + 3;
    if (!field_end(bars, places.length, places.length_end) ||
        places.length_end - places.length > static_cast<int>(length_text_room))
        return false;
    if (!field_end(commas, places.length_end + 3, ignored_end) ||
        !field_end(commas, ignored_end + 2, second_ignored_end))
        return false;
    places.description = second_ignored_end + 2;
    return field_end(bars, places.description, places.description_end);
}

// The bytes from the base of a line's fields that pack_window_fields reads:
// the window and the 16-byte steps that run past a field near its end.
constexpr int packed_bytes = window_bytes + 80;

// Packs the fields of a line whose fields lie in the separator window at
// base, none holding a NUL, as pack_sort_record_fields does; available is
// the number of bytes held from base on. Where the machine has 16-byte
// registers, each stretch of the record is written 16 bytes at a time, its
// field's bytes blended with the blanks (or the zeros) that follow them: no
// branch on where a field ends, and no call of the C library per field.
void pack_window_fields(const unsigned char* base, std::ptrdiff_t available, int number,
                        const field_places& places, sort_record& record) {
    const int size_length = places.size_end - places.size;
    const int length_length = places.length_end - places.length;
    const int description_length = places.description_end - places.description;
#if defined(__SSE2__)
    // The steps read from the buffer itself where it holds all the bytes
    // they take (the bytes past a field are left out), else from a copy of
    // the window with zeros behind it.
    alignas(16) unsigned char window[packed_bytes];
    const unsigned char* bytes = base;
    if (available < packed_bytes) {
        for (int at = 0; at < window_bytes; at += 16)
            _mm_store_si128(reinterpret_cast<__m128i*>(window + at),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at)));
        for (int at = window_bytes; at < packed_bytes; at += 16)
            _mm_store_si128(reinterpret_cast<__m128i*>(window + at), _mm_setzero_si128());
        bytes = window;
    }
    const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i sixteen = _mm_set1_epi8(16);
    const __m128i blanks = _mm_set1_epi8(' ');
    // The record's bytes from to on, 16 at a time: the field's from from on,
    // the first length of them kept and filler for the rest.
    auto field = [&](std::size_t to, int from, int length, int steps, __m128i filler) {
        const __m128i kept_length = _mm_set1_epi8(static_cast<char>(length));
        __m128i step_lanes = lanes;
        for (int step = 0; step < steps; ++step) {
            const __m128i field_bytes =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from + 16 * step));
            const __m128i kept = _mm_cmpgt_epi8(kept_length, step_lanes);
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(record.bytes + to + 16 * static_cast<std::size_t>(step)),
                _mm_or_si128(_mm_and_si128(kept, field_bytes), _mm_andnot_si128(kept, filler)));
            step_lanes = _mm_add_epi8(step_lanes, sixteen);
        }
    };
    // The fields written in order, so that the bytes a step writes past its
    // field are written again by the next one; the length text's 24 bytes
    // in two steps, 8 apart, that end with the record.
    field(sort_description_offset, places.description,
          std::min(description_length, static_cast<int>(sort_description_width)), 5, blanks);
    field(sort_size_offset, places.size, std::min(size_length, static_cast<int>(sort_size_width)),
          2, blanks);
    static_assert(sort_length_offset + 8 + 16 == sort_record_size);
    field(sort_length_offset, places.length, length_length, 1, _mm_setzero_si128());
    field(sort_length_offset + 8, places.length + 8, length_length - 8, 1, _mm_setzero_si128());
    std::memcpy(record.bytes, category_digits(number), 2);
#else
    (void)available;
    auto text = [base](int from, int length) {
        return std::string_view(reinterpret_cast<const char*>(base + from),
                                static_cast<std::size_t>(length));
    };
    pack_sort_record_fields_without_nul(number, text(places.size, size_length),
                                        text(places.length, length_length),
                                        text(places.description, description_length), record);
#endif
}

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
    field_places places;
    if (separators.whole_window() &&
        fields_in_window(separators.bars(), separators.commas(), places)) {
        // The closing mark is the bar that ends the description. The next
        // line is taken to start behind the first line feed of the window,
        // where it does unless a field holds one or the line end has other
        // white space: that place comes from the line feeds alone, so the
        // next line's parse need not wait for the scans of this one's
        // fields.
        const unsigned char* const base = at;
        const std::uint64_t line_feeds = separators.line_feeds();
        const int line_feed = line_feeds != 0 ? std::countr_zero(line_feeds) : window_bytes + 1;
        stream.skip_to(static_cast<std::size_t>(base + line_feed + 1 - start));
        if (line_feed != places.description_end + 1) [[unlikely]]
            stream.skip_to(static_cast<std::size_t>(base + places.description_end + 1 - start));
        category_number = static_cast<std::int16_t>(number);
        if (flags[static_cast<std::size_t>(category_index(static_cast<int>(number)))]) {
            // Fields without a NUL (every field of a clean extract) are not
            // searched for one.
            if ((separators.nuls() & ((std::uint64_t{1} << places.description_end) - 1)) == 0) {
                pack_window_fields(base, end - base, static_cast<int>(number), places, record);
            } else {
                auto text = [base](int from, int to) {
                    return std::string_view(reinterpret_cast<const char*>(base + from),
                                            static_cast<std::size_t>(to - from));
                };
                pack_sort_record_fields(static_cast<int>(number),
                                        text(places.size, places.size_end),
                                        text(places.length, places.length_end),
                                        text(places.description, places.description_end), record);
            }
        }
        return line_in_buffer::read;
    }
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
