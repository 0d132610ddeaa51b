// The command-line options both programs answer before any run: the usage
// text and the version line.
#pragma once

#include <optional>

namespace steel {

// Answers a first argument that asks for the usage text ("--help", "-h",
// "-?" or "/?": a Linux user's and a Windows or DOS user's words) or the
// version line ("--version": the program's name and the project's
// version): writes it to the standard output, closes that, and gives the
// exit status, 0, or failure_status after "PROGRAM: cannot write to
// standard output" on standard error when the text could not be written
// whole (a closed or full output). Gives nothing for every other command
// line.
std::optional<int> option_answer(int argc, const char* const* argv, const char* program,
                                 const char* usage_text, int failure_status);

}  // namespace steel
