#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "common/removal_on_end.h"
#include "platform.h"
#include "platform_removal_registry.h"

namespace bomreport {

namespace {

constexpr std::size_t removal_name_size = removal_registry::name_size;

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

// Deletes the files of the private directory and removes it: what an end
// from outside removes after the registered files. Only async-signal-safe
// calls.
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

}  // namespace

namespace removal_registry {

bool directory_registered() {
    return directory_set != 0;
}

void register_directory(const char* path) {
    steel::also_on_end(remove_private_directory_now);
    steel::install_removal_handlers();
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
