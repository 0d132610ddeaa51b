// The processing run: extraction of the matching records from the extract
// files, then their sort (in memory or through run files and the merge),
// then the report.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <span>

#include "categories.h"
#include "console.h"
#include "fatal.h"
#include "head_ranks.h"
#include "records.h"
#include "run_settings.h"

namespace bomreport {

// Records held in memory at most; from this count on they go through run
// files and the merge.
constexpr int store_slots = 2000;

// The record store: the sort records of the current batch, in the order
// they passed the filter until they are sorted. The blocks of the 2000
// slots are taken from one arena got at the first record and reused for
// every batch, instead of a heap block got and released per record: the
// store never holds more than 2000, so the arena is all it ever needs.
class record_store {
  public:
    record_store() = default;
    record_store(const record_store&) = delete;
    record_store& operator=(const record_store&) = delete;

    // The block the next record is packed into, in place: the reader packs
    // every line there, and add() keeps it when it passes the filter.
    sort_record& next_block() { return arena_ ? arena_[static_cast<std::size_t>(held_)] : staged_; }

    // Keeps the record packed into next_block() in the next slot. True when
    // the store is full then.
    bool add() {
        if (!arena_) {
            arena_.reset(new (std::nothrow) sort_record[store_slots]);
            if (!arena_)
                fatal("\nOut of memory");
            arena_[0] = staged_;
        }
        slots_[static_cast<std::size_t>(held_)] = &arena_[static_cast<std::size_t>(held_)];
        return ++held_ == store_slots;
    }

    std::span<sort_record*> held() {
        return std::span(slots_.data(), static_cast<std::size_t>(held_));
    }

    // Empties the store; its blocks are used again for the next batch.
    void release() { held_ = 0; }

  private:
    std::unique_ptr<sort_record[]> arena_;
    // The first record's block until the arena is got with the first record
    // that passes.
    sort_record staged_{};
    std::array<sort_record*, store_slots> slots_{};
    int held_ = 0;
};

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
