#include <cstdio>

#include "dialogue.h"
#include "fatal.h"
#include "platform.h"

int main() {
    bomreport::open_closed_standard_descriptors();
    try {
        return bomreport::bomreport_main(bomreport::standard_console());
    } catch (const bomreport::fatal_exit& e) {
        std::fputs(e.message().c_str(), stderr);
        return e.status();
    }
}
