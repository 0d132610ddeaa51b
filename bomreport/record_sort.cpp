#include "record_sort.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace bomreport {
namespace {

// A record of one head among the others of that head: the first eight
// bytes of its length text as one integer (the first byte highest, zeros
// from its NUL on), its length and its place.
struct keyed_length {
    std::uint64_t key;
    std::uint32_t length;
    std::uint32_t place;
};

keyed_length keyed(const record_store::entry& record, std::uint32_t place) {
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

// The record comparison of two records of one head: their length texts,
// byte by byte up to the first difference or the NUL.
bool length_before(const record_store& store, const keyed_length& a, const keyed_length& b) {
    if (a.key != b.key)
        return a.key < b.key;
    // Equal up to the NUL within the eight bytes: equal records.
    if (a.length < 8)
        return false;
    return std::strcmp(store.at(a.place).length_text + 8, store.at(b.place).length_text + 8) < 0;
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

std::vector<std::uint32_t> records_in_order(record_store& store) {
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
    std::vector<std::uint32_t> places(store.size());
    {
        std::vector<std::uint32_t> next(first.begin(), first.end() - 1);
        store.for_each([&](const record_store::entry& record, std::uint32_t place) {
            places[next[heads.rank_of(record.head)]++] = place;
        });
    }
    auto before = [&store](const keyed_length& a, const keyed_length& b) {
        return length_before(store, a, b);
    };
    std::vector<keyed_length> group;
    for (std::size_t rank = 0; rank + 1 < first.size(); ++rank) {
        const std::uint32_t begin = first[rank];
        const std::uint32_t end = first[rank + 1];
        if (end - begin < 2)
            continue;
        group.clear();
        for (std::uint32_t i = begin; i < end; ++i)
            group.push_back(keyed(store.at(places[i]), places[i]));
        if (group.size() > 16) {
            std::sort(group.begin(), group.end(), before);
        } else {
            for (std::size_t at = 1; at < group.size(); ++at) {
                const keyed_length moving = group[at];
                std::size_t to = at;
                for (; to > 0 && before(moving, group[to - 1]); --to)
                    group[to] = group[to - 1];
                group[to] = moving;
            }
        }
        for (std::uint32_t i = begin; i < end; ++i)
            places[i] = group[i - begin].place;
    }
    return places;
}

}  // namespace bomreport
