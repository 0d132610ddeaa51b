// Everything bomreport asks of the platform: the console, the file date and
// the printer. platform_posix.cpp holds the POSIX side; nothing else in the
// program includes an operating-system header.
#pragma once

#include <string>

namespace bomreport {

// ---- Console ---------------------------------------------------------------

// ---- File date and printer --------------------------------------------------

}  // namespace bomreport
