// The order of the parts table.
#pragma once

#include <vector>

#include "parts_list.h"

namespace markquant {

// Puts the rows in order: ascending by the number of the category number,
// the number of the size, the description as text and the length text as
// text; rows equal in all four keep their file order. Texts compare byte
// by byte by unsigned code, a beginning of a longer text sorting first.
// The rows move as a whole, holding references to their texts: no text is
// copied. Takes O(n log n) time.
void order_parts(std::vector<parts_row>& rows);

}  // namespace markquant
