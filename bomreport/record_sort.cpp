#include "record_sort.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace bomreport {
namespace {

ordered_record keyed(const record_store::entry& record, std::uint32_t place) {
    std::uint64_t key = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // One load; the bytes from the NUL on are cleared.
        std::uint64_t bytes;
        std::memcpy(&bytes, record.length_text, sizeof bytes);
        if (record.length < 8)
            bytes &= (std::uint64_t{1} << (8 * record.length)) - 1;
        key = byte_reversed(bytes);
    } else {
        for (std::size_t b = 0; b < 8; ++b)
            key = key << 8 |
                  (b < record.length ? static_cast<unsigned char>(record.length_text[b]) : 0u);
    }
    return {key, static_cast<std::uint32_t>(record.length), place};
}

// Puts the records of one head in the record comparison order: by their
// keys, then the records whose keys tie, and whose length texts go on past
// the key's eight bytes, by the rest of their length texts (records of the
// same head and key whose texts end within the key are equal).
void sort_head_records(const record_store& store, ordered_record* begin, ordered_record* end) {
    if (end - begin > 16) {
        std::sort(begin, end,
                  [](const ordered_record& a, const ordered_record& b) { return a.key < b.key; });
    } else {
        for (ordered_record* at = begin + 1; at < end; ++at) {
            const ordered_record moving = *at;
            ordered_record* to = at;
            for (; to > begin && moving.key < to[-1].key; --to)
                *to = to[-1];
            *to = moving;
        }
    }
    for (ordered_record* at = begin; at < end;) {
        ordered_record* last = at + 1;
        while (last < end && last->key == at->key)
            ++last;
        if (last - at > 1 && at->length >= 8)
            std::sort(at, last, [&store](const ordered_record& a, const ordered_record& b) {
                return std::strcmp(store.at(a.place).length_text + 8,
                                   store.at(b.place).length_text + 8) < 0;
            });
        at = last;
    }
}

}  // namespace

std::vector<std::uint32_t> heads_in_order(record_store& store) {
    head_ranks& heads = store.heads();
    heads.rank();
    std::vector<std::uint32_t> order(heads.size());
    for (std::uint32_t number = 0; number < order.size(); ++number)
        order[heads.rank_of(number)] = number;
    return order;
}

std::vector<ordered_record> records_in_order(record_store& store) {
    // The records by the rank of their heads in one counting pass, then
    // each head's records, mostly a dozen or so, by their length texts.
    head_ranks& heads = store.heads();
    heads.rank();
    std::vector<std::uint32_t> first(heads.size() + 1, 0);
    store.for_each([&](const record_store::entry& record, std::uint32_t) {
        ++first[heads.rank_of(record.head) + 1];
    });
    for (std::size_t rank = 1; rank < first.size(); ++rank)
        first[rank] += first[rank - 1];
    std::vector<ordered_record> order(store.size());
    {
        std::vector<std::uint32_t> next(first.begin(), first.end() - 1);
        store.for_each([&](const record_store::entry& record, std::uint32_t place) {
            order[next[heads.rank_of(record.head)]++] = keyed(record, place);
        });
    }
    for (std::size_t rank = 0; rank + 1 < first.size(); ++rank)
        sort_head_records(store, order.data() + first[rank], order.data() + first[rank + 1]);
    return order;
}

}  // namespace bomreport
