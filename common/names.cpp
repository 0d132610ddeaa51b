/*
 * Compares names with only a to z folded, whatever the locale, and opens a file by its given name
 * before its resolved one.
 */
#include "names.h"

#include <cerrno>

namespace steel {

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

std::FILE* open_resolved(const std::string& name, const char* mode) {
    if (std::FILE* file = std::fopen(name.c_str(), mode))
        return file;
    // Only a missing name is resolved; another failure, such as EACCES, returns with errno as
    // fopen left it.
    if (errno != ENOENT)
        return nullptr;
    return std::fopen(resolved_name(name).c_str(), mode);
}

}  // namespace steel
