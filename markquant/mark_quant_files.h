// The mark and quantity files: "mark.in" with one mark record for every
// listed row of the ordered parts table, "quant.in" with one quantity
// record for every group of like rows.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "dos_text_file.h"
#include "numbered_parts.h"

namespace markquant {

// How rows with a length are grouped, from the run mode argument.
enum class run_mode {
    individual,  // "I": by all four texts; one record per group of equal lengths
    total,       // "T": by category number, size and description; lengths summed
    other,       // any other text: mark records only, no quantity records
};

// The run mode of the argument, compared in full and case-sensitively.
run_mode run_mode_of(std::string_view argument);

// Whether a row of the length text (terminated) has a length: the number
// of the text is not 0 ("(-)", or 0.75, make a row without a length).
bool is_length_text(const char* length_text);

// The length text (terminated) read as a decimal number in double
// precision: blanks, then the longest beginning that is a decimal number;
// 0 without.
double length_of_text(const char* length_text);

// Walks the rows once in the given order (places of the rows in file
// order) and writes the records. Mark record (mark):
// the mark number, the first real and the second real, one a line. Quantity
// record (quant): the quantity, the mark number, the size, the description
// and the group's length line. Rows without a length whose category number
// is 7 or less leave no record. The mark number starts at 1 and rises after
// every quantity record, so the rows of a group carry the mark number of
// its quantity record.
void write_mark_quant_records(const numbered_parts& parts, const std::vector<std::uint32_t>& order,
                              run_mode mode, dos_text_writer& quant, dos_text_writer& mark);

}  // namespace markquant
