#include "progress_count.h"

#include <cstring>

namespace bomreport {

progress_count::progress_count(const console& terminal) : output_(terminal.output) {
    std::fprintf(output_, "\nRecords extracted: %5u", 0u);
    std::fflush(output_);
    last_flush_ = std::chrono::steady_clock::now();
}

void progress_count::flush() {
    if (first_pending_ != 0) {
        char chunk[chunk_size];
        std::size_t used = 0;
        // The text of a count as "%5u" makes it is kept, and the next one's
        // is made from it by adding one by hand, digit by digit with the
        // carry: one format per flush instead of one per count. Counts past
        // five digits are formatted one by one.
        char digits[count_room];
        std::snprintf(digits, sizeof digits, "%5u", first_pending_);
        constexpr unsigned hand_carried_up_to = 99999;
        for (unsigned count = first_pending_;; ++count) {
            if (chunk_size - used < count_room) {
                std::fwrite(chunk, 1, used, output_);
                used = 0;
            }
            if (count <= hand_carried_up_to) {
                std::memcpy(chunk + used, "\b\b\b\b\b", 5);
                std::memcpy(chunk + used + 5, digits, 5);
                used += 10;
                int at = 4;
                for (; at >= 0 && digits[at] == '9'; --at)
                    digits[at] = '0';
                if (at >= 0)
                    digits[at] = digits[at] == ' ' ? '1' : static_cast<char>(digits[at] + 1);
            } else {
                int length = std::snprintf(chunk + used, count_room, "\b\b\b\b\b%5u", count);
                used += length > 0 ? static_cast<std::size_t>(length) : 0;
            }
            if (count == last_pending_)
                break;
        }
        std::fwrite(chunk, 1, used, output_);
        first_pending_ = 0;
    }
    std::fflush(output_);
}

}  // namespace bomreport
