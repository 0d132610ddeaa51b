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

// A record of the store in the batch's order: its place (record_store::at),
// and the first eight bytes of its length text as one integer (the first
// byte highest, zeros from its NUL on) with its length, by which it is
// ordered among the records of its head.
struct ordered_record {
    std::uint64_t key;
    std::uint32_t length;
    std::uint32_t place;
};

// The sort of a batch: the store's records in record comparison order.
// Records that compare equal may come in any order among themselves.
std::vector<ordered_record> records_in_order(record_store& store);

}  // namespace bomreport
