// The sorts of the record store: the in-memory sort of a small extraction
// and the sort of each batch before it is written as a run.
#pragma once

#include <cstdint>
#include <vector>

#include "record_store.h"

namespace bomreport {

// The in-memory sort: the numbers of the store's heads in record comparison
// order of the heads. The records of one head differ only in their length
// texts, which the report adds up whatever their order, so the heads in
// order give the report of the records in order.
std::vector<std::uint32_t> heads_in_order(record_store& store);

// The sort of a batch: the places of the store's records (record_store::at)
// in record comparison order. Records that compare equal may come in any
// order among themselves.
std::vector<std::uint32_t> records_in_order(record_store& store);

}  // namespace bomreport
