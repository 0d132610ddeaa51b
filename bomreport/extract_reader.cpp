#include "extract_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fatal.h"
#include "platform.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bomreport {
namespace {

constexpr int end_of_file = -1;
constexpr int ctrl_z = 26;
// The UTF-8 byte-order mark that spreadsheet exports and some editors put
// at the start of a text file.
constexpr std::array<unsigned char, 3> byte_order_mark = {0xEF, 0xBB, 0xBF};
// Extract files are read in chunks of this size: large enough that reading
// costs a few system calls per file, small enough to stay out of the way of
// the record store.
constexpr std::size_t stream_buffer_size = 64 * 1024;

// White space as the C library's isspace in the "C" locale.
bool is_space(int c) {
    return c == ' ' || (c >= 9 && c <= 13);
}
bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

[[noreturn]] void reading_error() {
    fatal("\nError reading input file");
}

// Skips white space; the first other character is left unread.
void skip_space(extract_stream& stream) {
    int c;
    do {
        c = stream.get();
    } while (is_space(c));
    if (c != end_of_file)
        stream.unget();
}

// Skips any white space, then one character that is not white space.
// False when the file ends first.
bool skip_mark(extract_stream& stream) {
    skip_space(stream);
    return stream.get() != end_of_file;
}

// Skips exactly count characters of any kind. False when the file ends
// first.
bool skip_characters(extract_stream& stream, int count) {
    for (int i = 0; i < count; ++i)
        if (stream.get() == end_of_file)
            return false;
    return true;
}

// Reads one or more characters up to the next stop character, which is left
// unread. The first room characters go into field, terminated; the rest are
// read and dropped. Returns the number of characters read: 0 means the field
// is missing.
std::size_t read_field(extract_stream& stream, int stop, char* field, std::size_t room) {
    return stream.read_until(stop, field, room);
}

// Skips one or more characters up to the next stop character. False when
// there is none.
bool skip_field(extract_stream& stream, int stop) {
    return read_field(stream, stop, nullptr, 0) > 0;
}

// Reads optional white space and a decimal integer with an optional sign.
// A value above 99 comes out as some value above 99. False when there are
// no digits.
bool read_number(extract_stream& stream, long& number) {
    skip_space(stream);
    int c = stream.get();
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = stream.get();
    }
    if (!is_digit(c))
        return false;
    // Past the highest mapped number the value only has to stay above it;
    // kept small, it fits a long of any width.
    long value = 0;
    for (; is_digit(c); c = stream.get())
        if (value <= highest_mapped_category)
            value = value * 10 + (c - '0');
    if (c != end_of_file)
        stream.unget();
    number = negative ? -value : value;
    return true;
}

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

    // True when the bytes from to to, which lie between the base and the
    // end, are known to hold no NUL without a search: they lie in the marked
    // bytes and none of them is marked as one. False means: not known.
    bool known_free_of_nul(const unsigned char* from, const unsigned char* to) const {
        auto first = from - base_;
        auto last = to - base_;
        if (last > marked_ || last <= first)
            return last <= first;
        std::uint64_t span = (last - first == 64 ? ~0ull : ((1ull << (last - first)) - 1)) << first;
#if defined(__SSE2__)
        return (marks_of(_mm_setzero_si128()) & span) == 0;
#else
        return span == 0;
#endif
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

// The result of parsing a line where it lies in the stream's buffer.
enum class line_in_buffer {
    read,       // the line was read (and packed when selected)
    not_whole,  // the buffer ends first: nothing is taken
};

// Reads one extract line, item by item as read_line does, straight from
// the stream's buffer when the line lies whole in it, and packs its fields
// into the sort record when its category is selected. Where the buffer ends
// before the line does (the end of a chunk or of the file) nothing is taken
// and the caller reads the line the general way; a line that is found
// damaged within the buffer fails here as it would there, with the same
// message.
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

    // 1. The opening mark.
    while (at < end && is_space(*at))
        ++at;
    if (at == end)
        return line_in_buffer::not_whole;
    ++at;
    // 2. The category number.
    while (at < end && is_space(*at))
        ++at;
    if (at == end)
        return line_in_buffer::not_whole;
    bool negative = false;
    if (*at == '+' || *at == '-') {
        negative = *at == '-';
        if (++at == end)
            return line_in_buffer::not_whole;
    }
    if (!is_digit(*at))
        reading_error();
    long value = 0;
    for (; at < end && is_digit(*at); ++at)
        if (value <= highest_mapped_category)
            value = value * 10 + (*at - '0');
    if (at == end)
        return line_in_buffer::not_whole;
    long number = negative ? -value : value;
    if (number < 0 || number > highest_mapped_category)
        reading_error();
    // 3 to 12: the size, the length text, two skipped fields, the
    // description, with the characters between them.
    std::string_view size, length_text, ignored, description;
    const separator_finder separators(at, end);
    if (!skip(3) || !field_up_to(separators, '|', size))
        return line_in_buffer::not_whole;
    if (size.empty())
        reading_error();
    if (!skip(3) || !field_up_to(separators, '|', length_text))
        return line_in_buffer::not_whole;
    if (length_text.empty() || length_text.size() > length_text_room)
        reading_error();
    if (!skip(3) || !field_up_to(separators, ',', ignored))
        return line_in_buffer::not_whole;
    if (ignored.empty())
        reading_error();
    if (!skip(2) || !field_up_to(separators, ',', ignored))
        return line_in_buffer::not_whole;
    if (ignored.empty())
        reading_error();
    if (!skip(2) || !field_up_to(separators, '|', description))
        return line_in_buffer::not_whole;
    if (description.empty())
        reading_error();
    // 13. The closing mark.
    while (at < end && is_space(*at))
        ++at;
    if (at == end)
        return line_in_buffer::not_whole;
    ++at;

    stream.skip_to(static_cast<std::size_t>(at - start));
    category_number = static_cast<std::int16_t>(number);
    if (flags[static_cast<std::size_t>(category_index(static_cast<int>(number)))])
        pack_sort_record_fields(
            static_cast<int>(number), size, length_text, description, record,
            separators.known_free_of_nul(
                reinterpret_cast<const unsigned char*>(size.data()),
                reinterpret_cast<const unsigned char*>(description.data() + description.size())));
    return line_in_buffer::read;
}

}  // namespace

