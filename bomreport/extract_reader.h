// The extract reader: reads the extract files of the input file list one
// after the other, line by line, into extract records; and the record
// filter that says which records go into the report.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "categories.h"
#include "records.h"

namespace bomreport {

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
    // Left uninitialised: only the bytes a read has put there are looked
    // at, and clearing the whole buffer for each file costs more than the
    // parsing of a small one.
    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t next_ = 0;
    std::size_t held_ = 0;
    bool ended_ = false;
    // A carriage return that ended the last chunk: whether a line feed
    // follows is known only with the next one.
    bool carriage_return_held_ = false;
};

class extract_reader {
  public:
    // REQUIRES: files outlives the reader.
    explicit extract_reader(const std::vector<std::string>& files);

    // Reads the next extract line of the files, in list order, into record
    // (all four fields are written). Returns false when the last file has
    // ended; every file is closed then. Opens each file when the one before
    // has ended; one that cannot be opened, or whose first read fails, ends
    // the run with "\nError opening input file %s". A line that does not
    // give all four fields, a category number outside 0 to 99 and a length
    // text over 23 characters end the run with "\nError reading input file".
    bool read(extract_record& record);

    // Reads the next extract line as read() does, with the same failures,
    // and gives its category number. When its category is selected in
    // flags, the line's fields are also packed into record as
    // pack_sort_record packs the extract record read() fills; otherwise
    // record is left as it is (the record filter rejects such a line
    // whatever its fields). A line that lies whole in the stream's buffer
    // is parsed and packed right there.
    bool read_packed(sort_record& record, std::int16_t& category_number,
                     const selection_flags& flags);

  private:
    bool read_line(extract_stream& stream, extract_record& record);
    // Moves to the next line's stream; false when the last file has ended.
    bool next_stream();
    void open(std::size_t index);

    const std::vector<std::string>& files_;
    std::size_t current_ = 0;
    bool started_ = false;
    std::unique_ptr<extract_stream> stream_;
};

// The record filter: true when the record's category is selected and, for
// every category but MISCELLANEOUS, its length text is not "(-)" and its
// leading whole number is not 0.
// REQUIRES: 0 <= record.category_number <= 99.
bool record_filter(const extract_record& record, const selection_flags& flags);
// The same for a category number and a length text (terminated).
bool record_filter(int category_number, const char* length_text, const selection_flags& flags);

}  // namespace bomreport
