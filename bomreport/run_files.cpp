#include "run_files.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "fatal.h"
#include "record_sort.h"
#include "sort_record_reader.h"

namespace bomreport {
namespace {

// The temporary files' traffic. A run goes out in blocks of
// sort_block_size bytes, and the sort file in blocks of sort_block_size or,
// from large_merge_runs runs on, of large_sort_block_size; the merge reads
// each run in chunks of run_chunk_size bytes (sort_record_reader), and the
// report reads the sort file back in chunks of the sort file's block size:
// the same reads and writes the C library's streams with buffers of those
// sizes make, without a call per record. A write costs about as much as
// touching two or three pages of a buffer for the first time, so the large
// block pays only for a large sort file. All of them share one static room
// (a stream that a failure leaves open is still flushed by the program's
// end): its first block is the run's, then the sort file's in the merge,
// then the report's, so that the pages the first run touches serve every
// step after it; behind it lie the runs' read buffers, which stay below
// 300 KB for a full merge.
constexpr std::size_t run_chunk_size = 16 * 1024;
constexpr std::size_t sort_block_size = 64 * 1024;
constexpr std::size_t large_sort_block_size = 256 * 1024;
constexpr int large_merge_runs = 9;
constexpr std::size_t run_chunk_room = run_chunk_size + sort_record_size;
constexpr std::size_t sort_block_room = large_sort_block_size + sort_record_size;
alignas(4096) char traffic_room[sort_block_room + max_runs * run_chunk_room];
char* const sort_block = traffic_room;
// The sort file's block size, which the report reads it back in.
std::size_t sort_file_block_size = sort_block_size;

std::span<char> run_read_buffer(std::size_t run) {
    return std::span(traffic_room + sort_block_room + run * run_chunk_room, run_chunk_room);
}

// One run while it is merged: its smallest record not yet written to the
// sort file (in the run's read buffer) with its key, and its reader.
struct merge_head {
    const sort_record* record = nullptr;
    record_key key{};
    // The rank of the record's head, unranked when the numbering of the
    // extraction does not hold it: such a record is compared byte by byte.
    std::uint32_t head_rank = head_ranks::unranked;
    sort_record_reader reader;
    // The run's number: its name and its temporary file in the run set.
    std::size_t run = 0;
    const char* name = nullptr;
};

// The record comparison of two heads' records, by their keys where both
// heads are ranked.
inline int compare_heads(const merge_head& a, const merge_head& b) {
    if (a.head_rank != head_ranks::unranked && b.head_rank != head_ranks::unranked)
        return compare_keyed(a.key, *a.record, b.key, *b.record);
    return compare_sort_records(*a.record, *b.record);
}

bool head_greater(const merge_head* a, const merge_head* b) {
    return compare_heads(*a, *b) > 0;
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
    std::sort(order.begin(), order.begin() + count,
              [](const merge_head* a, const merge_head* b) { return compare_heads(*a, *b) < 0; });
}

// Takes the next record of a run into its head. True when a whole record
// was read; false when the read ran into the run's end (bytes short of a
// whole record there are dropped); a read error ends the run with
// "\nError reading merge file %s".
bool read_head(merge_head& head, const head_ranks& ranks) {
    const sort_record* record = head.reader.read();
    if (!record) {
        if (head.reader.failed())
            fatal("\nError reading merge file %s", head.name);
        return false;
    }
    // Records of a run come in order: most share the head of the one before
    // and so its rank, which is compared while the one before is still in
    // the buffer. A head with a NUL (a damaged record) is never among the
    // ranked ones.
    if (!head.reader.same_chunk() || head.head_rank == head_ranks::unranked ||
        !same_head(head.record->bytes, record->bytes))
        head.head_rank = ranks.rank_of_head(*record);
    head.record = record;
    head.key = key_of(head.head_rank, *record);
    return true;
}

// A run file's or the sort file's block being filled: the records go out
// in blocks of block_size, a record that straddles two split between them,
// so that every write but the last begins and ends on a page of the file
// (a write that ends within a page costs the file system more).
struct block_writer {
    std::FILE* file;
    const char* failure;
    std::size_t block_size;
    std::size_t used = 0;

    // The room for the next record when it fits the block whole, else null.
    char* room() { return block_size - used >= sort_record_size ? sort_block + used : nullptr; }
    // Takes the record written into room().
    void taken() { used += sort_record_size; }

