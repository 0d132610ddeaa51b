#include "record_sort.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace bomreport {
namespace {

// The head of a sort record: its category digits, description and size,
// the bytes before the length text.
constexpr std::size_t head_width = sort_length_offset;
// Bytes of the length text held in a record's key beside the head's rank.
constexpr std::size_t key_length_bytes = 6;

// Eight bytes at a time, then the one left.
std::uint64_t hash_of_head(const char* bytes) {
    std::uint64_t hash = 0x9E3779B97F4A7C15ull;
    std::size_t i = 0;
    for (; i + 8 <= head_width; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
        hash ^= hash >> 32;
    }
    for (; i < head_width; ++i)
        hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 0xC4CEB9FE1A85EC53ull;
    return hash ^ (hash >> 29);
}

bool same_head(const sort_record& a, const sort_record& b) {
    return std::memcmp(a.bytes, b.bytes, head_width) == 0;
}

// A record in the sort: the rank of its head among the batch's distinct
// heads, then the first bytes of its length text (those after its NUL as
// zeros), all in one number that orders as the record comparison does as
// far as those bytes go.
struct keyed_record {
    std::uint64_t key;
    bool length_text_ended;  // the NUL of the length text lies within the key
    sort_record* record;
};

bool keyed_before(const keyed_record& a, const keyed_record& b) {
    if (a.key != b.key)
        return a.key < b.key;
    if (a.length_text_ended)
        return false;  // equal up to and with the NUL: equal records
    // The same head and the same first bytes of the length text: the rest
    // of the length text decides.
    const std::size_t rest = sort_length_offset + key_length_bytes;
    return std::strncmp(a.record->bytes + rest, b.record->bytes + rest, sort_record_size - rest) <
           0;
}

}  // namespace

namespace {

void sort_by_comparison(std::span<sort_record*> records) {
    std::sort(records.begin(), records.end(), [](const sort_record* a, const sort_record* b) {
        return compare_sort_records(*a, *b) < 0;
    });
}

}  // namespace

void sort_records(std::span<sort_record*> records) {
    // Records of one batch share long heads: a few descriptions and sizes,
    // padded with blanks to 95 bytes. Comparing whole records was most of
    // the time of a large extraction, so the distinct heads are numbered
    // once (a small hash table), put in order, and each record then sorts
    // by its head's rank and its length text, mostly as one integer. Heads
    // hold no NUL in the records the store packs; should one hold a NUL, the
    // plain comparison sorts the batch.
    for (const sort_record* record : records) {
        if (std::memchr(record->bytes, '\0', head_width)) {
            sort_by_comparison(records);
            return;
        }
    }

    const std::size_t n = records.size();
    std::size_t slots = 64;
    while (slots < 2 * n)
        slots *= 2;
    std::vector<std::uint32_t> table(slots, 0);  // 0: free, else head number + 1
    std::vector<const sort_record*> heads;
    std::vector<std::uint32_t> head_of(n);
    for (std::size_t i = 0; i < n; ++i) {
        const sort_record& record = *records[i];
        std::size_t slot = hash_of_head(record.bytes) & (slots - 1);
        for (;; slot = (slot + 1) & (slots - 1)) {
            std::uint32_t entry = table[slot];
            if (entry == 0) {
                heads.push_back(&record);
                table[slot] = static_cast<std::uint32_t>(heads.size());
                head_of[i] = table[slot] - 1;
                break;
            }
            if (same_head(*heads[entry - 1], record)) {
                head_of[i] = entry - 1;
                break;
            }
        }
    }

    // The rank must fit the top 16 bits of the key.
    if (heads.size() > 0xFFFF) {
        sort_by_comparison(records);
        return;
    }

    // The rank of each head in head order (no NUL in a head: memcmp orders
    // them as the record comparison does).
    std::vector<std::uint32_t> by_head(heads.size());
    for (std::uint32_t id = 0; id < by_head.size(); ++id)
        by_head[id] = id;
    std::sort(by_head.begin(), by_head.end(), [&heads](std::uint32_t a, std::uint32_t b) {
        return std::memcmp(heads[a]->bytes, heads[b]->bytes, head_width) < 0;
    });
    std::vector<std::uint64_t> rank(heads.size());
    for (std::uint32_t place = 0; place < by_head.size(); ++place)
        rank[by_head[place]] = place;

    // The rank takes the top 16 bits of the key, the length text the rest.
    std::vector<keyed_record> keyed(n);
    for (std::size_t i = 0; i < n; ++i) {
        const char* length_text = records[i]->bytes + sort_length_offset;
        std::uint64_t key = rank[head_of[i]];
        bool ended = false;
        for (std::size_t b = 0; b < key_length_bytes; ++b) {
            unsigned char c = ended ? 0 : static_cast<unsigned char>(length_text[b]);
            ended = ended || c == 0;
            key = key << 8 | c;
        }
        keyed[i] = {key, ended, records[i]};
    }
    std::sort(keyed.begin(), keyed.end(), keyed_before);
    for (std::size_t i = 0; i < n; ++i)
        records[i] = keyed[i].record;
}

}  // namespace bomreport
