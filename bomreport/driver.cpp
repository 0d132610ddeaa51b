#include "driver.h"

#include "categories.h"
#include "dialogue.h"
#include "extraction.h"
#include "platform.h"
#include "run_settings.h"
#include "selection.h"

namespace bomreport {

int bomreport_main(const console& terminal) {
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
    return 0;
}

}  // namespace bomreport
