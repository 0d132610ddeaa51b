// Fuzz target: the extract reader over arbitrary file bytes (CR LF and lone
// CR, Ctrl-Z, missing bars and commas, NUL bytes, huge fields), and the
// packing of what it reads into sort records.
//
// The bytes are one extract file, listed twice, so that the end of a file
// and the opening of the next one are covered too. The file lives in
// memory (a memfd opened again through /proc/self/fd).
//
// Properties:
// - the reader always ends, and it makes progress: a record takes at least
//   20 characters of the file, so a file gives no more records than that
//   allows;
// - a run that fails ends with "\nError reading input file", nothing else;
// - every record's category number lies in 0 to 99 and every text field
//   ends inside its room;
// - its packed sort record is exactly 121 bytes with no NUL before the
//   length text, the length text's NUL at byte 97 + its length, zeros
//   behind it; unpacking and packing again gives the same bytes, and the
//   record compares equal to itself;
// - the record filter gives an answer for every record and selection;
// - read_packed (which parses lines where they lie in the read buffer)
//   gives the same category numbers, the same sort records for the selected
//   categories and the same failure as the general reader followed by
//   pack_sort_record.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "extract_reader.h"
#include "fatal.h"
#include "record_filter.h"
#include "records.h"
#include "testing/general_extract_reader.h"

namespace {

// The shortest line that gives all four fields: opening mark, a digit,
// three characters, a size, three, a length text, three, a field, two, a
// field, two, a description.
constexpr std::size_t shortest_record = 20;

static_assert(sizeof(bomreport::sort_record) == 121);

int memory_file() {
    static int descriptor = memfd_create("extract", 0);
    if (descriptor < 0)
        std::abort();
    return descriptor;
}

bool ends_within(const char* field, std::size_t room) {
    return std::memchr(field, '\0', room + 1) != nullptr;
}

void check_sort_record(const bomreport::extract_record& record) {
    using namespace bomreport;
    sort_record packed;
    std::memset(packed.bytes, 0x55, sizeof packed.bytes);
    pack_sort_record(record, packed);
    if (std::memchr(packed.bytes, '\0', sort_length_offset) != nullptr)
        std::abort();
    std::size_t length = std::strlen(record.length_text);
    if (length > length_text_room || packed.bytes[sort_length_offset + length] != '\0' ||
        std::memcmp(packed.bytes + sort_length_offset, record.length_text, length) != 0)
        std::abort();
    for (std::size_t i = sort_length_offset + length; i < sort_record_size; ++i)
        if (packed.bytes[i] != '\0')
            std::abort();
    char digits[8];
    std::snprintf(digits, sizeof digits, "%2d", record.category_number);
    if (std::memcmp(packed.bytes, digits, 2) != 0)
        std::abort();

    extract_record unpacked;
    unpack_sort_record(packed, unpacked);
    if (unpacked.category_number != record.category_number)
        std::abort();
    sort_record again;
    pack_sort_record(unpacked, again);
    if (std::memcmp(again.bytes, packed.bytes, sort_record_size) != 0)
        std::abort();
    if (compare_sort_records(packed, again) != 0)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int descriptor = memory_file();
    if (ftruncate(descriptor, 0) != 0)
        std::abort();
    if (size > 0 && pwrite(descriptor, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    const std::string name = "/proc/self/fd/" + std::to_string(descriptor);
    const std::vector<std::string> files = {name, name};

    // The selection follows from the first byte, so that every filter path
    // is reached.
    bomreport::set_up_category_map();
    bomreport::selection_flags flags{};
    for (std::size_t i = 0; i < flags.size(); ++i)
        flags[i] = size > 0 && (data[0] >> i & 1);

    std::vector<std::string> general;
    std::string general_failure;
    std::size_t records = 0;
    try {
        bomreport::general_extract_reader reader(files);
        bomreport::extract_record record;
        while (reader.read(record)) {
            if (++records > 2 * (size / shortest_record))
                std::abort();
            if (record.category_number < 0 || record.category_number > 99)
                std::abort();
            if (!ends_within(record.size, bomreport::size_room) ||
                !ends_within(record.length_text, bomreport::length_text_room) ||
                !ends_within(record.description, bomreport::description_room))
                std::abort();
            check_sort_record(record);
            (void)bomreport::record_filter(record.category_number, record.length_text, flags);
            std::string line(1, static_cast<char>(record.category_number));
            if (flags[static_cast<std::size_t>(
                    bomreport::category_index(record.category_number))]) {
                bomreport::sort_record packed;
                bomreport::pack_sort_record(record, packed);
                line.append(packed.bytes, sizeof packed.bytes);
            }
            general.push_back(line);
        }
    } catch (const bomreport::fatal_exit& failure) {
        if (failure.message() != "\nError reading input file" || failure.status() != 1)
            std::abort();
        general_failure = failure.message();
    }

    std::size_t taken = 0;
    std::string packed_failure;
    try {
        bomreport::extract_reader reader(files);
        bomreport::sort_record packed;
        std::int16_t number = 0;
        while (reader.read_packed(packed, number, flags)) {
            std::string line(1, static_cast<char>(number));
            if (flags[static_cast<std::size_t>(bomreport::category_index(number))])
                line.append(packed.bytes, sizeof packed.bytes);
            if (taken >= general.size() || general[taken] != line)
                std::abort();
            ++taken;
        }
    } catch (const bomreport::fatal_exit& failure) {
        packed_failure = failure.message();
    }
    if (taken != general.size() || packed_failure != general_failure)
        std::abort();
    return 0;
}
