#include <cstdio>

#include "driver.h"
#include "fatal.h"
#include "platform.h"

int main(int argc, char** argv) {
    markquant::open_closed_standard_descriptors();
    try {
        return markquant::markquant_main(argc, argv);
    } catch (const markquant::fatal_exit& e) {
        std::fputs(e.message().c_str(), stderr);
        return e.status();
    }
}
