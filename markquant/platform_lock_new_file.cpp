/*
 * Finds a free name for a new lock file by trying numbered suffixes until the callback reports
 * something other than EEXIST.
 */
#include "platform_lock_new_file.h"

#include <cerrno>
#include <cstdio>

#include "platform.h"

namespace markquant {

int write_new_lock_file(const char* name, const std::string& content,
                        int (*create_and_write)(const char*, const std::string&),
                        std::string& whole) {
    const unsigned long process = this_process_id();
    int error = EEXIST;
    // For process 42, a taken NAME.new-42-0 leads to NAME.new-42-1; after 1000 taken names EEXIST
    // is returned.
    for (unsigned counter = 0; counter < 1000 && error == EEXIST; ++counter) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".new-%lu-%u", process, counter);
        whole = std::string(name) + suffix;
        error = create_and_write(whole.c_str(), content);
    }
    return error;
}

}  // namespace markquant
