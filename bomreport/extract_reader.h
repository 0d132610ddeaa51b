// The extract reader: reads the extract files of the input file list one
// after the other, line by line.
//
// A line is read one of two ways that give the same records and fail the
// same way: parsed where it lies whole in the stream's buffer
// (in_buffer_parse.h), or item by item through the stream (the general
// way), which takes the lines that run past the buffer's end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "categories.h"
#include "extract_stream.h"
#include "in_buffer_parse.h"
#include "records.h"

namespace bomreport {

// Reads the next extract line of the stream item by item (the general way)
// into record (all four fields are written). Returns false when the stream
// has ended. A line that does not give all four fields, a category number
// outside 0 to 99 and a length text over 23 characters end the run with
// "\nError reading input file".
bool read_extract_line(extract_stream& stream, extract_record& record);

// The extract files of the input file list, opened one after the other.
class extract_files {
  public:
    // REQUIRES: files outlives the object.
    explicit extract_files(const std::vector<std::string>& files);

    // The stream of the file being read: null before the first file is
    // opened and once the last has ended.
    extract_stream* stream() const { return stream_.get(); }
    // The stream the next line is read from: the file being read, or the
    // first of the list when none is open yet; null once the last file has
    // ended (at once for an empty list).
    extract_stream* current();
    // Closes the file being read and opens the next (the first, when none
    // was opened yet); null when it was the last, which leaves every file
    // closed. A file that cannot be opened,
    // or whose first read fails, ends the run with "\nError opening input
    // file %s".
    extract_stream* open_next();

  private:
    void open(std::size_t index);

    const std::vector<std::string>& files_;
    std::size_t current_ = 0;
    bool started_ = false;
    std::unique_ptr<extract_stream> stream_;
};

class extract_reader {
  public:
    // REQUIRES: files outlives the reader.
    explicit extract_reader(const std::vector<std::string>& files) : files_(files) {}

    // Reads the next extract line of the files, in list order, and gives
    // its category number. When its category is selected in flags, the
    // line's fields are also packed into record as pack_sort_record packs
    // the extract record that read_extract_line fills; otherwise record is
    // left as it is (the record filter rejects such a line whatever its
    // fields). Returns false when the last file has ended. Fails as
    // read_extract_line and extract_files do.
    bool read_packed(sort_record& record, std::int16_t& category_number,
                     const selection_flags& flags) {
        if (extract_stream* stream = files_.stream();
            stream &&
            read_line_in_buffer(*stream, record, category_number, flags) == line_in_buffer::read)
            return true;
        return read_packed_across(record, category_number, flags);
    }

  private:
    // read_packed() where the line does not lie whole in the buffer, or the
    // reader has not started.
    bool read_packed_across(sort_record& record, std::int16_t& category_number,
                            const selection_flags& flags);

    extract_files files_;
};

}  // namespace bomreport
