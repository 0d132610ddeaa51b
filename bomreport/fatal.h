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
    fatal_exit(int status, std::string message) : status_(status), message_(std::move(message)) {}
    int status() const noexcept { return status_; }
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

  private:
    int status_;
    std::string message_;
};

// Ends the run with exit status 1 and the message made from the fixed
// format and its arguments. The format is always a literal.
[[noreturn]] void fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace bomreport
