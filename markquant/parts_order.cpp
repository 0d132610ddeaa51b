#include "parts_order.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace markquant {
namespace {

// Numbers every distinct text it is shown by its place in text order, so
// that the sort compares two integers where it would compare two texts.
// Texts are told apart by a hash table over the first row of each distinct
// text; a large table has few distinct descriptions and length texts, and
// comparing each row's text once with its first row's is far cheaper than
// comparing texts at every step of the sort.
class text_ranking {
  public:
    // The number of the distinct text, added when it is new.
    std::uint32_t id_of(const char* text) {
        std::uint64_t hash = hash_of(text);
        if ((texts_.size() + 1) * 2 > slots_.size())
            grow();
        std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            std::uint32_t entry = slots_[slot];
            if (entry == 0) {
                texts_.push_back(text);
                hashes_.push_back(hash);
                slots_[slot] = static_cast<std::uint32_t>(texts_.size());
                return entry_id(slots_[slot]);
            }
            std::uint32_t id = entry_id(entry);
            if (hashes_[id] == hash && std::strcmp(texts_[id], text) == 0)
                return id;
        }
    }

    // The rank of each distinct text, by its number: 0 for the first in
    // text order, equal texts having one number.
    std::vector<std::uint32_t> ranks() const {
        std::vector<std::uint32_t> by_text(texts_.size());
        for (std::uint32_t id = 0; id < by_text.size(); ++id)
            by_text[id] = id;
        // strcmp compares by unsigned character code.
        std::sort(by_text.begin(), by_text.end(), [this](std::uint32_t a, std::uint32_t b) {
            return std::strcmp(texts_[a], texts_[b]) < 0;
        });
        std::vector<std::uint32_t> rank(texts_.size());
        for (std::uint32_t place = 0; place < by_text.size(); ++place)
            rank[by_text[place]] = place;
        return rank;
    }

  private:
    static std::uint32_t entry_id(std::uint32_t entry) { return entry - 1; }

    // FNV-1a over the bytes of the text.
    static std::uint64_t hash_of(const char* text) {
        std::uint64_t hash = 14695981039346656037ull;
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
            hash = (hash ^ *p) * 1099511628211ull;
        }
        return hash;
    }

    void grow() {
        std::vector<std::uint32_t> slots(std::max<std::size_t>(64, slots_.size() * 2), 0);
        std::size_t mask = slots.size() - 1;
        for (std::uint32_t id = 0; id < texts_.size(); ++id) {
            std::size_t slot = hashes_[id] & mask;
            while (slots[slot] != 0)
                slot = (slot + 1) & mask;
            slots[slot] = id + 1;
        }
        slots_.swap(slots);
    }

    std::vector<const char*> texts_;
    std::vector<std::uint64_t> hashes_;
    std::vector<std::uint32_t> slots_;
};

struct sort_key {
    std::int64_t category;
    std::int64_t size;
    std::uint32_t description;
    std::uint32_t length_text;
    // The row's place in file order: the last key, so that rows equal in
    // the four keys keep their file order.
    std::uint32_t row;
};

}  // namespace

void order_parts(std::vector<parts_row>& rows) {
    const std::size_t n = rows.size();
    // Rows are numbered in 32 bits; a table beyond that does not fit in
    // memory anyway.
    if (n > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("parts table");

    std::vector<sort_key> keys(n);
    {
        text_ranking descriptions;
        text_ranking length_texts;
        for (std::size_t i = 0; i < n; ++i) {
            const parts_row& row = rows[i];
            keys[i] = {number_of_text(row.category_number), number_of_text(row.size),
                       descriptions.id_of(row.description), length_texts.id_of(row.length_text),
                       static_cast<std::uint32_t>(i)};
        }
        std::vector<std::uint32_t> description_rank = descriptions.ranks();
        std::vector<std::uint32_t> length_rank = length_texts.ranks();
        for (sort_key& key : keys) {
            key.description = description_rank[key.description];
            key.length_text = length_rank[key.length_text];
        }
    }
    // With the file place as the last key no two keys are equal, so an
    // unstable sort gives the one order there is.
    std::sort(keys.begin(), keys.end(), [](const sort_key& a, const sort_key& b) {
        if (a.category != b.category)
            return a.category < b.category;
        if (a.size != b.size)
            return a.size < b.size;
        if (a.description != b.description)
            return a.description < b.description;
        if (a.length_text != b.length_text)
            return a.length_text < b.length_text;
        return a.row < b.row;
    });

    // Moves the rows into their places along the cycles of the order:
    // position i takes the row that was at keys[i].row. A finished place
    // is marked by pointing at itself.
    for (std::uint32_t i = 0; i < n; ++i) {
        if (keys[i].row == i)
            continue;
        parts_row first = rows[i];
        std::uint32_t place = i;
        for (;;) {
            std::uint32_t from = keys[place].row;
            keys[place].row = place;
            if (from == i) {
                rows[place] = first;
                break;
            }
            rows[place] = rows[from];
            place = from;
        }
    }
}

}  // namespace markquant
