#include "report.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "categories.h"
#include "fatal.h"
#include "formatted_text.h"
#include "length.h"
#include "platform.h"
#include "record_store.h"
#include "report_output.h"
#include "run_files.h"
#include "sort_record_reader.h"

namespace bomreport {
namespace {

// Page layout figures. The line count of a category page runs one ahead of
// the lines printed on it: the page header prints 9 lines (the title line
// behind the form feed, a blank line, PROJECT, COMPANY, a rule, and the four
// lines of the column heading) but sets the count to 10. A description block
// (two "|" lines and the description) adds 3 and an item line 1, as printed.
// So a description block still goes on a page that holds up to 54 lines
// (count 55), and an item line on one that holds up to 57 (count 58): a
// category page never holds more than 58 lines, and a description block is
// begun only where at least one item line still fits under it.
constexpr int header_line_count = 10;
constexpr int description_block_lines = 3;
constexpr int description_break_above = 55;
constexpr int item_break_above = 58;
constexpr std::size_t listing_rows = 35;

// How the next record relates to the item being collected.
enum record_change {
    new_category = 0,
    new_description = 1,
    new_size = 2,
    same_item = 3,
};

// The report state for one report: the stream, the page and item counters
// and the two records of the one-record look-ahead.
struct report_writer {
    report_writer(const run_settings& run, report_stream& stream)
        : settings(run),
          out(stream),
          project_line(formatted_text("PROJECT: %-56.50sDATE: %-8s\n", run.project_text.c_str(),
                                      run.date_text.c_str())) {}

