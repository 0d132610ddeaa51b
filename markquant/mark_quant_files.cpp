#include "mark_quant_files.h"

#include <cstring>
#include <string>

#include "decimal_number.h"
#include "feet_inch_text.h"

namespace markquant {
namespace {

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

void write_mark_record(dos_text_writer& mark, long long mark_number, const parts_row& row) {
    // Three lines: "%d\n", "%f\n", "%f\n".
    mark.print("%lld\n%f\n%f\n", mark_number, static_cast<double>(row.first_real),
               static_cast<double>(row.second_real));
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
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const parts_row& row = rows[k];
        if (!is_length_row(row)) {
            if (number_of_text(row.category_number) <= 7)
                continue;
            write_mark_record(mark, mark_number, row);
            if (ends_group(rows, k, true)) {
                write_quantity_record(quant, quantity, mark_number, row, row.length_text);
                quantity = 1;
                ++mark_number;
            } else {
                ++quantity;
            }
            continue;
        }
        write_mark_record(mark, mark_number, row);
        switch (mode) {
            case run_mode::individual:
                if (ends_group(rows, k, true)) {
                    std::string line = feet_inch_text(static_cast<float>(length_of_row(row)));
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
                    std::string line = feet_inch_text(static_cast<float>(sum));
                    write_quantity_record(quant, quantity, mark_number, row, line.c_str());
                    quantity = 1;
                    running_total = 0.0f;
                    ++mark_number;
                } else {
                    running_total = static_cast<float>(sum);
                }
                break;
            }
            case run_mode::other:
                break;
        }
    }
}

}  // namespace markquant
