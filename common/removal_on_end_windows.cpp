#include "removal_on_end.h"

#include <windows.h>

#include <atomic>
#include <cstring>

namespace steel {
namespace {

// The registered names. The console's control handler runs on a thread of
// its own; a slot is only read while its flag is set, and the flag is
// cleared before the slot changes.
char removal_names[removal_slots][removal_name_size];
volatile LONG removal_set[removal_slots];
bool removal_handler_installed = false;
std::atomic<void (*)()> also_removed{nullptr};

bool flag_set(volatile LONG& flag) {
    return InterlockedCompareExchange(&flag, 0, 0) != 0;
}

// Deletes every registered file and what the program added; the default
// handler then ends the program.
BOOL WINAPI remove_on_control(DWORD) {
    for (int slot = 0; slot < removal_slots; ++slot)
        if (flag_set(removal_set[slot]))
            DeleteFileA(removal_names[slot]);
    if (void (*remove)() = also_removed.load())
        remove();
    return FALSE;
}

}  // namespace

void install_removal_handlers() {
    if (!removal_handler_installed) {
        removal_handler_installed = true;
        SetConsoleCtrlHandler(remove_on_control, TRUE);
    }
}

void remove_on_end(int slot, const char* name, std::size_t limit) {
    InterlockedExchange(&removal_set[slot], 0);
    std::size_t length = std::strlen(name);
    if (length >= limit || length >= removal_name_size)
        return;
    install_removal_handlers();
    std::memcpy(removal_names[slot], name, length + 1);
    InterlockedExchange(&removal_set[slot], 1);
}

void keep_on_end(int slot) {
    InterlockedExchange(&removal_set[slot], 0);
}

void remove_registered_names() {
    for (int slot = 0; slot < removal_slots; ++slot) {
        if (flag_set(removal_set[slot]))
            DeleteFileA(removal_names[slot]);
        InterlockedExchange(&removal_set[slot], 0);
    }
}

void also_on_end(void (*remove)()) {
    also_removed.store(remove);
}

}  // namespace steel
