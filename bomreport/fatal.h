// The one way a run of bomreport ends on an error: its fixed message goes to
// the standard error stream and the program ends with exit status 1.
#pragma once

#include <exception>
#include <string>

namespace bomreport {

// Thrown by fatal(); main() prints the message to standard error and
// returns the status. Unit tests catch it to check error paths.
class fatal_exit : public std::exception {
  public:
    fatal_exit(int status, std::string message, std::string reason = {})
        : status_(status), message_(std::move(message)), reason_(std::move(reason)) {}
    int status() const noexcept { return status_; }
    const std::string& message() const noexcept { return message_; }
    // What another program or the system said about the failure (the print
    // spooler's own error text), shown on a line of its own after the
    // message; empty for almost every error.
    const std::string& reason() const noexcept { return reason_; }
    const char* what() const noexcept override { return message_.c_str(); }

  private:
    int status_;
    std::string message_;
    std::string reason_;
};

// Ends the run with exit status 1 and the message made from the fixed
// format and its arguments. The format is always a literal.
[[noreturn]] void fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// As fatal(), with the reason that follows the message (none when empty).
[[noreturn]] void fatal_with_reason(std::string reason, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace bomreport
