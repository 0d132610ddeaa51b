// The record filter: which extract records go into the report.
#pragma once

#include <cstddef>

#include "categories.h"

namespace bomreport {

// The length text's part of the filter: true when the text (terminated) is
// not "(-)" and its leading whole number is not 0.
bool length_text_passes(const char* length_text);
// The record filter: true when the category of the number is selected and,
// for every category but MISCELLANEOUS, the length text (terminated) is not
// "(-)" and its leading whole number is not 0. The selection is tested
// here, where the reading loop inlines it: most lines of a selective run
// fail there.
// REQUIRES: 0 <= category_number <= 99.
inline bool record_filter(int category_number, const char* length_text,
                          const selection_flags& flags) {
    if (!flags[static_cast<std::size_t>(category_index(category_number))])
        return false;
    return category_number == miscellaneous_category || length_text_passes(length_text);
}

}  // namespace bomreport
