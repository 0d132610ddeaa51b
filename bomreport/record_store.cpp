#include "record_store.h"

#include <new>

#include "fatal.h"

namespace bomreport {

bool record_store::add() {
    std::uint32_t head = 0;
    try {
        if (!room_) {
            room_.reset(new unsigned char[room_size]);
            heads_.reserve(reserved_heads);
        }
        head = heads_.number(staged_.bytes);
    } catch (const std::bad_alloc&) {
        fatal("\nOut of memory");
    }
    const char* length_text = staged_.bytes + sort_length_offset;
    const std::size_t length = length_text_size(staged_);
    unsigned char* bytes = room_.get() + used_;
    bytes[0] = static_cast<unsigned char>(head & 0xFF);
    bytes[1] = static_cast<unsigned char>(head >> 8);
    bytes[2] = static_cast<unsigned char>(length);
    // The length text with the record's bytes behind it in one copy of
    // fixed size; the next record is written over what follows the NUL.
    std::memcpy(bytes + 3, length_text, sort_record_size - sort_length_offset);
    bytes[3 + length] = '\0';
    used_ += entry_size(length);
    return ++count_ == store_slots;
}

}  // namespace bomreport
