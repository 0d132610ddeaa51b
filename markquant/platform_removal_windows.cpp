#include <windows.h>

#include <cstring>

#include "platform.h"

namespace markquant {

namespace {

constexpr std::size_t removal_name_size = 256;

// The registered names. The console's control handler runs on a thread of
// its own; a slot's name is only read while its flag is set, and the flag
// is cleared before the name changes.
char removal_names[removal_slots][removal_name_size];
volatile LONG removal_set[removal_slots];
bool removal_handler_installed = false;

// Deletes every registered file; the default handler then ends the program.
BOOL WINAPI remove_on_control(DWORD) {
    for (int slot = 0; slot < removal_slots; ++slot)
        if (InterlockedCompareExchange(&removal_set[slot], 0, 0) != 0)
            DeleteFileA(removal_names[slot]);
    return FALSE;
}

}  // namespace

void remove_on_interrupt(removal_slot slot, const char* name) {
    const auto index = static_cast<int>(slot);
    InterlockedExchange(&removal_set[index], 0);
    std::size_t length = std::strlen(name);
    if (length >= removal_name_size)
        return;
    if (!removal_handler_installed) {
        removal_handler_installed = true;
        SetConsoleCtrlHandler(remove_on_control, TRUE);
    }
    std::memcpy(removal_names[index], name, length + 1);
    InterlockedExchange(&removal_set[index], 1);
}

void keep_on_interrupt(removal_slot slot) {
    InterlockedExchange(&removal_set[static_cast<int>(slot)], 0);
}

}  // namespace markquant
