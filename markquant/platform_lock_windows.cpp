#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "platform.h"
#include "platform_errors.h"
#include "platform_lock_new_file.h"

namespace markquant {

std::string this_host_name() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    if (!GetComputerNameA(name, &size))
        return std::string();
    return std::string(name, size);
}

const char* this_system_name() {
    return "windows";
}

unsigned long this_process_id() {
    return static_cast<unsigned long>(GetCurrentProcessId());
}

long long now_seconds() {
    return static_cast<long long>(std::time(nullptr));
}

long long monotonic_milliseconds() {
    return static_cast<long long>(GetTickCount64());
}

namespace {

// The errno value of a failed operation on a lock file: a share that
// refuses while another client has the file open, or a file whose deletion
// waits for its last reader, is busy, not forbidden.
int lock_errno_of(DWORD error) {
    switch (error) {
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_ACCESS_DENIED:
            return EBUSY;
        default:
            return errno_of(error);
    }
}

// Creates the file (CREATE_NEW fails on whatever stands at the name, a link
// included) and writes the content into it. Gives 0 or the error; a file
// that could not be written whole is deleted again.
int create_and_write(const char* name, const std::string& content) {
    HANDLE handle = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return errno_of(GetLastError());
    DWORD written = 0;
    int error = 0;
    if (!WriteFile(handle, content.data(), static_cast<DWORD>(content.size()), &written, nullptr))
        error = errno_of(GetLastError());
    else if (written != content.size())
        error = ENOSPC;
    if (!CloseHandle(handle) && error == 0)
        error = errno_of(GetLastError());
    if (error != 0)
        DeleteFileA(name);
    return error;
}

}  // namespace

int create_lock_file(const char* name, const std::string& content) {
    std::string whole;
    int error = write_new_lock_file(name, content, create_and_write, whole);
    if (error != 0)
        return error;
    remove_on_interrupt(removal_slot::new_lock_file, whole.c_str());
    // Without MOVEFILE_REPLACE_EXISTING the rename fails on whatever stands
    // at the name: a file, one whose deletion waits for its last reader
    // (access denied), or a directory.
    error = 0;
    if (!MoveFileExA(whole.c_str(), name, 0)) {
        DWORD failure = GetLastError();
        error = failure == ERROR_ACCESS_DENIED ? EEXIST : errno_of(failure);
        DeleteFileA(whole.c_str());
    }
    keep_on_interrupt(removal_slot::new_lock_file);
    return error;
}

int read_lock_file(const char* name, std::string& content) {
    HANDLE handle = CreateFileA(
        name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // A file whose deletion waits for its last reader is as good as
        // gone; a directory is refused the same way.
        DWORD failure = GetLastError();
        if (failure != ERROR_ACCESS_DENIED)
            return errno_of(failure);
        DWORD attributes = GetFileAttributesA(name);
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
                   ? EACCES
                   : ENOENT;
    }
    int error = 0;
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information))
        error = errno_of(GetLastError());
    else if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        error = EACCES;
    content.clear();
    char bytes[4096];
    DWORD got = 0;
    if (error == 0) {
        if (ReadFile(handle, bytes, sizeof bytes, &got, nullptr))
            content.assign(bytes, got);
        else
            error = errno_of(GetLastError());
    }
    CloseHandle(handle);
    return error;
}

int rename_lock_file(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) ? 0 : lock_errno_of(GetLastError());
}

int put_back_lock_file(const char* from, const char* to) {
    if (MoveFileExA(from, to, 0))
        return 0;
    DWORD failure = GetLastError();
    return failure == ERROR_ALREADY_EXISTS || failure == ERROR_FILE_EXISTS ? EEXIST
                                                                           : lock_errno_of(failure);
}

int remove_lock_file(const char* name) {
    return DeleteFileA(name) ? 0 : lock_errno_of(GetLastError());
}

void sleep_milliseconds(int milliseconds) {
    Sleep(static_cast<DWORD>(milliseconds));
}

}  // namespace markquant
