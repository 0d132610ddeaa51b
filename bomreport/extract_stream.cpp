#include "extract_stream.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "extract_text.h"
#include "fatal.h"

namespace bomreport {
namespace {

constexpr int ctrl_z = 26;
// The UTF-8 byte-order mark that spreadsheet exports and some editors put
// at the start of a text file.
constexpr std::array<unsigned char, 3> byte_order_mark = {0xEF, 0xBB, 0xBF};
// Extract files are read in chunks of this size: large enough that reading
// costs a few system calls per file, small enough to stay out of the way of
// the record store.
constexpr std::size_t stream_buffer_size = 64 * 1024;

}  // namespace

void extract_reading_error() {
    fatal("\nError reading input file");
}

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
        extract_reading_error();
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
