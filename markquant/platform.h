// What markquant asks of the platform: its standard descriptors open, the
// names of its files as the file system holds them, new files created
// exclusively and put in place by renaming, the job directory's lock file,
// and the files removed when the run is ended from outside. The platform
// files hold them a concern each, platform_CONCERN_posix.cpp for POSIX and
// platform_CONCERN_windows.cpp for Windows (files, lock; errors, the
// Windows errors as errno values), platform_removal.cpp markquant's
// registrations for removal, and common/ what bomreport needs as well;
// nothing else in the program includes an operating-system header.
// Functions that can fail give an errno value (0 on success), so
// that the messages read the same on both systems.
#pragma once

#include <cstdio>
#include <string>

#include "common/interrupts_held.h"
#include "common/names.h"
#include "common/standard_descriptors.h"

namespace markquant {

// The standard descriptors opened at the start, and the names of files as
// the file system holds them: the house's own (common/).
using steel::open_closed_standard_descriptors;
using steel::resolved_name;

// ---- New files put in place by renaming --------------------------------------

// Creates the file `name` for writing in binary, only if nothing stands at
// the name (a link there is not followed: the creation fails with EEXIST).
// POSIX creates it with mode 0666 under the umask, or with exactly the
// permission bits `permissions` when that is not negative; Windows ignores
// them. Gives the stream (unbuffered) and 0, or nullptr and the error.
std::FILE* create_new_file(const char* name, int permissions, int& error);

// The permission bits (0777) of the regular file at `name`, a link not
// followed; -1 when no regular file stands there or on Windows.
int regular_file_permissions(const char* name);

// The error that putting a file in place at `name` meets at once, as an
// open for writing would meet it: EISDIR (POSIX) or EACCES (Windows) for a
// directory there, EACCES for a regular file this user may not write
// (read-only on Windows); 0 otherwise (nothing there, a writable file, a
// link).
int replacement_refused(const char* name);

// Renames the file `from` over `to` in the same directory, replacing what
// stands at `to` (a link is replaced, not followed). Gives 0 or the error.
int replace_file(const char* from, const char* to);

// Deletes the file or link `name`. Gives 0 or the error.
int remove_file(const char* name);

// ---- The job directory's lock -------------------------------------------------

// The identity of this run as its lock file records it.
std::string this_host_name();
const char* this_system_name();  // "posix" or "windows"
unsigned long this_process_id();
// Seconds since 1970-01-01 UTC, for the lock file's record only.
long long now_seconds();

// Milliseconds of this run's own steady clock, counted from an arbitrary
// start: it never goes back and does not follow changes of the date. How
// long a lock has stayed unchanged is measured with it alone.
long long monotonic_milliseconds();

// Puts a file holding `content` at `name`, only if nothing stands there (a
// link there is not followed), readable by everyone whatever the umask.
// The content is written to a new file of its own beside it first
// (`name`.new-PID-N), which then takes the name in one step that fails when
// the name is taken (a hard link on POSIX, a rename that does not replace on
// Windows): no run ever reads the file partly written. Where the file
// system cannot make that step (SMB through smbnetfs), the file is created
// exclusively and written. Gives 0, EEXIST when something stands at the
// name, or another error; nothing of a failed attempt is left.
int create_lock_file(const char* name, const std::string& content);

// Reads the regular file `name` (at most a few kilobytes, a link not
// followed, never blocking) into `content`. Gives 0 or the error (ENOENT
// when nothing stands there).
int read_lock_file(const char* name, std::string& content);

// Renames the file `from` over `to`, replacing what stands there, as
// replace_file() does; a share may refuse while another client has either
// file open (EBUSY through smbnetfs, a sharing violation on Windows: EBUSY).
int rename_lock_file(const char* from, const char* to);

// Puts the file `from` back at `to` only if nothing stands at `to` (EEXIST
// then, and `from` stays); `from` is gone afterwards. Gives 0 or the error.
int put_back_lock_file(const char* from, const char* to);

// Deletes the file `name`; EBUSY where a share refuses while another client
// has it open. Gives 0 or the error.
int remove_lock_file(const char* name);

// Waits for the given number of milliseconds.
void sleep_milliseconds(int milliseconds);

// ---- Files removed when the run is ended from outside -------------------------

// What a file registered for removal is; one file per purpose at a time.
enum class removal_slot {
    new_quant_file,  // quant.in's replacement, before it takes its name
    new_mark_file,   // mark.in's replacement, before it takes its name
    directory_lock,  // the job directory's lock, while it is held
    new_lock_file,   // a lock file being written, before it takes its name
    lock_takeover,   // the name a stale lock is taken away under, while held
};
inline constexpr int removal_slots = 5;

// Registers the file under the purpose (replacing the one registered
// before) so that it is deleted when the run is ended from outside: POSIX
// SIGINT, SIGTERM and SIGHUP; Windows Ctrl+C, Ctrl+Break and the closing of
// the console. On such an end every registered file is deleted and the
// program then ends as the signal ends it. Names longer than 255 bytes are
// not registered.
void remove_on_interrupt(removal_slot slot, const char* name);

// Forgets the file registered under the purpose (it is not deleted).
void keep_on_interrupt(removal_slot slot);

// While it lives, an end from outside waits: the house's own (common/).
using steel::interrupts_held;

}  // namespace markquant
