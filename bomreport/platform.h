// Everything bomreport asks of the platform: the standard descriptors, the
// names of files, the console, the file date, the printer, the removal of
// files when the run is ended from outside, the files tested and put in
// place, and the run's private directory with its temporary files. The
// platform files hold them a concern each, platform_CONCERN_posix.cpp for
// POSIX and platform_CONCERN_windows.cpp for Windows (console, printer,
// removal, files; platform_removal.cpp what both systems share of the
// removal), and common/ what markquant needs as well; nothing else in the
// program includes an operating-system header.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "common/interrupts_held.h"
#include "common/names.h"
#include "common/standard_descriptors.h"

namespace bomreport {

// The standard descriptors opened at the start, and the names of files as
// the file system holds them: the house's own (common/).
using steel::open_closed_standard_descriptors;
using steel::open_resolved;
using steel::resolved_name;

// ---- Console ---------------------------------------------------------------

// Makes input deliver its bytes as they are when it is not a console, so
// answers piped from a file read the same on every platform (a Ctrl-Z byte
// is data, line ends are left to the reader); typed input keeps the
// console's own handling. Cheap enough to call before every read.
void console_use_bytes(std::FILE* input);

// Drops input typed ahead of the next question: when input is a terminal,
// everything typed but not yet read. The current line has already been read
// whole, so with piped input nothing is dropped and no later line is lost.
void console_discard_typed_ahead(std::FILE* input);

// True when stream is the program's standard output or standard error and
// that was a terminal when the program started; false for every other
// stream. Decided once, at the start: the merge closes the standard output
// later, and its descriptor may then belong to another file.
bool console_is_terminal(std::FILE* stream);

// Clears the screen and puts the cursor at the top left when output is the
// program's standard output and that is a terminal able to take it (decided
// once, at the start); writes nothing otherwise.
void console_clear_screen(std::FILE* output);

// ---- File date and printer --------------------------------------------------

// A calendar date: month 1 to 12, day of the month 1 to 31, the full year.
struct calendar_date {
    int month = 0;
    int day = 0;
    int year = 0;
};

// The last-written date of an open file, in local time. Returns false, with
// date unchanged, when the system refuses it.
bool file_last_written_date(std::FILE* file, calendar_date& date);

// Starts a print job on the system printer and returns a stream for the
// report, or nullptr when there is no printer to send it to (POSIX: no `lp`
// on PATH; Windows: the device prn does not open and there is no default
// printer) or the job's file cannot be made. Where the printer is a spooler
// (POSIX `lp`, the Windows print spooler), the stream writes to a private
// temporary file in the user's temporary directory, and nothing reaches the
// spooler before printer_close; the job is titled `title`. Where it is the
// device prn (Windows, when it opens), the bytes go to it as written. One
// job at a time.
std::FILE* printer_open(const std::string& title);

// Flushes and closes the stream of printer_open. For a spooler, the whole
// file is then handed over as one job, less a form feed that is its first
// byte (a spooler starts every job on a new sheet), and the file is
// removed: on POSIX to `lp`, with the text options that put a page of 80
// columns and 58 lines on one sheet; on Windows drawn on the default
// printer, a page for each page of the report, so that every printer
// prints it. Returns false when a write or the close failed or the spooler
// refused the job; `reason` is then the spooler's own explanation (the
// error output of `lp`, the system's text of the failing call), without
// the line ends it closes with, or empty when it gave none. Success leaves it empty
// and keeps the spooler's messages off the console.
bool printer_close(std::FILE* stream, std::string& reason);

// Abandons the job of printer_open when the run fails after it has begun:
// the stream is closed, and where the printer is a spooler its file is
// removed and nothing is submitted. Where it is the device prn, what was
// sent cannot be recalled.
void printer_cancel(std::FILE* stream);

// ---- Files removed when the run is ended from outside -------------------------

// What a file registered for removal is; one file per purpose at a time.
// The run's private directory and its files have a registration of their
// own (private_directory).
enum class removal_slot {
    report_file,  // the report being written, before it takes its name
    print_file,   // the print job being written, before it is submitted
};
inline constexpr int removal_slots = 2;

// Registers the file under the purpose (replacing the one registered
// before) so that it is deleted when the run is ended from outside: POSIX
// SIGINT, SIGTERM and SIGHUP; Windows Ctrl+C, Ctrl+Break and the closing of
// the console. On such an end every registered file is deleted, the private
// directory is removed with its files, and the program then ends as the
// signal ends it. The name is kept as given: a relative name is taken in
// the current directory, which the program never changes. Names longer
// than 4095 bytes are not registered.
void remove_on_interrupt(removal_slot slot, const char* name);

// Forgets the file registered under the purpose (it is not deleted).
void keep_on_interrupt(removal_slot slot);

// Deletes every file still registered and removes the private directory
// with its files, as an end from outside would, and forgets them all: the
// last step of a run that ends on an error.
void remove_registered_files();

// While it lives, an end from outside waits: the house's own (common/).
using steel::interrupts_held;

// ---- Files tested, created and put in place -------------------------------------

// True when the named file is a regular file that opens for reading. The
// test neither reads nor waits: a directory, FIFO, device or socket under
// the name is none, and nothing is read from it. The file is closed again
// at once. A link is followed.
bool regular_file_opens(const char* name);

// Deletes the file under the name (a link itself, never what it leads to);
// a directory is never removed. False when nothing was deleted.
bool remove_file(const char* name);

// Creates a new file for binary writing beside the destination (in its
// directory, under the destination's name followed by this process's id
// and a count, another count where that name is taken), exclusively and
// never through a link. It gets the permission bits of the regular file
// that stands at the destination, if one does (0666 less the umask
// otherwise). The new file's name goes to new_name, and the file is
// registered for removal as removal_slot::report_file from the moment it
// exists, so that an end from outside never leaves it behind. nullptr when
// the destination cannot be replaced (it is a directory, or a file this
// user may not write) or no new file can be created there.
std::FILE* create_replacement(const std::string& destination, std::string& new_name);

// Puts the file new_name in the destination's place in one step (a rename
// over it): whatever stood at the destination, a link included, is
// replaced and never followed. False when that cannot be done.
bool put_in_place(const std::string& new_name, const std::string& destination);

// ---- The run's private directory and its temporary files ----------------------

// A directory made for this run alone in the local temporary area, never in
// the job directory: POSIX: under TMPDIR when it is set and not empty, else
// under /tmp, made by mkdtemp (new, mode 0700); Windows: in the user's
// temporary folder (GetTempPath), made new. It holds the run's temporary
// files, so that nothing of them is ever seen, met or shared by another run.
// From the moment it exists until it is removed, an end from outside (as
// for remove_on_interrupt) removes it together with the files made in it.
// One at a time in a program.
class private_directory {
  public:
    private_directory() = default;
    ~private_directory() { remove(); }
    private_directory(const private_directory&) = delete;
    private_directory& operator=(const private_directory&) = delete;

