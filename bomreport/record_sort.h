// The sort of a batch of sort records: the in-memory sort of a small
// extraction and the sort of each run before it is written.
#pragma once

#include <span>

#include "head_ranks.h"
#include "records.h"

namespace bomreport {

// Puts the references in record comparison order. Records that compare
// equal may come in any order among themselves.
// REQUIRES: records.size() <= 2000 (a batch of the store).
void sort_records(std::span<sort_record*> records);
// The same, numbering the heads in ranks, which keeps them for the merge.
// REQUIRES: records.size() <= 2000.
void sort_records(std::span<sort_record*> records, head_ranks& ranks);

}  // namespace bomreport
