#include "platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace markquant {

void open_closed_standard_descriptors() {
    // open() gives the lowest free descriptor: taken in order, each closed
    // one of 0, 1 and 2 gets the null device.
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        int null_device = open("/dev/null", O_RDWR);
        if (null_device >= 0 && null_device != descriptor)
            close(null_device);
    }
}

// ---- File names --------------------------------------------------------------

namespace {

bool same_ignoring_case(const char* a, const std::string& b) {
    std::size_t i = 0;
    for (; a[i] != '\0' && i < b.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return a[i] == '\0' && i == b.size();
}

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
        if (same_ignoring_case(entry->d_name, component) && ++matches == 1)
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
        if (!entry_exists(resolved + component)) {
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

}  // namespace markquant
