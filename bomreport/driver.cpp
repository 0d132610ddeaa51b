/*
 * Runs the whole job as one straight sequence and turns whatever exception escapes it into an exit
 * status. The settings, flags and records are locals of the run, handed from step to step by
 * reference, so an early end destroys them while the exception unwinds, before a handler starts.
 * No step returns a status to check here; failures travel as exceptions.
 */
#include "driver.h"

#include <cstdio>
#include <new>
#include <optional>

#include "categories.h"
#include "common/option_answer.h"
#include "dialogue.h"
#include "extraction.h"
#include "fatal.h"
#include "platform.h"
#include "run_settings.h"
#include "selection.h"
#include "usage_text.h"

namespace bomreport {

std::optional<int> option_answer(int argc, const char* const* argv) {
    return steel::option_answer(argc, argv, "bomreport", usage_text, 1);
}

int bomreport_main(const console& terminal) {
    set_up_category_map();
    console_clear_screen(terminal.output);
    print_banner(terminal);

    const run_settings settings = console_dialogue(terminal);
    // The braces start every category as not selected; without them the flags could hold
    // indeterminate values.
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
        // Whatever is neither a fatal_exit nor a std::bad_alloc lands here, a std::length_error
        // for example. There is no exception object to ask, so text and status are fixed.
        remove_registered_files();
        console_error_ending(terminal, "\nInternal error", {});
        return 1;
    }
}

}  // namespace bomreport
