#include "dos_text_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "fatal.h"

namespace markquant {
namespace {

constexpr char ctrl_z = 0x1A;
// The UTF-8 byte-order mark that spreadsheet exports and some editors put
// at the start of a text file.
constexpr std::array<char, 3> byte_order_mark = {'\xEF', '\xBB', '\xBF'};
constexpr std::size_t write_buffer_size = 1 << 16;

const char* reason(int error) {
    return error ? std::strerror(error) : "unknown error";
}

}  // namespace

std::size_t translate_line_ends(char* text, std::size_t size) {
    // The carriage returns are found with memchr and the text moved down
    // in pieces rather than byte by byte.
    std::size_t kept = 0;
    std::size_t from = 0;
    while (from < size) {
        const void* found = std::memchr(text + from, '\r', size - from);
        std::size_t stop =
            found ? static_cast<std::size_t>(static_cast<const char*>(found) - text) : size;
        std::memmove(text + kept, text + from, stop - from);
        kept += stop - from;
        if (stop == size)
            break;
        // A carriage return right before a line feed is dropped, a lone
        // one kept.
        if (stop + 1 >= size || text[stop + 1] != '\n')
            text[kept++] = '\r';
        from = stop + 1;
    }
    return kept;
}

std::size_t byte_order_mark_length(std::string_view file_start) {
    return file_start.size() >= byte_order_mark.size() &&
                   std::equal(byte_order_mark.begin(), byte_order_mark.end(), file_start.begin())
               ? byte_order_mark.size()
               : 0;
}

dos_text_reader::dos_text_reader(const char* name) : name_(name) {
    errno = 0;
    file_ = std::fopen(name, "rb");
    if (!file_)
        fatal(255, "markquant: cannot open %s: %s\n", name, reason(errno));
    // The first bytes go through the search for a Ctrl-Z like all others.
    start_size_ = read_file(start_, sizeof start_);
    if (byte_order_mark_length(std::string_view(start_, start_size_)) != 0)
        start_given_ = start_size_;
    // The size is asked only once a read has worked (a directory reads
    // nothing), and only of a file that can be set back where it was.
    if (start_size_ == sizeof start_ && !ended_) {
        long position = std::ftell(file_);
        if (position >= 0 && std::fseek(file_, 0, SEEK_END) == 0) {
            long size = std::ftell(file_);
            if (std::fseek(file_, position, SEEK_SET) == 0 && size > 0)
                file_size_ = static_cast<std::size_t>(size);
        }
    }
}

dos_text_reader::~dos_text_reader() {
    if (file_)
        std::fclose(file_);
}

std::size_t dos_text_reader::read(char* to, std::size_t room) {
    std::size_t got = 0;
    if (start_given_ < start_size_) {
        got = std::min(room, start_size_ - start_given_);
        std::memcpy(to, start_ + start_given_, got);
        start_given_ += got;
    }
    return got + read_file(to + got, room - got);
}

std::size_t dos_text_reader::read_file(char* to, std::size_t room) {
    std::size_t got = 0;
    while (!ended_ && got < room) {
        errno = 0;
        std::size_t n = std::fread(to + got, 1, room - got, file_);
        if (std::ferror(file_)) {
            int error = errno;
            fatal(255, "markquant: cannot read %s: %s\n", name_.c_str(), reason(error));
        }
        if (const void* mark = std::memchr(to + got, ctrl_z, n)) {
            got = static_cast<std::size_t>(static_cast<const char*>(mark) - to);
            read_to_end();
            ended_ = true;
            break;
        }
        got += n;
        if (std::feof(file_))
            ended_ = true;
    }
    return got;
}

void dos_text_reader::read_to_end() {
    char rest[4096];
    while (!std::feof(file_)) {
        errno = 0;
        // A short read is the end of the file or an error; only the error
        // matters here, the bytes are thrown away.
        if (std::fread(rest, 1, sizeof rest, file_) < sizeof rest && std::ferror(file_)) {
            int error = errno;
            fatal(255, "markquant: cannot read %s: %s\n", name_.c_str(), reason(error));
        }
    }
}

dos_text_writer::dos_text_writer(std::FILE* file, const char* name)
    : name_(name), file_(file), buffer_(write_buffer_size) {}

dos_text_writer::~dos_text_writer() {
    if (file_)
        std::fclose(file_);
}

void dos_text_writer::print(const char* format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) {
        va_end(copy);
        fatal(255, "markquant: cannot write %s: bad text\n", name_.c_str());
    }
    if (static_cast<std::size_t>(length) < sizeof small) {
        va_end(copy);
        put(small, static_cast<std::size_t>(length));
        return;
    }
    std::vector<char> large(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(large.data(), large.size(), format, copy);
    va_end(copy);
    put(large.data(), static_cast<std::size_t>(length));
}

void dos_text_writer::put(const char* text, std::size_t length) {
    // The text goes into the buffer line by line (memchr finds each line
    // feed), not byte by byte.
    while (length > 0) {
        const void* found = std::memchr(text, '\n', length);
        std::size_t piece =
            found ? static_cast<std::size_t>(static_cast<const char*>(found) - text) : length;
        while (piece > 0) {
            if (used_ == buffer_.size())
                flush();
            std::size_t room = std::min(piece, buffer_.size() - used_);
            std::memcpy(buffer_.data() + used_, text, room);
            used_ += room;
            text += room;
            length -= room;
            piece -= room;
        }
        if (found) {
            // Room for a carriage return and a line feed at once.
            if (buffer_.size() - used_ < 2)
                flush();
            buffer_[used_++] = '\r';
            buffer_[used_++] = '\n';
            ++text;
            --length;
        }
    }
}

void dos_text_writer::put_translated(const char* text, std::size_t length) {
    while (length > 0) {
        if (used_ == buffer_.size())
            flush();
        std::size_t room = std::min(length, buffer_.size() - used_);
        std::memcpy(buffer_.data() + used_, text, room);
        used_ += room;
        text += room;
        length -= room;
    }
}

void dos_text_writer::flush() {
    if (used_ == 0 || !file_)
        return;
    errno = 0;
    std::size_t written = std::fwrite(buffer_.data(), 1, used_, file_);
    if (written != used_)
        fatal(255, "markquant: cannot write %s: %s\n", name_.c_str(), reason(errno));
    used_ = 0;
}

void dos_text_writer::close() {
    flush();
    if (!file_)
        return;
    std::FILE* file = file_;
    file_ = nullptr;
    errno = 0;
    if (std::fclose(file) != 0)
        fatal(255, "markquant: cannot close %s: %s\n", name_.c_str(), reason(errno));
}

}  // namespace markquant
