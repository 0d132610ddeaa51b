// The extract reader: reads the extract files of the input file list one
// after the other, line by line, into extract records.
//
// read() takes every line item by item through the stream (the general
// reader): it is the reference that the in-buffer parse (in_buffer_parse.h),
// which read_packed() uses wherever a line lies whole in the buffer, must
// equal line for line, record for record and failure for failure. That is
// proved by fuzz/fuzz_extract_reader.cpp (read_packed against read and
// pack_sort_record on arbitrary bytes) and by extract_reader_test.cpp's
// PacksInTheBufferAsTheGeneralWayDoes and FailsInTheBufferAsTheGeneralWayDoes
// (lines of every shape across the 256 KB chunk edges).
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
                     const selection_flags& flags) {
        if (stream_ &&
            read_line_in_buffer(*stream_, record, category_number, flags) == line_in_buffer::read)
            return true;
        return read_packed_across(record, category_number, flags);
    }

  private:
    // read_packed() where the line does not lie whole in the buffer, or the
    // reader has not started.
    bool read_packed_across(sort_record& record, std::int16_t& category_number,
                            const selection_flags& flags);
    bool read_line(extract_stream& stream, extract_record& record);
    // Moves to the next line's stream; false when the last file has ended.
    bool next_stream();
    void open(std::size_t index);

    const std::vector<std::string>& files_;
    std::size_t current_ = 0;
    bool started_ = false;
    std::unique_ptr<extract_stream> stream_;
};

}  // namespace bomreport
