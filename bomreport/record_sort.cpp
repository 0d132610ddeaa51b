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

// The hash of a head, from the words where heads usually differ: the
// category digits and the start of the description, and the start of the
// size. Heads that share those words still hash alike; the table tells them
// apart by their whole bytes.
std::uint64_t hash_of_head(const char* bytes) {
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

// Puts the records in order of their keys, a byte of the key at a time from
// the lowest (a stable counting sort per byte); a byte that all keys share
// takes no pass.
void radix_sort_by_key(std::vector<keyed_record>& keyed) {
    if (keyed.size() < 2)
        return;
    std::vector<keyed_record> spare(keyed.size());
    for (int shift = 0; shift < 64; shift += 8) {
        std::size_t counts[256] = {};
        for (const keyed_record& record : keyed)
            ++counts[record.key >> shift & 0xFF];
        if (counts[keyed.front().key >> shift & 0xFF] == keyed.size())
            continue;
        std::size_t place = 0;
        for (std::size_t& count : counts) {
            std::size_t here = count;
            count = place;
            place += here;
        }
        for (const keyed_record& record : keyed)
            spare[counts[record.key >> shift & 0xFF]++] = record;
        keyed.swap(spare);
    }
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
    // by its head's rank and its length text, mostly as one integer, in a
    // radix sort; only records whose integers tie are compared further. Heads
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
    radix_sort_by_key(keyed);
    // Records whose keys tie, and whose length texts go on past the key's
    // bytes, are put in order by the rest of their length texts.
    for (std::size_t first = 0; first < n;) {
        std::size_t last = first + 1;
        while (last < n && keyed[last].key == keyed[first].key)
            ++last;
        if (last - first > 1 && !keyed[first].length_text_ended)
            std::sort(keyed.begin() + static_cast<std::ptrdiff_t>(first),
                      keyed.begin() + static_cast<std::ptrdiff_t>(last), keyed_before);
        first = last;
    }
    for (std::size_t i = 0; i < n; ++i)
        records[i] = keyed[i].record;
}

}  // namespace bomreport
