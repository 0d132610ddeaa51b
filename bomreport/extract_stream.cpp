#include "extract_stream.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "extract_text.h"
#include "fatal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bomreport {
namespace {

constexpr int ctrl_z = 26;
// The UTF-8 byte-order mark that spreadsheet exports and some editors put
// at the start of a text file.
constexpr std::array<unsigned char, 3> byte_order_mark = {0xEF, 0xBB, 0xBF};
// Extract files are read in chunks of first_read_size bytes, then of four
// times as many each time up to stream_buffer_size: a large extract on a
// file server costs a few requests over the network, while a small one
// touches little more of the two buffers than its own size.
constexpr std::size_t first_read_size = 16 * 1024;
constexpr std::size_t stream_buffer_size = 256 * 1024;

// Copies count bytes from from to to, leaving out every carriage return
// that stands right before a line feed; returns the number copied.
std::size_t drop_carriage_returns_before_line_feeds(const unsigned char* from, std::size_t count,
                                                    unsigned char* to) {
    std::size_t in = 0;
    std::size_t out = 0;
#if defined(__SSE2__)
    // Thirty-two bytes at a time, in steps that do not depend on where the
    // carriage returns are: the block goes out in two stores, and where one
    // carriage return before a line feed is dropped, the bytes behind it go
    // out again one place lower in two more. A branch on whether a block
    // holds a line end, which every extract line has, would be taken
    // wrongly about once a line. Blocks with more than one carriage return
    // (lines shorter than a block) go byte by byte.
    const __m128i carriage_return = _mm_set1_epi8('\r');
    auto load = [from](std::size_t at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
    };
    auto store = [to](std::size_t at, __m128i bytes) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), bytes);
    };
    auto marks_of = [&](__m128i bytes) {
        return static_cast<std::uint64_t>(
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, carriage_return))));
    };
    while (count - in > 64) {
        __m128i low = load(in);
        __m128i high = load(in + 16);
        std::uint64_t marks = marks_of(low) | marks_of(high) << 16;
        if ((marks & (marks - 1)) != 0) {
            for (std::size_t end = in + 32; in < end; ++in)
                if (from[in] != '\r' || from[in + 1] != '\n')
                    to[out++] = from[in];
            continue;
        }
        auto place = static_cast<std::size_t>(std::countr_zero(marks | std::uint64_t{1} << 32));
        std::size_t dropped = (marks != 0) & (from[in + place + 1] == '\n');
        store(out, low);
        store(out + 16, high);
        store(out + place, load(in + place + dropped));
        store(out + place + 16, load(in + place + dropped + 16));
        in += 32;
        out += 32 - dropped;
    }
#endif
    while (in < count) {
        const void* found = std::memchr(from + in, '\r', count - in);
        std::size_t stop =
            found ? static_cast<std::size_t>(static_cast<const unsigned char*>(found) - from)
                  : count;
        std::memcpy(to + out, from + in, stop - in);
        out += stop - in;
        if (stop == count)
            break;
        if (stop + 1 == count || from[stop + 1] != '\n')
            to[out++] = '\r';
        in = stop + 1;
    }
    return out;
}

}  // namespace

void extract_reading_error() {
    fatal("\nError reading input file");
}

extract_stream::extract_stream(std::FILE* file)
    : file_(file),
      raw_(std::make_unique_for_overwrite<unsigned char[]>(stream_buffer_size)),
      buffer_(std::make_unique_for_overwrite<unsigned char[]>(stream_buffer_size)),
      read_size_(first_read_size) {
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
        extract_reading_error();
    return result == fill_result::chunk;
}

extract_stream::fill_result extract_stream::fill() {
    next_ = 0;
    held_ = 0;
    while (held_ == 0) {
        unsigned char* bytes = raw_.get();
        std::size_t end = 0;
        if (carriage_return_held_) {
            bytes[end++] = '\r';
            carriage_return_held_ = false;
        }
        if (!ended_) {
            std::size_t wanted = std::min(stream_buffer_size - end, read_size_);
            read_size_ = std::min(4 * read_size_, stream_buffer_size);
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
        held_ = drop_carriage_returns_before_line_feeds(bytes, end, buffer_.get());
    }
    return fill_result::chunk;
}

int extract_stream::refill_and_get() {
    if (!refill())
        return extract_end_of_file;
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

}  // namespace bomreport
