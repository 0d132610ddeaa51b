/*
 * Checks packing, unpacking, comparing, measuring and copying of records in memory alone.
 * make_record builds an extract record from plain strings and pack turns it into the sort record's
 * bytes, so the tests of layout, comparison and length all go through pack_sort_record. Damaged
 * records are made by overwriting bytes after packing. Each test builds its own records, so their
 * order does not matter.
 */
#include "records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace bomreport {
namespace {

// The fields start zeroed and strncpy writes no further than the room, so the last byte stays NUL
// even when a text fills its field; a longer text is cut silently.
extract_record make_record(int number, const std::string& size, const std::string& length,
                           const std::string& description) {
    extract_record record;
    record.category_number = static_cast<std::int16_t>(number);
    std::strncpy(record.size, size.c_str(), size_room);
    std::strncpy(record.length_text, length.c_str(), length_text_room);
    std::strncpy(record.description, description.c_str(), description_room);
    return record;
}

sort_record pack(const extract_record& source) {
    sort_record record;
    // Filled with x first, so that a byte the packing leaves unwritten shows up instead of passing
    // as a chance blank or zero.
    std::memset(record.bytes, 'x', sort_record_size);
    pack_sort_record(source, record);
    return record;
}

TEST(SortRecord, PacksTheW8X31Line) {
    sort_record record = pack(make_record(1, "W8X31 ", "150.25 ", "WIDE FLANGE BEAM "));
    // The trailing blanks of description and size merge into the padding (17 + 58 = 75), but the
    // one behind 150.25 is kept, since the length text is padded with zeros.
    std::string expected = " 1" + std::string("WIDE FLANGE BEAM ") + std::string(58, ' ') +
                           "W8X31" + std::string(15, ' ') + "150.25 ";
    expected.append(sort_record_size - expected.size(), '\0');
    EXPECT_EQ(std::string(record.bytes, sort_record_size), expected);
}

TEST(SortRecord, CutsAndFillsFieldsToTheirWidths) {
    std::string description(76, 'D');
    // The Z is the 76th character: it fits the extract record but not the 75 bytes of the sort
    // record, so it must be dropped.
    description[75] = 'Z';
    std::string size = "ABCDEFGHIJKLMNOPQRST";  // exactly 20
    std::string length(23, '9');
    sort_record record = pack(make_record(42, size, length, description));
    std::string bytes(record.bytes, sort_record_size);
    EXPECT_EQ(bytes.substr(0, 2), "42");
    EXPECT_EQ(bytes.substr(2, 75), std::string(75, 'D'));
    EXPECT_EQ(bytes.substr(77, 20), size);
    EXPECT_EQ(bytes.substr(97, 23), length);
    EXPECT_EQ(bytes[120], '\0');

    // A one-digit number takes a leading blank, which keeps 9 before 10 in a byte-wise sort.
    EXPECT_EQ(std::string(pack(make_record(0, "", "", "")).bytes, 2), " 0");
    EXPECT_EQ(std::string(pack(make_record(9, "", "", "")).bytes, 2), " 9");
}

TEST(SortRecord, UnpacksWithPaddingKept) {
    sort_record record = pack(make_record(8, "PL1/2", "(-)", "PLATE"));
    extract_record unpacked;
    unpack_sort_record(record, unpacked);
    EXPECT_EQ(unpacked.category_number, 8);
    EXPECT_EQ(std::string(unpacked.size), "PL1/2" + std::string(15, ' '));
    EXPECT_EQ(std::string(unpacked.description), "PLATE" + std::string(70, ' '));
    EXPECT_EQ(std::string(unpacked.length_text), "(-)");

    unpack_sort_record(pack(make_record(42, "", "", "")), unpacked);
    EXPECT_EQ(unpacked.category_number, 42);

    // A record without a NUL (a damaged file) still gives a terminated text.
    std::memset(record.bytes + sort_length_offset, '7', sort_record_size - sort_length_offset);
    // All 24 bytes are 7 here, but only 23 are taken, which leaves the last place of the field for
    // the NUL.
    unpack_sort_record(record, unpacked);
    EXPECT_EQ(std::string(unpacked.length_text), std::string(23, '7'));
}

TEST(RecordComparison, OrdersByteWiseUpToTheLengthTextNul) {
    // strncmp promises only the sign of its result, so values are reduced to -1, 0 or 1 before
    // they are compared.
    auto sign = [](int value) { return (value > 0) - (value < 0); };
    struct comparison_case {
        extract_record a;
        extract_record b;
        int expected;
    };
    // The two records of a pair differ in one field at most, so each sign shows that field's
    // effect alone.
    const comparison_case cases[] = {
        {make_record(1, "W8X31", "10", "BEAM"), make_record(2, "W8X31", "10", "BEAM"), -1},
        {make_record(1, "W8X31", "10", "BEAM"), make_record(1, "W8X31", "10", "ANGLE"), 1},
        {make_record(1, "W8X31", "10", "BEAM"), make_record(1, "W8X35", "10", "BEAM"), -1},
        // Length texts compare as text: 120.5 sorts before 96.
        {make_record(1, "W8X31", "120.5", "BEAM"), make_record(1, "W8X31", "96", "BEAM"), -1},
        // A text that is the beginning of a longer one sorts first.
        {make_record(1, "W8X31", "12", "BEAM"), make_record(1, "W8X31", "12.5", "BEAM"), -1},
        {make_record(1, "W8X31", "12", "BEAM"), make_record(1, "W8X31", "12", "BEAM"), 0},
        // Unsigned codes: a byte above 127 sorts after a letter.
        {make_record(1, "W8X31", "12", "\xE9"), make_record(1, "W8X31", "12", "Z"), 1},
    };
    for (const auto& c : cases) {
        sort_record a = pack(c.a);
        sort_record b = pack(c.b);
        EXPECT_EQ(sign(compare_sort_records(a, b)), c.expected) << c.a.description;
        EXPECT_EQ(sign(compare_sort_records(b, a)), -c.expected) << c.a.description;
    }

    // Bytes behind the NUL take no part.
    sort_record a = pack(make_record(1, "W8X31", "12", "BEAM"));
    sort_record b = a;
    // The length text 12 has its NUL at byte 99, so the comparison ends long before byte 120.
    b.bytes[sort_record_size - 1] = 'q';
    EXPECT_EQ(compare_sort_records(a, b), 0);
}

TEST(SortRecord, SameHeadLooksAtEveryByteBeforeTheLengthTextAndNoOther) {
    sort_record a = pack(make_record(1, "W8X31", "12", "WIDE FLANGE BEAM"));
    for (std::size_t at = 0; at < sort_record_size; ++at) {
        sort_record b = a;
        // Flipping one bit always changes the byte, so the answer must turn from false to true
        // exactly between bytes 96 and 97.
        b.bytes[at] = static_cast<char>(b.bytes[at] ^ 0x40);
        EXPECT_EQ(same_head(a.bytes, b.bytes), at >= sort_length_offset) << at;
    }
}

// The length text runs to its NUL, wherever in its 24 bytes that stands,
// and to 23 characters at most where there is none (a record read back).
TEST(SortRecord, MeasuresTheLengthTextUpToItsNul) {
    // The lengths lie around the edges of the two overlapping 16-byte loads: 7 is seen by the
    // first only, 8 and 15 by both, 16 and 23 by the second only.
    for (std::size_t length : {0u, 1u, 7u, 8u, 15u, 16u, 23u}) {
        sort_record record = pack(make_record(1, "W8X31", std::string(length, '7'), "BEAM"));
        EXPECT_EQ(length_text_size(record), length);
    }
    sort_record full = pack(make_record(1, "W8X31", "12", "BEAM"));
    std::memset(full.bytes + sort_length_offset, '9', sort_record_size - sort_length_offset);
    EXPECT_EQ(length_text_size(full), length_text_room);
}

TEST(ExtractRecord, CopiesAllFourFields) {
    extract_record source = make_record(3, "L4X4", "(-)", "ANGLE");
    // The target differs from the source in all four fields, so one left uncopied would fail.
    extract_record target = make_record(1, "W8X31", "150.25", "BEAM");
    copy_extract_record(target, source);
    EXPECT_EQ(target.category_number, 3);
    EXPECT_STREQ(target.size, "L4X4");
    EXPECT_STREQ(target.length_text, "(-)");
    EXPECT_STREQ(target.description, "ANGLE");
}

}  // namespace
}  // namespace bomreport
