#include "names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

namespace steel {
namespace {

bool entry_exists(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

// The one entry of the directory (the current one when empty) that equals
// component ignoring case; empty when there is none or more than one.
std::string single_entry_ignoring_case(const std::string& directory, const std::string& component) {
    DIR* listing = opendir(directory.empty() ? "." : directory.c_str());
    if (listing == nullptr)
        return {};
    std::string found;
    int matches = 0;
    while (const dirent* entry = readdir(listing)) {
        if (equal_ignoring_ascii_case(entry->d_name, component) && ++matches == 1)
            found = entry->d_name;
    }
    closedir(listing);
    return matches == 1 ? found : std::string();
}

}  // namespace

std::string resolved_name(const std::string& name) {
    const std::string path = name.c_str();
    // The usual case, a name that exists as it is, costs one lstat.
    if (path.empty() || entry_exists(path))
        return path;
    std::string resolved;
    std::size_t at = 0;
    while (at < path.size()) {
        const std::size_t separators = path.find_first_not_of('/', at);
        resolved.append(path, at,
                        separators == std::string::npos ? std::string::npos : separators - at);
        if (separators == std::string::npos)
            break;
        const std::size_t end = std::min(path.find('/', separators), path.size());
        const std::string component = path.substr(separators, end - separators);
        // The whole path, unchanged so far, is known not to exist.
        const bool known_missing = end == path.size() && path.compare(0, separators, resolved) == 0;
        if (known_missing || !entry_exists(resolved + component)) {
            std::string entry = single_entry_ignoring_case(resolved, component);
            if (entry.empty()) {
                resolved.append(path, separators, std::string::npos);
                return resolved;
            }
            resolved += entry;
        } else {
            resolved += component;
        }
        at = end;
    }
    return resolved;
}

}  // namespace steel
