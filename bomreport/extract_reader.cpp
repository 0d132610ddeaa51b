#include "extract_reader.h"

#include "extract_text.h"
#include "fatal.h"
#include "platform.h"

namespace bomreport {
namespace {

// Skips white space; the first other character is left unread.
void skip_space(extract_stream& stream) {
    int c;
    do {
        c = stream.get();
    } while (is_extract_space(c));
    if (c != extract_end_of_file)
        stream.unget();
}

// Skips any white space, then one character that is not white space.
// False when the file ends first.
bool skip_mark(extract_stream& stream) {
    skip_space(stream);
    return stream.get() != extract_end_of_file;
}

// Skips exactly count characters of any kind. False when the file ends
// first.
bool skip_characters(extract_stream& stream, int count) {
    for (int i = 0; i < count; ++i)
        if (stream.get() == extract_end_of_file)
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
    if (!is_extract_digit(c))
        return false;
    // Past the highest mapped number the value only has to stay above it;
    // kept small, it fits a long of any width.
    long value = 0;
    for (; is_extract_digit(c); c = stream.get())
        if (value <= highest_mapped_category)
            value = value * 10 + (c - '0');
    if (c != extract_end_of_file)
        stream.unget();
    number = negative ? -value : value;
    return true;
}

}  // namespace

extract_files::extract_files(const std::vector<std::string>& files) : files_(files) {}

void extract_files::open(std::size_t index) {
    std::FILE* file = open_resolved(files_[index], "rb");
    if (!file)
        fatal("\nError opening input file %s", files_[index].c_str());
    stream_ = std::make_unique<extract_stream>(file);
    if (!stream_->start())
        fatal("\nError opening input file %s", files_[index].c_str());
}

extract_stream* extract_files::current() {
    if (!started_) {
        started_ = true;
        if (!files_.empty())
            open(0);
    }
    return stream_.get();
}

extract_stream* extract_files::open_next() {
    if (!started_)
        return current();
    stream_.reset();
    if (current_ == files_.size() || ++current_ == files_.size())
        return nullptr;
    open(current_);
    return stream_.get();
}

bool extract_reader::read_packed_across(sort_record& record, std::int16_t& category_number,
                                        const selection_flags& flags) {
    for (extract_stream* stream = files_.current(); stream; stream = files_.open_next()) {
        if (read_line_in_buffer(*stream, record, category_number, flags) == line_in_buffer::read)
            return true;
        // The line runs past the buffer (or the file ends): the general way
        // reads it, across chunks.
        extract_record line;
        if (read_extract_line(*stream, line)) {
            category_number = line.category_number;
            if (flags[static_cast<std::size_t>(category_index(line.category_number))])
                pack_sort_record(line, record);
            return true;
        }
    }
    return false;
}

bool read_extract_line(extract_stream& stream, extract_record& record) {
    // The line's opening mark; the end of the file when there is none.
    if (!skip_mark(stream))
        return false;

    long number = 0;
    if (!read_number(stream, number))
        extract_reading_error();
    if (number < 0 || number > highest_mapped_category)
        extract_reading_error();
    record.category_number = static_cast<std::int16_t>(number);

    if (!skip_characters(stream, 3))
        extract_reading_error();
    if (read_field(stream, '|', record.size, size_room) == 0)
        extract_reading_error();
    if (!skip_characters(stream, 3))
        extract_reading_error();
    std::size_t length = read_field(stream, '|', record.length_text, length_text_room);
    if (length == 0 || length > length_text_room)
        extract_reading_error();
    if (!skip_characters(stream, 3))
        extract_reading_error();
    if (!skip_field(stream, ',') || !skip_characters(stream, 2))
        extract_reading_error();
    if (!skip_field(stream, ',') || !skip_characters(stream, 2))
        extract_reading_error();
    if (read_field(stream, '|', record.description, description_room) == 0)
        extract_reading_error();
    // The closing mark; a file may end right after the description.
    skip_mark(stream);
    return true;
}

}  // namespace bomreport
