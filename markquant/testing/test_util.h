// Helpers of the unit tests, the fuzz target and the benches: the numbered
// table built from texts in memory, and a stream that writes into memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "numbered_parts.h"

namespace markquant {

// The number of the text in the numbering; a new text is copied.
std::uint32_t number_text(text_numbering& numbering, std::string_view text);
// The same, but a new text is kept where it stands and `held` set; the
// text must be followed by a writable byte (set to NUL) and stay as it is
// as long as the numbering lives.
std::uint32_t number_held_text(text_numbering& numbering, std::string_view text, bool& held);

// Adds a row of the given texts (copied) and reals at the end of the table.
void add_row(numbered_parts& parts, std::string_view category_number, std::string_view size,
             std::string_view length_text, std::string_view description, float first_real,
             float second_real);

// The numbered table of the bytes of a parts list's DOS text file held in
// memory, scanned as read_numbered_parts_list scans the file, in one
// piece.
numbered_parts number_parts_list(std::string_view dos_text);

// A stream open for writing whose bytes are kept in memory, for a
// dos_text_writer (which closes it): text() is what was written once it
// is closed.
class memory_stream {
  public:
    memory_stream();
    ~memory_stream();
    memory_stream(const memory_stream&) = delete;
    memory_stream& operator=(const memory_stream&) = delete;

    std::FILE* file() const { return file_; }
    std::string text() const { return std::string(bytes_, size_); }

  private:
    char* bytes_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_ = nullptr;
};

}  // namespace markquant
