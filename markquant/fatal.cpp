/*
 * Turns a printf-style format and its arguments into a string and throws it with the exit status
 * as a fatal_exit, so the stack unwinds to whichever caller catches it.
 */
#include "fatal.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace markquant {
namespace {

// The text that printf would print for the fixed format and its arguments.
__attribute__((format(printf, 1, 0))) std::string format_message(const char* format, va_list args) {
    // The measuring pass uses up the list it reads, so it runs on a copy and args stays fresh for
    // the pass that fills the buffer.
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0)
        return std::string();
    std::vector<char> text(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    return std::string(text.data(), static_cast<size_t>(length));
}

}  // namespace

void fatal(int status, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = format_message(format, args);
    va_end(args);
    throw fatal_exit(status, std::move(message));
}

}  // namespace markquant
