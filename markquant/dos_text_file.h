// The DOS text files of markquant, with the same bytes on every platform:
// files are opened in binary and the line ends are translated here.
// Reading: a carriage return right before a line feed is dropped, a lone
// carriage return is kept, and a Ctrl-Z byte ends the text wherever it
// stands. Writing: every line feed goes out as carriage return and line
// feed; no Ctrl-Z is appended.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace markquant {

// Translates the line ends of the `size` bytes at `text` in place (a
// carriage return right before a line feed dropped, a lone one kept) and
// gives how many bytes the text keeps.
std::size_t translate_line_ends(char* text, std::size_t size);

// The length of the UTF-8 byte-order mark (EF BB BF) that the bytes of a
// file begin with: 3, or 0 when they do not begin with a whole one.
std::size_t byte_order_mark_length(std::string_view file_start);

// A DOS text file read piece by piece, its bytes as they stand (line ends
// not translated) up to the Ctrl-Z that ends the text; a UTF-8 byte-order
// mark (EF BB BF) at the very start of the file is passed over first
// (anywhere else those bytes are text). A failure to open or read the file
// ends the run (status 255, "markquant: cannot open NAME: REASON" or
// "markquant: cannot read NAME: REASON"). The whole file is read, past a
// Ctrl-Z too, so that a failed read ends the run wherever it comes.
class dos_text_reader {
  public:
    explicit dos_text_reader(const char* name);
    dos_text_reader(const dos_text_reader&) = delete;
    dos_text_reader& operator=(const dos_text_reader&) = delete;
    ~dos_text_reader();

    // Reads up to `room` bytes of the text into `to` and returns how many;
    // 0 once the text has ended.
    std::size_t read(char* to, std::size_t room);

    // The size of the file in bytes, where it tells one; 0 otherwise.
    std::size_t file_size() const { return file_size_; }

  private:
    std::size_t read_file(char* to, std::size_t room);
    void read_to_end();

    std::string name_;
    std::FILE* file_ = nullptr;
    bool ended_ = false;
    // The first bytes of the file, read to look for a byte-order mark and
    // given out before the rest.
    char start_[3] = {};
    std::size_t start_size_ = 0;
    std::size_t start_given_ = 0;
    std::size_t file_size_ = 0;
};

// A DOS text file being written. Output is buffered; every failure to
// create, write or close the file ends the run with status 255 and a
// message naming the file.
class dos_text_writer {
  public:
    // Writes into the stream `file`, open for writing in binary, which the
    // writer then owns; its messages name the file `name`.
    dos_text_writer(std::FILE* file, const char* name);
    dos_text_writer(const dos_text_writer&) = delete;
    dos_text_writer& operator=(const dos_text_writer&) = delete;
    // Closes the file without checking when close() was not reached: the
    // run is already ending on another error then.
    ~dos_text_writer();

    // Writes the text of the fixed format and its arguments, each line
    // feed in it as carriage return and line feed.
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Writes the text as it is, each line feed in it as carriage return and
    // line feed.
    void write(std::string_view text) { put(text.data(), text.size()); }

    // Writes the text as it is, its line ends already carriage return and
    // line feed.
    void write_translated(const char* text, std::size_t length) {
        if (buffer_.size() - used_ >= length) {
            std::memcpy(buffer_.data() + used_, text, length);
            used_ += length;
        } else {
            put_translated(text, length);
        }
    }

    // Writes out what is buffered and closes the file.
    void close();

  private:
    void put(const char* text, std::size_t length);
    void put_translated(const char* text, std::size_t length);
    void flush();

    std::string name_;
    std::FILE* file_ = nullptr;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
};

}  // namespace markquant
