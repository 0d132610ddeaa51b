#include "record_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace bomreport {
namespace {

sort_record packed(int category, const std::string& size, const std::string& length,
                   const std::string& description) {
    extract_record source;
    source.category_number = static_cast<std::int16_t>(category);
    std::strncpy(source.size, size.c_str(), size_room);
    std::strncpy(source.length_text, length.c_str(), length_text_room);
    std::strncpy(source.description, description.c_str(), description_room);
    sort_record record;
    pack_sort_record(source, record);
    return record;
}

// The sorted pointers must be those given, each once: the records are
// moved, never lost or doubled.
void expect_permutation_of(std::vector<sort_record*> sorted, std::vector<sort_record>& records) {
    std::vector<sort_record*> given;
    for (sort_record& record : records)
        given.push_back(&record);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, given);
}

// The order must be that of the record comparison, whatever the heads and
// length texts: equal heads, length texts alike in their first bytes,
// shorter and longer ones, and heads holding a NUL (records not packed here).
TEST(SortRecords, GivesTheRecordComparisonOrder) {
    const char* sizes[] = {"W8X31", "W8X3", "L4X4X1/4", "C10X15.3"};
    const char* lengths[] = {
        "120",       "96",        "120.5", "1234567.5", "1234567.25",
        "12345678",  "1234567",   "(-)",   "1",         "99999999999999999999.5",
        "123456.25", "123456.125"};
    const char* descriptions[] = {"BEAM", "BEAM ", "ANGLE", "WIDE FLANGE BEAM"};
    std::mt19937 random(7);
    for (int with_nul = 0; with_nul < 2; ++with_nul) {
        std::vector<sort_record> records;
        for (int i = 0; i < 1500; ++i) {
            records.push_back(packed(static_cast<int>(random() % 9), sizes[random() % 4],
                                     lengths[random() % 12], descriptions[random() % 4]));
            // A byte behind the length text's NUL takes no part.
            records.back().bytes[sort_record_size - 1] = static_cast<char>(random() % 2);
        }
        if (with_nul)
            records[10].bytes[40] = '\0';
        std::vector<sort_record*> sorted;
        for (sort_record& record : records)
            sorted.push_back(&record);
        sort_records(sorted);
        expect_permutation_of(sorted, records);
        for (std::size_t i = 1; i < sorted.size(); ++i)
            ASSERT_LE(compare_sort_records(*sorted[i - 1], *sorted[i]), 0) << i;
    }
}

// A batch of 2000 with more distinct heads than one byte of their rank
// holds, heads alike in the words they are hashed by, and length texts that
// tie in their first bytes.
TEST(SortRecords, OrdersManyHeadsAndLongLengthTexts) {
    std::mt19937 random(11);
    std::vector<sort_record> records;
    for (int i = 0; i < 2000; ++i) {
        std::string description =
            "A DESCRIPTION LONGER THAN THE HASHED WORDS " + std::to_string(random() % 700);
        std::string size = "SIZE SHARED UP TO HERE" + std::to_string(random() % 3);
        std::string length = "123456" + std::to_string(random() % 50) + ".5";
        if (random() % 4 == 0)
            length = std::to_string(random() % 500);
        records.push_back(packed(static_cast<int>(random() % 9), size, length, description));
    }
    std::vector<sort_record*> sorted;
    for (sort_record& record : records)
        sorted.push_back(&record);
    std::vector<sort_record*> expected = sorted;
    std::sort(expected.begin(), expected.end(), [](const sort_record* a, const sort_record* b) {
        return compare_sort_records(*a, *b) < 0;
    });
    sort_records(sorted);
    expect_permutation_of(sorted, records);
    ASSERT_EQ(sorted.size(), expected.size());
    for (std::size_t i = 0; i < sorted.size(); ++i)
        ASSERT_EQ(std::memcmp(sorted[i]->bytes, expected[i]->bytes, sort_record_size), 0) << i;
}

}  // namespace
}  // namespace bomreport
