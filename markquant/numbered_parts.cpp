#include "numbered_parts.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "record_scanner.h"

namespace markquant {
namespace {

// The bytes of a text of 1 to 8 bytes in one word: two overlapping loads
// that between them cover every byte. Texts of one length give the same
// word only when they are equal.
std::uint64_t short_text_word(const char* p, std::size_t length) {
    if (length >= 4) {
        std::uint32_t first;
        std::uint32_t last;
        std::memcpy(&first, p, 4);
        std::memcpy(&last, p + length - 4, 4);
        return first | static_cast<std::uint64_t>(last) << 32;
    }
    return static_cast<std::uint64_t>(static_cast<unsigned char>(p[0])) |
           static_cast<std::uint64_t>(static_cast<unsigned char>(p[length / 2])) << 8 |
           static_cast<std::uint64_t>(static_cast<unsigned char>(p[length - 1])) << 16;
}

// The word a text is first told apart by: all of a text of up to 8 bytes,
// the first 8 bytes of a longer one.
std::uint64_t leading_word(std::string_view text) {
    if (text.empty())
        return 0;
    if (text.size() <= 8)
        return short_text_word(text.data(), text.size());
    std::uint64_t word;
    std::memcpy(&word, text.data(), 8);
    return word;
}

// A hash of the text's length and bytes, taken eight at a time; texts of
// a parts list are short, and most fit in one or two words.
std::uint32_t hash_of(std::string_view text, std::uint64_t leading) {
    constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15ull;
    std::uint64_t hash = (text.size() * multiplier) ^ leading;
    if (text.size() > 8) {
        const char* p = text.data() + 8;
        std::size_t left = text.size() - 8;
        for (; left > 8; p += 8, left -= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            hash = (hash * multiplier) ^ word;
        }
        // The last bytes as one word, overlapping the one before.
        std::uint64_t word;
        std::memcpy(&word, text.data() + text.size() - 8, 8);
        hash = (hash * multiplier) ^ word;
    }
    hash *= multiplier;
    hash ^= hash >> 29;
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

// The number of lines of the text (line feeds plus one), the line feeds
// found with memchr.
std::size_t line_count(const std::vector<char>& text) {
    std::size_t lines = 1;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p != end) {
        const void* line_feed = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        if (!line_feed)
            break;
        ++lines;
        p = static_cast<const char*>(line_feed) + 1;
    }
    return lines;
}

}  // namespace

std::uint32_t text_numbering::number_of(std::string_view text) {
    if ((lengths_.size() + 1) * 2 > slots_.size())
        grow();
    const std::uint64_t leading = leading_word(text);
    const std::uint32_t hash = hash_of(text, leading);
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash & mask;
    for (;; slot = (slot + 1) & mask) {
        const text_slot& entry = slots_[slot];
        if (entry.number_plus_one == 0)
            break;
        if (entry.hash != hash || entry.leading != leading)
            continue;
        const std::uint32_t number = entry.number_plus_one - 1;
        // Equal leading words settle it for texts of up to 8 bytes.
        if (lengths_[number] == text.size() &&
            (text.size() <= 8 || std::memcmp(storage_.data() + starts_[number] + 8, text.data() + 8,
                                             text.size() - 8) == 0))
            return number;
    }
    // Texts are numbered in 32 bits, like the rows that hold them.
    if (lengths_.size() >= std::numeric_limits<std::uint32_t>::max() - 1)
        throw std::length_error("parts texts");
    const auto number = static_cast<std::uint32_t>(lengths_.size());
    starts_.push_back(storage_.size());
    lengths_.push_back(text.size());
    storage_.insert(storage_.end(), text.begin(), text.end());
    storage_.push_back('\0');
    slots_[slot] = {hash, number + 1, leading};
    return number;
}

void text_numbering::grow() {
    std::vector<text_slot> slots(std::max<std::size_t>(16, slots_.size() * 2));
    const std::size_t mask = slots.size() - 1;
    for (const text_slot& entry : slots_) {
        if (entry.number_plus_one == 0)
            continue;
        std::size_t slot = entry.hash & mask;
        while (slots[slot].number_plus_one != 0)
            slot = (slot + 1) & mask;
        slots[slot] = entry;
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
    parts.rows.reserve(std::min(line_count(text), text.size() / 16 + 1));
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
