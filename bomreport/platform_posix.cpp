#include "platform.h"

namespace bomreport {

// ---- Console ---------------------------------------------------------------

// ---- File date and printer --------------------------------------------------

}  // namespace bomreport
