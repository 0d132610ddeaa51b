// The main driver of bomreport: the run order of the program.
#pragma once

#include "console.h"

namespace bomreport {

// Runs bomreport once on the console. With "--help" or "--version" as the
// first argument it prints the usage text or the version line and returns 0
// at once: nothing is read, cleared or touched on disk. Otherwise the
// arguments are ignored: it sets up the category map, clears the screen,
// prints the banner, holds the dialogue and the category selection, then
// extracts, sorts and reports, and finishes the console's output. Returns
// the exit status 0; every failure ends the run through fatal().
int bomreport_main(int argc, const char* const* argv, const console& terminal);

}  // namespace bomreport
