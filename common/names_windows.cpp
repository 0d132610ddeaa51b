#include "names.h"

namespace steel {

std::string resolved_name(const std::string& name) {
    // The file system itself ignores case.
    return name.c_str();
}

}  // namespace steel
