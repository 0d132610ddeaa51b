// Run files and the merge: sorted batches of sort records written to the
// run files "m___%04d.tmp" while the extract files are read, and the single
// merge of all runs into the sort file "s___0000.tmp", all in the run's
// private directory.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <span>

#include "head_ranks.h"
#include "platform.h"
#include "record_store.h"
#include "records.h"

namespace bomreport {

constexpr int max_runs = 18;
constexpr const char* sort_file_name = "s___0000.tmp";

// The temporary files of a run that goes through the merge, and the run's
// private directory that holds them. The sort-file way holds the run set
// from before its first run file to the end of its report: open_run_set
// makes the directory, the report removes it after the sort file, and the
// run set's destruction removes it with whatever is in it when the run
// ends on an error. Beside it, the runs written so far (their count and
// the run name table) and the temporary files, each open from its creation
// to its deletion: the run files from their writing to the end of the
// merge, the sort file from the merge to the end of the report. The
// directory is declared first, so that it goes last, after the files in
// it are closed.
struct run_set {
    private_directory directory;
    int run_count = 0;
    std::array<std::array<char, 13>, max_runs> run_names{};
    std::array<temporary_file, max_runs> run_files{};
    temporary_file sort_file;
};

// Makes the run set of a run whose first run file is due, with its private
// directory. Ends the run with "\nOut of memory" when there is no room for
// it, and with "\nError opening merge file for write", as when the first
// run file cannot be created, when the directory cannot be made.
std::unique_ptr<run_set> open_run_set();

// The run writer: writes the records of the batch, in record comparison
// order, as the next run file of runs, in its private directory; the file
// stays open for the merge. The batch's heads are numbered in ranks, by
// which the merge compares the records it reads back; the records
// themselves are left to the caller. Ends the run with "\nOnly %d merge
// files allowed" when 18 runs exist already, and with "\nError opening
// merge file for write" or "\nError writing merge file" when the file
// cannot be created or written.
// REQUIRES: 1 <= batch.size() <= 2000; runs.directory.made().
void write_run(run_set& runs, head_ranks& ranks, record_store& batch);

// The merge: creates the sort file in the private directory, held in
// runs.sort_file, calls
// close_console (which closes the standard input and output for good), then
// merges every run of runs in one pass into the sort file, reading each run
// back through the stream it was written with and comparing the records by
// the ranks of their heads among those numbered in ranks while the runs
// were written, closes the runs and deletes the run files from the last to
// the first. On return the sort file is complete and still open for the
// report, and the run count is 0. Every failure ends the run; the files stay
// on disk then.
// REQUIRES: runs.run_count >= 1.
void merge_runs(run_set& runs, head_ranks& ranks, const std::function<void()>& close_console);

// The room the report reads the sort file through, in chunks of its size
// less one record's (the sort file's block size): the merge's, free once it
// is over.
std::span<char> sort_file_read_room();

// Flushes and closes the standard output and closes the standard input;
// neither may be used afterwards. The merge needs their stream slots.
void close_standard_streams();

}  // namespace bomreport
