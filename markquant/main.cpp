#include <cstdio>
#include <optional>

#include "driver.h"
#include "fatal.h"
#include "platform.h"

int main(int argc, char** argv) {
    // Before the closed standard descriptors are opened on the null device,
    // so that a closed output fails the usage text's write as it should.
    if (const std::optional<int> status = markquant::option_answer(argc, argv))
        return *status;
    markquant::open_closed_standard_descriptors();
    try {
        return markquant::markquant_main(argc, argv);
    } catch (const markquant::fatal_exit& e) {
        std::fputs(e.message().c_str(), stderr);
        return e.status();
    }
}
