#include "run_files.h"

#include <algorithm>
#include <cstdio>

#include "fatal.h"
#include "record_sort.h"

namespace bomreport {
namespace {

// Stream buffers of the temporary files. The C library's default (a few
// kilobytes) costs a system call per 30-odd records; with these a run file
// of 2000 records goes out in four writes and the merge reads each run in
// chunks of about 135 records, while the 18 read buffers of a full merge
// stay below 300 KB. They are static because a stream that a failure
// leaves open is still flushed by the program's end, which needs its
// buffer then.
constexpr std::size_t run_write_buffer_size = 64 * 1024;
constexpr std::size_t run_read_buffer_size = 16 * 1024;
constexpr std::size_t sort_write_buffer_size = 64 * 1024;
char run_write_buffer[run_write_buffer_size];
char run_read_buffers[max_runs][run_read_buffer_size];
char sort_write_buffer[sort_write_buffer_size];

// One run while it is merged: its smallest record not yet written to the
// sort file, and its open stream.
struct merge_head {
    sort_record record;
    std::FILE* stream = nullptr;
    const char* name = nullptr;
};

bool head_greater(const merge_head* a, const merge_head* b) {
    return compare_sort_records(a->record, b->record) > 0;
}

// Restores the head order after slot 0 has taken a new record. Slots 1 to
// count - 1 form a heap rooted at slot 1 whose children of slot p are 2p and
// 2p + 1, with slot 0 above slot 1; a fully sorted order is such a heap, so
// slot 0 holds the smallest record of all heads afterwards.
void sift_down(std::array<merge_head*, max_runs>& order, int count) {
    int parent = 0;
    int child = 1;
    while (child < count) {
        if (child + 1 < count && head_greater(order[child], order[child + 1]))
            ++child;
        if (!head_greater(order[parent], order[child]))
            break;
        std::swap(order[parent], order[child]);
        parent = child;
        child = 2 * parent;
    }
}

void sort_heads(std::array<merge_head*, max_runs>& order, int count) {
    std::sort(order.begin(), order.begin() + count, [](const merge_head* a, const merge_head* b) {
        return compare_sort_records(a->record, b->record) < 0;
    });
}

// Reads the next record of a run into its head. True when a whole record
// was read; false when the read ran into the run's end (bytes short of a
// whole record there are dropped); a read error ends the run with
// "\nError reading merge file %s".
bool read_head(merge_head& head) {
    std::size_t read = std::fread(head.record.bytes, 1, sort_record_size, head.stream);
    if (read == sort_record_size)
        return true;
    if (std::feof(head.stream) && !std::ferror(head.stream))
        return false;
    fatal("\nError reading merge file %s", head.name);
}

// True when another run still going holds a file under any temporary file
// name (the files that runs holds are this run's own).
bool temporary_names_in_use(const run_set& runs) {
    char name[13];
    for (int run = 0; run < max_runs; ++run) {
        std::snprintf(name, sizeof name, "m___%04d.tmp", run);
        if (!runs.run_files[static_cast<std::size_t>(run)].held() && temporary_file::in_use(name))
            return true;
    }
    return !runs.sort_file.held() && temporary_file::in_use(sort_file_name);
}

}  // namespace

void write_run(run_set& runs, std::span<sort_record*> batch) {
    if (runs.run_count == max_runs)
        fatal("\nOnly %d merge files allowed", max_runs);
    sort_records(batch);

    // A second run in this directory ends before it touches a file of the
    // run that holds them, wherever that run is: writing its runs, merging
    // or reading the sort file for its report.
    if (runs.run_count == 0 && temporary_names_in_use(runs))
        fatal("\nTemporary files are in use by another run");
    const std::size_t run = static_cast<std::size_t>(runs.run_count);
    char* name = runs.run_names[run].data();
    std::snprintf(name, 13, "m___%04d.tmp", runs.run_count);
    std::FILE* file = nullptr;
    temporary_file::outcome created = runs.run_files[run].create(name, file);
    if (created == temporary_file::outcome::in_use)
        fatal("\nTemporary files are in use by another run");
    if (created != temporary_file::outcome::created)
        fatal("\nError opening merge file for write");
    std::setvbuf(file, run_write_buffer, _IOFBF, run_write_buffer_size);
    for (const sort_record* record : batch)
        if (std::fwrite(record->bytes, 1, sort_record_size, file) != sort_record_size)
            fatal("\nError writing merge file");
    bool flushed = std::fflush(file) == 0;
    if (std::fclose(file) != 0 || !flushed)
        fatal("\nError writing merge file");
    ++runs.run_count;
}

void merge_runs(run_set& runs, void (*close_console)()) {
    const int written = runs.run_count;
    std::FILE* sort_file = nullptr;
    temporary_file::outcome created = runs.sort_file.create(sort_file_name, sort_file);
    if (created == temporary_file::outcome::in_use)
        fatal("\nTemporary files are in use by another run");
    if (created != temporary_file::outcome::created)
        fatal("\nError opening sort file for write");
    std::setvbuf(sort_file, sort_write_buffer, _IOFBF, sort_write_buffer_size);
    close_console();

    std::array<merge_head, max_runs> heads;
    std::array<merge_head*, max_runs> order{};
    for (int k = 0; k < written; ++k) {
        merge_head& head = heads[static_cast<std::size_t>(k)];
        head.name = runs.run_names[static_cast<std::size_t>(k)].data();
        head.stream = runs.run_files[static_cast<std::size_t>(k)].open_for_read();
        if (!head.stream)
            fatal("\nError opening merge file %s", head.name);
        std::setvbuf(head.stream, run_read_buffers[k], _IOFBF, run_read_buffer_size);
        if (!read_head(head))
            fatal("\nError reading merge file %s", head.name);
        order[static_cast<std::size_t>(k)] = &head;
    }
    sort_heads(order, written);

    int& count = runs.run_count;
    while (count > 0) {
        merge_head& smallest = *order[0];
        if (std::fwrite(smallest.record.bytes, 1, sort_record_size, sort_file) != sort_record_size)
            fatal("\nError writing sort file");
        if (!read_head(smallest)) {
            std::fclose(smallest.stream);
            smallest.stream = nullptr;
            --count;
            if (count > 0) {
                std::copy(order.begin() + 1, order.begin() + count + 1, order.begin());
                sort_heads(order, count);
            }
        }
        sift_down(order, count);
    }
    bool flushed = std::fflush(sort_file) == 0;
    if (std::fclose(sort_file) != 0 || !flushed)
        fatal("\nError writing sort file");

    // A run file that cannot be deleted stays on disk; the run goes on.
    for (int k = written - 1; k >= 0; --k)
        runs.run_files[static_cast<std::size_t>(k)].remove();
}

void close_standard_streams() {
    std::fflush(stdout);
    std::fclose(stdin);
    std::fclose(stdout);
}

}  // namespace bomreport
