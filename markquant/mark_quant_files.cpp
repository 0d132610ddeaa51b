#include "mark_quant_files.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decimal_number.h"
#include "feet_inch_text.h"
#include "real_text.h"

namespace markquant {
namespace {

// A length or a sum taken as a 32-bit float. A value beyond the float's
// range becomes an infinity of its sign instead of an undefined conversion.
float as_float(double value) {
    if (value > FLT_MAX)
        return HUGE_VALF;
    if (value < -FLT_MAX)
        return -HUGE_VALF;
    return static_cast<float>(value);
}

// The line ends of the mark file, written as they stand in it.
constexpr char dos_line_end[] = {'\r', '\n'};

// The decimal text of the mark number, as "%lld" writes it. The number
// starts at 1 and only ever rises by one, so its digits are carried by hand
// rather than formatted anew for every group.
class mark_number_text {
  public:
    mark_number_text() { digits_[sizeof digits_ - 1] = '1'; }

    std::string_view text() const { return {digits_ + first_, sizeof digits_ - first_}; }
    long long value() const { return value_; }

    void next() {
        ++value_;
        std::size_t place = sizeof digits_;
        while (place > first_ && digits_[place - 1] == '9')
            digits_[--place] = '0';
        if (place == first_)
            digits_[--first_] = '1';
        else
            ++digits_[place - 1];
    }

