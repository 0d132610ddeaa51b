// The eight material categories: their table, the category map that turns a
// category number from an extract line into a table row, and the selection
// flags that say which categories the report covers.
#pragma once

#include <array>
#include <cstdint>

namespace bomreport {

constexpr int category_count = 8;
// Category number of MISCELLANEOUS, counted in pieces instead of lengths.
constexpr int miscellaneous_category = 8;
// Category numbers from 0 to this lie inside the category map.
constexpr int highest_mapped_category = 99;

// Names by category index (0 to 7); the category number is the index plus one.
extern const std::array<const char*, category_count> category_names;

// One flag per category index; true means the category is reported.
using selection_flags = std::array<bool, category_count>;

// The category map: entry n is the category index of category number n.
// All entries are 0 until set_up_category_map() writes n - 1 for n = 1 to 8.
extern std::array<std::int16_t, highest_mapped_category + 1> category_map;

// Sets up the category map; called once, first thing in the run.
void set_up_category_map();

// The category index of a category number through the map.
// REQUIRES: 0 <= number <= 99.
inline int category_index(int number) {
    return category_map[static_cast<std::size_t>(number)];
}

}  // namespace bomreport
