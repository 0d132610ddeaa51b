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

// A record in the sort: its key and where it is.
struct keyed_record {
    record_key key;
    sort_record* record;
};

bool keyed_before(const keyed_record& a, const keyed_record& b) {
    return compare_keyed(a.key, *a.record, b.key, *b.record) < 0;
}

// Puts the records in order of their keys: by the head's rank (the key's
// top 16 bits) in one counting pass, then each rank's records, mostly a
// dozen or so, by the rest of the key.
void sort_by_key(std::vector<keyed_record>& keyed) {
    const std::size_t n = keyed.size();
    if (n < 2)
        return;
    auto rank_of = [](const keyed_record& record) {
        return static_cast<std::size_t>(record.key.key >> 48);
    };
    std::size_t ranks = 0;
    for (const keyed_record& record : keyed)
        ranks = std::max(ranks, rank_of(record) + 1);
    std::vector<std::uint32_t> first(ranks + 1, 0);
    for (const keyed_record& record : keyed)
        ++first[rank_of(record) + 1];
    for (std::size_t r = 1; r <= ranks; ++r)
        first[r] += first[r - 1];
    std::vector<keyed_record> by_rank(n);
    {
        std::vector<std::uint32_t> next(first.begin(), first.end() - 1);
        for (const keyed_record& record : keyed)
            by_rank[next[rank_of(record)]++] = record;
    }
    auto key_less = [](const keyed_record& a, const keyed_record& b) {
        return a.key.key < b.key.key;
    };
    for (std::size_t r = 0; r < ranks; ++r) {
        keyed_record* begin = by_rank.data() + first[r];
        keyed_record* end = by_rank.data() + first[r + 1];
        if (end - begin > 24) {
            std::sort(begin, end, key_less);
            continue;
        }
        for (keyed_record* at = begin + 1; at < end; ++at) {
            keyed_record moving = *at;
            keyed_record* to = at;
            for (; to > begin && moving.key.key < to[-1].key.key; --to)
                *to = to[-1];
            *to = moving;
        }
    }
    keyed.swap(by_rank);
}

}  // namespace

namespace {

void sort_by_comparison(std::span<sort_record*> records) {
    std::sort(records.begin(), records.end(), [](const sort_record* a, const sort_record* b) {
        return compare_sort_records(*a, *b) < 0;
    });
}

}  // namespace

std::uint32_t head_ranks::find(const char* head, std::size_t& slot) const {
    const std::size_t mask = table_.size() - 1;
    for (slot = hash_of_head(head) & mask;; slot = (slot + 1) & mask) {
        std::uint32_t entry = table_[slot];
        if (entry == 0)
            return unranked;
        if (std::memcmp(heads_[entry - 1].data(), head, head_width) == 0)
            return entry - 1;
    }
}

std::uint32_t head_ranks::number(const sort_record& record) {
    if (table_.empty())
        table_.assign(256, 0);
    std::size_t slot = 0;
    std::uint32_t found = find(record.bytes, slot);
    if (found != unranked)
        return found;
    if (heads_.size() == capacity)
        return unranked;
    std::array<char, head_width> head;
    std::memcpy(head.data(), record.bytes, head_width);
    heads_.push_back(head);
    ranks_.push_back(unranked);
    table_[slot] = static_cast<std::uint32_t>(heads_.size());
    // At most half full: grow and place every head again.
    if (2 * heads_.size() > table_.size()) {
        std::vector<std::uint32_t> larger(2 * table_.size(), 0);
        const std::size_t mask = larger.size() - 1;
        for (std::uint32_t n = 0; n < heads_.size(); ++n) {
            std::size_t at = hash_of_head(heads_[n].data()) & mask;
            while (larger[at] != 0)
                at = (at + 1) & mask;
            larger[at] = n + 1;
        }
        table_.swap(larger);
    }
    return static_cast<std::uint32_t>(heads_.size() - 1);
}

void head_ranks::rank() {
    // No NUL in a head: memcmp orders them as the record comparison does.
    std::vector<std::uint32_t> order(heads_.size());
    for (std::uint32_t n = 0; n < order.size(); ++n)
        order[n] = n;
    std::sort(order.begin(), order.end(), [this](std::uint32_t a, std::uint32_t b) {
        return std::memcmp(heads_[a].data(), heads_[b].data(), head_width) < 0;
    });
    for (std::uint32_t place = 0; place < order.size(); ++place)
        ranks_[order[place]] = place;
}

std::uint32_t head_ranks::rank_of_head(const sort_record& record) const {
    if (table_.empty())
        return unranked;
    std::size_t slot = 0;
    std::uint32_t found = find(record.bytes, slot);
    return found == unranked ? unranked : ranks_[found];
}

void sort_records(std::span<sort_record*> records) {
    head_ranks ranks;
    sort_records(records, ranks);
}

void sort_records(std::span<sort_record*> records, head_ranks& ranks) {
    // Records of one batch share long heads: a few descriptions and sizes,
    // padded with blanks to 95 bytes. Compared whole, the records of a
    // large extraction take most of its time, so the distinct heads are numbered
    // once (a small hash table, kept for the whole extraction), put in
    // order, and each record then sorts by its head's rank and its length
    // text, mostly as one integer, in a radix sort; only records whose
    // integers tie are compared further. Heads hold no NUL in the records
    // the store packs; should one hold a NUL, the plain comparison sorts the
    // batch.
    for (const sort_record* record : records) {
        if (std::memchr(record->bytes, '\0', head_width)) {
            sort_by_comparison(records);
            return;
        }
    }
    const std::size_t n = records.size();
    std::vector<std::uint32_t> number(n);
    for (std::size_t i = 0; i < n; ++i) {
        number[i] = ranks.number(*records[i]);
        if (number[i] == head_ranks::unranked) {
            // More heads than the numbering keeps: the batch numbers its
            // own (a fresh numbering holds every head of a batch), and the
            // merge compares the records of these heads byte by byte.
            if (n > head_ranks::capacity) {
                sort_by_comparison(records);
                return;
            }
            head_ranks own;
            sort_records(records, own);
            return;
        }
    }
    ranks.rank();

    std::vector<keyed_record> keyed(n);
    for (std::size_t i = 0; i < n; ++i)
        keyed[i] = {key_of(ranks.rank_of(number[i]), *records[i]), records[i]};
    sort_by_key(keyed);
    // Records whose keys tie, and whose length texts go on past the key's
    // bytes, are put in order by the rest of their length texts.
    for (std::size_t first = 0; first < n;) {
        std::size_t last = first + 1;
        while (last < n && keyed[last].key.key == keyed[first].key.key)
            ++last;
        if (last - first > 1 && !keyed[first].key.length_text_ended)
            std::sort(keyed.begin() + static_cast<std::ptrdiff_t>(first),
                      keyed.begin() + static_cast<std::ptrdiff_t>(last), keyed_before);
        first = last;
    }
    for (std::size_t i = 0; i < n; ++i)
        records[i] = keyed[i].record;
}

}  // namespace bomreport
