#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "platform.h"
#include "platform_removal_registry.h"
#include "replacement_name.h"

namespace bomreport {

bool file_last_written_date(std::FILE* file, calendar_date& date) {
    const int descriptor = _fileno(file);
    FILETIME written;
    if (descriptor < 0 || !GetFileTime(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)),
                                       nullptr, nullptr, &written))
        return false;
    // Through the calendar time, so that the daylight-saving rule of the
    // file's own date applies, not today's.
    SYSTEMTIME universal, local;
    if (!FileTimeToSystemTime(&written, &universal) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local))
        return false;
    date.month = local.wMonth;
    date.day = local.wDay;
    date.year = local.wYear;
    return true;
}

namespace {

// Every other open of a file may read, write and delete it meanwhile.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A C stream on the handle (which it then owns), or nullptr with the handle
// closed.
std::FILE* stream_of(HANDLE handle, int flags, const char* mode) {
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* stream = _fdopen(descriptor, mode);
    if (!stream)
        _close(descriptor);
    return stream;
}

// Tries of a new file's name before the creation gives up: other runs
// beside this one may have taken the first names.
constexpr int replacement_tries = 1000;

// Tries of the move over a destination that is open elsewhere, and the
// pause between them: about two seconds in all.
constexpr int replacement_move_tries = 100;
constexpr DWORD replacement_move_pause_ms = 20;

}  // namespace

bool remove_file(const char* name) {
    return DeleteFileA(name) != 0;
}

bool regular_file_opens(const char* name) {
    // Opened without reading; a directory does not open this way, and a
    // device or a pipe is not a disk file.
    HANDLE file = CreateFileA(name, GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION information;
    bool regular = GetFileType(file) == FILE_TYPE_DISK &&
                   GetFileInformationByHandle(file, &information) != 0 &&
                   (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    CloseHandle(file);
    return regular;
}

namespace {

// The longest name the new file beside the destination may have: 255
// characters, and no more than keeps its whole path within MAX_PATH, as the
// destination's own path is.
std::size_t replacement_name_limit(const std::string& destination) {
    constexpr std::size_t name_limit = 255;
    char full[MAX_PATH + 1];
    char* component = nullptr;
    DWORD length = GetFullPathNameA(destination.c_str(), sizeof full, full, &component);
    if (length == 0 || length > MAX_PATH || component == nullptr)
        return name_limit;
    const std::size_t directory_length = static_cast<std::size_t>(component - full);
    const std::size_t room = MAX_PATH - 1 - directory_length;
    return room < name_limit && room > 32 ? room : name_limit;
}

}  // namespace

std::FILE* create_replacement(const std::string& destination, std::string& new_name) {
    // A directory or a read-only file at the destination is not replaced,
    // as it could not be written in place; a read-only file's attribute
    // would carry over, and the move over it would fail.
    DWORD standing = GetFileAttributesA(destination.c_str());
    if (standing != INVALID_FILE_ATTRIBUTES &&
        (standing & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
        return nullptr;
    const unsigned long process = GetCurrentProcessId();
    const std::size_t name_limit = replacement_name_limit(destination);
    for (int count = 0; count < replacement_tries; ++count) {
        std::string name = replacement_name(destination, process, count, name_limit, "\\/:");
        // Deletion is shared, so that the console's control handler can
        // remove the file while the run still writes it.
        HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
                continue;
            return nullptr;
        }
        remove_on_interrupt(removal_slot::report_file, name.c_str());
        std::FILE* stream = stream_of(file, _O_WRONLY, "wb");
        if (!stream) {
            keep_on_interrupt(removal_slot::report_file);
            DeleteFileA(name.c_str());
            return nullptr;
        }
        new_name = std::move(name);
        return stream;
    }
    return nullptr;
}

bool put_in_place(const std::string& new_name, const std::string& destination) {
    // A file that another program holds open cannot be replaced; a moment
    // later it may be (another run's dialogue tests the name, a second
    // run replaces it at the same moment).
    for (int attempt = 0; attempt < replacement_move_tries; ++attempt) {
        if (MoveFileExA(new_name.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING))
            return true;
        DWORD error = GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)
            return false;
        Sleep(replacement_move_pause_ms);
    }
    return false;
}

namespace {

// Tries at a free name for the private directory.
constexpr int directory_tries = 64;

}  // namespace

bool private_directory::create() {
    if (made() || removal_registry::directory_registered())
        return false;
    char area[MAX_PATH + 1];
    DWORD length = GetTempPathA(sizeof area, area);
    if (length == 0 || length > MAX_PATH)
        return false;
    for (int attempt = 0; attempt < directory_tries; ++attempt) {
        char name[MAX_PATH + 64];
        std::snprintf(name, sizeof name, "%sbomreport-%lu-%lu-%d", area,
                      static_cast<unsigned long>(GetCurrentProcessId()),
                      static_cast<unsigned long>(GetTickCount()), attempt);
        // Registered before it exists: the handler's removal of a directory
        // not made yet does nothing.
        removal_registry::register_directory(name);
        if (CreateDirectoryA(name, nullptr)) {
            path_ = name;
            return true;
        }
        const DWORD error = GetLastError();
        removal_registry::forget_directory();
        if (error != ERROR_ALREADY_EXISTS)
            return false;
    }
    return false;
}

std::string private_directory::path_of(const char* name) const {
    return path_ + "\\" + name;
}

void private_directory::remove() {
    if (!made())
        return;
    removal_registry::remove_directory();
    path_.clear();
}

std::FILE* temporary_file::create(const private_directory& directory, const char* name) {
    close();
    path_.clear();
    const int slot = removal_registry::directory_file_slot(name, true);
    if (slot < 0)
        return nullptr;
    std::string path = directory.path_of(name);
    // One handle for writing, reading and deleting; others may read or
    // delete the file meanwhile, never write it.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    std::FILE* stream = stream_of(file, _O_RDWR, "w+b");
    if (!stream)
        return nullptr;
    std::setvbuf(stream, nullptr, _IONBF, 0);
    removal_registry::set_directory_file_handle(slot, file);
    path_ = std::move(path);
    stream_ = stream;
    return stream;
}

namespace {

// The registration of the temporary file at path in the private directory;
// -1 when it has none.
int registered_slot(const std::string& path) {
    const std::size_t separator = path.rfind('\\');
    return path.empty()
               ? -1
               : removal_registry::directory_file_slot(path.c_str() + separator + 1, false);
}

}  // namespace

bool temporary_file::close() {
    std::FILE* stream = std::exchange(stream_, nullptr);
    if (stream == nullptr)
        return true;
    // The control handler no longer uses the handle once it is closed.
    const int slot = registered_slot(path_);
    if (slot >= 0)
        removal_registry::set_directory_file_handle(slot, nullptr);
    return std::fclose(stream) == 0;
}

void temporary_file::remove() {
    close();
    if (path_.empty())
        return;
    const int slot = registered_slot(path_);
    if (DeleteFileA(path_.c_str()) && slot >= 0)
        removal_registry::forget_directory_file(slot);
    path_.clear();
}

}  // namespace bomreport
