// The job directory's lock: the file "l___0000.tmp" in the current
// directory, put there whole by the run that holds the directory while it
// renames its pair into place, and deleted when it lets go. Two markquant
// runs, on this PC or on others sharing the directory, never rename at
// once. No operating-system lock is taken: a name that only one creation
// can get is the one thing every file server gives.
//
// A lock is judged by what this run sees with its own clock alone: since a
// live run holds it only while it renames two files, a lock whose bytes
// stay the same for stale_lock_milliseconds of this run's steady clock is
// stale, whatever its "taken=" line or its file's date says and whichever
// PC wrote it. Of the runs that judge one lock stale, one takes it away:
// the one that creates the takeover file "l___0000.tmp.takeover-1" (only
// one creation can get the name) renames the lock to that name, checks that
// it holds the bytes judged, and deletes it; a takeover file that stays
// unchanged as long (its run was killed) gives way to "...takeover-2", and
// so on.
#pragma once

#include <string>

namespace markquant {

inline constexpr const char* directory_lock_name = "l___0000.tmp";

// How long a lock's bytes, or a takeover file's, stay the same before the
// run that watches them judges the file stale: far longer than any run
// holds it.
inline constexpr long long stale_lock_milliseconds = 10000;

// Who holds a lock, as its file says. A file whose four lines are not all
// there (damaged, or written by hand) is not `whole`, and then shows as
// host "?" and process 0.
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
// does not count (the file may still be being written).
lock_holder read_lock_file_text(const std::string& text);

// What a run has seen of one file: its bytes, and since when, by this run's
// steady clock, they have been the same.
class unchanged_bytes {
  public:
    // Takes the bytes seen at `now` (milliseconds of the steady clock).
    // Gives true, and counts again from `now`, when they are the first seen
    // or differ from those seen before.
    bool see(const std::string& bytes, long long now);

    // Whether the bytes seen have stayed the same for
    // stale_lock_milliseconds up to `now`.
    bool stale(long long now) const;

    const std::string& bytes() const { return bytes_; }

  private:
    bool seen_ = false;
    std::string bytes_;
    long long since_ = 0;
};

// The job directory's lock, held from construction to destruction. Waits
// while another run holds it, looking again every 100 ms, up to 60 s of the
// steady clock, and takes a stale lock away. Ends the run (status 255) when
// the wait is over with the other run still holding it, and when the lock
// file cannot be created at all. While held, the lock file is deleted
// should the run be ended from outside; the destructor deletes it when it
// is still this run's own.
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
