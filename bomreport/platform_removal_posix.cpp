#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform.h"
#include "platform_removal_registry.h"

namespace bomreport {

namespace {

// The signals by which the run is ended from outside, and which delete the
// files registered for removal.
constexpr int removal_signals[] = {SIGINT, SIGTERM, SIGHUP};

constexpr std::size_t removal_name_size = removal_registry::name_size;

// The registered names. A slot is only read by the signal handler while its
// flag is set, and the flag is cleared before the slot changes.
char removal_names[removal_slots][removal_name_size];
volatile sig_atomic_t removal_set[removal_slots];
bool removal_handlers_installed = false;

// The private directory and the names of the files made in it, as the
// signal handler removes them; the same rule for the flags.
constexpr std::size_t directory_file_slots = 32;
constexpr std::size_t directory_file_name_size = 32;
char directory_path[removal_name_size];
volatile sig_atomic_t directory_set;
char directory_file_names[directory_file_slots][directory_file_name_size];
volatile sig_atomic_t directory_file_set[directory_file_slots];
// Where the handler puts together the path of a file in the directory.
char directory_file_path[removal_name_size + directory_file_name_size];

// Deletes the files of the private directory and removes it. Only
// async-signal-safe calls.
void remove_private_directory_now() {
    if (!directory_set)
        return;
    const std::size_t length = std::strlen(directory_path);
    std::memcpy(directory_file_path, directory_path, length);
    directory_file_path[length] = '/';
    for (std::size_t slot = 0; slot < directory_file_slots; ++slot) {
        if (!directory_file_set[slot])
            continue;
        const std::size_t name_length = std::strlen(directory_file_names[slot]);
        std::memcpy(directory_file_path + length + 1, directory_file_names[slot], name_length + 1);
        unlink(directory_file_path);
    }
    rmdir(directory_path);
}

// Deletes every registered file and the private directory, then ends the
// program by the same signal with its default action (the handler is reset
// on entry, SA_RESETHAND).
extern "C" void remove_and_end(int signal_number) {
    int saved_errno = errno;
    for (int slot = 0; slot < removal_slots; ++slot)
        if (removal_set[slot])
            unlink(removal_names[slot]);
    remove_private_directory_now();
    errno = saved_errno;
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

void remove_registered_files() {
    interrupts_held held;
    for (int slot = 0; slot < removal_slots; ++slot) {
        if (removal_set[slot])
            unlink(removal_names[slot]);
        removal_set[slot] = 0;
    }
    removal_registry::remove_directory();
}

namespace removal_registry {

bool directory_registered() {
    return directory_set != 0;
}

void register_directory(const char* path) {
    install_removal_handlers();
    std::memcpy(directory_path, path, std::strlen(path) + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    directory_set = 1;
}

void forget_directory() {
    directory_set = 0;
    for (std::size_t slot = 0; slot < directory_file_slots; ++slot)
        directory_file_set[slot] = 0;
}

void remove_directory() {
    remove_private_directory_now();
    forget_directory();
}

int directory_file_slot(const char* name, bool take) {
    const std::size_t length = std::strlen(name);
    if (length >= directory_file_name_size)
        return -1;
    int free_slot = -1;
    for (std::size_t slot = 0; slot < directory_file_slots; ++slot) {
        if (directory_file_set[slot] && std::strcmp(directory_file_names[slot], name) == 0)
            return static_cast<int>(slot);
        if (!directory_file_set[slot] && free_slot < 0)
            free_slot = static_cast<int>(slot);
    }
    if (!take || free_slot < 0)
        return -1;
    std::memcpy(directory_file_names[free_slot], name, length + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    directory_file_set[free_slot] = 1;
    return free_slot;
}

void forget_directory_file(int slot) {
    directory_file_set[slot] = 0;
}

void set_directory_file_handle(int, void*) {}

}  // namespace removal_registry

}  // namespace bomreport
