#include "extraction.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <new>
#include <span>

#include "extract_reader.h"
#include "fatal.h"
#include "records.h"
#include "report.h"
#include "run_files.h"

namespace bomreport {
namespace {

constexpr int store_slots = 2000;

// The record store: the sort records of the current batch, each its own
// block, in the order they passed the filter until they are sorted.
class record_store {
  public:
    record_store() = default;
    record_store(const record_store&) = delete;
    record_store& operator=(const record_store&) = delete;
    ~record_store() { release(); }

    // Packs the record into a new block in the next slot. True when the
    // store is full then.
    bool add(const extract_record& record) {
        sort_record* block = new (std::nothrow) sort_record;
        if (!block)
            fatal("\nOut of memory");
        pack_sort_record(record, *block);
        slots_[static_cast<std::size_t>(held_++)] = block;
        return held_ == store_slots;
    }

    std::span<sort_record*> held() {
        return std::span(slots_.data(), static_cast<std::size_t>(held_));
    }

    void release() {
        for (sort_record* block : held())
            delete block;
        held_ = 0;
    }

  private:
    std::array<sort_record*, store_slots> slots_{};
    int held_ = 0;
};

// The running count on the console. Every count is written; the output is
// pushed out now and then so that a console shows it as it grows without a
// write per record.
class progress_count {
  public:
    progress_count() {
        std::printf("\nRecords extracted: %5u", 0u);
        std::fflush(stdout);
        last_flush_ = std::chrono::steady_clock::now();
    }

    void show(unsigned count) {
        std::printf("\b\b\b\b\b%5u", count);
        auto now = std::chrono::steady_clock::now();
        if (now - last_flush_ >= std::chrono::milliseconds(100)) {
            std::fflush(stdout);
            last_flush_ = now;
        }
    }

  private:
    std::chrono::steady_clock::time_point last_flush_;
};

}  // namespace

void extraction(const run_settings& settings, const selection_flags& flags) {
    record_store store;
    run_set runs;
    std::uint16_t matching_count = 0;
    try {
        progress_count progress;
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
        std::fflush(stdout);
        if (matching_count == 0)
            fatal("\nNo records exist matching selection criteria");
    } catch (const fatal_exit&) {
        // The count stands on the console before the message that ends the run.
        std::fflush(stdout);
        throw;
    }

    if (matching_count < store_slots) {
        std::span<sort_record*> records = store.held();
        std::sort(records.begin(), records.end(), [](const sort_record* a, const sort_record* b) {
            return compare_sort_records(*a, *b) < 0;
        });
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
