// The record store: the sort records of the current batch, in the order
// they passed the filter, held as the numbers of their heads and their
// length texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "head_ranks.h"
#include "records.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bomreport {

// Records held in memory at most; from this count on they go through run
// files and the merge.
constexpr int store_slots = 2000;

// The records of a batch share a few heads (category digits, description
// and size: 97 of a record's 121 bytes), so each distinct head is kept once,
// numbered as it comes, and a record is held as the number of its head and
// its length text, back to back in a room got at the first record: about
// ten bytes a record. The room is never written ahead of the records, so a
// small batch touches only the memory its records need.
class record_store {
  public:
    record_store() = default;
    record_store(const record_store&) = delete;
    record_store& operator=(const record_store&) = delete;

    // The block the next record is packed into: the reader packs every line
    // there, and add() keeps it when it passes the filter.
    sort_record& next_block() { return staged_; }

    // Keeps the record packed into next_block(): its head (numbered) and its
    // length text up to its NUL, at most 23 characters. True when the store
    // is full then. Ends the run with "\nOut of memory" when there is no
    // room for it.
    // REQUIRES: the store is not full; the head holds no NUL (a packed
    // line's never does).
    bool add();

    // The records held.
    std::size_t size() const { return static_cast<std::size_t>(count_); }
    bool empty() const { return count_ == 0; }

    // The heads of the records held, numbered as they came.
    head_ranks& heads() { return heads_; }
    const head_ranks& heads() const { return heads_; }

    // One record held: the number of its head and its length text
    // (terminated; at least 8 bytes may be read from it).
    struct entry {
        std::uint32_t head;
        const char* length_text;
        std::size_t length;
    };
    // The record that begins at a place: 0 for the first, and each next
    // one at place + entry_size(length) of the one before.
    entry at(std::uint32_t place) const {
        const unsigned char* bytes = room_.get() + place;
        return {static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8),
                reinterpret_cast<const char*>(bytes + 3), bytes[2]};
    }
    static constexpr std::uint32_t entry_size(std::size_t length) {
        return static_cast<std::uint32_t>(length + 4);
    }
    // Writes the record that begins at a place into the 121 bytes at to, as
    // the packing made it: its head, its length text and zeros behind it.
    // Inline, and the length text in two 16-byte steps where the machine
    // has them: every record of a run is written so.
    void copy_record(std::uint32_t place, char* to) const {
        const entry record = at(place);
        std::memcpy(to, heads_.head(record.head), sort_length_offset);
#if defined(__SSE2__)
        // The 24 bytes from the length text (room_size leaves them to read),
        // those from its NUL on cleared.
        static_assert(sort_length_offset + 8 + 16 == sort_record_size);
        const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        const __m128i length = _mm_set1_epi8(static_cast<char>(record.length));
        auto stretch = [&](std::size_t at) {
            const __m128i bytes =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(record.length_text + at));
            const __m128i kept =
                _mm_cmpgt_epi8(length, _mm_add_epi8(lanes, _mm_set1_epi8(static_cast<char>(at))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + sort_length_offset + at),
                             _mm_and_si128(kept, bytes));
        };
        stretch(0);
        stretch(8);
#else
        std::memset(to + sort_length_offset, 0, sort_record_size - sort_length_offset);
        std::memcpy(to + sort_length_offset, record.length_text, record.length);
#endif
    }
    // The place behind the last record held.
    std::uint32_t end_place() const {
        return used_;
    }

    // Calls visit(entry, place) for every record held, in the order they
    // were added.
    template <typename Visit>
    void for_each(Visit visit) const {
        for (std::uint32_t place = 0; place < used_;) {
            const entry record = at(place);
            visit(record, place);
            place += entry_size(record.length);
        }
    }

    // Empties the store; its room is used again for the next batch.
    void release() {
        count_ = 0;
        used_ = 0;
        heads_.clear();
    }

  private:
    // A record's room at most: the head's number (two bytes), the length
    // (one), the length text and its NUL.
    static constexpr std::size_t entry_room = 4 + length_text_room;
    // Behind the last record: the 24 bytes that add() copies of every
    // length text and the 8 that a reader of one may load.
    static constexpr std::size_t room_size = store_slots * entry_room + 32;
    // Heads a batch mostly has at most: room for them is got at once.
    static constexpr std::size_t reserved_heads = 256;

    head_ranks heads_;
    std::unique_ptr<unsigned char[]> room_;
    std::uint32_t used_ = 0;
    int count_ = 0;
    sort_record staged_{};
};

}  // namespace bomreport
