#include "extraction.h"

#include <cstdint>
#include <span>

#include "extract_reader.h"
#include "progress_count.h"
#include "record_filter.h"
#include "record_sort.h"
#include "report.h"
#include "run_files.h"

namespace bomreport {
namespace {

// Writes the held batch as the next run. The first run opens the run set,
// and with it the run's private directory, which the records hold from
// then on to the end of the report.
void write_held_batch(matching_records& records) {
    if (!records.runs)
        records.runs = open_run_set();
    write_run(*records.runs, records.ranks, records.store);
    records.store.release();
}

}  // namespace

matching_records::matching_records() = default;
matching_records::~matching_records() = default;

void extraction(const console& terminal, const run_settings& settings, const selection_flags& flags,
                matching_records& records) {
    record_store& store = records.store;
    std::uint16_t matching_count = 0;
    progress_count progress(terminal);
    try {
        extract_reader reader(settings.input_file_list);
        std::int16_t category_number = 0;
        while (reader.read_packed(store.next_block(), category_number, flags)) {
            const char* length_text = store.next_block().bytes + sort_length_offset;
            if (!record_filter(category_number, length_text, flags))
                continue;
            ++matching_count;
            progress.show(matching_count);
            if (store.add())
                write_held_batch(records);
        }
        progress.flush();
        records.count = matching_count;
        if (matching_count == 0)
            fatal("\nNo records exist matching selection criteria");
    } catch (...) {
        // The count stands on the console before the message that ends the
        // run, whatever ends it.
        progress.flush();
        throw;
    }
}

void sort_matching_records(const console& terminal, matching_records& records) {
    if (records.count < store_slots) {
        records.head_order = heads_in_order(records.store);
        return;
    }
    // The remainder after the last full batch is the last run.
    if (!records.store.empty())
        write_held_batch(records);
    // The merge takes the stream slots of the standard input and output and
    // closes both for good. Nothing is written to the output after the
    // count, so its line is finished first, while the stream is still open.
    merge_runs(*records.runs, records.ranks, [&terminal] {
        console_finish_output(terminal);
        close_standard_streams();
    });
}

void report_matching_records(const run_settings& settings, matching_records& records) {
    if (records.count < store_slots) {
        report_from_table(settings, records.store, records.head_order);
        return;
    }
    report_from_sort_file(settings, *records.runs);
}

}  // namespace bomreport
