#include "console.h"

#include <cstdio>
#include <new>

#include "fatal.h"
#include "platform.h"

namespace bomreport {

namespace {

// Whether the line end that finishes the standard output has been written.
bool standard_output_finished = false;

}  // namespace

console standard_console() {
    return console{stdin, stdout, stderr};
}

bool console_read_line(std::FILE* input, std::string& line) {
    console_use_bytes(input);
    line.clear();
    int c = std::getc(input);
    if (c == EOF)
        return false;
    while (c != EOF && c != '\n') {
        line.push_back(static_cast<char>(c));
        c = std::getc(input);
    }
    if (c == '\n' && !line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

std::string read_answer_line(const console& terminal) {
    std::fflush(terminal.output);
    std::string line;
    bool read = false;
    // A line is held whole however long it is; one longer than memory can
    // hold ends the run like any other shortage of memory.
    try {
        read = console_read_line(terminal.input, line);
    } catch (const std::bad_alloc&) {
        fatal("\nOut of memory");
    }
    if (!read)
        fatal("\nEnd of input before the dialogue was complete\n");
    return line;
}

bool yes_no_reader(const console& terminal) {
    for (;;) {
        // The whole answer line is read; only its first character counts.
        std::string line = read_answer_line(terminal);
        console_discard_typed_ahead(terminal.input);
        char first = line.empty() ? '\n' : line[0];
        if (first == 'Y' || first == 'y')
            return true;
        if (first == 'N' || first == 'n')
            return false;
        std::fputs("Please enter Y or N: ", terminal.output);
    }
}

void console_finish_output(const console& terminal) {
    if (standard_output_finished || !console_is_terminal(terminal.output))
        return;
    standard_output_finished = true;
    std::fputs("\n", terminal.output);
    std::fflush(terminal.output);
}

void console_error_ending(const console& terminal, const std::string& message,
                          const std::string& reason) {
    console_finish_output(terminal);
    std::fputs(message.c_str(), terminal.errors);
    if (!reason.empty()) {
        // The reason is another program's bytes, written as they are.
        if (!message.ends_with('\n'))
            std::fputs("\n", terminal.errors);
        std::fwrite(reason.data(), 1, reason.size(), terminal.errors);
        std::fputs("\n", terminal.errors);
        return;
    }
    if (console_is_terminal(terminal.errors) && !message.ends_with('\n'))
        std::fputs("\n", terminal.errors);
}

}  // namespace bomreport
