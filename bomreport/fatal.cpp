#include "fatal.h"

#include <cstdarg>

#include "formatted_text.h"

namespace bomreport {

void fatal(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = formatted_text_v(format, args);
    va_end(args);
    throw fatal_exit(1, std::move(message));
}

}  // namespace bomreport
