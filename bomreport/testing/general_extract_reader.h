// The general extract reader: every line of the extract files read item by
// item through the stream, the way the program reads a line that runs past
// the buffer's end. The in-buffer parse must equal it line for line, record
// for record and failure for failure; the tests and the fuzz target hold
// extract_reader::read_packed to it.
#pragma once

#include <string>
#include <vector>

#include "extract_reader.h"
#include "records.h"

namespace bomreport {

class general_extract_reader {
  public:
    // REQUIRES: files outlives the reader.
    explicit general_extract_reader(const std::vector<std::string>& files) : files_(files) {}

    // Reads the next extract line of the files, in list order, into record.
    // Returns false when the last file has ended. Fails as
    // read_extract_line and extract_files do.
    bool read(extract_record& record) {
        for (extract_stream* stream = files_.current(); stream; stream = files_.open_next())
            if (read_extract_line(*stream, record))
                return true;
        return false;
    }

  private:
    extract_files files_;
};

}  // namespace bomreport
