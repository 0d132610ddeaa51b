// A file of sort records (a run file or the sort file) read back in chunks:
// the reads a C library stream with a buffer of the chunk's size makes,
// each record taken straight from the chunk, without a call per record.
#pragma once

#include <cstddef>
#include <cstdio>
#include <span>

#include "records.h"

namespace bomreport {

class sort_record_reader {
  public:
    sort_record_reader() = default;
    // Reads the stream from where it stands, in chunks of buffer.size() -
    // 121 bytes; the room behind a chunk takes the bytes of a record that
    // straddles two. The stream is unbuffered (a temporary file's).
    // REQUIRES: buffer.size() > 2 * 121, and it outlives the reader.
    sort_record_reader(std::FILE* file, std::span<char> buffer) : file_(file), buffer_(buffer) {}

    // The next record, in the buffer until the next chunk is read; null at
    // the end of the file (bytes short of a whole record there are dropped)
    // and when a read fails, which failed() then tells.
    // Inline where the record lies whole in the chunk read: the merge and
    // the report take every record so.
    const sort_record* read() {
        if (held_ - next_ < sort_record_size)
            return read_chunk();
        same_chunk_ = true;
        const auto* record = reinterpret_cast<const sort_record*>(buffer_.data() + next_);
        next_ += sort_record_size;
        return record;
    }
    bool failed() const { return failed_; }
    // True when the record read last lies in the same chunk as the one read
    // before it, which is then still in the buffer.
    bool same_chunk() const { return same_chunk_; }

  private:
    // read() where the next record runs past the chunk: reads the next one.
    const sort_record* read_chunk();

    std::FILE* file_ = nullptr;
    std::span<char> buffer_;
    std::size_t next_ = 0;  // the next record's first byte in the buffer
    std::size_t held_ = 0;  // bytes read into the buffer
    bool failed_ = false;
    bool same_chunk_ = false;
    // A read came back short: the file has ended, and is not read again.
    bool ended_ = false;
};

}  // namespace bomreport
