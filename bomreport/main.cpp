#include "console.h"
#include "driver.h"
#include "fatal.h"
#include "platform.h"

int main(int argc, char** argv) {
    bomreport::open_closed_standard_descriptors();
    const bomreport::console terminal = bomreport::standard_console();
    try {
        return bomreport::bomreport_main(argc, argv, terminal);
    } catch (const bomreport::fatal_exit& e) {
        bomreport::console_error_ending(terminal, e.message(), e.reason());
        return e.status();
    }
}
