// The job directory's lock: the file "l___0000.tmp" in the current
// directory, which a run holds from before its first temporary file until
// after its last one is deleted, so that runs on several computers that
// share the directory never use each other's temporary files. It is taken
// by exclusive creation, which every file system (local disks, NFS, SMB,
// SFTP) does in one step, and holds in plain text who took it and when.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bomreport {

inline constexpr const char* lock_file_name = "l___0000.tmp";

// A lock older than this is stale whoever holds it. A large run holds the
// lock only from its first temporary file to its end (extraction, merge
// and report of at most 36,000 members: seconds, even over a slow share);
// the dialogue is never under it. 30 minutes leaves room for the clocks of
// several computers that differ and for a slow report, and a computer that
// crashed keeps the directory from others for at most that long.
inline constexpr std::int64_t stale_lock_seconds = 30 * 60;

// What a lock file says: its lines "host=", "system=", "pid=" and "taken="
// (seconds since 1970-01-01 UTC), in any order, each ended by LF or CR LF;
// other lines are passed over. `whole` when host, pid and taken were read.
struct lock_holder {
    bool whole = false;
    std::string host;
    std::string system;
    unsigned long process = 0;
    std::int64_t taken = 0;
};

// The lock file's text for the holder: its four lines, each ended by CR LF.
std::string lock_text(const lock_holder& holder);

// Reads the text of a lock file.
lock_holder parse_lock_text(std::string_view text);

// Who asks about a lock: this computer's name and system, and the time now.
struct lock_viewer {
    std::string host;
    std::string system;
    // This process's id.
    unsigned long process = 0;
    std::int64_t now = 0;
    // Whether a process of this computer still runs.
    bool (*process_running)(unsigned long id) = nullptr;
};

// True when the lock can be replaced: its process was of this computer and
// this system and is gone (or is this very process, whose id an earlier run
// had), or it was taken more than 30 minutes ago (for a
// file that says nothing whole, last written more than 30 minutes ago).
// Host names compare without regard to the case of ASCII letters.
bool lock_is_stale(const lock_holder& holder, std::int64_t modified, const lock_viewer& viewer);

// The lock of this run. Taken at most once; given up on destruction (so a
// run that ends on an error lets it go as the error unwinds), by release(),
// and, through the removal of files at an end from outside, on SIGINT,
// SIGTERM and SIGHUP. It is only ever deleted while the file still holds
// this run's own text.
class directory_lock {
  public:
    directory_lock() = default;
    ~directory_lock() { release(); }
    directory_lock(const directory_lock&) = delete;
    directory_lock& operator=(const directory_lock&) = delete;

    // Takes the lock in the current directory. A stale lock is replaced
    // (only while it still holds what was judged stale). Ends the run with
    // "\nTemporary files are in use by another run: process %lu on host
    // %s, for %ld s" when another run holds it, and with "\nError creating
    // lock file l___0000.tmp" when it cannot be created at all.
    void take();

    // Deletes the lock file if it still holds this run's text, and forgets
    // it. Does nothing when the lock is not held.
    void release();

    bool held() const { return !text_.empty(); }

  private:
    std::string text_;
    // What release() reads back, with its room taken by take().
    std::string found_;
};

}  // namespace bomreport
