/*
 * Turns a printf-style failure into a thrown fatal_exit of status 1, so callers' locals are
 * destroyed on the way to the handler.
 */
#include "fatal.h"

#include <cstdarg>

#include "formatted_text.h"

namespace bomreport {

void fatal(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = formatted_text_v(format, args);
    // Ended before the throw, which leaves the function.
    va_end(args);
    throw fatal_exit(1, std::move(message));
}

void fatal_with_reason(std::string reason, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = formatted_text_v(format, args);
    va_end(args);
    throw fatal_exit(1, std::move(message), std::move(reason));
}

}  // namespace bomreport
