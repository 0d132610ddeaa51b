#include <cstdio>

#include "driver.h"
#include "fatal.h"

int main() {
    try {
        return bomreport::bomreport_main(bomreport::standard_console());
    } catch (const bomreport::fatal_exit& e) {
        std::fputs(e.message().c_str(), stderr);
        return e.status();
    }
}
