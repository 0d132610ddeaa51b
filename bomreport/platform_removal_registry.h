// The part of the removal on an end from outside that the run's private
// directory and its temporary files register with (platform_files_*.cpp),
// kept by platform_removal_*.cpp and removed after the files of
// remove_on_interrupt (common/removal_on_end.h). Only the platform files
// include it.
#pragma once

#include <cstddef>

namespace bomreport::removal_registry {

// The longest path (with its NUL) that is registered.
inline constexpr std::size_t name_size = 4096;

// True while a private directory is registered.
bool directory_registered();

// Registers path as the private directory, removed with the files
// registered in it on an end from outside.
// REQUIRES: strlen(path) < name_size.
void register_directory(const char* path);

// Forgets the private directory and its files (nothing is removed).
void forget_directory();

// Deletes the files registered in the private directory, removes it, and
// forgets them all.
void remove_directory();

// The registration of the file called name in the private directory,
// taken for it when it has none and take is set; -1 when the name does not
// fit or every registration is taken.
int directory_file_slot(const char* name, bool take);

// Forgets the file of the registration (it is not deleted).
void forget_directory_file(int slot);

// Windows: the open handle of the file of the registration, through which
// the removal deletes it while it is open; nullptr once it is closed.
void set_directory_file_handle(int slot, void* handle);

}  // namespace bomreport::removal_registry
