// The lookup of a text in a text_numbering (numbered_parts.h), inline:
// included where texts are numbered, as a call costs about as much as the
// work of looking up a short text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "numbered_parts.h"

namespace markquant {
namespace text_lookup {

inline std::uint64_t load_word(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

// The words a text is first told apart by: two overlapping loads that
// between them cover every byte of a text of up to 16 bytes (most texts of
// a parts list), the first and last 8 bytes of a longer one. Texts of up to
// 16 bytes and of one length give the same words only when they are equal.
[[gnu::always_inline]] inline text_words words_of(const char* p, std::size_t length) {
    if (length >= 8)
        return {load_word(p), load_word(p + length - 8)};
    if (length >= 4) {
        std::uint32_t first;
        std::uint32_t last;
        std::memcpy(&first, p, 4);
        std::memcpy(&last, p + length - 4, 4);
        return {first | static_cast<std::uint64_t>(last) << 32, 0};
    }
    if (length == 0)
        return {0, 0};
    return {static_cast<std::uint64_t>(static_cast<unsigned char>(p[0])) |
                static_cast<std::uint64_t>(static_cast<unsigned char>(p[length / 2])) << 8 |
                static_cast<std::uint64_t>(static_cast<unsigned char>(p[length - 1])) << 16,
            0};
}

// A hash of the text's length and bytes: its words, and the middle of a
// text longer than 16 bytes eight bytes at a time.
[[gnu::always_inline]] inline std::uint64_t hash_of(std::string_view text, text_words words) {
    constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15ull;
    std::uint64_t hash = (text.size() * multiplier) ^ words.first;
    hash = (hash * multiplier) ^ words.last;
    if (text.size() > 16) {
        const char* p = text.data() + 8;
        const char* middle_end = text.data() + text.size() - 8;
        for (; middle_end - p >= 8; p += 8)
            hash = (hash * multiplier) ^ load_word(p);
        // The last bytes of the middle as one word, overlapping the one
        // before.
        if (p != middle_end)
            hash = (hash * multiplier) ^ load_word(middle_end - 8);
    }
    hash *= multiplier;
    hash ^= hash >> 29;
    hash *= multiplier;
    return hash ^ (hash >> 32);
}

}  // namespace text_lookup

[[gnu::always_inline]] inline bool text_numbering::holds(std::uint32_t number,
                                                         std::string_view text,
                                                         text_words words) const {
    if (!wide_ends_.empty())
        return view(number) == text;
    const std::uint32_t start = ends_[number];
    const std::uint32_t end = ends_[number + 1];
    // A text held elsewhere takes no bytes in the storage.
    if (end - start - 1 != text.size())
        return end == start && view(number) == text;
    if (text.size() <= 16)
        return text_lookup::words_of(storage_.data() + start, text.size()) == words;
    return std::memcmp(storage_.data() + start, text.data(), text.size()) == 0;
}

[[gnu::always_inline]] inline std::uint32_t text_numbering::look_up(std::string_view text,
                                                                    bool hold, bool& held) {
    if (slots_.empty())
        grow();
    const text_words words = text_lookup::words_of(text.data(), text.size());
    const std::uint64_t hash = text_lookup::hash_of(text, words);
    const std::size_t mask = slots_.size() - 1;
    const std::uint32_t tag = static_cast<std::uint32_t>(hash) & ~number_mask_;
    std::size_t slot = static_cast<std::size_t>(hash >> (64 - slot_bits_));
    for (;; slot = (slot + 1) & mask) {
        const std::uint32_t entry = slots_[slot];
        if (entry == 0)
            break;
        if ((entry & ~number_mask_) == tag && holds((entry & number_mask_) - 1, text, words))
            return (entry & number_mask_) - 1;
    }
    if (hold)
        held = true;
    return add(text, hold, hash, slot);
}

[[gnu::always_inline]] inline std::uint32_t text_numbering::number_in_buffer(std::string_view text,
                                                                             std::size_t hold_from,
                                                                             bool& held) {
    if (text.size() < hold_from)
        return look_up(text, false, held);
    // The byte after a text is the quote that the scan took after it, or
    // the writable byte after the buffer's text.
    const_cast<char*>(text.data())[text.size()] = '\0';
    return look_up(text, true, held);
}

}  // namespace markquant
