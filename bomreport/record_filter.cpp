/*
 * Rejects on the category flag first and reads the length text only when that leaves the answer
 * open; the record form just passes its two fields on.
 */
#include "record_filter.h"

#include <cstring>

#include "extract_text.h"

namespace bomreport {

bool record_filter(const extract_record& record, const selection_flags& flags) {
    return record_filter(record.category_number, record.length_text, flags);
}

bool record_filter(int number, const char* length_text, const selection_flags& flags) {
    bool selected = flags[static_cast<std::size_t>(category_index(number))];
    if (number == miscellaneous_category)
        return selected;
    if (!selected)
        return false;
    if (std::strcmp(length_text, "(-)") == 0)
        return false;
    // The leading whole number: white space, an optional sign, digits.
    const char* at = length_text;
    while (is_extract_space(static_cast<unsigned char>(*at)))
        ++at;
    if (*at == '+' || *at == '-')
        ++at;
    // The first nonzero digit decides, so no value is built that could overflow: "0012" passes at
    // the 1, while "+0.9" stops at the point with only a zero seen.
    for (; is_extract_digit(static_cast<unsigned char>(*at)); ++at)
        if (*at != '0')
            return true;
    return false;
}

}  // namespace bomreport
