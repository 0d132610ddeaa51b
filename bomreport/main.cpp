#include <optional>

#include "console.h"
#include "driver.h"
#include "platform.h"

int main(int argc, char** argv) {
    // Before the closed standard descriptors are opened on the null device,
    // so that a closed output fails the usage text's write as it should.
    if (const std::optional<int> status = bomreport::option_answer(argc, argv))
        return *status;
    bomreport::open_closed_standard_descriptors();
    return bomreport::run_with_fatal_ends(bomreport::standard_console(), bomreport::bomreport_main);
}
