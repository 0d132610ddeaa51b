#include "extraction.h"

namespace bomreport {

// Placeholder until the processing run is built: the program ends where the
// processing run begins.
void extraction(const run_settings&, const selection_flags&) {}

}  // namespace bomreport
