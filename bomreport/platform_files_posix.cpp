#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform.h"
#include "platform_removal_registry.h"
#include "replacement_name.h"

namespace bomreport {

bool file_last_written_date(std::FILE* file, calendar_date& date) {
    int descriptor = fileno(file);
    struct stat status;
    if (descriptor < 0 || fstat(descriptor, &status) != 0)
        return false;
    tzset();
    struct tm local;
    if (!localtime_r(&status.st_mtime, &local))
        return false;
    date.month = local.tm_mon + 1;
    date.day = local.tm_mday;
    date.year = local.tm_year + 1900;
    return true;
}

bool regular_file_opens(const char* name) {
    // No wait for a writer of a FIFO, no terminal taken as the controlling
    // one, and nothing read.
    int descriptor = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat status;
    bool regular = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    close(descriptor);
    return regular;
}

bool remove_file(const char* name) {
    return unlink(name) == 0;
}

namespace {

// Tries of a new file's name before the creation gives up: other runs
// beside this one may have taken the first names.
constexpr int replacement_tries = 1000;

// The longest name that the file system of the destination's directory
// takes, at most 255 bytes (the limit of the file systems in use).
std::size_t name_length_limit(const std::string& destination) {
    const std::size_t slash = destination.rfind('/');
    const std::string directory =
        slash == std::string::npos ? "." : destination.substr(0, slash + 1);
    const long limit = pathconf(directory.c_str(), _PC_NAME_MAX);
    return limit > 32 && limit < 255 ? static_cast<std::size_t>(limit) : 255;
}

// Opens descriptor as a binary stream, or closes it.
std::FILE* stream_of(int descriptor, const char* mode) {
    std::FILE* stream = fdopen(descriptor, mode);
    if (!stream)
        close(descriptor);
    return stream;
}

}  // namespace

std::FILE* create_replacement(const std::string& destination, std::string& new_name) {
    // The bits of a regular file at the destination carry over; it must be
    // one this user may write, as it would be written in place.
    mode_t mode = 0666;
    bool keep_mode = false;
    struct stat standing;
    if (lstat(destination.c_str(), &standing) == 0) {
        if (S_ISDIR(standing.st_mode))
            return nullptr;
        if (S_ISREG(standing.st_mode)) {
            // Only a refusal counts: a file that another run has replaced
            // meanwhile may give ENOENT or, over a network, ESTALE.
            if (access(destination.c_str(), W_OK) != 0 &&
                (errno == EACCES || errno == EPERM || errno == EROFS))
                return nullptr;
            mode = standing.st_mode & 0777;
            keep_mode = true;
        }
    }
    const unsigned long process = static_cast<unsigned long>(getpid());
    // No limit on the name until the file system refuses one as too long:
    // then its own limit, which the destination's name fits.
    std::size_t name_limit = std::string::npos;
    for (int count = 0; count < replacement_tries; ++count) {
        std::string name = replacement_name(destination, process, count, name_limit, "/");
        // The file is registered for removal before an end from outside can
        // come.
        int descriptor = -1;
        int open_error = 0;
        {
            interrupts_held held;
            descriptor =
                open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                     mode);
            open_error = errno;
            if (descriptor >= 0)
                remove_on_interrupt(removal_slot::report_file, name.c_str());
        }
        if (descriptor < 0) {
            if (open_error == ENAMETOOLONG && name_limit == std::string::npos) {
                name_limit = name_length_limit(destination);
                --count;
                continue;
            }
            // Over SFTP a name taken may be refused with a plain failure.
            struct stat taken;
            if (open_error == EEXIST || lstat(name.c_str(), &taken) == 0)
                continue;
            return nullptr;
        }
        // The mode of open() is cut by the umask; the old file's is not. A
        // file system without modes (SMB) refuses the change, and the new
        // file then has what that file system gives every file.
        if (keep_mode)
            fchmod(descriptor, mode);
        std::FILE* stream = stream_of(descriptor, "wb");
        if (!stream) {
            keep_on_interrupt(removal_slot::report_file);
            unlink(name.c_str());
            return nullptr;
        }
        new_name = std::move(name);
        return stream;
    }
    return nullptr;
}

bool put_in_place(const std::string& new_name, const std::string& destination) {
    return rename(new_name.c_str(), destination.c_str()) == 0;
}

bool private_directory::create() {
    if (made() || removal_registry::directory_registered())
        return false;
    const char* area = std::getenv("TMPDIR");
    std::string name = std::string(area && *area ? area : "/tmp") + "/bomreport-XXXXXX";
    if (name.size() >= removal_registry::name_size)
        return false;
    // Registered for removal before an end from outside can come.
    interrupts_held held;
    if (!mkdtemp(name.data()))
        return false;
    removal_registry::register_directory(name.c_str());
    path_ = std::move(name);
    return true;
}

std::string private_directory::path_of(const char* name) const {
    return path_ + "/" + name;
}

void private_directory::remove() {
    if (!made())
        return;
    {
        interrupts_held held;
        removal_registry::remove_directory();
    }
    path_.clear();
}

std::FILE* temporary_file::create(const private_directory& directory, const char* name) {
    close();
    path_.clear();
    // Registered before it exists: the handler's deletion of a name not
    // made yet does nothing.
    if (removal_registry::directory_file_slot(name, true) < 0)
        return nullptr;
    std::string path = directory.path_of(name);
    int descriptor =
        open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return nullptr;
    std::FILE* stream = fdopen(descriptor, "w+b");
    if (!stream) {
        ::close(descriptor);
        return nullptr;
    }
    std::setvbuf(stream, nullptr, _IONBF, 0);
    path_ = std::move(path);
    stream_ = stream;
    return stream;
}

bool temporary_file::close() {
    std::FILE* stream = std::exchange(stream_, nullptr);
    return stream == nullptr || std::fclose(stream) == 0;
}

void temporary_file::remove() {
    close();
    if (path_.empty())
        return;
    if (unlink(path_.c_str()) == 0) {
        const std::size_t slash = path_.rfind('/');
        const int slot = removal_registry::directory_file_slot(path_.c_str() + slash + 1, false);
        if (slot >= 0)
            removal_registry::forget_directory_file(slot);
    }
    path_.clear();
}

}  // namespace bomreport
