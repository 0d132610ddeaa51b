// The report writer: the input-file listing page and the category pages of
// the bill of materials, from the sorted records in memory or from the sort
// file.
#pragma once

#include <cstdint>
#include <span>

#include "platform.h"
#include "record_store.h"
#include "records.h"
#include "run_files.h"
#include "run_settings.h"

namespace bomreport {

// Writes the whole report from the records held in the store, whose heads
// head_order gives in record comparison order (heads_in_order).
// REQUIRES: 1 <= store.size() <= 1999.
void report_from_table(const run_settings& settings, const record_store& store,
                       std::span<const std::uint32_t> head_order);

// Writes the whole report from the sort file "s___0000.tmp" that the merge
// created and left open in runs.sort_file, reading it from its start
// through that stream; after its last record it closes and deletes it and
// removes the private directory of runs. A sort file that cannot be
// read from its start ends the run with "\nError opening sort file for
// read".
void report_from_sort_file(const run_settings& settings, run_set& runs);

}  // namespace bomreport
