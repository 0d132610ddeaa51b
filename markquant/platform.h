// What markquant asks of the platform: only that its standard descriptors
// are open. platform_posix.cpp holds the POSIX side, platform_windows.cpp
// the Windows side; nothing else in the program includes an
// operating-system header.
#pragma once

namespace markquant {

// Opens each of the standard input, output and error that is closed at the
// program's start on the null device, so that neither output file takes a
// standard stream's place (a message would otherwise be written into it).
// Called first thing in main().
void open_closed_standard_descriptors();

}  // namespace markquant
