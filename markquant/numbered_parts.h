// The parts table with every text replaced by its number: each distinct
// text of a field is kept once and numbered in the order it first comes,
// and a row holds the numbers of its four texts and its two reals. Equal
// texts have equal numbers, so rows are ordered and grouped by comparing
// integers, and the text of the parts list itself is not kept.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "record_scanner.h"

namespace markquant {

// The first and last eight bytes of a text (text_numbering).
struct text_words {
    std::uint64_t first;
    std::uint64_t last;
    bool operator==(const text_words&) const = default;
};

// The distinct texts of one field, numbered from 0 in the order they first
// come. The texts hold no NUL byte (one ends a text of the parts list), so
// each is kept NUL-terminated.
//
// A parts list may hold a million distinct texts, so a text costs little
// beside its bytes: its end in the storage (4 bytes while the storage is
// under 4 GiB) and a 4-byte slot of the hash table at most half full. The
// hash table is needed only while texts come in (drop_index()).
class text_numbering {
  public:
    // The number of a text that lies in a writable buffer, followed by a
    // byte that may be set to NUL; the text is added when it is new. A new
    // text of `hold_from` bytes or more is not copied but kept where it
    // stands, NUL-terminated there, which must stay as it is as long as the
    // numbering lives, and `held` is set: texts too long to copy. A shorter
    // one is copied. Defined in text_numbering_lookup.h, inline.
    inline std::uint32_t number_in_buffer(std::string_view text, std::size_t hold_from, bool& held);

    std::uint32_t count() const { return count_; }
    // The text numbered `number`, NUL-terminated.
    const char* text(std::uint32_t number) const { return view(number).data(); }
    std::string_view view(std::uint32_t number) const {
        const std::size_t start = end_of(number);
        const std::size_t end = end_of(number + 1);
        // A text in the storage takes its NUL at least; one held elsewhere
        // takes nothing.
        if (end == start)
            return held_view(number);
        return {storage_.data() + start, end - start - 1};
    }

    // Room for `texts` more texts of `bytes` bytes in all (their NULs
    // included), taken at once rather than by doubling.
    void reserve(std::size_t texts, std::size_t bytes);
    // Frees the hash table; a later lookup builds it again.
    void drop_index();
    // The bytes the texts take in the storage, their NULs included.
    std::size_t stored_bytes() const { return storage_.size(); }

  private:
    std::size_t end_of(std::uint32_t number) const {
        return wide_ends_.empty() ? ends_[number] : wide_ends_[number];
    }
    std::string_view held_view(std::uint32_t number) const;
    std::uint32_t look_up(std::string_view text, bool hold, bool& held);
    bool holds(std::uint32_t number, std::string_view text, text_words words) const;
    std::uint32_t add(std::string_view text, bool hold, std::uint64_t hash, std::size_t slot);
    void grow();

    std::uint32_t count_ = 0;
    std::vector<char> storage_;
    // Where each text begins in the storage, and at the end where the last
    // one ends (its NUL included): in 32 bits until the storage reaches
    // 4 GiB, then in 64 (wide_ends_ replaces ends_).
    std::vector<std::uint32_t> ends_ = {0};
    std::vector<std::uint64_t> wide_ends_;
    // The texts kept where they stand, by number.
    struct held_text {
        std::uint32_t number;
        std::string_view text;
    };
    std::vector<held_text> held_;
    // The hash table, open addressing with 2^slot_bits_ slots: a slot holds
    // the number plus one in its low slot_bits_ bits (0: free) and, above
    // them, the same bits of the text's hash, which tell most texts apart
    // without looking at them.
    std::vector<std::uint32_t> slots_;
    unsigned slot_bits_ = 0;
    std::uint32_t number_mask_ = 0;
};

// Frees memory taken with std::malloc or std::realloc.
struct malloc_deleter {
    void operator()(char* block) const { std::free(block); }
};

// One row of the numbered table: the number each of its four texts has in
// its field's numbering (category_number_id is the number of the category
// number's text in numbered_parts::category_numbers, and so on), and its
// two reals.
struct numbered_row {
    std::uint32_t category_number_id;
    std::uint32_t size_id;
    std::uint32_t length_text_id;
    std::uint32_t description_id;
    float first_real;
    float second_real;
};

// The numbered table of a parts list: the rows in file order and the
// distinct texts of each field, and the lines on which a record begins
// that was not read whole.
struct numbered_parts {
    text_numbering category_numbers;
    text_numbering sizes;
    text_numbering length_texts;
    text_numbering descriptions;
    std::vector<numbered_row> rows;
    // Blocks of memory (from std::malloc) that hold texts of the
    // numberings in place.
    std::vector<std::unique_ptr<char, malloc_deleter>> held_blocks;
    misread_lines misread;

    // Frees the numberings' hash tables, once all rows are in.
    void drop_indexes();
};

// Scans the records that lie wholly in [begin, end) of a parts list's text
// (a byte-order mark passed over, the text ended at its Ctrl-Z, line ends
// as they stand) into rows of the table, numbering their texts
// (number_in_buffer, with `hold_from`). `text_goes_on` tells whether more
// of the text follows `end`: a record whose scan reaches `end` might then
// go on, and is left for a scan with more of the text in view. (A scan
// that reaches `end` stops there, so one that stops short of it took
// nothing from beyond.) Gives where the first record not scanned begins,
// `end` when all were. `check` follows the records from one call to the
// next. A text that is held is terminated where it ends, so with a
// `hold_from` that a text may reach the byte at `end` must be writable.
char* number_records(numbered_parts& parts, record_check& check, char* begin, char* end,
                     bool text_goes_on, std::size_t hold_from, bool& held);

// Reads the parts list in the file `file_name` into its numbered table:
// one row per record, however many there are, in file order, and the
// lines of the records not read whole, scanned from the text the file
// holds (a byte-order mark at the start passed over, line ends translated,
// the text ended by a Ctrl-Z), read through a buffer of `piece_size` bytes
// or more. Ends the run
// (status 255) when the file cannot be opened or read.
numbered_parts read_numbered_parts_list(const char* file_name,
                                        std::size_t piece_size = std::size_t{1} << 20);

}  // namespace markquant
