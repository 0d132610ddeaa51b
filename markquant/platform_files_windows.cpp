/*
 * Creates, checks, replaces and deletes files through Win32 calls, giving failures as errno
 * values. A new file goes from handle to descriptor to stream, and a failure after its creation
 * closes what is held and deletes the file.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform.h"
#include "platform_errors.h"

namespace markquant {

std::FILE* create_new_file(const char* name, int, int& error) {
    // CREATE_NEW fails on whatever stands at the name, a link included.
    HANDLE handle = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = errno_of(GetLastError());
        return nullptr;
    }
    // On success the descriptor owns the handle: from then on _close() releases both, and
    // CloseHandle() is right only when this call failed.
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
        error = EMFILE;
        CloseHandle(handle);
        DeleteFileA(name);
        return nullptr;
    }
    std::FILE* stream = _fdopen(descriptor, "wb");
    if (!stream) {
        error = EMFILE;
        _close(descriptor);
        DeleteFileA(name);
        return nullptr;
    }
    std::setvbuf(stream, nullptr, _IONBF, 0);
    error = 0;
    return stream;
}

int regular_file_permissions(const char*) {
    return -1;
}

int replacement_refused(const char* name) {
    DWORD attributes = GetFileAttributesA(name);
    // Attributes that cannot be read, as when nothing stands there, count as no refusal.
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return 0;
    // The C library's own open refuses both with "Permission denied".
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))
        return EACCES;
    return 0;
}

int replace_file(const char* from, const char* to) {
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of becoming a copy.
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) ? 0 : errno_of(GetLastError());
}

int remove_file(const char* name) {
    return DeleteFileA(name) ? 0 : errno_of(GetLastError());
}

}  // namespace markquant
