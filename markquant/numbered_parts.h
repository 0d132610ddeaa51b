// The parts table with every text replaced by its number: each distinct
// text of a field is kept once and numbered in the order it first comes,
// and a row holds the numbers of its four texts and its two reals. Equal
// texts have equal numbers, so rows are ordered and grouped by comparing
// integers, and the text of the parts list itself is not kept.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "parts_list.h"

namespace markquant {

// The distinct texts of one field, numbered from 0 in the order they first
// come. The texts hold no NUL byte (one ends a text of the parts list), so
// each is kept NUL-terminated.
class text_numbering {
  public:
    // The number of the text, which is added when it is new.
    std::uint32_t number_of(std::string_view text);

    std::uint32_t count() const { return static_cast<std::uint32_t>(lengths_.size()); }
    // The text numbered `number`, NUL-terminated.
    const char* text(std::uint32_t number) const { return storage_.data() + starts_[number]; }
    std::string_view view(std::uint32_t number) const { return {text(number), lengths_[number]}; }

  private:
    void grow();

    std::vector<char> storage_;
    std::vector<std::size_t> starts_;
    std::vector<std::size_t> lengths_;
    // The hash table of the texts, open addressing: a free slot has 0 for
    // the number plus one. A slot holds what tells most texts apart
    // without looking at them: their hash and leading word.
    struct text_slot {
        std::uint32_t hash = 0;
        std::uint32_t number_plus_one = 0;
        std::uint64_t leading = 0;
    };
    std::vector<text_slot> slots_;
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
// distinct texts of each field.
struct numbered_parts {
    text_numbering category_numbers;
    text_numbering sizes;
    text_numbering length_texts;
    text_numbering descriptions;
    std::vector<numbered_row> rows;

    // Adds a row of the given texts and reals at the end.
    void add(std::string_view category_number, std::string_view size, std::string_view length_text,
             std::string_view description, float first_real, float second_real);
};

// Reads the parts list in the file `file_name` into its numbered table:
// one row per record, however many there are, in file order, scanned from
// the text as read_dos_text_file() gives it (a byte-order mark at the
// start passed over, line ends translated, the text ended by a Ctrl-Z),
// read through a buffer of `piece_size` bytes or more. Ends the run
// (status 255) when the file cannot be opened or read. This is what the
// program runs.
numbered_parts read_numbered_parts_list(const char* file_name,
                                        std::size_t piece_size = std::size_t{1} << 20);

// The same for the bytes of a parts list's DOS text file held in memory.
// Only tests, the bench and the fuzz target call it: it scans as
// read_numbered_parts_list does, in one piece.
numbered_parts number_parts_list(std::string_view dos_text);

// The numbered table of rows already scanned (rows of the reference table
// of parts_list.h). Only the row-based forms of the ordering and of the
// mark and quantity records call it, for tests and the fuzz target.
numbered_parts number_rows(const std::vector<parts_row>& rows);

}  // namespace markquant
