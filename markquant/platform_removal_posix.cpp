#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform.h"

namespace markquant {

namespace {

constexpr std::size_t removal_name_size = 256;

// The registered names. A slot's name is only read by the signal handler
// while its flag is set, and the flag is cleared before the name changes.
char removal_names[removal_slots][removal_name_size];
volatile sig_atomic_t removal_set[removal_slots];
bool removal_handlers_installed = false;

constexpr int removal_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Deletes every registered file, then ends the program by the same signal
// with its default action (the handler is reset on entry, SA_RESETHAND).
extern "C" void remove_and_end(int signal_number) {
    for (int slot = 0; slot < removal_slots; ++slot)
        if (removal_set[slot])
            unlink(removal_names[slot]);
    raise(signal_number);
}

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

}  // namespace

void remove_on_interrupt(removal_slot slot, const char* name) {
    const auto index = static_cast<int>(slot);
    removal_set[index] = 0;
    std::size_t length = std::strlen(name);
    if (length >= removal_name_size)
        return;
    install_removal_handlers();
    std::memcpy(removal_names[index], name, length + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    removal_set[index] = 1;
}

void keep_on_interrupt(removal_slot slot) {
    removal_set[static_cast<int>(slot)] = 0;
}

}  // namespace markquant
