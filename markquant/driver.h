// The run of markquant from its command line: read "parts.txt", order it,
// write "quant.in" and "mark.in".
#pragma once

namespace markquant {

// Runs markquant in the current directory with the command line's
// arguments (argv[0] is the program). "--help" or "--version" as the first
// argument prints the usage text or the version line to the standard output
// and returns 0 without touching any file; any other first argument is the
// run mode. Returns the exit status, 0 after a normal run; every failure ends the run through
// fatal() with status 255: no run mode argument (no file touched), "parts.txt" missing or
// unreadable, a failed create, write or close of the new "quant.in" or
// "mark.in", the job directory's lock not had; after every failure the old
// pair stands as it was and no new file is left.
int markquant_main(int argc, const char* const* argv);

}  // namespace markquant
