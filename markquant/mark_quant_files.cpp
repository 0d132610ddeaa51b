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

bool same_text(const char* a, const char* b) {
    return std::strcmp(a, b) == 0;
}

// Whether row k ends its group for the texts compared: it is the last row,
// or row k + 1 (listed or not) differs from it in one of them.
bool ends_group(const std::vector<parts_row>& rows, std::size_t k, bool compare_length) {
    if (k + 1 == rows.size())
        return true;
    const parts_row& row = rows[k];
    const parts_row& next = rows[k + 1];
    return !same_text(row.category_number, next.category_number) ||
           !same_text(row.size, next.size) ||
           (compare_length && !same_text(row.length_text, next.length_text)) ||
           !same_text(row.description, next.description);
}

// The texts of the mark records' lines, each made with its fixed format
// and kept for the next record that needs the same value. Formatting a
// real with "%f" is by far the dearest step of writing the mark file, and
// a parts list repeats its reals (and a group's rows share a mark number),
// so each distinct value is formatted once rather than once per row. The
// cache is a table of small sets found by the real's bits: a value that
// loses its entry is simply formatted again.
class mark_record_texts {
  public:
    // The table grows with the parts list up to its largest size, so a
    // short list does not pay for clearing 8 MB.
    explicit mark_record_texts(std::size_t rows) {
        while (set_bits_ < max_set_bits && (std::size_t{1} << set_bits_) < rows)
            ++set_bits_;
        reals_.resize(std::size_t{2} << set_bits_);
    }

    // "%lld\n" of the mark number.
    std::string_view mark_number_line(long long mark_number) {
        if (!mark_number_valid_ || mark_number != mark_number_) {
            int length = std::snprintf(mark_number_text_, text_room, "%lld\n", mark_number);
            mark_number_length_ = length > 0 ? static_cast<std::size_t>(length) : 0;
            mark_number_ = mark_number;
            mark_number_valid_ = true;
        }
        return {mark_number_text_, mark_number_length_};
    }

    // "%f\n" of the real.
    std::string_view real_line(float value) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        // Two entries per set; the one used last stays in front.
        real_entry* set = &reals_[((bits * 2654435761u) >> (32 - set_bits_)) * 2];
        if (!(set[0].valid && set[0].bits == bits)) {
            if (set[1].valid && set[1].bits == bits) {
                std::swap(set[0], set[1]);
            } else {
                set[1] = set[0];
                real_entry& entry = set[0];
                int length =
                    std::snprintf(entry.text, text_room, "%f\n", static_cast<double>(value));
                entry.length = static_cast<std::uint8_t>(length > 0 ? length : 0);
                entry.bits = bits;
                entry.valid = true;
            }
        }
        return {set[0].text, set[0].length};
    }

  private:
    // Room for the longest "%f\n" of a float (a sign, 39 digits, the point
    // and six decimals, the line feed) and of a 64-bit number.
    static constexpr std::size_t text_room = 56;
    // At most 2^16 sets of two entries: 8 MB, little beside the table of a
    // large parts list, and enough to hold tens of thousands of distinct
    // reals; at least 2^4 sets.
    static constexpr unsigned max_set_bits = 16;
    unsigned set_bits_ = 4;

    struct real_entry {
        std::uint32_t bits = 0;
        bool valid = false;
        std::uint8_t length = 0;
        char text[text_room];
    };

    std::vector<real_entry> reals_;
    long long mark_number_ = 0;
    bool mark_number_valid_ = false;
    std::size_t mark_number_length_ = 0;
    char mark_number_text_[text_room];
};

void write_mark_record(dos_text_writer& mark, mark_record_texts& texts, long long mark_number,
                       const parts_row& row) {
    // Three lines: "%d\n", "%f\n", "%f\n".
    mark.write(texts.mark_number_line(mark_number));
    mark.write(texts.real_line(row.first_real));
    mark.write(texts.real_line(row.second_real));
}

void write_quantity_record(dos_text_writer& quant, long long quantity, long long mark_number,
                           const parts_row& row, const char* length_line) {
    // Five lines: "%d\n", "%d\n", "%s\n", "%s\n", "%s\n".
    quant.print("%lld\n%lld\n%s\n%s\n%s\n", quantity, mark_number, row.size, row.description,
                length_line);
}

}  // namespace

run_mode run_mode_of(std::string_view argument) {
    if (argument == "I")
        return run_mode::individual;
    if (argument == "T")
        return run_mode::total;
    return run_mode::other;
}

bool is_length_row(const parts_row& row) {
    return number_of_text(row.length_text) != 0;
}

double length_of_row(const parts_row& row) {
    const char* p = row.length_text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        ++p;
    const char* end = p + std::strlen(p);
    std::size_t length = decimal_number_length(p, end);
    return length == 0 ? 0.0 : decimal_to_double({p, length});
}

void write_mark_quant_records(const std::vector<parts_row>& rows, run_mode mode,
                              dos_text_writer& quant, dos_text_writer& mark) {
    // The counters are wider than 16 bits: with every record of the parts
    // list read, a group can hold more rows than 32767.
    long long quantity = 1;
    long long mark_number = 1;
    float running_total = 0.0f;
    mark_record_texts texts(rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const parts_row& row = rows[k];
        if (!is_length_row(row)) {
            if (number_of_text(row.category_number) <= 7)
                continue;
            write_mark_record(mark, texts, mark_number, row);
            if (ends_group(rows, k, true)) {
                write_quantity_record(quant, quantity, mark_number, row, row.length_text);
                quantity = 1;
                ++mark_number;
            } else {
                ++quantity;
            }
            continue;
        }
        write_mark_record(mark, texts, mark_number, row);
        switch (mode) {
            case run_mode::individual:
                if (ends_group(rows, k, true)) {
                    std::string line = feet_inch_text(as_float(length_of_row(row)));
                    write_quantity_record(quant, quantity, mark_number, row, line.c_str());
                    quantity = 1;
                    ++mark_number;
                } else {
                    ++quantity;
                }
                break;
            case run_mode::total: {
                // A row without a length after a length row ends the length
                // group too, so that every length is counted in the record
                // of its own group.
                bool group_ends = ends_group(rows, k, false) || !is_length_row(rows[k + 1]);
                double sum = static_cast<double>(running_total) + length_of_row(row);
                if (group_ends) {
                    std::string line = feet_inch_text(as_float(sum));
                    write_quantity_record(quant, quantity, mark_number, row, line.c_str());
                    quantity = 1;
                    running_total = 0.0f;
                    ++mark_number;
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
