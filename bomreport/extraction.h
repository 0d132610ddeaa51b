// The processing run: extraction of the matching records from the extract
// files, the sort (in memory or through run files and the merge) and the
// report.
#pragma once

#include "categories.h"
#include "run_settings.h"

namespace bomreport {

// Runs extraction, sort and report once. Returns when the report is
// complete; every failure ends the run through fatal().
void extraction(const run_settings& settings, const selection_flags& flags);

}  // namespace bomreport
