#include "driver.h"

#include <cstdio>
#include <new>
#include <optional>
#include <string_view>

#include "categories.h"
#include "dialogue.h"
#include "extraction.h"
#include "fatal.h"
#include "platform.h"
#include "run_settings.h"
#include "selection.h"
#include "usage_text.h"

namespace bomreport {
namespace {

// The words that ask for the usage text as the first argument: a Linux
// user's and a Windows or DOS user's.
bool asks_for_help(std::string_view word) {
    return word == "--help" || word == "-h" || word == "-?" || word == "/?";
}

// Writes the text to the standard output and closes it. Gives 0, or 1
// after the message on standard error when any of it could not be written.
int answer(const char* text) {
    std::fputs(text, stdout);
    bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (std::fclose(stdout) != 0)
        written = false;
    if (written)
        return 0;
    std::fputs("bomreport: cannot write to standard output\n", stderr);
    return 1;
}

}  // namespace

std::optional<int> option_answer(int argc, const char* const* argv) {
    if (argc < 2)
        return std::nullopt;
    const std::string_view first = argv[1];
    if (asks_for_help(first))
        return answer(usage_text);
    if (first == "--version")
        return answer("bomreport " STEEL_TOOLS_VERSION "\n");
    return std::nullopt;
}

int bomreport_main(const console& terminal) {
    set_up_category_map();
    console_clear_screen(terminal.output);
    print_banner(terminal);

    const run_settings settings = console_dialogue(terminal);
    selection_flags flags{};
    category_selection(terminal, flags);

    matching_records records;
    extraction(terminal, settings, flags, records);
    sort_matching_records(terminal, records);
    report_matching_records(settings, records);

    console_finish_output(terminal);
    return 0;
}

int run_with_fatal_ends(const console& terminal, int (*work)(const console& terminal)) {
    try {
        return work(terminal);
    } catch (const fatal_exit& e) {
        remove_registered_files();
        console_error_ending(terminal, e.message(), e.reason());
        return e.status();
    } catch (const std::bad_alloc&) {
        // What let go of its files on the way out without memory left them
        // registered. Both texts fit in a string's own room: ending the run
        // takes no memory.
        remove_registered_files();
        console_error_ending(terminal, "\nOut of memory", {});
        return 1;
    } catch (...) {
        remove_registered_files();
        console_error_ending(terminal, "\nInternal error", {});
        return 1;
    }
}

}  // namespace bomreport