    const run_settings& settings;
    report_stream& out;
    // The PROJECT line, the same on every page: formatted once.
    const std::string project_line;
    // The title lines of the category pages, each formatted for its first
    // page; empty until then.
    std::array<std::string, category_count> titles;
    std::int16_t page_number = 0;
    std::int16_t line_count = 0;
    std::uint16_t item_number = 0;
    quantity_group group;
    // The first record of the item being collected.
    extract_record current;
    // The record just read.
    extract_record next;
};

// The category's row and name through the category map. A number outside
// the map can only come from a damaged sort file; it takes the row that
// unmapped numbers take.
int category_row(int number) {
    if (number < 0 || number > highest_mapped_category)
        number = 0;
    return category_index(number);
}
const char* category_name(int number) {
    return category_names[static_cast<std::size_t>(category_row(number))];
}

record_change classify_record(const extract_record& current, const extract_record& next) {
    if (current.category_number != next.category_number)
        return new_category;
    if (std::strcmp(current.description, next.description) != 0)
        return new_description;
    if (std::strcmp(current.size, next.size) != 0)
        return new_size;
    return same_item;
}

// The input file's last-written date as "%2d-%02d-%02d" of month, day and
// two-digit year.
std::string file_date_text(const std::string& name) {
    std::FILE* file = open_resolved(name, "r");
    if (!file)
        fatal("Error opening file %s", name.c_str());
    calendar_date date;
    bool known = file_last_written_date(file, date);
    std::fclose(file);
    if (!known)
        fatal("Error calling DOS function");
    char text[40];
    std::snprintf(text, sizeof text, "%2d-%02d-%02d", date.month, date.day,
                  (date.year % 100 + 100) % 100);
    return text;
}

void print_file_listing(report_writer& writer) {
    report_stream& out = writer.out;
    const run_settings& settings = writer.settings;
    out.write("\fSTRUCTURAL BILL OF MATERIALS - ");
    out.write("INPUT FILE LISTING\n\n");
    out.write(writer.project_line);
    out.print("COMPANY: %-56.50sPAGE: %8c\n", settings.company_text.c_str(), 'A');
    out.write(std::string(79, '_') + "\n");
    out.write(std::string(25, ' ') + "|" + std::string(27, ' ') + "|");
    out.print("\n%-16s%-9s|  %-16s%-9s|  %-16s%s\n", "FILE NAME", "DATE", "FILE NAME", "DATE",
              "FILE NAME", "DATE");
    out.write(std::string(25, '_') + "|" + std::string(27, '_') + "|" + std::string(25, '_') +
              "\n");

    // The names run down the first column, then the second, then the third.
    std::vector<std::string> names = writer.settings.input_file_list;
    std::sort(names.begin(), names.end());
    std::size_t count = names.size();
    out.write(std::string(25, ' ') + "|" + std::string(15, ' '));
    if (count > listing_rows)
        out.write(std::string(12, ' ') + "|");
    for (std::size_t row = 0; row < listing_rows && row < count; ++row) {
        out.print("\n%-15s%-10s|", names[row].c_str(), file_date_text(names[row]).c_str());
        if (row + listing_rows < count) {
            const std::string& name = names[row + listing_rows];
            out.print("  %-15s%-10s|", name.c_str(), file_date_text(name).c_str());
        }
        if (row + 2 * listing_rows < count) {
            const std::string& name = names[row + 2 * listing_rows];
            out.print("  %-15s%s", name.c_str(), file_date_text(name).c_str());
        }
    }
    out.write("\n");
}

// The column heading of a category page, under its COMPANY line.
const std::string& column_heading() {
    static const std::string heading = std::string(79, '_') + "\n" + "      |\n" +
                                       " ITEM | DESCRIPTION\n" +
                                       "  NO  | QUANTITY               SIZE\n" +
                                       std::string(6, '_') + "|" + std::string(72, '_') + "\n";
    return heading;
}

void print_page_header(report_writer& writer, int category_number) {
    report_stream& out = writer.out;
    const run_settings& settings = writer.settings;
    std::string& title = writer.titles[static_cast<std::size_t>(category_row(category_number))];
    if (title.empty())
        title = formatted_text("\fSTRUCTURAL BILL OF MATERIALS FOR %s\n\n",
                               category_name(category_number));
    out.write(title);
    out.write(writer.project_line);
    writer.page_number = static_cast<std::int16_t>(writer.page_number + 1);
    out.print("COMPANY: %-56.50sPAGE: %8d\n", settings.company_text.c_str(), writer.page_number);
    out.write(column_heading());
    writer.line_count = header_line_count;
}

void print_description_block(report_writer& writer, const extract_record& record) {
    if (writer.line_count > description_break_above)
        print_page_header(writer, record.category_number);
    writer.out.print("      |\n      |\n      | %.71s\n", record.description);
    writer.line_count = static_cast<std::int16_t>(writer.line_count + description_block_lines);
}

// Every item line stands under its description: a new page repeats the
// header and the description block.
void print_item_line(report_writer& writer, const extract_record& record) {
    if (writer.line_count > item_break_above) {
        print_page_header(writer, record.category_number);
        print_description_block(writer, record);
    }
    if (record.category_number == miscellaneous_category) {
        writer.out.print("%05u | %-20u   %-10s\n", static_cast<unsigned>(writer.item_number),
                         static_cast<unsigned>(writer.group.group_pieces), record.size);
    } else {
        std::string total = format_total_length(writer.group.group_total);
        writer.out.print("%05u | %-20s   %-10s\n", static_cast<unsigned>(writer.item_number),
                         total.c_str(), record.size);
    }
    writer.line_count = static_cast<std::int16_t>(writer.line_count + 1);
}

// Prints the item in hand and makes the next record the first of a new
// item, whose quantity the caller then gives.
void close_item(report_writer& writer) {
    ++writer.item_number;
    print_item_line(writer, writer.current);
    copy_extract_record(writer.current, writer.next);
}

void start_category(report_writer& writer) {
    close_item(writer);
    print_page_header(writer, writer.current.category_number);
    print_description_block(writer, writer.current);
}

void start_description(report_writer& writer) {
    close_item(writer);
    print_description_block(writer, writer.current);
}

// The current record holds the first record of the report, the group its
// quantity.
void begin_items(report_writer& writer) {
    print_page_header(writer, writer.current.category_number);
    print_description_block(writer, writer.current);
}

// The next record holds the record just read, or the first of an item:
// ends the item in hand where the next one begins a new one. False when it
// belongs to the item in hand.
bool next_begins_item(report_writer& writer) {
    switch (classify_record(writer.current, writer.next)) {
        case new_category:
            start_category(writer);
            return true;
        case new_description:
            start_description(writer);
            return true;
        case new_size:
            close_item(writer);
            return true;
        case same_item:
            break;
    }
    return false;
}

void take_next_record(report_writer& writer) {
    if (next_begins_item(writer))
        writer.group = quantity_group{};
    add_to_group(writer.group, writer.next);
}

// The records of the report in order, each taken as the next record. A
// record whose head (category digits, description and size) is byte for
// byte that of the record before it belongs to the item in hand: it is not
// unpacked and compared field by field, only its length text counts.
class sorted_records {
  public:
    // The first record, which begins the items.
    void take_first(report_writer& writer, const sort_record& record) {
        unpack_sort_record(record, writer.current);
        std::memcpy(head_, record.bytes, sort_length_offset);
        add_to_group(writer.group, writer.current);
        begin_items(writer);
    }

