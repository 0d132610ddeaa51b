// Names of files as both programs hand them to the file system, where the
// file systems of the programs' first home ignored the case of letters.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace steel {

// True when a and b hold the same bytes but for the case of the letters A
// to Z; every other byte, an accented letter's too, must match as it is.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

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

// Opens the file that resolved_name(name) names, with std::fopen's mode:
// under the name as given first, and under the resolved name only when
// nothing stands there, so that the usual case costs the file system no
// lookup of its own (each a round trip on a file server). Null, with
// errno set, when the file does not open.
std::FILE* open_resolved(const std::string& name, const char* mode);

}  // namespace steel
