// The in-buffer parse: an extract line that lies whole in the stream's
// buffer is parsed right there and its fields packed into a sort record
// without being copied into an extract record first. It must take the same
// lines, give the same records and fail the same way as the general way
// (read_extract_line, extract_reader.h), which reads the lines it cannot
// take. Where all of a line's fields end within its 64-byte separator
// window they are found by bit scans of the window alone, without a search
// or a branch per field: a selective run spends most of its time on lines.
#pragma once

#include <cstdint>

#include "categories.h"
#include "extract_stream.h"
#include "records.h"

namespace bomreport {

// The result of parsing a line where it lies in the stream's buffer.
enum class line_in_buffer {
    read,       // the line was read (and packed when selected)
    not_whole,  // the buffer ends first: nothing is taken
};

// Reads one extract line, item by item as the general reader does,
// straight from the stream's buffer when the line lies whole in it, and
// packs its fields into the sort record when its category is selected in
// flags (the record is left as it is otherwise). Where the buffer ends
// before the line does (the end of a chunk or of the file) nothing is taken
// and the caller reads the line the general way; a line that is found
// damaged within the buffer ends the run as it would there, with
// "\nError reading input file".
line_in_buffer read_line_in_buffer(extract_stream& stream, sort_record& record,
                                   std::int16_t& category_number, const selection_flags& flags);

}  // namespace bomreport
