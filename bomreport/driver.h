// The main driver of bomreport: the run order of the program.
#pragma once

#include <optional>

#include "console.h"

namespace bomreport {

// Answers a first argument that asks for the usage text ("--help", "-h",
// "-?" or "/?") or the version line ("--version"): writes it to the
// standard output, closes that, and gives the exit status, 0, or 1 after a
// message on standard error when the text could not be written whole (a
// closed or full output). Nothing is read, cleared or touched on disk.
// Gives nothing for every other command line, whose arguments are ignored.
std::optional<int> option_answer(int argc, const char* const* argv);

// Runs bomreport once on the console: sets up the category map, clears the
// screen, prints the banner, holds the dialogue and the category
// selection, then extracts, sorts and reports, and finishes the console's
// output. Returns the exit status 0; every failure ends the run through
// fatal().
int bomreport_main(const console& terminal);

// Runs `work` on the console and gives its exit status, making every
// exception that leaves it a fatal end: a fatal() end prints its message
// (and reason); a std::bad_alloc anywhere prints "\nOut of memory", and any
// other exception "\nInternal error", each with exit status 1. The run's
// files are let go first: the exception on its way out, then the removal of
// everything still registered for removal (the report's new file, the
// print job, the private directory with the run and sort files).
int run_with_fatal_ends(const console& terminal, int (*work)(const console& terminal));

}  // namespace bomreport
