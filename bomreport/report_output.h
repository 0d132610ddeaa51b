// The report stream: the open report destination, a file or the printer.
// The report is a DOS text file on every platform: every line feed written
// goes out as CR LF (also one inside a field's text), every other byte, form
// feeds included, as it is, and nothing is appended at the end. Every write
// and the close are checked.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace bomreport {

// Device name of the printer as the report destination.
inline constexpr std::string_view printer_destination = "prn";

class report_stream {
  public:
    // Opens the destination for writing: "prn" starts a print job titled
    // with the project ("bomreport" when it is empty), any other name
    // creates the file or empties an existing one. Failure: "\nError
    // opening %s for write" with the destination's name.
    report_stream(const std::string& destination, const std::string& project);
    // Closes a stream still open (only on the way out of a failed run),
    // without looking at the result, as the program's end would; a print job
    // is cancelled instead, so that the partial report is not printed.
    ~report_stream();
    report_stream(const report_stream&) = delete;
    report_stream& operator=(const report_stream&) = delete;

    // Writes the text, line feeds as CR LF. A failed write ends the run
    // with "\nError writing %s" and the destination's name.
    void write(std::string_view text);

    // Formats with the literal format and writes the result as write() does.
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Flushes and closes the destination; for the printer it also hands the
    // job over and waits for the spooler's answer. Failure: "\nError
    // writing %s", followed by the spooler's reason when it gave one.
    // REQUIRES: still open.
    void close();

  private:
    [[noreturn]] void fail_write() const;
    bool close_destination();

    std::string destination_;
    std::FILE* stream_ = nullptr;
    bool printer_ = false;
    // The spooler's own text when it refused the job.
    std::string failure_reason_;
};

}  // namespace bomreport