extract_stream::extract_stream(std::FILE* file)
    : file_(file), buffer_(std::make_unique_for_overwrite<unsigned char[]>(stream_buffer_size)) {
    // The chunks are read straight into the buffer here, past any buffer
    // of the C library's own.
    std::setvbuf(file_, nullptr, _IONBF, 0);
}

extract_stream::~extract_stream() {
    std::fclose(file_);
}

bool extract_stream::start() {
    if (fill() == fill_result::failed)
        return false;
    // A UTF-8 byte-order mark at the very start of the file is not part of
    // its text. The first chunk holds the file's first bytes: a read comes
    // back short only at the end of the file, a Ctrl-Z cuts the chunk short
    // where it stands, and the translation drops only carriage returns
    // before a line feed, so three mark bytes at the front of the chunk are
    // the file's first three. A file shorter than the mark, or one that
    // begins with part of it, keeps every byte.
    if (held_ >= byte_order_mark.size() &&
        std::equal(byte_order_mark.begin(), byte_order_mark.end(), buffer_.get()))
        next_ = byte_order_mark.size();
    return true;
}

bool extract_stream::refill() {
    fill_result result = fill();
    if (result == fill_result::failed)
        reading_error();
    return result == fill_result::chunk;
}

extract_stream::fill_result extract_stream::fill() {
    next_ = 0;
    held_ = 0;
    while (held_ == 0) {
        unsigned char* bytes = buffer_.get();
        std::size_t end = 0;
        if (carriage_return_held_) {
            bytes[end++] = '\r';
            carriage_return_held_ = false;
        }
        if (!ended_) {
            std::size_t wanted = stream_buffer_size - end;
            std::size_t got = std::fread(bytes + end, 1, wanted, file_);
            if (got < wanted) {
                if (std::ferror(file_))
                    return fill_result::failed;
                ended_ = true;
            }
            end += got;
        }
        if (end == 0)
            return fill_result::end;
        // A Ctrl-Z ends the file where it stands.
        if (const void* mark = std::memchr(bytes, ctrl_z, end)) {
            end = static_cast<std::size_t>(static_cast<const unsigned char*>(mark) - bytes);
            ended_ = true;
        }
        // A carriage return at the end of the chunk waits for the next one;
        // at the end of the file it is a lone one and stays.
        if (end > 0 && bytes[end - 1] == '\r' && !ended_) {
            carriage_return_held_ = true;
            --end;
        }
        // Drop every carriage return that stands right before a line feed,
        // moving the text between them down in place.
        std::size_t kept = 0;
        std::size_t from = 0;
        while (from < end) {
            const void* found = std::memchr(bytes + from, '\r', end - from);
            std::size_t stop =
                found ? static_cast<std::size_t>(static_cast<const unsigned char*>(found) - bytes)
                      : end;
            std::memmove(bytes + kept, bytes + from, stop - from);
            kept += stop - from;
            if (stop == end)
                break;
            if (stop + 1 < end && bytes[stop + 1] == '\n') {
                from = stop + 1;  // the line feed is kept with the next piece
            } else {
                bytes[kept++] = '\r';
                from = stop + 1;
            }
        }
        held_ = kept;
    }
    return fill_result::chunk;
}

