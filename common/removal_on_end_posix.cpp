#include "removal_on_end.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace steel {
namespace {

// The registered names. A slot is only read by the signal handler while its
// flag is set, and the flag is cleared before the slot changes.
char removal_names[removal_slots][removal_name_size];
volatile sig_atomic_t removal_set[removal_slots];
bool removal_handlers_installed = false;
std::atomic<void (*)()> also_removed{nullptr};
static_assert(std::atomic<void (*)()>::is_always_lock_free, "the handler may read it");

// The signals by which the run is ended from outside, and which delete the
// files registered for removal.
constexpr int removal_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Deletes every registered file and what the program added, then ends the
// program by the same signal with its default action (the handler is reset
// on entry, SA_RESETHAND).
extern "C" void remove_and_end(int signal_number) {
    int saved_errno = errno;
    for (int slot = 0; slot < removal_slots; ++slot)
        if (removal_set[slot])
            unlink(removal_names[slot]);
    if (void (*remove)() = also_removed.load())
        remove();
    errno = saved_errno;
    raise(signal_number);
}

}  // namespace

void install_removal_handlers() {
    if (removal_handlers_installed)
        return;
    removal_handlers_installed = true;
    for (int signal_number : removal_signals) {
        struct sigaction current {};
        // A signal the program was started to ignore stays ignored.
        if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        struct sigaction removal {};
        removal.sa_handler = remove_and_end;
        sigfillset(&removal.sa_mask);
        removal.sa_flags = SA_RESETHAND;
        sigaction(signal_number, &removal, nullptr);
    }
}

void remove_on_end(int slot, const char* name, std::size_t limit) {
    removal_set[slot] = 0;
    std::size_t length = std::strlen(name);
    if (length >= limit || length >= removal_name_size)
        return;
    install_removal_handlers();
    std::memcpy(removal_names[slot], name, length + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    removal_set[slot] = 1;
}

void keep_on_end(int slot) {
    removal_set[slot] = 0;
}

void remove_registered_names() {
    for (int slot = 0; slot < removal_slots; ++slot) {
        if (removal_set[slot])
            unlink(removal_names[slot]);
        removal_set[slot] = 0;
    }
}

void also_on_end(void (*remove)()) {
    also_removed.store(remove);
}

}  // namespace steel
