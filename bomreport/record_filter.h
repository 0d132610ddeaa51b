// The record filter: which extract records go into the report.
#pragma once

#include <cstddef>

#include "categories.h"
#include "records.h"

namespace bomreport {

// The record filter: true when the record's category is selected and, for
// every category but MISCELLANEOUS, its length text is not "(-)" and its
// leading whole number is not 0.
// REQUIRES: 0 <= record.category_number <= 99.
bool record_filter(const extract_record& record, const selection_flags& flags);
// The length text's part of the filter: true when the text (terminated) is
// not "(-)" and its leading whole number is not 0.
bool length_text_passes(const char* length_text);
// The same for a category number and a length text (terminated). The
// selection is tested here, where the reading loop inlines it: most lines
// of a selective run fail there.
inline bool record_filter(int category_number, const char* length_text,
                          const selection_flags& flags) {
    if (!flags[static_cast<std::size_t>(category_index(category_number))])
        return false;
    return category_number == miscellaneous_category || length_text_passes(length_text);
}

}  // namespace bomreport
