#include "driver.h"

#include <cstdio>
#include <string_view>

#include "categories.h"
#include "dialogue.h"
#include "extraction.h"
#include "platform.h"
#include "run_settings.h"
#include "selection.h"

namespace bomreport {
namespace {

constexpr const char* usage_text =
    "Usage: bomreport\n"
    "       bomreport --help | --version\n"
    "\n"
    "Prints a bill of materials of structural steel and pipe from extract files.\n"
    "Run it in the directory that holds them and answer its questions on the\n"
    "console: the extract files (NAME.TXT, one member per line), where the\n"
    "report goes (a file NAME.OUT, or the printer), a project, a company and the\n"
    "material categories to include. It then counts the matching members, sorts\n"
    "them and writes the report. The answers may be piped in, one to a line.\n"
    "Other arguments are ignored.\n"
    "\n"
    "Reads the extract files named; writes NAME.OUT or prints the report; from\n"
    "2000 matching members on, uses the temporary files m___NNNN.tmp and\n"
    "s___0000.tmp in the current directory.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "See bomreport(1).\n";

}  // namespace

int bomreport_main(int argc, const char* const* argv, const console& terminal) {
    if (argc >= 2) {
        const std::string_view first = argv[1];
        if (first == "--help") {
            std::fputs(usage_text, terminal.output);
            return 0;
        }
        if (first == "--version") {
            std::fputs("bomreport " STEEL_TOOLS_VERSION "\n", terminal.output);
            return 0;
        }
    }

    set_up_category_map();
    console_clear_screen(terminal.output);
    print_banner(terminal);

    const run_settings settings = console_dialogue(terminal);
    selection_flags flags{};
    category_selection(terminal, flags);

    matching_records records;
    extraction(terminal, settings, flags, records);
    sort_matching_records(records);
    report_matching_records(settings, records);

    console_finish_output(terminal);
    return 0;
}

}  // namespace bomreport
