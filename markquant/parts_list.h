// The parts table: every record of a parts list's whole text as a row of
// six fields, and the number of a text.
//
// The program itself reads the list piece by piece into the numbered table
// (read_numbered_parts_list in numbered_parts.h) and uses only
// number_of_text from here. The table of rows is the reference that path
// is proved against: the scan of the list's whole text, row for row, with
// texts that point into it. numbered_parts_test.cpp
// (RowsAreThoseOfTheScanOfTheWholeText) and fuzz/fuzz_parts_scanner.cpp
// hold the numbered table to it, rows and misread lines alike, and the tests of the ordering and of
// the mark and quantity records build their input with it.
#pragma once

#include <cstdint>
#include <vector>

#include "record_scanner.h"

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
// and the text of the list that holds their texts, and the lines on which
// a record begins that was not read whole. Moving the table keeps the rows
// valid; copying it is not allowed.
struct parts_table {
    std::vector<char> text;
    std::vector<parts_row> rows;
    misread_lines misread;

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

// Scans one record at the cursor into `row` (texts, reals) and moves the
// cursor past what it took, as scan_record does. The four texts are
// terminated in place, where the quote after each one stood. Returns false,
// with the row untouched, when only blanks were left: the parts list has
// ended.
bool scan_row(scan_cursor& cursor, parts_row& row);

// Builds the table from the translated text of a parts list: one row per
// record, however many there are, in file order, and the lines of the
// records not read whole, each record's line and the text before and after
// it on its lines looked at as they stand. The reference scan (see the top
// of this file).
parts_table parse_parts_list(std::vector<char> text);

}  // namespace markquant
