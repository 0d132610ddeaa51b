// The console of bomreport: the streams that the dialogue, the category
// selection and the extraction talk to the operator through, the reading of
// answer lines and the yes/no reader that every Y/N question goes through.
#pragma once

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
// failure, empty for most errors, given without its last line end, as
// printer_close gives it) follows on a line of its own: a line end, the
// reason as it is, and one line end.
void console_error_ending(const console& terminal, const std::string& message,
                          const std::string& reason = {});

}  // namespace bomreport
