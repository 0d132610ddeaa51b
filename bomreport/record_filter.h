// The record filter: which extract records go into the report.
#pragma once

#include "categories.h"
#include "records.h"

namespace bomreport {

// The record filter: true when the record's category is selected and, for
// every category but MISCELLANEOUS, its length text is not "(-)" and its
// leading whole number is not 0.
// REQUIRES: 0 <= record.category_number <= 99.
bool record_filter(const extract_record& record, const selection_flags& flags);
// The same for a category number and a length text (terminated).
bool record_filter(int category_number, const char* length_text, const selection_flags& flags);

}  // namespace bomreport
