// The reference scan of a parts list, which the program's own reading is
// held to: the list's whole text read at once and translated
// (read_dos_text_file), and scanned record by record into a table of rows
// whose texts point into it (parse_parts_list), where the program reads
// the file piece by piece into the numbered table (numbered_parts.h). The
// ordering and the mark and quantity records take such rows too
// (order_parts, write_mark_quant_records), through the numbered table, so
// that tests and the fuzz target can state their cases as rows.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "dos_text_file.h"
#include "mark_quant_files.h"
#include "numbered_parts.h"
#include "record_scanner.h"

namespace markquant {

// Turns the bytes of a DOS text file into the text it holds, in place: the
// text ends at a Ctrl-Z, and a carriage return right before a line feed is
// dropped.
void translate_dos_input(std::vector<char>& bytes);

// Reads the whole file `name` and returns its text, translated; a UTF-8
// byte-order mark (EF BB BF) at the very start of the file is passed over
// first (anywhere else those bytes are text). Fails as dos_text_reader
// does, with its messages.
std::vector<char> read_dos_text_file(const char* name);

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

// Scans one record at the cursor into `row` (texts, reals) and moves the
// cursor past what it took, as scan_record does. The four texts are
// terminated in place, where the quote after each one stood. Returns false,
// with the row untouched, when only blanks were left: the parts list has
// ended.
bool scan_row(scan_cursor& cursor, parts_row& row);

// Builds the table from the translated text of a parts list: one row per
// record, however many there are, in file order, and the lines of the
// records not read whole, each record's line and the text before and after
// it on its lines looked at as they stand.
parts_table parse_parts_list(std::vector<char> text);

// The numbered table of the rows, in their order.
numbered_parts number_rows(const std::vector<parts_row>& rows);

// Puts the rows in the order of parts_order. The rows move as a whole,
// holding references to their texts: no text is copied.
void order_parts(std::vector<parts_row>& rows);

// Writes the records of rows already in order, as the numbered table of
// them (number_rows) gives them.
void write_mark_quant_records(const std::vector<parts_row>& rows, run_mode mode,
                              dos_text_writer& quant, dos_text_writer& mark);

}  // namespace markquant
