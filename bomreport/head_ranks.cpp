#include "head_ranks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace bomreport {
namespace {

// The head of a sort record: its category digits, description and size,
// the bytes before the length text.
constexpr std::size_t head_width = sort_length_offset;

}  // namespace

std::uint32_t head_ranks::add(const char* head) {
    if (heads_.size() == capacity)
        return unranked;
    if (table_.empty())
        table_.assign(256, 0);
    std::size_t slot = 0;
    find(head, slot);
    std::array<char, head_width> bytes;
    std::memcpy(bytes.data(), head, head_width);
    heads_.push_back(bytes);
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

void head_ranks::clear() {
    heads_.clear();
    ranks_.clear();
    std::fill(table_.begin(), table_.end(), 0);
}

std::uint32_t head_ranks::rank_of_head(const sort_record& record) const {
    if (table_.empty())
        return unranked;
    std::size_t slot = 0;
    std::uint32_t found = find(record.bytes, slot);
    return found == unranked ? unranked : ranks_[found];
}

}  // namespace bomreport
