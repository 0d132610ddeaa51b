#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform.h"

namespace markquant {

std::FILE* create_new_file(const char* name, int permissions, int& error) {
    int descriptor = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        error = errno;
        return nullptr;
    }
    // The replacement of an existing file gets its permission bits exactly,
    // whatever the umask.
    if (permissions >= 0 && fchmod(descriptor, static_cast<mode_t>(permissions)) != 0) {
        error = errno;
        close(descriptor);
        unlink(name);
        return nullptr;
    }
    std::FILE* stream = fdopen(descriptor, "wb");
    if (!stream) {
        error = errno;
        close(descriptor);
        unlink(name);
        return nullptr;
    }
    std::setvbuf(stream, nullptr, _IONBF, 0);
    error = 0;
    return stream;
}

int regular_file_permissions(const char* name) {
    struct stat status {};
    if (lstat(name, &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    return static_cast<int>(status.st_mode & 0777);
}

int replacement_refused(const char* name) {
    struct stat status {};
    if (lstat(name, &status) != 0)
        return 0;
    if (S_ISDIR(status.st_mode))
        return EISDIR;
    // A file this user may not write stays, as it would if it were opened
    // for writing: renaming over it would take it from its owner.
    if (S_ISREG(status.st_mode) && faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0 &&
        errno == EACCES)
        return EACCES;
    return 0;
}

int replace_file(const char* from, const char* to) {
    return rename(from, to) == 0 ? 0 : errno;
}

int remove_file(const char* name) {
    return unlink(name) == 0 ? 0 : errno;
}

}  // namespace markquant