  private:
    // Right-aligned; a 64-bit number has at most 19 digits.
    char digits_[20] = {};
    std::size_t first_ = sizeof digits_ - 1;
    long long value_ = 1;
};

// The mark records of the rows, three lines each: "%lld\n" of the mark
// number, "%f\n" of the first real, "%f\n" of the second. A record is
// put together with its DOS line ends and written in one piece.
void write_mark_record(dos_text_writer& mark, std::string_view mark_number, float first_real,
                       float second_real) {
    char record[24 + 2 * real_text_room + 3 * sizeof dos_line_end];
    char* p = record;
    std::memcpy(p, mark_number.data(), mark_number.size());
    p += mark_number.size();
    std::memcpy(p, dos_line_end, sizeof dos_line_end);
    p += sizeof dos_line_end;
    p += real_text(first_real, p);
    std::memcpy(p, dos_line_end, sizeof dos_line_end);
    p += sizeof dos_line_end;
    p += real_text(second_real, p);
    std::memcpy(p, dos_line_end, sizeof dos_line_end);
    p += sizeof dos_line_end;
    mark.write_translated(record, static_cast<std::size_t>(p - record));
}

// The quantity record of a group: five lines, the quantity, the mark
// number, the size, the description and the length line; each line feed in
// the texts is written as carriage return and line feed.
void write_quantity_record(dos_text_writer& quant, long long quantity, long long mark_number,
                           const char* size, const char* description, const char* length_line) {
    quant.print("%lld\n%lld\n%s\n%s\n%s\n", quantity, mark_number, size, description, length_line);
}

}  // namespace

run_mode run_mode_of(std::string_view argument) {
    if (argument == "I")
        return run_mode::individual;
    if (argument == "T")
        return run_mode::total;
    return run_mode::other;
}

bool is_length_text(const char* length_text) {
    return number_of_text(length_text) != 0;
}

double length_of_text(const char* length_text) {
    const char* p = length_text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        ++p;
    const char* end = p + std::strlen(p);
    std::size_t length = decimal_number_length(p, end);
    return length == 0 ? 0.0 : decimal_to_double({p, length});
}

void write_mark_quant_records(const numbered_parts& parts, const std::vector<std::uint32_t>& order,
                              run_mode mode, dos_text_writer& quant, dos_text_writer& mark) {
    // What the records need of each distinct text, worked out once: whether
    // a category number lets a row without a length leave its records,
    // whether a length text makes a length row, and its length.
    std::vector<char> listed_without_length(parts.category_numbers.count());
    for (std::uint32_t t = 0; t < parts.category_numbers.count(); ++t)
        listed_without_length[t] = number_of_text(parts.category_numbers.text(t)) > 7;
    std::vector<char> gives_length(parts.length_texts.count());
    std::vector<double> length_of(parts.length_texts.count());
    for (std::uint32_t t = 0; t < parts.length_texts.count(); ++t) {
        gives_length[t] = is_length_text(parts.length_texts.text(t));
        length_of[t] = length_of_text(parts.length_texts.text(t));
    }
    const std::size_t n = order.size();
    // The rows are taken in order from all over the table: a block of them
    // at a time is gathered in a tight loop, whose reads the processor can
    // carry out side by side, and the records are written from the block.
    // A block holds the row after its last too, as the next row is compared.
    constexpr std::size_t block = 4096;
    std::vector<numbered_row> gathered(std::min(n, block + 1));
    std::size_t gathered_from = 0;
    std::size_t gathered_to = 0;
    auto gather_from = [&](std::size_t k) {
        gathered_from = k;
        gathered_to = std::min(n, k + block + 1);
        for (std::size_t j = k; j < gathered_to; ++j)
            gathered[j - k] = parts.rows[order[j]];
    };
    // Row k of the order, for a k in the block gathered last.
    auto rows = [&](std::size_t k) -> const numbered_row& { return gathered[k - gathered_from]; };
    // Whether row k ends its group for the texts compared: it is the last
    // row, or row k + 1 (listed or not) differs from it in one of them.
    auto ends_group = [&](std::size_t k, bool compare_length) {
        if (k + 1 == n)
            return true;
        const numbered_row& row = rows(k);
        const numbered_row& next = rows(k + 1);
        return row.category_number_id != next.category_number_id || row.size_id != next.size_id ||
               (compare_length && row.length_text_id != next.length_text_id) ||
               row.description_id != next.description_id;
    };
    // The counters are wider than 16 bits: with every record of the parts
    // list read, a group can hold more rows than 32767.
    long long quantity = 1;
    mark_number_text mark_number;
    auto write_quantity = [&](const numbered_row& row, const char* length_line) {
        write_quantity_record(quant, quantity, mark_number.value(), parts.sizes.text(row.size_id),
                              parts.descriptions.text(row.description_id), length_line);
        quantity = 1;
        mark_number.next();
    };
    // The length line of a group of equal length texts, made once for each
    // of the last length texts met in a slot of this cache: a list of a
    // million distinct lengths would take 32 bytes a text for a line of
    // each.
    struct length_line {
        std::uint32_t length_text = 0;
        std::string line;
    };
    std::vector<length_line> individual_length_lines(
        mode == run_mode::individual ? std::min<std::size_t>(parts.length_texts.count(), 4096) : 0);
    float running_total = 0.0f;
    for (std::size_t k = 0; k < n; ++k) {
        if (k + 1 >= gathered_to)
            gather_from(k);
        const numbered_row& row = rows(k);
        if (!gives_length[row.length_text_id]) {
            if (!listed_without_length[row.category_number_id])
                continue;
            write_mark_record(mark, mark_number.text(), row.first_real, row.second_real);
            if (ends_group(k, true)) {
                write_quantity(row, parts.length_texts.text(row.length_text_id));
            } else {
                ++quantity;
            }
            continue;
        }
        write_mark_record(mark, mark_number.text(), row.first_real, row.second_real);
        switch (mode) {
            case run_mode::individual:
                if (ends_group(k, true)) {
                    // A feet-and-inch text is never empty.
                    length_line& cached = individual_length_lines[row.length_text_id %
                                                                  individual_length_lines.size()];
                    if (cached.line.empty() || cached.length_text != row.length_text_id) {
                        cached.length_text = row.length_text_id;
                        cached.line = feet_inch_text(as_float(length_of[row.length_text_id]));
                    }
                    write_quantity(row, cached.line.c_str());
                } else {
                    ++quantity;
                }
                break;
            case run_mode::total: {
                // A row without a length after a length row ends the length
                // group too, so that every length is counted in the record
                // of its own group.
                bool group_ends = ends_group(k, false) || !gives_length[rows(k + 1).length_text_id];
                double sum = static_cast<double>(running_total) + length_of[row.length_text_id];
                if (group_ends) {
                    write_quantity(row, feet_inch_text(as_float(sum)).c_str());
                    running_total = 0.0f;
                } else {
                    running_total = as_float(sum);
                }
                break;
            }
            case run_mode::other:
                break;
        }
    }
}

}  // namespace markquant
