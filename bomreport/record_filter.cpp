#include "record_filter.h"

#include "extract_text.h"

namespace bomreport {

bool length_text_passes(const char* length_text) {
    // "(-)", compared in place: every record that is not MISCELLANEOUS is
    // asked this.
    if (length_text[0] == '(' && length_text[1] == '-' && length_text[2] == ')' &&
        length_text[3] == '\0')
        return false;
    // The leading whole number: white space, an optional sign, digits.
    const char* at = length_text;
    while (is_extract_space(static_cast<unsigned char>(*at)))
        ++at;
    if (*at == '+' || *at == '-')
        ++at;
    for (; is_extract_digit(static_cast<unsigned char>(*at)); ++at)
        if (*at != '0')
            return true;
    return false;
}

}  // namespace bomreport
