#include <optional>

#include "console.h"
#include "driver.h"
#include "fatal.h"
#include "platform.h"

int main(int argc, char** argv) {
    // Before the closed standard descriptors are opened on the null device,
    // so that a closed output fails the usage text's write as it should.
    if (const std::optional<int> status = bomreport::option_answer(argc, argv))
        return *status;
    bomreport::open_closed_standard_descriptors();
    const bomreport::console terminal = bomreport::standard_console();
    try {
        return bomreport::bomreport_main(terminal);
    } catch (const bomreport::fatal_exit& e) {
        bomreport::console_error_ending(terminal, e.message(), e.reason());
        return e.status();
    }
}
