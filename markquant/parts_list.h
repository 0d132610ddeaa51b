// The parts table: every record of the parts list "parts.txt" as a row of
// six fields, and the number of a text.
#pragma once

#include <cstdint>
#include <vector>

namespace markquant {

// One row of the parts table. The four texts are NUL-terminated and live
// in the text of the parts table the row belongs to; a text that the scan
// of the record did not reach is empty, a real it did not reach is 0.0.
struct parts_row {
    const char* category_number = "";
    const char* size = "";
    const char* length_text = "";
    const char* description = "";
    float first_real = 0.0f;
    float second_real = 0.0f;
};

// The rows of the parts list in file order (row 1 of the list is rows[0])
// and the text of the list that holds their texts. Moving the table keeps
// the rows valid; copying it is not allowed.
struct parts_table {
    std::vector<char> text;
    std::vector<parts_row> rows;

    parts_table() = default;
    parts_table(parts_table&&) = default;
    parts_table& operator=(parts_table&&) = default;
    parts_table(const parts_table&) = delete;
    parts_table& operator=(const parts_table&) = delete;
};

// The number of a text: its leading decimal integer after blanks (space,
// tab, line feed, vertical tab, form feed, carriage return) and an
// optional sign; 0 without a digit. Beyond the 64-bit range the number
// stays at the nearest end of it.
std::int64_t number_of_text(const char* text);

// Builds the table from the translated text of a parts list: one row per
// record, however many there are, in file order.
parts_table parse_parts_list(std::vector<char> text);

// Reads the parts list `file_name` into a table. Ends the run (status 255)
// when the file cannot be opened or read.
parts_table read_parts_list(const char* file_name);

}  // namespace markquant
