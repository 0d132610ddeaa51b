#include "parts_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "decimal_number.h"
#include "testing/parts_table.h"
#include "testing/test_util.h"

namespace markquant {
namespace {

// The length comes before the description here, though the ordering compares the description
// first.
parts_row row_of(const char* category, const char* size, const char* length,
                 const char* description, float first_real = 0) {
    parts_row row;
    row.category_number = category;
    row.size = size;
    row.length_text = length;
    row.description = description;
    row.first_real = first_real;
    return row;
}

std::vector<float> tags_of(const std::vector<parts_row>& rows) {
    std::vector<float> tags;
    for (const parts_row& row : rows)
        tags.push_back(row.first_real);
    return tags;
}

TEST(OrderParts, OrdersByTheFourKeysKeepingFileOrderAmongEquals) {
    struct {
        const char* name;
        std::vector<parts_row> rows;
        // The tags expected after sorting, counted from 1 in file order. In the 12 and 12X case,
        // description B puts row 1 last, length 2 puts row 2 after rows 3 and 4, and those two,
        // equal in all four keys, stay as 3, 4.
        std::vector<float> order;
    } cases[] = {
        {"category numbers by number",
         {row_of("10", "1", "1", "A", 1), row_of("9", "1", "1", "A", 2),
          row_of("010", "1", "1", "A", 3)},
         {2, 1, 3}},
        {"sizes by number",
         {row_of("1", "12", "1", "A", 1), row_of("1", "6", "1", "A", 2)},
         {2, 1}},
        {"12 and 12X are one size: description, then length text decide",
         {row_of("1", "12X", "1", "B", 1), row_of("1", "12", "2", "A", 2),
          row_of("1", "12", "1", "A", 3), row_of("1", "12X", "1", "A", 4)},
         {3, 4, 2, 1}},
        {"length texts as text",
         {row_of("1", "1", "96", "A", 1), row_of("1", "1", "120", "A", 2),
          row_of("1", "1", "(-)", "A", 3)},
         {3, 2, 1}},
        {"a trailing blank makes another, later description",
         {row_of("1", "1", "1", "A ", 1), row_of("1", "1", "1", "A", 2)},
         {2, 1}},
        {"bytes compare unsigned",
         {row_of("1", "1", "1", "\xE9", 1), row_of("1", "1", "1", "z", 2)},
         {2, 1}},
        {"category number before size",
         {row_of("2", "1", "1", "A", 1), row_of("1", "9", "1", "A", 2)},
         {2, 1}},
    };
    for (auto& c : cases) {
        order_parts(c.rows);
        EXPECT_EQ(tags_of(c.rows), c.order) << c.name;
    }
}

// The four passes of adjacent exchanges on a strict difference, as the
// reference that the ordering must equal.
void order_by_exchange_passes(std::vector<parts_row>& rows) {
    // Sweeps until one whole sweep exchanges nothing. The test passed in must be strict: if it
    // also held for equal rows, they would change places forever.
    auto pass = [&](auto exchange) {
        for (bool moved = true; moved;) {
            moved = false;
            for (std::size_t k = 0; k + 1 < rows.size(); ++k) {
                if (exchange(rows[k], rows[k + 1])) {
                    std::swap(rows[k], rows[k + 1]);
                    moved = true;
                }
            }
        }
    };
    auto category = [](const parts_row& row) { return number_of_text(row.category_number); };
    auto size = [](const parts_row& row) { return number_of_text(row.size); };
    pass([&](const parts_row& a, const parts_row& b) { return category(a) > category(b); });
    // Requiring equal categories confines the exchanges to a run the pass before has put together.
    // Rows (category 1, size 9) and (category 2, size 1) stay put although 9 > 1. Each later pass
    // likewise requires every earlier key to be equal.
    pass([&](const parts_row& a, const parts_row& b) {
        return size(a) > size(b) && category(a) == category(b);
    });
    pass([&](const parts_row& a, const parts_row& b) {
        return std::strcmp(a.description, b.description) > 0 && size(a) == size(b) &&
               category(a) == category(b);
    });
    pass([&](const parts_row& a, const parts_row& b) {
        return std::strcmp(a.length_text, b.length_text) > 0 &&
               std::strcmp(a.description, b.description) == 0 && size(a) == size(b) &&
               category(a) == category(b);
    });
}

TEST(OrderParts, EqualsTheFourExchangePasses) {
    const char* categories[] = {"1", "3", "03", "3A", "8", "10", "-1", "x"};
    const char* sizes[] = {"6", "12", "12X", "8", "06", ""};
    const char* lengths[] = {"120", "96", "(-)", " 120", "126.5", "0.75"};
    const char* descriptions[] = {"BEAM", "BEAM ", "ANGLE", "", "beam"};
    std::mt19937 random(20240615);
    // There are 8 * 6 * 6 * 5 = 1440 combinations of texts, and several share a number, such as 3
    // and 03, so 300 rows bring many ties. The ranks and the 9 bits of row place fit easily in one
    // 64-bit integer here.
    for (int round = 0; round < 20; ++round) {
        std::vector<parts_row> rows;
        for (int i = 0; i < 300; ++i) {
            // The compiler chooses the order in which these arguments draw, so one seed may give
            // different rows elsewhere. Both sorts get the same rows, so the comparison holds
            // either way.
            rows.push_back(row_of(categories[random() % 8], sizes[random() % 6],
                                  lengths[random() % 6], descriptions[random() % 5],
                                  static_cast<float>(i)));
        }
        std::vector<parts_row> expected = rows;
        order_by_exchange_passes(expected);
        order_parts(rows);
        ASSERT_EQ(tags_of(rows), tags_of(expected)) << "round " << round;
    }
}

// Rows of which a share take, in each field, one of three common values
// and the others a value of their own, so that all four keys and the file
// order decide somewhere; the order must be that of a stable sort by the
// four keys. Each case makes every field hold more distinct values than
// `distinct_above`, which sends the ordering down one of its ways:
//   - 9,000 rows, more than 4,096 values a field: 13 bits of rank each and
//     14 of row place, 66 bits, so the four ranks go in one integer and
//     the places are sorted by it;
//   - 100,000 rows, more than 65,536 values a field: 17 bits of rank each,
//     68 bits for the ranks alone, so they are compared side by side.
TEST(PartsOrder, ManyDistinctTextsOrderByAllFourKeysAndFileOrder) {
    struct row_texts {
        std::string category;
        std::string size;
        std::string length;
        std::string description;
    };
    const struct {
        int row_count;
        unsigned common_one_in;  // a common value for one row in this many
        std::uint32_t distinct_above;
    } cases[] = {{9000, 2, 4096}, {100000, 4, 65536}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row_count);
        std::mt19937 random(20250101);
        auto value = [&](int row, const char* const common[3], const std::string& own) {
            return random() % c.common_one_in == 0 ? std::string(common[random() % 3])
                                                   : own + std::to_string(row);
        };
        const char* const common_numbers[3] = {"7", "12", "3X"};
        const char* const common_lengths[3] = {"120", "96", "(-)"};
        const char* const common_descriptions[3] = {"BEAM", "ANGLE", "BEAM "};
        std::vector<row_texts> texts;
        numbered_parts parts;
        for (int row = 0; row < c.row_count; ++row) {
            // Numbers of their own run from 100 up, clear of the common ones.
            row_texts t{value(row, common_numbers, "10"), value(row, common_numbers, "20"),
                        value(row, common_lengths, "L"), value(row, common_descriptions, "D")};
            add_row(parts, t.category, t.size, t.length, t.description, static_cast<float>(row), 0);
            texts.push_back(std::move(t));
        }
        for (const text_numbering* field :
             {&parts.category_numbers, &parts.sizes, &parts.length_texts, &parts.descriptions})
            ASSERT_GT(field->count(), c.distinct_above);

        using row_keys = std::tuple<std::int64_t, std::int64_t, std::string_view, std::string_view>;
        std::vector<row_keys> keys;
        for (const row_texts& t : texts) {
            keys.emplace_back(number_of_text(t.category.c_str()), number_of_text(t.size.c_str()),
                              t.description, t.length);
        }
        std::vector<std::uint32_t> expected(texts.size());
        for (std::uint32_t row = 0; row < expected.size(); ++row)
            expected[row] = row;
        std::stable_sort(expected.begin(), expected.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
        // Rows equal in all four keys, whose file order must be kept.
        std::size_t ties = 0;
        for (std::size_t k = 1; k < expected.size(); ++k)
            ties += keys[expected[k - 1]] == keys[expected[k]];
        ASSERT_GT(ties, 10u);
        EXPECT_EQ(parts_order(parts), expected);
    }
}

}  // namespace
}  // namespace markquant
