// What markquant asks of the platform: that its standard descriptors are
// open, and the names of its files as the file system holds them.
// platform_posix.cpp holds the POSIX side, platform_windows.cpp
// the Windows side; nothing else in the program includes an
// operating-system header.
#pragma once

#include <string>

namespace markquant {

// Opens each of the standard input, output and error that is closed at the
// program's start on the null device, so that neither output file takes a
// standard stream's place (a message would otherwise be written into it).
// Called first thing in main().
void open_closed_standard_descriptors();

// ---- File names --------------------------------------------------------------

// The name under which the file system holds the file or directory `name`,
// looked up as a file system that ignores case does: each component of the
// path in turn is taken as it is when an entry of that name exists, and
// otherwise as the one entry of its directory that equals it ignoring the
// case of the letters A to Z. The first component that neither exists nor
// has exactly one such entry, and everything after it, stay as given (a
// file to be created gets that name; a file to be read is not found). The
// name ends at a NUL, as every name handed to the file system does. On
// Windows, whose file systems ignore case themselves, the name is returned
// as it is.
std::string resolved_name(const std::string& name);

}  // namespace markquant
