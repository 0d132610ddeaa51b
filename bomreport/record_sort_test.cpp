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
    sort_record record;
    pack_sort_record_fields(category, size, length, description, record);
    return record;
}

std::string bytes_of(const sort_record& record) {
    return std::string(record.bytes, sort_record_size);
}

// Keeps the records in the store, in this order.
void fill(record_store& store, const std::vector<sort_record>& records) {
    for (const sort_record& record : records) {
        store.next_block() = record;
        store.add();
    }
}

// The records of the store in the order of the places, each as written to a
// run: they must be those given (with zeros behind the length text's NUL),
// each once, in record comparison order.
void expect_sorted_records(const record_store& store, const std::vector<ordered_record>& order,
                           std::vector<sort_record> given) {
    std::vector<std::string> sorted;
    for (const ordered_record& in_order : order) {
        sort_record record;
        store.copy_record(in_order.place, record.bytes);
        sorted.push_back(bytes_of(record));
        if (sorted.size() > 1) {
            sort_record before;
            std::memcpy(before.bytes, sorted[sorted.size() - 2].data(), sort_record_size);
            ASSERT_LE(compare_sort_records(before, record), 0) << sorted.size();
        }
    }
    std::vector<std::string> expected;
    for (sort_record& record : given) {
        char* text = record.bytes + sort_length_offset;
        std::size_t length = length_text_size(record);
        std::memset(text + length, 0, sort_record_size - sort_length_offset - length);
        expected.push_back(bytes_of(record));
    }
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);
}

// The order must be that of the record comparison, whatever the heads and
// length texts: equal heads, length texts alike in their first eight bytes,
// shorter and longer ones, and bytes behind the length text's NUL, which
// take no part.
TEST(SortRecords, GivesTheRecordComparisonOrder) {
    const char* sizes[] = {"W8X31", "W8X3", "L4X4X1/4", "C10X15.3"};
    const char* lengths[] = {
        "120",       "96",         "120.5",      "1234567.5",   "1234567.25",
        "12345678",  "1234567",    "(-)",        "1",           "99999999999999999999.5",
        "123456.25", "123456.125", "12345678.5", "12345678.25", "123456789"};
    const char* descriptions[] = {"BEAM", "BEAM ", "ANGLE", "WIDE FLANGE BEAM"};
    std::mt19937 random(7);
    std::vector<sort_record> records;
    for (int i = 0; i < 1500; ++i) {
        records.push_back(packed(static_cast<int>(random() % 9), sizes[random() % 4],
                                 lengths[random() % 15], descriptions[random() % 4]));
        records.back().bytes[sort_record_size - 1] = static_cast<char>(random() % 2);
    }
    record_store store;
    fill(store, records);
    expect_sorted_records(store, records_in_order(store), records);

    // Heads whose records all tie in the key's eight bytes: each head's
    // records in order, and never mixed with the next head's.
    record_store tied;
    std::vector<sort_record> tied_records;
    for (const char* description : {"BEAM", "ANGLE", "CHANNEL"})
        for (const char* length : {"12345678.5", "12345678.25", "12345678", "12345678.5"})
            tied_records.push_back(packed(1, "W8X31", length, description));
    fill(tied, tied_records);
    expect_sorted_records(tied, records_in_order(tied), tied_records);
}

// A batch of 2000 with more distinct heads than one byte of their rank
// holds, heads alike in the words they are hashed by, and length texts that
// tie in their first bytes; then the same store emptied and filled again.
TEST(SortRecords, OrdersManyHeadsAndLongLengthTexts) {
    std::mt19937 random(11);
    record_store store;
    for (int batch = 0; batch < 2; ++batch) {
        std::vector<sort_record> records;
        for (int i = 0; i < store_slots; ++i) {
            std::string description =
                "A DESCRIPTION LONGER THAN THE HASHED WORDS " + std::to_string(random() % 700);
            std::string size = "SIZE SHARED UP TO HERE" + std::to_string(random() % 3);
            std::string length = "123456" + std::to_string(random() % 50) + ".5";
            if (random() % 4 == 0)
                length = std::to_string(random() % 500);
            records.push_back(packed(static_cast<int>(random() % 9), size, length, description));
        }
        for (std::size_t i = 0; i < records.size(); ++i) {
            store.next_block() = records[i];
            EXPECT_EQ(store.add(), i + 1 == records.size());
        }
        expect_sorted_records(store, records_in_order(store), records);
        store.release();
        EXPECT_TRUE(store.empty());
        EXPECT_EQ(store.heads().size(), 0u);
    }
}

// The in-memory sort puts the heads in order: the records of each head,
// taken head by head, are the records in record comparison order but for
// the order of the length texts within a head.
TEST(SortRecords, PutsTheHeadsInOrder) {
    std::mt19937 random(3);
    std::vector<sort_record> records;
    for (int i = 0; i < 1999; ++i)
        records.push_back(packed(static_cast<int>(1 + random() % 8),
                                 "S" + std::to_string(random() % 12), std::to_string(random() % 99),
                                 "D" + std::to_string(random() % 9)));
    record_store store;
    fill(store, records);
    const std::vector<std::uint32_t> order = heads_in_order(store);
    ASSERT_EQ(order.size(), store.heads().size());
    for (std::size_t i = 1; i < order.size(); ++i)
        ASSERT_LT(std::memcmp(store.heads().head(order[i - 1]), store.heads().head(order[i]),
                              sort_length_offset),
                  0)
            << i;
}

}  // namespace
}  // namespace bomreport
