// One extract file as a DOS text stream: its byte-order mark passed over,
// its line ends translated, its end at a Ctrl-Z, read in large chunks that
// both line parsers take their characters from.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>

namespace bomreport {

// What extract_stream::get() gives at the end of the file.
constexpr int extract_end_of_file = -1;

// One extract file as a DOS text stream: a carriage return right before a
// line feed is dropped, a lone one kept, and a Ctrl-Z byte ends the file.
// The file is read in large chunks, each translated at once, so that taking
// a character is a load from the buffer and a field is found with one
// search of it.
class extract_stream {
  public:
    // Takes over an open binary stream and closes it when destroyed.
    explicit extract_stream(std::FILE* file);
    ~extract_stream();
    extract_stream(const extract_stream&) = delete;
    extract_stream& operator=(const extract_stream&) = delete;

    // Reads the first chunk of the file, before anything is taken from it,
    // and passes over a UTF-8 byte-order mark (EF BB BF) at the very start
    // of the file; anywhere else those bytes are text. False when the file
    // cannot be read at all (a directory, say, which some systems open):
    // such a file counts as one that cannot be opened.
    bool start();

    // The next character (0 to 255), or -1 at the end of the file. A read
    // error ends the run with "\nError reading input file".
    int get() { return next_ < held_ ? buffer_[next_++] : refill_and_get(); }
    // Gives back the character last returned by get(); one at a time.
    // REQUIRES: that get() returned a character, not the end of the file.
    void unget() { --next_; }

    // Reads the characters up to the next stop character, which is left
    // unread, or up to the end of the file. The first room of them go into
    // field, terminated (nothing is stored when field is null); the rest are
    // read and dropped. Returns the number of characters read.
    std::size_t read_until(int stop, char* field, std::size_t room);

    // The translated characters held and not yet taken are
    // data()[position()] to data()[held() - 1]; skip_to() takes them up to
    // a position. A line that lies whole among them is parsed right there.
    const unsigned char* data() const { return buffer_.get(); }
    std::size_t position() const { return next_; }
    std::size_t held() const { return held_; }
    // REQUIRES: position() <= position <= held().
    void skip_to(std::size_t position) { next_ = position; }

  private:
    enum class fill_result { chunk, end, failed };
    // Reads and translates the next chunk.
    fill_result fill();
    // The same, but a read error ends the run; false at the end of the file.
    bool refill();
    int refill_and_get();

    std::FILE* file_;
    // The bytes of the chunk as read, before the line ends are translated
    // into buffer_.
    std::unique_ptr<unsigned char[]> raw_;
    // Left uninitialised: only the bytes a read has put there are looked
    // at, and clearing the whole buffer for each file costs more than the
    // parsing of a small one.
    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t next_ = 0;
    std::size_t held_ = 0;
    // The size of the next read, which grows with each chunk read.
    std::size_t read_size_;
    bool ended_ = false;
    // A carriage return that ended the last chunk: whether a line feed
    // follows is known only with the next one.
    bool carriage_return_held_ = false;
};

}  // namespace bomreport
