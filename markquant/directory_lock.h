// The job directory's lock: the file "l___0000.tmp" in the current
// directory, created exclusively by the run that holds the directory and
// deleted when it lets go. bomreport takes the same file, in the same
// format, for its temporary files, so a markquant run and a large bomreport
// run (or two markquant runs), on this PC or another one sharing the
// directory, never work in it at once. No operating-system lock is taken:
// exclusive creation is the one thing every file server does atomically.
#pragma once

#include <functional>
#include <string>

namespace markquant {

inline constexpr const char* directory_lock_name = "l___0000.tmp";

// A lock older than this is stale whoever holds it: far longer than any
// run holds it, with room for clocks of PCs that differ.
inline constexpr long long stale_lock_age_seconds = 30 * 60;

// Who holds a lock, as its file says. A file whose four lines are not all
// there (being written, or damaged) is not `whole`, and then shows as host
// "?" and process 0.
struct lock_holder {
    bool whole = false;
    std::string host = "?";
    std::string system;
    unsigned long process = 0;
    long long taken = 0;
};

// The text of a lock file: the lines "host=", "system=", "pid=" and
// "taken=" (seconds since 1970, UTC), each ending with CR LF.
std::string lock_file_text(const std::string& host, const std::string& system,
                           unsigned long process, long long taken);

// Reads a lock file's text: its lines end with LF or CR LF and stand in any
// order; unknown lines are passed over, and a line without its line end
// does not count (the file is still being written).
lock_holder read_lock_file_text(const std::string& text);

// Whether a lock is stale and may be replaced: its holder is a process of
// this host (host names compared ignoring ASCII case) and of this system
// that `has_ended` says is gone, or it was taken (for a file that is not
// whole: last modified) more than stale_lock_age_seconds before `now`.
bool lock_is_stale(const lock_holder& holder, long long modified, long long now,
                   const std::string& this_host, const std::string& this_system,
                   const std::function<bool(unsigned long)>& has_ended);

// The job directory's lock, held from construction to destruction. Waits
// while another run holds it, looking again every 100 ms, up to 60 s, and
// replaces a stale lock. Ends the run (status 255) when the wait is over
// with the other run still holding it, and when the lock file cannot be
// created at all. While held, the lock file is deleted should the run be
// ended from outside; the destructor deletes it when it is still this
// run's own.
class directory_lock {
  public:
    directory_lock();
    directory_lock(const directory_lock&) = delete;
    directory_lock& operator=(const directory_lock&) = delete;
    ~directory_lock();

  private:
    std::string own_text_;
};

}  // namespace markquant
