// The ranks of the heads of records (category digits, description and
// size: the bytes before the length text), and the record key built on them
// by which the merge compares records mostly as one integer.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "records.h"

namespace bomreport {

// Distinct heads (category digits, description and size: the bytes before
// the length text), numbered as they come and put in order, so that records
// compare by the rank of their heads, one integer, before their length
// texts. The record store numbers the heads of its batch in one; the run
// writer numbers every run's heads in the extraction's, by which the merge
// ranks the records it reads; a head that one does not hold (a record
// damaged on disk, or one of more heads than it keeps) is compared byte by
// byte instead.
class head_ranks {
  public:
    // Heads kept at most; a larger variety sorts by the byte comparison.
    static constexpr std::size_t capacity = 4096;
    // The rank of a head it does not hold.
    static constexpr std::uint32_t unranked = 0xFFFFFFFF;

    // The number of the head (the sort_length_offset bytes at head), which
    // is added when new and there is room; unranked when there is none.
    // Inline where the head is held: the store numbers every record's head.
    // REQUIRES: no NUL in the head.
    std::uint32_t number(const char* head) {
        std::size_t slot = 0;
        const std::uint32_t found = find(head, slot);
        return found != unranked ? found : add(head);
    }
    std::uint32_t number(const sort_record& record) { return number(record.bytes); }
    // Puts the heads held in order; rank_of() gives their ranks afterwards.
    void rank();
    std::uint32_t rank_of(std::uint32_t number) const { return ranks_[number]; }
    // The rank of the record's head as of the last rank(), or unranked.
    std::uint32_t rank_of_head(const sort_record& record) const;

    // The heads held, numbered from 0 in the order they came.
    std::size_t size() const { return heads_.size(); }
    const char* head(std::uint32_t number) const { return heads_[number].data(); }
    // Forgets every head; the room got so far is kept for the next ones.
    void clear();
    // Gets room for so many heads at once, so that they are not copied as
    // the numbering grows.
    void reserve(std::size_t heads) {
        heads_.reserve(heads);
        ranks_.reserve(heads);
    }

  private:
    // The number of the head and its slot in the table, or unranked and the
    // free slot where it would go.
    std::uint32_t find(const char* head, std::size_t& slot) const {
        if (table_.empty())
            return unranked;
        const std::size_t mask = table_.size() - 1;
        for (slot = hash_of_head(head) & mask;; slot = (slot + 1) & mask) {
            const std::uint32_t entry = table_[slot];
            if (entry == 0)
                return unranked;
            if (same_head(heads_[entry - 1].data(), head))
                return entry - 1;
        }
    }
    // Numbers a head that find() does not hold.
    std::uint32_t add(const char* head);
    // The hash of a head, from the words where heads usually differ: the
    // category digits and the start of the description, and the start of
    // the size. Heads that share those words still hash alike; the table
    // tells them apart by their whole bytes.
    static std::uint64_t hash_of_head(const char* bytes) {
        auto word = [bytes](std::size_t at) {
            std::uint64_t value;
            std::memcpy(&value, bytes + at, sizeof value);
            return value;
        };
        std::uint64_t hash = word(0) * 0x9E3779B97F4A7C15ull;
        hash = (hash ^ word(8)) * 0xFF51AFD7ED558CCDull;
        hash = (hash ^ word(16)) * 0xC4CEB9FE1A85EC53ull;
        hash = (hash ^ word(sort_size_offset)) * 0xFF51AFD7ED558CCDull;
        hash = (hash ^ word(sort_size_offset + 8)) * 0x9E3779B97F4A7C15ull;
        return hash ^ (hash >> 31);
    }

    std::vector<std::array<char, sort_length_offset>> heads_;
    std::vector<std::uint32_t> ranks_;
    // Open addressing: 0 is free, else the head's number plus one.
    std::vector<std::uint32_t> table_;
};

// The key of a record by which the merge orders records:
// the rank of its head in the top 16 bits, then the first six bytes of its
// length text (zeros behind its NUL). Records with different keys compare
// as their keys; with equal keys, records whose length text ended within
// the key are equal, others compare by the rest of their length texts.
struct record_key {
    std::uint64_t key;
    bool length_text_ended;
};
constexpr std::size_t key_length_bytes = 6;
// The eight bytes of a word in the other order.
inline std::uint64_t byte_reversed(std::uint64_t word) {
#if defined(__GNUC__)
    return __builtin_bswap64(word);
#else
    std::uint64_t reversed = 0;
    for (int b = 0; b < 8; ++b, word >>= 8)
        reversed = reversed << 8 | (word & 0xFF);
    return reversed;
#endif
}

inline record_key key_of(std::uint32_t head_rank, const sort_record& record) {
    const char* length_text = record.bytes + sort_length_offset;
    if constexpr (std::endian::native == std::endian::little) {
        // The eight bytes from the length text in one load, the first in
        // the lowest byte; the first zero byte among them is the lowest
        // byte the borrow test marks (the marks above it may be false).
        // Made once per record the merge reads.
        static_assert(sort_length_offset + 8 <= sort_record_size);
        std::uint64_t bytes;
        std::memcpy(&bytes, length_text, sizeof bytes);
        const std::uint64_t zeros =
            (bytes - 0x0101010101010101ull) & ~bytes & 0x8080808080808080ull;
        const int first_zero = zeros != 0 ? std::countr_zero(zeros) / 8 : 8;
        const bool ended = first_zero < static_cast<int>(key_length_bytes);
        const int kept = ended ? first_zero : static_cast<int>(key_length_bytes);
        // The kept bytes in text order, the first highest, below the rank.
        const std::uint64_t text = bytes & ((std::uint64_t{1} << (8 * kept)) - 1);
        return {std::uint64_t{head_rank} << 48 | byte_reversed(text) >> 16, ended};
    }
    std::uint64_t key = head_rank;
    bool ended = false;
    for (std::size_t b = 0; b < key_length_bytes; ++b) {
        unsigned char c = ended ? 0 : static_cast<unsigned char>(length_text[b]);
        ended = ended || c == 0;
        key = key << 8 | c;
    }
    return {key, ended};
}

// The record comparison of two records with keys made with one numbering:
// negative, zero or positive as compare_sort_records gives.
inline int compare_keyed(const record_key& a, const sort_record& ra, const record_key& b,
                         const sort_record& rb) {
    if (a.key != b.key)
        return a.key < b.key ? -1 : 1;
    if (a.length_text_ended)
        return 0;  // equal up to and with the NUL: equal records
    // The same head and the same first bytes of the length text: the rest
    // of the length text decides.
    const std::size_t rest = sort_length_offset + key_length_bytes;
    return std::strncmp(ra.bytes + rest, rb.bytes + rest, sort_record_size - rest);
}

}  // namespace bomreport
