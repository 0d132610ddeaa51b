// The main driver of bomreport: the run order of the program.
#pragma once

#include "console.h"

namespace bomreport {

// Runs bomreport once on the console: sets up the category map, clears the
// screen, prints the banner, holds the dialogue and the category selection,
// then extracts, sorts and reports. Returns the exit status 0; every failure
// ends the run through fatal().
int bomreport_main(const console& terminal);

}  // namespace bomreport
