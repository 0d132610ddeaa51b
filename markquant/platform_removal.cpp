/*
 * Hands markquant's removal registrations to the shared code, with the enum value as slot number.
 */
#include "common/removal_on_end.h"
#include "platform.h"

namespace markquant {
namespace {

// The room of a registered name.
constexpr std::size_t removal_name_size = 256;
// A purpose numbered beyond the shared slots must fail to compile.
static_assert(removal_slots <= steel::removal_slots, "every purpose has a registration");

}  // namespace

void remove_on_interrupt(removal_slot slot, const char* name) {
    steel::remove_on_end(static_cast<int>(slot), name, removal_name_size);
}

void keep_on_interrupt(removal_slot slot) {
    steel::keep_on_end(static_cast<int>(slot));
}

}  // namespace markquant
