// The order of the parts table.
#pragma once

#include <cstdint>
#include <vector>

#include "numbered_parts.h"
#include "parts_list.h"

namespace markquant {

// The order of the rows: ascending by the number of the category number,
// the number of the size, the description as text and the length text as
// text; rows equal in all four keep their file order. Texts compare byte
// by byte by unsigned code, a beginning of a longer text sorting first.
// Gives the places of the rows (in file order, from 0) in that order.
std::vector<std::uint32_t> parts_order(const numbered_parts& parts);

// Puts the rows in the order above. The rows move as a whole, holding
// references to their texts: no text is copied. Only tests and the fuzz
// target call it, on rows of the reference table (parts_list.h), through
// parts_order: parts_order_test.cpp (EqualsTheFourExchangePasses) holds it
// to four passes of adjacent exchanges.
void order_parts(std::vector<parts_row>& rows);

}  // namespace markquant
