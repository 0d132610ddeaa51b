#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "platform.h"
#include "platform_lock_new_file.h"

namespace markquant {

namespace {

// Writes all of the bytes, carrying on after a short write. Gives 0 or the
// error.
int write_all(int descriptor, const char* bytes, std::size_t size) {
    while (size > 0) {
        ssize_t written = write(descriptor, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

}  // namespace

std::string this_host_name() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return std::string();
    return name;
}

const char* this_system_name() {
    return "posix";
}

unsigned long this_process_id() {
    return static_cast<unsigned long>(getpid());
}

long long now_seconds() {
    return static_cast<long long>(std::time(nullptr));
}

long long monotonic_milliseconds() {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

namespace {

// Creates the file exclusively (never through a link), readable by everyone
// whatever the umask, and writes the content into it. Gives 0 or the error;
// a file that could not be written whole is deleted again.
int create_and_write(const char* name, const std::string& content) {
    int descriptor = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return errno;
    int error = fchmod(descriptor, 0644) == 0 ? 0 : errno;
    if (error == 0)
        error = write_all(descriptor, content.data(), content.size());
    if (close(descriptor) != 0 && error == 0)
        error = errno;
    if (error != 0)
        unlink(name);
    return error;
}

// The error of a failed creation at the name. Over SFTP a name that another
// client has just taken may be refused with a plain failure rather than
// EEXIST: what stands under the name decides.
int taken_or(int error, const char* name) {
    struct stat standing {};
    return error != 0 && error != EEXIST && lstat(name, &standing) == 0 ? EEXIST : error;
}

// Whether a failed link() says that this file system makes no hard links,
// rather than that the name is taken or the directory refuses.
bool links_not_made(int error) {
    return error == EPERM || error == ENOSYS || error == EOPNOTSUPP || error == EMLINK ||
           error == EXDEV;
}

}  // namespace

int create_lock_file(const char* name, const std::string& content) {
    std::string whole;
    int error = write_new_lock_file(name, content, create_and_write, whole);
    if (error != 0)
        return error;
    remove_on_interrupt(removal_slot::new_lock_file, whole.c_str());
    error = link(whole.c_str(), name) == 0 ? 0 : taken_or(errno, name);
    unlink(whole.c_str());
    keep_on_interrupt(removal_slot::new_lock_file);
    if (error == 0 || !links_not_made(error))
        return error;
    // No hard links here: the file is created under its name and written.
    return taken_or(create_and_write(name, content), name);
}

int read_lock_file(const char* name, std::string& content) {
    int descriptor = open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return errno;
    struct stat status {};
    int error = 0;
    if (fstat(descriptor, &status) != 0)
        error = errno;
    else if (!S_ISREG(status.st_mode))
        error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    content.clear();
    char bytes[4096];
    while (error == 0 && content.size() < sizeof bytes) {
        ssize_t got = read(descriptor, bytes, sizeof bytes);
        if (got < 0) {
            if (errno != EINTR)
                error = errno;
            continue;
        }
        if (got == 0)
            break;
        content.append(bytes, static_cast<std::size_t>(got));
    }
    close(descriptor);
    return error;
}

int rename_lock_file(const char* from, const char* to) {
    return rename(from, to) == 0 ? 0 : errno;
}

int put_back_lock_file(const char* from, const char* to) {
    int error = link(from, to) == 0 ? 0 : taken_or(errno, to);
    if (error == 0) {
        unlink(from);
        return 0;
    }
    if (!links_not_made(error))
        return error;
    // No hard links here: renamed back unless something stands there now.
    struct stat standing {};
    return lstat(to, &standing) == 0 ? EEXIST : rename_lock_file(from, to);
}

int remove_lock_file(const char* name) {
    return unlink(name) == 0 ? 0 : errno;
}

void sleep_milliseconds(int milliseconds) {
    struct timespec wait {};
    wait.tv_sec = milliseconds / 1000;
    wait.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

}  // namespace markquant
