/*
 * Turns GetLastError() codes into errno values in one switch, where several Windows codes may
 * share one errno.
 */
#include "platform_errors.h"

#include <windows.h>

#include <cerrno>

namespace markquant {

int errno_of(unsigned long error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return ENOENT;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        // Codes not listed, a sharing violation among them, become EACCES, so a caller that wants
        // EBUSY must test first.
        default:
            return EACCES;
    }
}

}  // namespace markquant
