// The run of markquant from its command line: read "parts.txt", order it,
// write "quant.in" and "mark.in".
#pragma once

#include <optional>

namespace markquant {

// Answers a first argument that asks for the usage text ("--help", "-h",
// "-?" or "/?") or the version line ("--version"): writes it to the
// standard output, closes that, and gives the exit status, 0, or 255 after
// a message on standard error when the text could not be written whole (a
// closed or full output). No file is touched. Gives nothing for every other
// command line.
std::optional<int> option_answer(int argc, const char* const* argv);

// Runs markquant in the current directory with the command line's
// arguments (argv[0] is the program); the first argument is the run mode,
// whatever it is (main() has let option_answer take the options first).
// Returns the exit status: 0 after a normal run, 1 after a run whose parts
// list held records not read whole (their lines named on standard error,
// the outputs written all the same); every failure ends the run through
// fatal() with status 255: no run mode argument (no file touched), "parts.txt" missing or
// unreadable, a failed create, write or close of the new "quant.in" or
// "mark.in", the job directory's lock not had; after every failure the old
// pair stands as it was and no new file is left.
int markquant_main(int argc, const char* const* argv);

}  // namespace markquant
