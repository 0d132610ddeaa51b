/*
 * Asks the operator the questions that fill a run_settings and turns the answers into file names
 * and heading texts. console_dialogue runs the steps in order, and each one writes its answers
 * into the settings object passed along. Answers come through read_answer_line, which ends the run
 * when input runs out, so the loops that ask again cannot spin on a closed input. Typed names are
 * put in upper case and given an extension before the file system is asked about them.
 */
#include "dialogue.h"

#include <new>

#include "fatal.h"
#include "formatted_text.h"
#include "platform.h"

namespace bomreport {
namespace {

void print_help(const console& terminal) {
    std::fputs("Enter input file name (w/o extension), or:", terminal.output);
    std::fputs("\n  \".\" to end, \"*\" to display selected files, or ", terminal.output);
    std::fputs("\"?\" to display this message.\n", terminal.output);
}

// The names of an extract file and of the report file, built from the typed
// text. The whole typed text is used; like every text handed to the file
// system, it ends at a NUL byte if one was typed. The name is the copy that
// the run settings keep, so running out of memory for it ends the run.
std::string extract_file_name(const std::string& typed) {
    // formatted_text and upper_case both build strings, so one handler covers a shortage of memory
    // in either. "job1" becomes "JOB1.TXT".
    try {
        return formatted_text("%s.TXT", upper_case(typed).c_str());
    } catch (const std::bad_alloc&) {
        fatal("\nOut of memory");
    }
}

std::string report_file_name(const std::string& typed) {
    try {
        return formatted_text("%s.OUT", upper_case(typed).c_str());
    } catch (const std::bad_alloc&) {
        fatal("\nOut of memory");
    }
}

}  // namespace

void print_banner(const console& terminal) {
    // The widths right-align the two lines so that they share a centre: 36 spaces before the 7
    // characters, 20 before the 37.
    std::fprintf(terminal.output, "%43s\n", "O L K Y");
    std::fprintf(terminal.output, "%57s\n", "Structural Bill of Materials Reporter");
}

run_settings console_dialogue(const console& terminal) {
    run_settings settings;
    input_file_dialogue(terminal, settings);
    destination_dialogue(terminal, settings);
    project_and_company(terminal, settings);
    settings.date_text = date_text_now();
    return settings;
}

void input_file_dialogue(const console& terminal, run_settings& settings) {
    std::fputs("\n", terminal.output);
    print_help(terminal);
    // Reaching max_input_files ends the dialogue without a "."; rejected names and the commands do
    // not count towards it.
    while (settings.input_file_list.size() < static_cast<std::size_t>(max_input_files)) {
        std::fputs("\nFile name: ", terminal.output);
        std::string line = read_answer_line(terminal);
        console_discard_typed_ahead(terminal.input);

        // The commands match only as the whole line, so ".A" is taken as a file name.
        if (line == ".") {
            if (!settings.input_file_list.empty())
                return;
            std::fputs("At least one input file must be specified.\n", terminal.output);
            continue;
        }
        if (line == "*") {
            print_input_file_list(terminal, settings);
            continue;
        }
        if (line == "?") {
            print_help(terminal);
            continue;
        }

        std::string name = extract_file_name(line);
        // The name is tried as built first, then in the form resolved_name gives. Either one
        // opening is enough, but the list keeps the name as built. A name entered twice is listed
        // twice.
        if (!file_opens(name) && !file_opens(resolved_name(name))) {
            std::fprintf(terminal.errors, "Unable to open file %s\n", name.c_str());
            continue;
        }
        try {
            settings.input_file_list.push_back(name);
        } catch (const std::bad_alloc&) {
            fatal("\nOut of memory");
        }
    }
}

void print_input_file_list(const console& terminal, const run_settings& settings) {
    std::fputs("Input files: ", terminal.output);
    for (std::size_t i = 0; i < settings.input_file_list.size(); ++i) {
        const char* name = settings.input_file_list[i].c_str();
        // Entries 0, 3, 6 and so on start a new row. Names shorter than 12 characters are padded
        // to keep the columns in line, and longer ones are printed whole.
        if (i % 3 == 0)
            std::fprintf(terminal.output, "\n\t%-12s", name);
        else
            std::fprintf(terminal.output, "\t%-12s", name);
    }
    std::fputs("\n", terminal.output);
}

void destination_dialogue(const console& terminal, run_settings& settings) {
    for (;;) {
        std::fputs("\nEnter output file name (w/o extension), ", terminal.output);
        std::fputs("or <cr> for printer): ", terminal.output);
        std::string line = read_answer_line(terminal);
        if (line.empty()) {
            // An empty answer returns before any name is built, so "prn" gets neither an extension
            // nor the overwrite question.
            settings.report_destination = "prn";
            return;
        }
        std::string name = report_file_name(line);
        // The file asked about and replaced is the one already there under
        // any case of the name; the question shows the name as built.
        std::string destination = resolved_name(name);
        if (file_opens(destination)) {
            std::fprintf(terminal.output,
                         "File %s already exists, overwrite it? (Y/N): ", name.c_str());
            // A refusal goes back to the file name question, so another name or the printer can
            // still be chosen.
            if (!yes_no_reader(terminal))
                continue;
        }
        // Unlike the input list, the settings get the resolved name, the same one that was tested
        // for an existing file.
        settings.report_destination = std::move(destination);
        return;
    }
}

void project_and_company(const console& terminal, run_settings& settings) {
    std::fputs("\nEnter PROJECT: ", terminal.output);
    // The precision in "%.50s" cuts the answer to 50 bytes, and the text also ends at a NUL if one
    // was typed.
    settings.project_text = upper_case(formatted_text("%.50s", read_answer_line(terminal).c_str()));
    console_discard_typed_ahead(terminal.input);

    std::fputs("\nEnter COMPANY: ", terminal.output);
    settings.company_text = upper_case(formatted_text("%.50s", read_answer_line(terminal).c_str()));
    console_discard_typed_ahead(terminal.input);
}

std::string date_text(const std::tm& local) {
    char text[40];
    // tm_mon counts from 0 and tm_year from 1900. Month 2, day 7 and year 124 give " 3-07-24",
    // with a space in place of a leading zero for the month.
    std::snprintf(text, sizeof text, "%2d-%02d-%02d", local.tm_mon + 1, local.tm_mday,
                  local.tm_year % 100);
    return text;
}

std::string date_text_now() {
    std::time_t now = std::time(nullptr);
    // localtime returns a pointer to storage that later calls may overwrite, so the result is
    // turned into text at once.
    const std::tm* local = std::localtime(&now);
    if (local == nullptr)
        fatal("\nUnable to read the date");
    return date_text(*local);
}

// The explicit range test keeps the result independent of the locale and leaves bytes above 127
// alone. The length never changes.
std::string upper_case(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool file_opens(const std::string& name) {
    return regular_file_opens(name.c_str());
}

}  // namespace bomreport
