/*
 * Refills the buffer once the inline read() finds less than a whole record left, and returns the
 * record then at its front.
 */
#include "sort_record_reader.h"

#include <cstring>

namespace bomreport {

const sort_record* sort_record_reader::read_chunk() {
    // The bytes left of the chunk go to the front, the next chunk behind
    // them.
    const std::size_t left = held_ - next_;
    std::memmove(buffer_.data(), buffer_.data() + next_, left);
    std::size_t got = 0;
    if (!ended_) {
        // One record's room stays free: read() comes here with at most 120 bytes left, so these
        // and a full chunk fit the buffer.
        const std::size_t chunk_size = buffer_.size() - sort_record_size;
        got = std::fread(buffer_.data() + left, 1, chunk_size, file_);
        if (got < chunk_size) {
            if (std::ferror(file_)) {
                failed_ = true;
                return nullptr;
            }
            ended_ = true;
        }
    }
    next_ = 0;
    held_ = left + got;
    same_chunk_ = false;
    if (held_ < sort_record_size)
        return nullptr;
    const auto* record = reinterpret_cast<const sort_record*>(buffer_.data());
    next_ = sort_record_size;
    return record;
}

}  // namespace bomreport
