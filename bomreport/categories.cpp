/*
 * Defines the tables behind category lookup; until the map is set up every number leads to index
 * 0, and 0 and 9 to 99 still do afterwards.
 */
#include "categories.h"

#include <cstddef>

namespace bomreport {

const std::array<const char*, category_count> category_names = {
    "BEAMS",         "CHANNELS",           "ANGLES",        "TEES", "PIPE",
    "SQUARE TUBING", "RECTANGULAR TUBING", "MISCELLANEOUS",
};

std::array<std::int16_t, highest_mapped_category + 1> category_map{};

void set_up_category_map() {
    for (int number = 1; number <= category_count; ++number)
        category_map[static_cast<std::size_t>(number)] = static_cast<std::int16_t>(number - 1);
}

}  // namespace bomreport
