// Everything bomreport asks of the platform: the console, the file date and
// the printer. platform_posix.cpp holds the POSIX side; nothing else in the
// program includes an operating-system header.
#pragma once

#include <cstdio>
#include <string>

namespace bomreport {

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

}  // namespace bomreport
