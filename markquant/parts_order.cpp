#include "parts_order.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "decimal_number.h"

namespace markquant {
namespace {

// The rank of every numbered text of a field by the ordering `less`: 0
// for the first, texts that neither orders before the other sharing a
// rank. `rank_count` is given the number of ranks.
template <typename Less>
std::vector<std::uint32_t> ranks_of(std::uint32_t count, Less less, std::uint32_t& rank_count) {
    std::vector<std::uint32_t> by_order(count);
    for (std::uint32_t number = 0; number < count; ++number)
        by_order[number] = number;
    std::sort(by_order.begin(), by_order.end(), less);
    std::vector<std::uint32_t> rank(count);
    std::uint32_t current = 0;
    for (std::uint32_t place = 0; place < count; ++place) {
        if (place > 0 && less(by_order[place - 1], by_order[place]))
            ++current;
        rank[by_order[place]] = current;
    }
    rank_count = count == 0 ? 0 : current + 1;
    return rank;
}

// Ranks by the number of each text (its leading integer).
std::vector<std::uint32_t> number_ranks(const text_numbering& texts, std::uint32_t& rank_count) {
    std::vector<std::int64_t> numbers(texts.count());
    for (std::uint32_t number = 0; number < texts.count(); ++number)
        numbers[number] = number_of_text(texts.text(number));
    return ranks_of(
        texts.count(), [&](std::uint32_t a, std::uint32_t b) { return numbers[a] < numbers[b]; },
        rank_count);
}

// Ranks by the text itself, compared by unsigned byte code (the compare of
// std::string_view), a beginning of a longer text first.
std::vector<std::uint32_t> text_ranks(const text_numbering& texts, std::uint32_t& rank_count) {
    return ranks_of(
        texts.count(),
        [&](std::uint32_t a, std::uint32_t b) { return texts.view(a) < texts.view(b); },
        rank_count);
}

unsigned bits_for(std::uint64_t count) {
    return count <= 1 ? 0 : static_cast<unsigned>(std::bit_width(count - 1));
}

// Sorts the items by the bits from `low` up to `high` of the key that
// key_of gives of each, keeping the order of items with equal bits: a
// least significant digit first radix sort, in as few passes of at most 11
// bits as cover them.
template <typename Item, typename KeyOf>
void radix_sort(std::vector<Item>& items, unsigned low, unsigned high, KeyOf key_of) {
    const unsigned width = high - low;
    if (width == 0 || items.size() < 2)
        return;
    const unsigned passes = (width + 10) / 11;
    const unsigned digit_bits = (width + passes - 1) / passes;
    const std::size_t buckets = std::size_t{1} << digit_bits;
    const std::uint64_t digit_mask = buckets - 1;
    std::vector<std::size_t> counts(passes * buckets, 0);
    for (const Item& item : items) {
        const std::uint64_t key = key_of(item);
        for (unsigned pass = 0; pass < passes; ++pass)
            ++counts[pass * buckets + ((key >> (low + pass * digit_bits)) & digit_mask)];
    }
    std::vector<Item> other(items.size());
    for (unsigned pass = 0; pass < passes; ++pass) {
        std::size_t* count = &counts[pass * buckets];
        // A digit that all keys share leaves the order as it is.
        if (std::find(count, count + buckets, items.size()) != count + buckets)
            continue;
        std::size_t start = 0;
        for (std::size_t bucket = 0; bucket < buckets; ++bucket) {
            std::size_t n = count[bucket];
            count[bucket] = start;
            start += n;
        }
        const unsigned shift = low + pass * digit_bits;
        for (const Item& item : items)
            other[count[(key_of(item) >> shift) & digit_mask]++] = item;
        items.swap(other);
    }
}

}  // namespace

std::vector<std::uint32_t> parts_order(const numbered_parts& parts) {
    const auto n = static_cast<std::uint32_t>(parts.rows.size());
    std::uint32_t category_count = 0;
    std::uint32_t size_count = 0;
    std::uint32_t description_count = 0;
    std::uint32_t length_count = 0;
    std::vector<std::uint32_t> category_rank = number_ranks(parts.category_numbers, category_count);
    std::vector<std::uint32_t> size_rank = number_ranks(parts.sizes, size_count);
    std::vector<std::uint32_t> description_rank = text_ranks(parts.descriptions, description_count);
    std::vector<std::uint32_t> length_rank = text_ranks(parts.length_texts, length_count);

    const unsigned row_bits = bits_for(n);
    const unsigned category_bits = bits_for(category_count);
    const unsigned size_bits = bits_for(size_count);
    const unsigned description_bits = bits_for(description_count);
    const unsigned length_bits = bits_for(length_count);
    const unsigned key_bits = row_bits + category_bits + size_bits + description_bits + length_bits;
    // Each way below frees the ranks once it has its keys, and takes the
    // room for the order after that.
    std::vector<std::uint32_t> order;
    auto free_ranks = [&] {
        category_rank = decltype(category_rank)();
        size_rank = decltype(size_rank)();
        description_rank = decltype(description_rank)();
        length_rank = decltype(length_rank)();
    };
    // The four ranks of a row in one integer, where they fit in 64 bits.
    auto packed_ranks = [&](const numbered_row& row) {
        std::uint64_t key = category_rank[row.category_number_id];
        key = (key << size_bits) | size_rank[row.size_id];
        key = (key << description_bits) | description_rank[row.description_id];
        return (key << length_bits) | length_rank[row.length_text_id];
    };
    if (key_bits <= 64) {
        // The four ranks and the row's place packed in one integer, the
        // place last: sorting the integers by the ranks alone, keeping the
        // file order of equal ones, gives the order.
        std::vector<std::uint64_t> keys(n);
        for (std::uint32_t i = 0; i < n; ++i)
            keys[i] = (packed_ranks(parts.rows[i]) << row_bits) | i;
        free_ranks();
        radix_sort(keys, row_bits, key_bits, [](std::uint64_t key) { return key; });
        order.resize(n);
        const std::uint64_t row_mask = (std::uint64_t{1} << row_bits) - 1;
        for (std::uint32_t i = 0; i < n; ++i)
            order[i] = static_cast<std::uint32_t>(keys[i] & row_mask);
        return order;
    }
    if (key_bits - row_bits <= 64) {
        // The four ranks fit in one integer without the row's place: the
        // integer of each row, and the places sorted by it, least
        // significant digit first, starting from file order, which the
        // passes keep for equal integers. This takes 16 bytes a row, where
        // integers and places side by side would take 24.
        std::vector<std::uint64_t> keys(n);
        for (std::uint32_t i = 0; i < n; ++i)
            keys[i] = packed_ranks(parts.rows[i]);
        free_ranks();
        order.resize(n);
        for (std::uint32_t i = 0; i < n; ++i)
            order[i] = i;
        radix_sort(order, 0, key_bits - row_bits,
                   [&keys](std::uint32_t place) { return keys[place]; });
        return order;
    }
    // Too many distinct texts for one integer: the ranks side by side.
    struct wide_key {
        std::uint32_t rank[4];
        std::uint32_t row;
    };
    std::vector<wide_key> keys(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const numbered_row& row = parts.rows[i];
        keys[i] = {{category_rank[row.category_number_id], size_rank[row.size_id],
                    description_rank[row.description_id], length_rank[row.length_text_id]},
                   i};
    }
    free_ranks();
    // With the file place as the last key no two keys are equal, so an
    // unstable sort gives the one order there is.
    std::sort(keys.begin(), keys.end(), [](const wide_key& a, const wide_key& b) {
        for (int k = 0; k < 4; ++k) {
            if (a.rank[k] != b.rank[k])
                return a.rank[k] < b.rank[k];
        }
        return a.row < b.row;
    });
    order.resize(n);
    for (std::uint32_t i = 0; i < n; ++i)
        order[i] = keys[i].row;
    return order;
}

}  // namespace markquant
