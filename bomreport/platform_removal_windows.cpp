#include <windows.h>

#include <cstring>

#include "common/removal_on_end.h"
#include "platform.h"
#include "platform_removal_registry.h"

namespace bomreport {

namespace {

constexpr std::size_t removal_name_size = removal_registry::name_size;

// The private directory and the files made in it, as the control handler
// removes them: each file's name and the handle it is open with (null once
// closed); the same rule for the flags.
constexpr std::size_t directory_file_slots = 32;
constexpr std::size_t directory_file_name_size = 32;
char directory_path[removal_name_size];
volatile LONG directory_set;
char directory_file_names[directory_file_slots][directory_file_name_size];
HANDLE directory_file_handles[directory_file_slots];
volatile LONG directory_file_set[directory_file_slots];
char directory_file_path[removal_name_size + directory_file_name_size];

bool flag_set(volatile LONG& flag) {
    return InterlockedCompareExchange(&flag, 0, 0) != 0;
}

// The extended disposition of a file, as the system's headers of Windows 10
// name it: deleted at once, as POSIX deletes, even while a handle is open.
struct posix_disposition {
    ULONG flags;
};
constexpr ULONG disposition_delete = 0x1;
constexpr ULONG disposition_posix_semantics = 0x2;
constexpr int file_disposition_info_ex = 21;

// Deletes the files of the private directory and removes it: what an end
// from outside removes after the registered files. A file that
// the run still has open goes at once where the system deletes as POSIX
// does (Windows 10 on NTFS); elsewhere it goes when the program's end
// closes it, and the directory is left in the temporary folder.
void remove_private_directory_now() {
    if (!flag_set(directory_set))
        return;
    const std::size_t length = std::strlen(directory_path);
    std::memcpy(directory_file_path, directory_path, length);
    directory_file_path[length] = '\\';
    for (std::size_t slot = 0; slot < directory_file_slots; ++slot) {
        if (!flag_set(directory_file_set[slot]))
            continue;
        const HANDLE open_file = directory_file_handles[slot];
        if (open_file) {
            posix_disposition disposition{disposition_delete | disposition_posix_semantics};
            if (SetFileInformationByHandle(
                    open_file, static_cast<FILE_INFO_BY_HANDLE_CLASS>(file_disposition_info_ex),
                    &disposition, sizeof disposition))
                continue;
        }
        const std::size_t name_length = std::strlen(directory_file_names[slot]);
        std::memcpy(directory_file_path + length + 1, directory_file_names[slot], name_length + 1);
        DeleteFileA(directory_file_path);
    }
    RemoveDirectoryA(directory_path);
}

}  // namespace

namespace removal_registry {

bool directory_registered() {
    return flag_set(directory_set);
}

void register_directory(const char* path) {
    std::memcpy(directory_path, path, std::strlen(path) + 1);
    steel::also_on_end(remove_private_directory_now);
    steel::install_removal_handlers();
    InterlockedExchange(&directory_set, 1);
}

void forget_directory() {
    InterlockedExchange(&directory_set, 0);
    for (std::size_t slot = 0; slot < directory_file_slots; ++slot)
        InterlockedExchange(&directory_file_set[slot], 0);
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
        const bool set = flag_set(directory_file_set[slot]);
        if (set && std::strcmp(directory_file_names[slot], name) == 0)
            return static_cast<int>(slot);
        if (!set && free_slot < 0)
            free_slot = static_cast<int>(slot);
    }
    if (!take || free_slot < 0)
        return -1;
    std::memcpy(directory_file_names[free_slot], name, length + 1);
    directory_file_handles[free_slot] = nullptr;
    InterlockedExchange(&directory_file_set[free_slot], 1);
    return free_slot;
}

void forget_directory_file(int slot) {
    InterlockedExchange(&directory_file_set[slot], 0);
}

void set_directory_file_handle(int slot, void* handle) {
    directory_file_handles[slot] = static_cast<HANDLE>(handle);
}

}  // namespace removal_registry

}  // namespace bomreport
