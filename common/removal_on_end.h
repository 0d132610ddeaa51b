// The files deleted when a run is ended from outside: POSIX SIGINT, SIGTERM
// and SIGHUP; Windows Ctrl+C, Ctrl+Break and the closing of the console. On
// such an end every registered file is deleted, then what the program added
// (also_on_end), and the program then ends as the signal ends it.
#pragma once

#include <cstddef>

namespace steel {

// Registrations held at the most, and the room of a registered name.
inline constexpr int removal_slots = 8;
inline constexpr std::size_t removal_name_size = 4096;

// Registers the file under slot (0 to removal_slots - 1), replacing the one
// registered there before, so that it is deleted on an end from outside.
// The name is kept as given: a relative name is taken in the current
// directory. A name of limit bytes or more (limit at most
// removal_name_size) is not registered, and the slot is then empty.
void remove_on_end(int slot, const char* name, std::size_t limit);

// Forgets the file registered under slot (it is not deleted).
void keep_on_end(int slot);

// Deletes every file still registered and forgets them all.
void remove_registered_names();

// Sets up the deletion on an end from outside, once; remove_on_end does it
// itself.
void install_removal_handlers();

// What an end from outside also removes, after the registered files:
// remove is called from the signal handler (POSIX: only async-signal-safe
// calls; Windows: on the console's control thread).
void also_on_end(void (*remove)());

}  // namespace steel