    void take_next(report_writer& writer, const sort_record& record) {
        if (same_head(head_, record.bytes)) {
            // The length text is read where it lies when its terminator is
            // within the record, as packing leaves it (a record damaged on
            // disk may lack it, and is unpacked).
            if (record.bytes[sort_record_size - 1] == '\0') {
                add_length_text_to_group(writer.group, writer.current.category_number,
                                         record.bytes + sort_length_offset);
                return;
            }
            writer.next.category_number = writer.current.category_number;
            unpack_length_text(record, writer.next);
            add_to_group(writer.group, writer.next);
            return;
        }
        std::memcpy(head_, record.bytes, sort_length_offset);
        unpack_sort_record(record, writer.next);
        take_next_record(writer);
    }

  private:
    char head_[sort_length_offset];
};

void print_last_item(report_writer& writer) {
    ++writer.item_number;
    print_item_line(writer, writer.current);
}

void end_report(report_writer& writer) {
    writer.out.write("\f");
    writer.out.close();
}

}  // namespace

void report_from_table(const run_settings& settings, const record_store& store,
                       std::span<const std::uint32_t> head_order) {
    // The records of one head make one item: its quantity is theirs.
    const head_ranks& heads = store.heads();
    std::vector<quantity_group> quantities(heads.size());
    std::vector<int> category_numbers(heads.size());
    for (std::uint32_t number = 0; number < heads.size(); ++number)
        category_numbers[number] = head_category_number(heads.head(number));
    store.for_each([&](const record_store::entry& record, std::uint32_t) {
        add_length_text_to_group(quantities[record.head], category_numbers[record.head],
                                 record.length_text);
    });

    report_stream out(settings.report_destination, settings.project_text);
    report_writer writer(settings, out);
    print_file_listing(writer);
    if (!head_order.empty()) {
        unpack_head(heads.head(head_order[0]), writer.current);
        writer.group = quantities[head_order[0]];
        begin_items(writer);
        for (std::size_t at = 1; at < head_order.size(); ++at) {
            const quantity_group& quantity = quantities[head_order[at]];
            unpack_head(heads.head(head_order[at]), writer.next);
            if (next_begins_item(writer)) {
                writer.group = quantity;
                continue;
            }
            // Heads that differ only in how their category digits are
            // written (never two that the packing made) are one item.
            writer.group.group_total += quantity.group_total;
            writer.group.group_pieces =
                static_cast<std::uint16_t>(writer.group.group_pieces + quantity.group_pieces);
        }
        print_last_item(writer);
    }
    end_report(writer);
}

void report_from_sort_file(const run_settings& settings, run_set& runs) {
    // Read from its start through the stream the merge wrote it with.
    std::FILE* sort_file = runs.sort_file.stream();
    if (!sort_file || std::fseek(sort_file, 0, SEEK_SET) != 0)
        fatal("\nError opening sort file for read");
    sort_record_reader records(sort_file, sort_file_read_room());
    report_stream out(settings.report_destination, settings.project_text);
    report_writer writer(settings, out);
    print_file_listing(writer);
    // A sort file without one whole record gives a report without category
    // pages rather than an item made of nothing.
    const sort_record* record = records.read();
    bool any_record = record != nullptr;
    if (any_record) {
        sorted_records items;
        items.take_first(writer, *record);
        while ((record = records.read()) != nullptr)
            items.take_next(writer, *record);
    }
    if (records.failed())
        fatal("\nError reading sort file");
    // The last temporary file is gone, and its directory goes after it.
    runs.sort_file.remove();
    runs.directory.remove();
    if (any_record)
        print_last_item(writer);
    end_report(writer);
}

}  // namespace bomreport
