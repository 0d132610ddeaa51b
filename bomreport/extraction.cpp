#include "extraction.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <span>
#include <string>

#include "extract_reader.h"
#include "fatal.h"
#include "record_sort.h"
#include "records.h"
#include "report.h"
#include "run_files.h"

namespace bomreport {
namespace {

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

    // Packs the record into the block of the next slot. True when the
    // store is full then.
    bool add(const extract_record& record) {
        if (!arena_) {
            arena_.reset(new (std::nothrow) sort_record[store_slots]);
            if (!arena_)
                fatal("\nOut of memory");
        }
        sort_record* block = &arena_[static_cast<std::size_t>(held_)];
        pack_sort_record(record, *block);
        slots_[static_cast<std::size_t>(held_++)] = block;
        return held_ == store_slots;
    }

    std::span<sort_record*> held() {
        return std::span(slots_.data(), static_cast<std::size_t>(held_));
    }

    // Empties the store; its blocks are used again for the next batch.
    void release() { held_ = 0; }

  private:
    std::unique_ptr<sort_record[]> arena_;
    std::array<sort_record*, store_slots> slots_{};
    int held_ = 0;
};

// The running count on the console. Every count is written, so the console
// gets the same bytes whether it is a terminal, a pipe or a file; the text
// is gathered here and handed to the standard output only when
// flush_interval has passed since the last time (and at the end). A
// terminal then sees the count move a few times a second, and neither a
// terminal nor a pipe gets a write per record. The clock is read once per
// clock_stride counts, not per record. The text of a whole run is at most
// 10 bytes a count (under 400 KB for the largest count a run can reach).
class progress_count {
  public:
    progress_count() {
        pending_.reserve(64 * 1024);
        std::printf("\nRecords extracted: %5u", 0u);
        std::fflush(stdout);
        last_flush_ = std::chrono::steady_clock::now();
    }

    void show(unsigned count) {
        char text[16];
        int length = std::snprintf(text, sizeof text, "\b\b\b\b\b%5u", count);
        pending_.append(text, static_cast<std::size_t>(length));
        if (count % clock_stride != 0)
            return;
        auto now = std::chrono::steady_clock::now();
        if (now - last_flush_ >= flush_interval) {
            flush();
            last_flush_ = now;
        }
    }

    // Hands every count gathered so far to the standard output.
    void flush() {
        std::fwrite(pending_.data(), 1, pending_.size(), stdout);
        std::fflush(stdout);
        pending_.clear();
    }

  private:
    static constexpr unsigned clock_stride = 128;
    static constexpr std::chrono::milliseconds flush_interval{250};

    std::chrono::steady_clock::time_point last_flush_;
    std::string pending_;
};

}  // namespace

void extraction(const run_settings& settings, const selection_flags& flags) {
    record_store store;
    run_set runs;
    std::uint16_t matching_count = 0;
    progress_count progress;
    try {
        extract_reader reader(settings.input_file_list);
        extract_record record;
        while (reader.read(record)) {
            if (!record_filter(record, flags))
                continue;
            ++matching_count;
            progress.show(matching_count);
            if (store.add(record)) {
                write_run(runs, store.held());
                store.release();
            }
        }
        progress.flush();
        if (matching_count == 0)
            fatal("\nNo records exist matching selection criteria");
    } catch (const fatal_exit&) {
        // The count stands on the console before the message that ends the run.
        progress.flush();
        throw;
    }

    if (matching_count < store_slots) {
        std::span<sort_record*> records = store.held();
        sort_records(records);
        report_from_table(settings,
                          std::span<const sort_record* const>(records.data(), records.size()));
        return;
    }
    // The remainder after the last full batch is the last run.
    if (!store.held().empty()) {
        write_run(runs, store.held());
        store.release();
    }
    merge_runs(runs, close_standard_streams);
    report_from_sort_file(settings);
}

}  // namespace bomreport
