#include "head_ranks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace bomreport {
namespace {

sort_record packed(int category, const std::string& size, const std::string& length,
                   const std::string& description) {
    sort_record record;
    pack_sort_record_fields(category, size, length, description, record);
    return record;
}

int sign(int value) {
    return (value > 0) - (value < 0);
}

// Heads are numbered as they come, the same head by the same number whatever
// its length text, and ranked in record comparison order of the heads.
TEST(HeadRanks, NumbersHeadsAsTheyComeAndRanksThemInOrder) {
    head_ranks ranks;
    const sort_record beam = packed(2, "W8X31", "120", "BEAM");
    const sort_record angle = packed(2, "L4X4X1/4", "96", "ANGLE");
    const sort_record plate = packed(1, "PL1/2", "12", "PLATE");
    EXPECT_EQ(ranks.number(beam), 0u);
    EXPECT_EQ(ranks.number(angle), 1u);
    EXPECT_EQ(ranks.number(packed(2, "W8X31", "96.5", "BEAM")), 0u);
    EXPECT_EQ(ranks.number(plate), 2u);
    ranks.rank();
    // Category 1 before 2; in category 2 ANGLE before BEAM.
    EXPECT_EQ(ranks.rank_of(2), 0u);
    EXPECT_EQ(ranks.rank_of(1), 1u);
    EXPECT_EQ(ranks.rank_of(0), 2u);
    EXPECT_EQ(ranks.rank_of_head(packed(2, "W8X31", "1", "BEAM")), 2u);
    EXPECT_EQ(ranks.rank_of_head(packed(2, "W8X3", "120", "BEAM")), head_ranks::unranked);
    EXPECT_EQ(head_ranks().rank_of_head(beam), head_ranks::unranked);
}

// Past its capacity a new head is not numbered; the heads held keep theirs,
// through the table's growth on the way there.
TEST(HeadRanks, KeepsNoMoreHeadsThanItsCapacity) {
    head_ranks ranks;
    for (std::size_t n = 0; n < head_ranks::capacity; ++n)
        ASSERT_EQ(ranks.number(packed(1, "W8X31", "120", "HEAD " + std::to_string(n))), n);
    EXPECT_EQ(ranks.number(packed(1, "W8X31", "120", "ONE HEAD MORE")), head_ranks::unranked);
    EXPECT_EQ(ranks.number(packed(1, "W8X31", "7", "HEAD 0")), 0u);
    EXPECT_EQ(ranks.number(packed(1, "W8X31", "7", "HEAD 4095")), 4095u);
    ranks.rank();
    // "HEAD 0" < "HEAD 1" < "HEAD 10" < ... < "HEAD 999".
    EXPECT_EQ(ranks.rank_of_head(packed(1, "W8X31", "1", "HEAD 0")), 0u);
    EXPECT_EQ(ranks.rank_of_head(packed(1, "W8X31", "1", "HEAD 999")), head_ranks::capacity - 1);
    EXPECT_EQ(ranks.rank_of_head(packed(1, "W8X31", "1", "ONE HEAD MORE")), head_ranks::unranked);
}

// The keyed comparison of records whose heads are ranked gives the sign of
// the record comparison: heads apart, length texts that end within the
// key's six bytes, at its end, or go on past it.
TEST(HeadRanks, KeyedComparisonIsTheRecordComparison) {
    const char* lengths[] = {"",        "1",        "120",       "120.5",     "12345",
                             "123456",  "1234567",  "1234567.5", "1234568",   "(-)",
                             "9999999", "99999999", "123456.25", "123456.125"};
    std::vector<sort_record> records;
    for (const char* description : {"ANGLE", "BEAM"})
        for (const char* length : lengths)
            records.push_back(packed(3, "W8X31", length, description));
    head_ranks ranks;
    for (const sort_record& record : records)
        ranks.number(record);
    ranks.rank();
    for (const sort_record& a : records) {
        for (const sort_record& b : records) {
            record_key ka = key_of(ranks.rank_of_head(a), a);
            record_key kb = key_of(ranks.rank_of_head(b), b);
            ASSERT_EQ(sign(compare_keyed(ka, a, kb, b)), sign(compare_sort_records(a, b)))
                << a.bytes + sort_length_offset << " / " << b.bytes + sort_length_offset;
        }
    }
}

}  // namespace
}  // namespace bomreport