    void write(const char* record) {
        // Mostly the record fits the block whole: a copy of fixed size.
        if (char* to = room()) {
            std::memcpy(to, record, sort_record_size);
            taken();
            return;
        }
        const std::size_t first = block_size - used;
        std::memcpy(sort_block + used, record, first);
        used = block_size;
        flush();
        std::memcpy(sort_block, record + first, sort_record_size - first);
        used = sort_record_size - first;
    }
    void flush() {
        if (used > 0 && std::fwrite(sort_block, 1, used, file) != used)
            fatal("%s", failure);
        used = 0;
    }
};

}  // namespace

std::unique_ptr<run_set> open_run_set() {
    std::unique_ptr<run_set> runs(new (std::nothrow) run_set);
    if (!runs)
        fatal("\nOut of memory");
    if (!runs->directory.create())
        fatal("\nError opening merge file for write");
    return runs;
}

void write_run(run_set& runs, head_ranks& ranks, record_store& batch) {
    if (runs.run_count == max_runs)
        fatal("\nOnly %d merge files allowed", max_runs);
    const std::vector<ordered_record> order = records_in_order(batch);
    // The merge ranks the records it reads back among the heads numbered
    // here; a head the numbering has no room for is compared byte by byte.
    const head_ranks& heads = batch.heads();
    for (std::uint32_t number = 0; number < heads.size(); ++number)
        ranks.number(heads.head(number));

    const std::size_t run = static_cast<std::size_t>(runs.run_count);
    char* name = runs.run_names[run].data();
    std::snprintf(name, 13, "m___%04d.tmp", runs.run_count);
    std::FILE* file = runs.run_files[run].create(runs.directory, name);
    if (!file)
        fatal("\nError opening merge file for write");
    block_writer out{file, "\nError writing merge file", sort_block_size};
    for (const ordered_record& record_in_order : order) {
        if (char* to = out.room()) {
            batch.copy_record(record_in_order.place, to);
            out.taken();
            continue;
        }
        sort_record record;
        batch.copy_record(record_in_order.place, record.bytes);
        out.write(record.bytes);
    }
    out.flush();
    if (std::fflush(file) != 0)
        fatal("\nError writing merge file");
    ++runs.run_count;
}

void merge_runs(run_set& runs, head_ranks& ranks, const std::function<void()>& close_console) {
    const int written = runs.run_count;
    ranks.rank();
    std::FILE* sort_file = runs.sort_file.create(runs.directory, sort_file_name);
    if (!sort_file)
        fatal("\nError opening sort file for write");
    close_console();

    std::array<merge_head, max_runs> heads;
    std::array<merge_head*, max_runs> order{};
    for (int k = 0; k < written; ++k) {
        merge_head& head = heads[static_cast<std::size_t>(k)];
        head.run = static_cast<std::size_t>(k);
        head.name = runs.run_names[head.run].data();
        // Read from its start through the stream it was written with.
        std::FILE* stream = runs.run_files[head.run].stream();
        if (!stream || std::fseek(stream, 0, SEEK_SET) != 0)
            fatal("\nError opening merge file %s", head.name);
        head.reader = sort_record_reader(stream, run_read_buffer(head.run));
        if (!read_head(head, ranks))
            fatal("\nError reading merge file %s", head.name);
        order[static_cast<std::size_t>(k)] = &head;
    }
    sort_heads(order, written);

    sort_file_block_size = written >= large_merge_runs ? large_sort_block_size : sort_block_size;
    block_writer out{sort_file, "\nError writing sort file", sort_file_block_size};
    int& count = runs.run_count;
    while (count > 1) {
        merge_head& smallest = *order[0];
        out.write(smallest.record->bytes);
        if (!read_head(smallest, ranks)) {
            runs.run_files[smallest.run].close();
            smallest.reader = sort_record_reader();
            --count;
            if (count > 0) {
                std::copy(order.begin() + 1, order.begin() + count + 1, order.begin());
                sort_heads(order, count);
            }
        }
        sift_down(order, count);
    }
    // The last run (the only one, when just one was written) follows in
    // its own order.
    merge_head& last = *order[0];
    out.write(last.record->bytes);
    while (const sort_record* record = last.reader.read())
        out.write(record->bytes);
    if (last.reader.failed())
        fatal("\nError reading merge file %s", last.name);
    runs.run_files[last.run].close();
    count = 0;
    out.flush();
    if (std::fflush(sort_file) != 0)
        fatal("\nError writing sort file");

    // Each run is closed; a run file that cannot be deleted stays on disk,
    // and the run goes on.
    for (int k = written - 1; k >= 0; --k)
        runs.run_files[static_cast<std::size_t>(k)].remove();
}

std::span<char> sort_file_read_room() {
    return std::span(sort_block, sort_file_block_size + sort_record_size);
}

void close_standard_streams() {
    std::fflush(stdout);
    std::fclose(stdin);
    std::fclose(stdout);
}

}  // namespace bomreport
