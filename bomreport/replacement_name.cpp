/*
 * Forms the suffix first, because its length decides how many bytes of the destination's last
 * component can stay; the directory is copied unchanged.
 */
#include "replacement_name.h"

#include <cstdio>

namespace bomreport {

std::string replacement_name(const std::string& destination, unsigned long process, int count,
                             std::size_t name_limit, std::string_view separators) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%lu-%d", process, count);
    const std::string_view added = suffix;
    const std::size_t separator = destination.find_last_of(separators);
    const std::size_t start = separator == std::string::npos ? 0 : separator + 1;
    std::size_t kept = destination.size() - start;
    if (kept + added.size() > name_limit) {
        // With a limit of 255 and the 7 bytes of .4242-7, 248 stay. The loop then steps back while
        // the first byte left out is a continuation byte.
        kept = name_limit - added.size();
        // A UTF-8 continuation byte (10xxxxxx) stays with its character.
        while (kept > 0 && (static_cast<unsigned char>(destination[start + kept]) & 0xC0) == 0x80)
            --kept;
    }
    std::string name = destination.substr(0, start + kept);
    name += added;
    return name;
}

}  // namespace bomreport
