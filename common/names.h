// Names of files as both programs hand them to the file system, where the
// file systems of the programs' first home ignored the case of letters.
#pragma once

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

}  // namespace steel
