// The standard input, output and error as both programs find them at
// their start.
#pragma once

namespace steel {

// Opens each of the standard input, output and error that is closed at the
// program's start on the null device, so that no file the program opens
// later takes a standard stream's place (a message would otherwise be
// written into it). Called first thing in main().
void open_closed_standard_descriptors();

}  // namespace steel
