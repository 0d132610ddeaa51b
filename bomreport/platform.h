// Everything bomreport asks of the platform: the standard descriptors, the
// names of files, the console, the file date, the printer and the temporary files.
// platform_posix.cpp holds the POSIX side, platform_windows.cpp the Windows
// side; nothing else in the program includes an operating-system header.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

namespace bomreport {

// ---- Standard descriptors ----------------------------------------------------

// Opens each of the standard input, output and error that is closed at the
// program's start on the null device, so that no file the program opens
// later takes a standard stream's place. Called first thing in main().
void open_closed_standard_descriptors();

// ---- File names --------------------------------------------------------------

// The name under which the file system holds the file or directory `name`,
// looked up as a file system that ignores case does: each component of the
// path in turn is taken as it is when an entry of that name exists, and
// otherwise as the one entry of its directory that equals it ignoring the
// case of the letters A to Z. The first component that neither exists nor
// has exactly one such entry, and everything after it, stay as given (a
// file to be created gets that name; a file to be read is not found). The
// name ends at a NUL, as every name handed to the file system does. On
// Windows, whose file systems ignore case themselves, the name is returned
// as it is.
std::string resolved_name(const std::string& name);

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

// Starts a print job on the system printer and returns a stream whose bytes
// go to the printer exactly as written, or nullptr when no job can be
// started. The printer's own messages stay off the console. One job at a
// time; a job that ends early shows up as a failed write to the stream.
std::FILE* printer_open();

// Flushes and closes the stream of printer_open and waits for the job to be
// handed over. Returns false when a write or the close failed or the printer
// refused the job.
bool printer_close(std::FILE* stream);

// Abandons the job of printer_open when the run fails after it has begun:
// the spooler is stopped before it sees the end of its input, so nothing of
// the job is printed, and the stream is closed. Where the printer is a
// device (Windows), what was sent cannot be recalled; the stream is closed.
void printer_cancel(std::FILE* stream);

// ---- Files removed when the run is ended from outside -------------------------

// What a file registered for removal is; one file per purpose at a time.
enum class removal_slot {
    directory_lock,  // the job directory's lock of a run that spills
    report_file,     // the report being written, before it takes its name
    print_file,      // the print job being written, before it is submitted
};
inline constexpr int removal_slots = 3;

// Registers the file under the purpose (replacing the one registered
// before) so that it is deleted when the run is ended from outside: POSIX
// SIGINT, SIGTERM and SIGHUP; Windows Ctrl+C, Ctrl+Break and the closing of
// the console. On such an end every registered file is deleted and the
// program then ends as the signal ends it. The name is kept as given: a
// relative name is taken in the current directory, which the program never
// changes. Names longer than 4095 bytes are not registered.
void remove_on_interrupt(removal_slot slot, const char* name);

// Forgets the file registered under the purpose (it is not deleted).
void keep_on_interrupt(removal_slot slot);

// ---- Temporary files ----------------------------------------------------------

// A temporary file of this run, in the current directory: created by the
// run, and held by it from its creation until the run deletes it, so that
// another run that meets the name knows that the file is in use (POSIX: an
// exclusive flock on the open file; Windows: an open handle whose share mode
// lets nobody else write or delete it). The run reads back and deletes only
// the very file it created, never one that was put in its place. Letting it
// go (destruction, or a new create) leaves the file on disk.
class temporary_file {
  public:
    enum class outcome {
        created,
        // Another run that is still going holds a file under the name.
        in_use,
        // The file cannot be created.
        failed,
    };

    temporary_file() = default;
    ~temporary_file() { release(); }
    temporary_file(temporary_file&& other) noexcept
        : name_(std::move(other.name_)),
          handle_(std::exchange(other.handle_, -1)),
          volume_(other.volume_),
          index_(other.index_) {}
    temporary_file& operator=(temporary_file&& other) noexcept {
        if (this != &other) {
            release();
            name_ = std::move(other.name_);
            handle_ = std::exchange(other.handle_, -1);
            volume_ = other.volume_;
            index_ = other.index_;
        }
        return *this;
    }
    temporary_file(const temporary_file&) = delete;
    temporary_file& operator=(const temporary_file&) = delete;

    // Creates the file under the name, never through a symbolic link, with
    // the mode a new file gets (0666 less the umask), holds it and gives a
    // binary write stream on it in `stream` (its close is the caller's and
    // leaves the file held). A file already under the name that no running
    // program holds, a link, or a file this run may not open to test, is
    // left over from a run that has ended: it is removed and the file
    // created afresh (failed when it cannot be removed). On a file system
    // that cannot lock, files are created and replaced without the test.
    outcome create(const char* name, std::FILE*& stream);

    // Opens the held file by its name for binary reading, without following
    // a link. nullptr when the name no longer leads to the very file that
    // was created (it was removed or replaced) or it cannot be opened.
    std::FILE* open_for_read() const { return open_held(false); }

    // Deletes the file by its name when the name still leads to the very
    // file created (a file put in its place stays), and lets it go.
    void remove();

    bool held() const { return handle_ != -1; }

    // True when a file under the name is held by a run still going. Nothing
    // is changed.
    static bool in_use(const char* name);

  private:
    // Lets the held file go (the file stays on disk).
    void release();
    // Opens the held file by its name as a binary stream for writing or
    // reading; nullptr unless it is the very file created.
    std::FILE* open_held(bool writing) const;

    std::string name_;
    // The open descriptor (POSIX) or handle (Windows) that holds the file;
    // -1 when nothing is held.
    std::intptr_t handle_ = -1;
    // The file's identity: device and inode, or volume and file index.
    std::uint64_t volume_ = 0;
    std::uint64_t index_ = 0;
};

}  // namespace bomreport
