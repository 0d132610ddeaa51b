// The new file a lock is written to before it takes the lock's name, as
// both systems' lock files make it.
#pragma once

#include <string>

namespace markquant {

// Creates and writes, with `create_and_write` (0 or an errno value, EEXIST
// when the name is taken), the first free name of the form
// NAME.new-PID-N beside the lock `name`, and gives that name in `whole`.
// Returns 0, or the errno value of the last try.
int write_new_lock_file(const char* name, const std::string& content,
                        int (*create_and_write)(const char*, const std::string&),
                        std::string& whole);

}  // namespace markquant
