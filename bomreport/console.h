// The console of bomreport: the streams that the dialogue, the category
// selection and the extraction talk to the operator through, the reading of
// answer lines, the yes/no reader that every Y/N question goes through, and
// the running count of matching records.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace bomreport {

// Where answers are read and prompts, help, listings and the progress count
// are written, and where the messages about rejected answers go. The program
// uses the standard streams; tests hand in streams of their own.
struct console {
    std::FILE* input;
    std::FILE* output;
    std::FILE* errors;
};

// The console of the real program: standard input, output and error.
console standard_console();

// Reads one whole line of any length from input into line, without its line
// end. A carriage return right before the line feed is dropped, so CR LF
// answers read like plain ones; every other byte, NUL included, is kept. A
// last line without a line end counts as a line. Returns false, with line
// empty, when input is at its end (or fails) before the first character.
bool console_read_line(std::FILE* input, std::string& line);

// Reads one answer line (prompts already written are flushed first). Ends
// the run through fatal() when standard input has ended: the dialogue cannot
// go on without an answer; and with "\nOut of memory" when the line does not
// fit in memory.
std::string read_answer_line(const console& terminal);

// Reads a Y/N answer: the first character of the answer line counts, the
// rest of the line is dropped. Y or y gives true, N or n false; anything
// else (an empty line included) prints "Please enter Y or N: " and reads
// again. The caller prints the question.
bool yes_no_reader(const console& terminal);

// Finishes the console's output for the run: when it is the program's
// standard output and that is a terminal, writes one line end after the last
// thing written to it, so that the shell prompt after the run stands at the
// start of a line; a pipe or a file gets nothing. Only the first call writes:
// the output is finished where the merge closes it for good, or else where
// the run ends.
void console_finish_output(const console& terminal);

// Ends the run on the message of an error: finishes the output (above),
// then writes the message to the console's error stream and, when that is
// the program's standard error and a terminal, a line end after it unless
// the message ends with one. A reason (another program's own text about the
// failure, empty for most errors) follows on a line of its own: a line end,
// the reason without its trailing line ends, and one line end.
void console_error_ending(const console& terminal, const std::string& message,
                          const std::string& reason = {});

// The running count of matching records on the console's output: begun as
// "\nRecords extracted:     0", each later count rewritten in place with five
// backspaces and "%5u". Every count is written, so the console gets the same
// bytes whether it is a terminal, a pipe or a file; but the counts are handed
// to the stream only when flush_interval has passed since the last time (and
// at the end). A terminal then sees the count move a few times a second, and
// neither a terminal nor a pipe gets a write per record. Only the range of
// counts not yet shown is kept, and their text is made when it is written, so
// the memory held does not grow with the number of records. The clock is read
// once per clock_stride counts, not per record.
class progress_count {
  public:
    // Writes the count line with 0 and flushes it.
    explicit progress_count(const console& terminal);

    // Takes the next count (counts start at 1 and rise by one).
    void show(unsigned count) {
        if (first_pending_ == 0)
            first_pending_ = count;
        last_pending_ = count;
        if (count % clock_stride != 0)
            return;
        auto now = std::chrono::steady_clock::now();
        if (now - last_flush_ >= flush_interval) {
            flush();
            last_flush_ = now;
        }
    }

    // Writes every count not yet shown, in order, and flushes the stream.
    void flush();

  private:
    static constexpr unsigned clock_stride = 128;
    static constexpr std::chrono::milliseconds flush_interval{250};
    // Room for one rewrite of the count (five backspaces, at most five
    // digits, the terminator) and the chunk the rewrites are made in.
    static constexpr std::size_t count_room = 16;
    static constexpr std::size_t chunk_size = 16 * 1024;

    std::FILE* output_;
    std::chrono::steady_clock::time_point last_flush_;
    // The counts not yet written, first to last; 0 when there are none
    // (counts start at 1).
    unsigned first_pending_ = 0;
    unsigned last_pending_ = 0;
};

}  // namespace bomreport
