// The scanner of one record of the parts list. A record is what one scan
// of the format "%1s%[^']%3s%[^']%3s%[^']  %2s%f%1s%f%2s%[^']%1s" takes,
// as standard formatted input would take it, for example
//     '3','6','126.5',10.25,-4,'SAMPLE DESCRIPTION'
// Line ends count as blanks where blanks are skipped and belong to the text
// inside a quoted field. The scan stops at the first step that fails; the
// next scan starts at the first character this one did not take.
#pragma once

#include <string_view>

namespace markquant {

// The unread part of a parts list's text. `end` must point at a writable
// byte after the text, which the scan may set to NUL.
struct scan_cursor {
    char* position;
    char* end;
};

// One record as scanned: its four texts as they stand in the parts list's
// text (a text the scan did not reach is empty), its reals (0.0 where the
// scan did not reach them).
struct scanned_record {
    std::string_view category_number;
    std::string_view size;
    std::string_view length_text;
    std::string_view description;
    float first_real = 0.0f;
    float second_real = 0.0f;
    // Whether a text holds a carriage return or a NUL byte.
    bool has_return_or_nul = false;
};

// Scans one record at the cursor into `record` and moves the cursor past
// what it took, leaving the text as it is. Returns false, with the record
// untouched, when only blanks were left: the parts list has ended.
bool scan_record(scan_cursor& cursor, scanned_record& record);

}  // namespace markquant
