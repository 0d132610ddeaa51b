// The errno value of a Windows error, as the C library's own file calls
// would give it, so that markquant's messages read the same on both
// systems. Only the Windows platform files include it.
#pragma once

namespace markquant {

// error is a DWORD of GetLastError().
int errno_of(unsigned long error);

}  // namespace markquant
