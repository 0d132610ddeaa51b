// The console dialogue: the banner and the questions that fill the run
// settings (input files, report destination, PROJECT, COMPANY, the date of
// the run).
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

#include "console.h"
#include "run_settings.h"

namespace bomreport {

// Prints the two banner lines.
void print_banner(const console& terminal);

// The whole dialogue, in its order: the input files, the report destination,
// PROJECT and COMPANY, then the date of the run read from the clock. Returns
// the run settings complete.
run_settings console_dialogue(const console& terminal);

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

// True when the named file is a regular file that opens for reading; the
// test neither reads nor waits (a directory, FIFO, device or socket is
// none), and the file is closed again at once.
bool file_opens(const std::string& name);

}  // namespace bomreport
