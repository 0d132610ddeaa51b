// Length arithmetic: lengths in sixteenths of an inch, the per-item quantity
// counters, and the total text of a length in feet, inches and sixteenths.
#pragma once

#include <cstdint>
#include <string>

#include "records.h"

namespace bomreport {

// Unsigned 32-bit count of sixteenths of an inch; sums wrap modulo 2^32.
using sixteenths = std::uint32_t;

// Rounds a length in inches to sixteenths.
sixteenths inches_to_sixteenths(double inches);

// Quantity of the item being collected by the report.
struct quantity_group {
    sixteenths group_total = 0;
    std::uint16_t group_pieces = 0;
};

// Adds one record to the item: a piece for category number 8, else its
// length text's sixteenths to the total.
void add_to_group(quantity_group& group, const extract_record& record);
// The same for a record of the category number with that length text
// (terminated).
void add_length_text_to_group(quantity_group& group, int category_number, const char* length_text);

// The total text: "%6lu'-%2lu %d/%d\"" or "%6lu'-%2lu\"".
std::string format_total_length(sixteenths total);

}  // namespace bomreport
