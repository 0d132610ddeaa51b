// The running count of matching records that the extraction shows on the
// console's output.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>

#include "console.h"

namespace bomreport {

// The running count of matching records on the console's output: begun as
// "\nRecords extracted:     0", each later count rewritten in place with five
// backspaces and "%5u". Every count is written, so the console gets the same
// bytes whether it is a terminal, a pipe or a file; but the counts are handed
// to the stream only when flush_interval has passed since the last time (and
// at the end). A terminal then sees the count move a few times a second, and
// neither a terminal nor a pipe gets a write per record. Only the range of
// counts not yet shown is kept, and their text is made when it is written, so
// the memory held does not grow with the number of records. The clock is read
// once per clock_stride counts, not per record.
class progress_count {
  public:
    // Writes the count line with 0 and flushes it.
    explicit progress_count(const console& terminal);

    // Takes the next count (counts start at 1 and rise by one).
    void show(unsigned count) {
        if (first_pending_ == 0)
            first_pending_ = count;
        last_pending_ = count;
        if (count % clock_stride != 0)
            return;
        auto now = std::chrono::steady_clock::now();
        if (now - last_flush_ >= flush_interval) {
            flush();
            last_flush_ = now;
        }
    }

    // Writes every count not yet shown, in order, and flushes the stream.
    void flush();

  private:
    static constexpr unsigned clock_stride = 128;
    static constexpr std::chrono::milliseconds flush_interval{250};
    // Room for one rewrite of the count (five backspaces, at most five
    // digits, the terminator) and the chunk the rewrites are made in.
    static constexpr std::size_t count_room = 16;
    static constexpr std::size_t chunk_size = 4 * 1024;

    std::FILE* output_;
    std::chrono::steady_clock::time_point last_flush_;
    // The counts not yet written, first to last; 0 when there are none
    // (counts start at 1).
    unsigned first_pending_ = 0;
    unsigned last_pending_ = 0;
};

}  // namespace bomreport
