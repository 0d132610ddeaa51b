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

// The running count on the console. Every count is written, so the console
// gets the same bytes whether it is a terminal, a pipe or a file; but the
// counts are handed to the standard output only when flush_interval has
// passed since the last time (and at the end). A terminal then sees the
// count move a few times a second, and neither a terminal nor a pipe gets a
// write per record. Only the range of counts not yet shown is kept, and
// their text is made when it is written, so the memory held does not grow
// with the number of records. The clock is read once per clock_stride
// counts, not per record.
class progress_count {
  public:
    progress_count() {
        std::printf("\nRecords extracted: %5u", 0u);
        std::fflush(stdout);
        last_flush_ = std::chrono::steady_clock::now();
    }

    void show(unsigned count) {
        if (first_pending_ == 0)
            first_pending_ = count;
        last_pending_ = count;
        if (count % clock_stride != 0)
            return;
        auto now = std::chrono::steady_clock::now();
        if (now - last_flush_ >= flush_interval) {
            flush();
            last_flush_ = now;
        }
    }

    // Writes every count not yet shown to the standard output, in order.
    void flush() {
        if (first_pending_ != 0) {
            char chunk[chunk_size];
            std::size_t used = 0;
            for (unsigned count = first_pending_;; ++count) {
                if (chunk_size - used < count_room) {
                    std::fwrite(chunk, 1, used, stdout);
                    used = 0;
                }
                int length = std::snprintf(chunk + used, count_room, "\b\b\b\b\b%5u", count);
                used += length > 0 ? static_cast<std::size_t>(length) : 0;
                if (count == last_pending_)
                    break;
            }
            std::fwrite(chunk, 1, used, stdout);
            first_pending_ = 0;
        }
        std::fflush(stdout);
    }

  private:
    static constexpr unsigned clock_stride = 128;
    static constexpr std::chrono::milliseconds flush_interval{250};
    // Room for one rewrite of the count (five backspaces, at most five
    // digits, the terminator) and the chunk the rewrites are made in.
    static constexpr std::size_t count_room = 16;
    static constexpr std::size_t chunk_size = 16 * 1024;

    std::chrono::steady_clock::time_point last_flush_;
    // The counts not yet written, first to last; 0 when there are none
    // (counts start at 1).
    unsigned first_pending_ = 0;
    unsigned last_pending_ = 0;
};

}  // namespace

void extraction(const run_settings& settings, const selection_flags& flags) {
    record_store store;
    run_set runs;
    std::uint16_t matching_count = 0;
    progress_count progress;
    try {
        extract_reader reader(settings.input_file_list);
        std::int16_t category_number = 0;
        while (reader.read_packed(store.next_block(), category_number, flags)) {
            const char* length_text = store.next_block().bytes + sort_length_offset;
            if (!record_filter(category_number, length_text, flags))
                continue;
            ++matching_count;
            progress.show(matching_count);
            if (store.add()) {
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
