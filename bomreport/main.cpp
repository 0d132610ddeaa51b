#include <cstdio>

#include "fatal.h"

int main() {
    try {
        return 0;
    } catch (const bomreport::fatal_exit& e) {
        std::fputs(e.message().c_str(), stderr);
        return e.status();
    }
}
