// The name of the new file that takes a destination's place once it is
// whole: beside the destination, in its directory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bomreport {

// The destination's name followed by ".<process>-<count>". Where that last
// component of the path would pass name_limit bytes, the file system's
// limit on a name, the destination's last component is cut at its end so
// that the whole fits (never inside the bytes of one UTF-8 character), so
// a new name is had for every destination whose own name fits. The last
// component begins behind the last of the separators.
// REQUIRES: name_limit is more than the suffix's length.
std::string replacement_name(const std::string& destination, unsigned long process, int count,
                             std::size_t name_limit, std::string_view separators);

}  // namespace bomreport
