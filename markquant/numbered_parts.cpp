#include "numbered_parts.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "record_scanner.h"

namespace markquant {
namespace {

// A hash of the bytes taken eight at a time; texts of a parts list are
// short, and most fit in one or two words.
std::uint32_t hash_of(std::string_view text) {
    constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15ull;
    std::uint64_t hash = text.size() * multiplier;
    const char* p = text.data();
    std::size_t left = text.size();
    while (left >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        hash = (hash ^ word) * multiplier;
        hash ^= hash >> 32;
        p += 8;
        left -= 8;
    }
    if (left > 0) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, left);
        hash = (hash ^ word) * multiplier;
        hash ^= hash >> 32;
    }
    hash *= multiplier;
    return static_cast<std::uint32_t>(hash >> 32);
}

// The text up to its first NUL byte, where a NUL-terminated copy ends.
std::string_view up_to_nul(std::string_view text) {
    const void* nul = std::memchr(text.data(), '\0', text.size());
    return nul ? text.substr(0,
                             static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()))
               : text;
}

}  // namespace

std::uint32_t text_numbering::number_of(std::string_view text) {
    if ((starts_.size() + 1) * 2 > slots_.size())
        grow();
    const std::uint32_t hash = hash_of(text);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t entry = slots_[slot];
        if (entry == 0)
            break;
        const std::uint32_t number = entry - 1;
        if (hashes_[number] == hash && lengths_[number] == text.size() &&
            (text.empty() ||
             std::memcmp(storage_.data() + starts_[number], text.data(), text.size()) == 0))
            return number;
    }
    // Texts are numbered in 32 bits, like the rows that hold them.
    if (starts_.size() >= std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("parts texts");
    const auto number = static_cast<std::uint32_t>(starts_.size());
    starts_.push_back(storage_.size());
    lengths_.push_back(text.size());
    hashes_.push_back(hash);
    storage_.insert(storage_.end(), text.begin(), text.end());
    storage_.push_back('\0');
    std::size_t slot = hash & mask;
    while (slots_[slot] != 0)
        slot = (slot + 1) & mask;
    slots_[slot] = number + 1;
    return number;
}

void text_numbering::grow() {
    std::vector<std::uint32_t> slots(std::max<std::size_t>(16, slots_.size() * 2), 0);
    const std::size_t mask = slots.size() - 1;
    for (std::uint32_t number = 0; number < starts_.size(); ++number) {
        std::size_t slot = hashes_[number] & mask;
        while (slots[slot] != 0)
            slot = (slot + 1) & mask;
        slots[slot] = number + 1;
    }
    slots_.swap(slots);
}

void numbered_parts::add(std::string_view category_number, std::string_view size,
                         std::string_view length_text, std::string_view description,
                         float first_real, float second_real) {
    // Rows are numbered in 32 bits; a table beyond that does not fit in
    // memory anyway.
    if (rows.size() >= std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("parts table");
    rows.push_back({category_numbers.number_of(category_number), sizes.number_of(size),
                    length_texts.number_of(length_text), descriptions.number_of(description),
                    first_real, second_real});
}

numbered_parts number_parts_list(std::vector<char> text) {
    numbered_parts parts;
    // Records are mostly one to a line: room for that many rows at once
    // spares the table most of its regrowing. A whole record takes at least
    // 19 characters and its line end, so a list of well-formed records has
    // no more rows than a sixteenth of its size; the room is held to that,
    // so that a list of line ends alone does not ask for the room of a row
    // per line end.
    const auto line_count =
        static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n') + 1);
    parts.rows.reserve(std::min(line_count, text.size() / 16 + 1));
    // A NUL byte ends a text where it stands; a list without any (the usual
    // case) is spared the search in every field.
    const bool has_nul = !text.empty() && std::memchr(text.data(), '\0', text.size()) != nullptr;
    scan_cursor cursor{text.data(), text.data() + text.size()};
    scanned_record record;
    while (scan_record(cursor, record)) {
        if (has_nul) {
            record.category_number = up_to_nul(record.category_number);
            record.size = up_to_nul(record.size);
            record.length_text = up_to_nul(record.length_text);
            record.description = up_to_nul(record.description);
        }
        parts.add(record.category_number, record.size, record.length_text, record.description,
                  record.first_real, record.second_real);
        record = scanned_record();
    }
    return parts;
}

numbered_parts number_rows(const std::vector<parts_row>& rows) {
    numbered_parts parts;
    parts.rows.reserve(rows.size());
    for (const parts_row& row : rows) {
        parts.add(row.category_number, row.size, row.length_text, row.description, row.first_real,
                  row.second_real);
    }
    return parts;
}

}  // namespace markquant
