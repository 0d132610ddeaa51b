// The order of the rows of the numbered parts table.
#pragma once

#include <cstdint>
#include <vector>

#include "numbered_parts.h"

namespace markquant {

// The order of the rows: ascending by the number of the category number,
// the number of the size, the description as text and the length text as
// text; rows equal in all four keep their file order. Texts compare byte
// by byte by unsigned code, a beginning of a longer text sorting first.
// Gives the places of the rows (in file order, from 0) in that order.
std::vector<std::uint32_t> parts_order(const numbered_parts& parts);

}  // namespace markquant
