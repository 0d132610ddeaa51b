// The main driver and the console dialogue: the run order of bomreport, the
// banner, the questions that fill the run settings (input files, report
// destination, PROJECT, COMPANY, the date of the run) and the yes/no reader
// that every Y/N question goes through.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

#include "run_settings.h"

namespace bomreport {

// Where the dialogue reads its answers and writes its prompts, help and
// listings, and where the messages about rejected answers go. The program
// uses the standard streams; tests hand in streams of their own.
struct console {
    std::FILE* input;
    std::FILE* output;
    std::FILE* errors;
};

// The console of the real program: standard input, output and error.
console standard_console();

// Runs bomreport once: sets up the category map, clears the screen, prints
// the banner, holds the dialogue and the category selection, then the
// processing run. Returns the exit status 0; every failure ends the run
// through fatal().
int bomreport_main(const console& terminal);

// Prints the two banner lines.
void print_banner(const console& terminal);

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

// Asks for input file names until "." ends the list (with at least one
// name) or the 100th name is accepted; fills settings.input_file_list.
void input_file_dialogue(const console& terminal, run_settings& settings);

// Prints the accepted input file names three to a row ("*").
void print_input_file_list(const console& terminal, const run_settings& settings);

// Asks where the report goes: an empty line is the printer ("prn"), any
// other line a file NAME.OUT, confirmed when it already exists. Fills
// settings.report_destination.
void destination_dialogue(const console& terminal, run_settings& settings);

// Asks for PROJECT and COMPANY; each keeps its first 50 characters, in upper
// case. Fills settings.project_text and settings.company_text.
void project_and_company(const console& terminal, run_settings& settings);

// The date text of a local calendar time: "%2d-%02d-%02d" of month, day and
// two-digit year, always 8 characters.
std::string date_text(const std::tm& local);

// The date text of the local clock, read once now.
std::string date_text_now();

// Returns text with the letters a to z in upper case; every other byte is
// left as it is.
std::string upper_case(std::string text);

// True when the named file opens for reading and can be read (a directory
// cannot); the file is closed again at once.
bool file_opens(const std::string& name);

}  // namespace bomreport