    // Makes the directory. False when it cannot be made: the temporary area
    // is missing, not writable or full.
    bool create();

    bool made() const { return !path_.empty(); }

    // The path of the file called name in the directory.
    std::string path_of(const char* name) const;

    // Deletes the files made in it (temporary_file::create) that are still
    // there, removes the directory and forgets it. Does nothing when it is
    // not made.
    void remove();

  private:
    std::string path_;
};

// A temporary file of this run, in the run's private directory: created
// new under its name, written, read back and closed through the one open
// file it was created with, then deleted by its name. No other open of the
// name is ever made. Letting it go (destruction, or a new create) closes
// it; the file stays until it is removed or its directory is.
class temporary_file {
  public:
    temporary_file() = default;
    ~temporary_file() { close(); }
    temporary_file(temporary_file&& other) noexcept
        : path_(std::move(other.path_)), stream_(std::exchange(other.stream_, nullptr)) {}
    temporary_file& operator=(temporary_file&& other) noexcept {
        if (this != &other) {
            close();
            path_ = std::move(other.path_);
            stream_ = std::exchange(other.stream_, nullptr);
        }
        return *this;
    }
    temporary_file(const temporary_file&) = delete;
    temporary_file& operator=(const temporary_file&) = delete;

    // Creates the file called name in the directory, exclusively and never
    // through a link, readable and writable by this user alone, and gives
    // an unbuffered binary stream for writing and reading it; the file goes
    // with the directory from then on. nullptr when it cannot be created.
    // REQUIRES: directory.made().
    std::FILE* create(const private_directory& directory, const char* name);

    // The open stream; nullptr when closed.
    std::FILE* stream() const { return stream_; }

    // Closes the stream (the file stays). False when the close failed.
    // Does nothing when it is closed already.
    bool close();

    // Closes the file and deletes it; a file that cannot be deleted stays
    // until its directory is removed.
    void remove();

  private:
    std::string path_;
    std::FILE* stream_ = nullptr;
};

}  // namespace bomreport
