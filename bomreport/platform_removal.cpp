/*
 * Passes each removal slot on by its number to the steel registry, which it shares with the
 * private directory's cleanup.
 */
#include "common/removal_on_end.h"
#include "platform.h"
#include "platform_removal_registry.h"

namespace bomreport {

static_assert(removal_registry::name_size <= steel::removal_name_size, "the names fit");
static_assert(removal_slots <= steel::removal_slots, "every purpose has a registration");

void remove_on_interrupt(removal_slot slot, const char* name) {
    steel::remove_on_end(static_cast<int>(slot), name, removal_registry::name_size);
}

void keep_on_interrupt(removal_slot slot) {
    steel::keep_on_end(static_cast<int>(slot));
}

void remove_registered_files() {
    // Held throughout, since an interrupt's own removal would build its paths in the same static
    // buffer as remove_directory.
    interrupts_held held;
    steel::remove_registered_names();
    removal_registry::remove_directory();
}

}  // namespace bomreport
