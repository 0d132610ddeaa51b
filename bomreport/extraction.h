// The processing run: extraction of the matching records from the extract
// files, then their sort (in memory or through run files and the merge),
// then the report.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "categories.h"
#include "console.h"
#include "fatal.h"
#include "head_ranks.h"
#include "record_store.h"
#include "run_settings.h"

namespace bomreport {

// The run files and the sort file of a run that goes through the merge,
// with the private directory that holds them (run_files.h).
struct run_set;

// The matching records of the run, handed from the extraction to the sort
// and from the sort to the report.
struct matching_records {
    matching_records();
    ~matching_records();
    matching_records(const matching_records&) = delete;
    matching_records& operator=(const matching_records&) = delete;

    // The records of the batch not yet written as a run.
    record_store store;
    // Below 2000 records, once sorted: the store's heads in order.
    std::vector<std::uint32_t> head_order;
    // The numbering of the heads of the records written as runs, by which
    // the merge compares the records it reads.
    head_ranks ranks;
    // The runs written so far and their private directory, got with the
    // first run and held to the end of the report; none below 2000 records.
    std::unique_ptr<run_set> runs;
    // Records that passed the filter; at least 1 once the extraction is over.
    std::uint16_t count = 0;
};

// Reads the extract files in list order and keeps every record that passes
// the filter of flags in records, each full batch of 2000 written as the next
// run; the console shows the running count. Ends the run with "\nNo records
// exist matching selection criteria" when none matched; every failure ends
// the run through fatal(), after the count shown so far.
// REQUIRES: records is empty.
void extraction(const console& terminal, const run_settings& settings, const selection_flags& flags,
                matching_records& records);

// Sorts the records: below 2000 the store in memory; otherwise the remainder
// becomes the last run and the merge combines all runs into the sort file,
// finishing the output line of the terminal and closing the standard input
// and output for good.
void sort_matching_records(const console& terminal, matching_records& records);

// Writes the report of the sorted records: from the store, or from the sort
// file, which is deleted at the end.
void report_matching_records(const run_settings& settings, matching_records& records);

}  // namespace bomreport
