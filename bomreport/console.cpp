#include "console.h"

#include <cstdio>
#include <cstring>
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
    std::size_t reason_length = reason.size();
    while (reason_length != 0 &&
           (reason[reason_length - 1] == '\n' || reason[reason_length - 1] == '\r'))
        --reason_length;
    if (reason_length != 0) {
        // The reason is another program's bytes, written as they are.
        if (!message.ends_with('\n'))
            std::fputs("\n", terminal.errors);
        std::fwrite(reason.data(), 1, reason_length, terminal.errors);
        std::fputs("\n", terminal.errors);
        return;
    }
    if (console_is_terminal(terminal.errors) && !message.ends_with('\n'))
        std::fputs("\n", terminal.errors);
}

progress_count::progress_count(const console& terminal) : output_(terminal.output) {
    std::fprintf(output_, "\nRecords extracted: %5u", 0u);
    std::fflush(output_);
    last_flush_ = std::chrono::steady_clock::now();
}

void progress_count::flush() {
    if (first_pending_ != 0) {
        char chunk[chunk_size];
        std::size_t used = 0;
        // The text of a count as "%5u" makes it is kept, and the next one's
        // is made from it by adding one by hand, digit by digit with the
        // carry: one format per flush instead of one per count. Counts past
        // five digits are formatted one by one.
        char digits[count_room];
        std::snprintf(digits, sizeof digits, "%5u", first_pending_);
        constexpr unsigned hand_carried_up_to = 99999;
        for (unsigned count = first_pending_;; ++count) {
            if (chunk_size - used < count_room) {
                std::fwrite(chunk, 1, used, output_);
                used = 0;
            }
            if (count <= hand_carried_up_to) {
                std::memcpy(chunk + used, "\b\b\b\b\b", 5);
                std::memcpy(chunk + used + 5, digits, 5);
                used += 10;
                int at = 4;
                for (; at >= 0 && digits[at] == '9'; --at)
                    digits[at] = '0';
                if (at >= 0)
                    digits[at] = digits[at] == ' ' ? '1' : static_cast<char>(digits[at] + 1);
            } else {
                int length = std::snprintf(chunk + used, count_room, "\b\b\b\b\b%5u", count);
                used += length > 0 ? static_cast<std::size_t>(length) : 0;
            }
            if (count == last_pending_)
                break;
        }
        std::fwrite(chunk, 1, used, output_);
        first_pending_ = 0;
    }
    std::fflush(output_);
}

}  // namespace bomreport
