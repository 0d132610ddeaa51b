// The sort of a batch of sort records: the in-memory sort of a small
// extraction and the sort of each run before it is written.
#pragma once

#include <span>

#include "records.h"

namespace bomreport {

// Puts the references in record comparison order. Records that compare
// equal may come in any order among themselves.
void sort_records(std::span<sort_record*> records);

}  // namespace bomreport