int extract_stream::refill_and_get() {
    if (!refill())
        return end_of_file;
    return buffer_[next_++];
}

std::size_t extract_stream::read_until(int stop, char* field, std::size_t room) {
    std::size_t count = 0;
    for (;;) {
        if (next_ == held_ && !refill())
            break;
        const unsigned char* from = buffer_.get() + next_;
        std::size_t available = held_ - next_;
        const void* found = std::memchr(from, stop, available);
        std::size_t taken =
            found ? static_cast<std::size_t>(static_cast<const unsigned char*>(found) - from)
                  : available;
        if (count < room)
            std::memcpy(field + count, from, std::min(taken, room - count));
        count += taken;
        next_ += taken;
        if (found)
            break;
    }
    if (field)
        field[count < room ? count : room] = '\0';
    return count;
}

extract_reader::extract_reader(const std::vector<std::string>& files) : files_(files) {}

void extract_reader::open(std::size_t index) {
    std::FILE* file = std::fopen(resolved_name(files_[index]).c_str(), "rb");
    if (!file)
        fatal("\nError opening input file %s", files_[index].c_str());
    stream_ = std::make_unique<extract_stream>(file);
    if (!stream_->start())
        fatal("\nError opening input file %s", files_[index].c_str());
}

bool extract_reader::next_stream() {
    if (!started_) {
        started_ = true;
        if (files_.empty())
            return false;
        open(0);
        return true;
    }
    stream_.reset();
    if (++current_ == files_.size())
        return false;
    open(current_);
    return true;
}

bool extract_reader::read(extract_record& record) {
    if (!started_ && !next_stream())
        return false;
    while (stream_) {
        if (read_line(*stream_, record))
            return true;
        if (!next_stream())
            return false;
    }
    return false;
}

bool extract_reader::read_packed(sort_record& record, std::int16_t& category_number,
                                 const selection_flags& flags) {
    if (!started_ && !next_stream())
        return false;
    while (stream_) {
        switch (read_line_in_buffer(*stream_, record, category_number, flags)) {
            case line_in_buffer::read:
                return true;
            case line_in_buffer::not_whole:
                break;
        }
        // The line runs past the buffer (or the file ends): the general way
        // reads it, across chunks.
        extract_record line;
        if (read_line(*stream_, line)) {
            category_number = line.category_number;
            if (flags[static_cast<std::size_t>(category_index(line.category_number))])
                pack_sort_record(line, record);
            return true;
        }
        if (!next_stream())
            return false;
    }
    return false;
}

bool extract_reader::read_line(extract_stream& stream, extract_record& record) {
    // The line's opening mark; the end of the file when there is none.
    if (!skip_mark(stream))
        return false;

    long number = 0;
    if (!read_number(stream, number))
        reading_error();
    if (number < 0 || number > highest_mapped_category)
        reading_error();
    record.category_number = static_cast<std::int16_t>(number);

    if (!skip_characters(stream, 3))
        reading_error();
    if (read_field(stream, '|', record.size, size_room) == 0)
        reading_error();
    if (!skip_characters(stream, 3))
        reading_error();
    std::size_t length = read_field(stream, '|', record.length_text, length_text_room);
    if (length == 0 || length > length_text_room)
        reading_error();
    if (!skip_characters(stream, 3))
        reading_error();
    if (!skip_field(stream, ',') || !skip_characters(stream, 2))
        reading_error();
    if (!skip_field(stream, ',') || !skip_characters(stream, 2))
        reading_error();
    if (read_field(stream, '|', record.description, description_room) == 0)
        reading_error();
    // The closing mark; a file may end right after the description.
    skip_mark(stream);
    return true;
}

bool record_filter(const extract_record& record, const selection_flags& flags) {
    return record_filter(record.category_number, record.length_text, flags);
}

bool record_filter(int number, const char* length_text, const selection_flags& flags) {
    bool selected = flags[static_cast<std::size_t>(category_index(number))];
    if (number == miscellaneous_category)
        return selected;
    if (!selected)
        return false;
    if (std::strcmp(length_text, "(-)") == 0)
        return false;
    // The leading whole number: white space, an optional sign, digits.
    const char* at = length_text;
    while (is_space(static_cast<unsigned char>(*at)))
        ++at;
    if (*at == '+' || *at == '-')
        ++at;
    for (; is_digit(static_cast<unsigned char>(*at)); ++at)
        if (*at != '0')
            return true;
    return false;
}

}  // namespace bomreport
