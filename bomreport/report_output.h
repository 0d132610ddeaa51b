// The report stream: the open report destination, a file or the printer. A
// report file is written as a new file beside the destination and renamed
// over it only once written and closed without error, so the destination
// holds either its old bytes or the whole new report, never a part, and a
// link at the destination is replaced, never written through.
// The report is a DOS text file on every platform: every line feed written
// goes out as CR LF (also one inside a field's text), every other byte, form
// feeds included, as it is, and nothing is appended at the end. Every write
// and the close are checked.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace bomreport {

// Device name of the printer as the report destination.
inline constexpr std::string_view printer_destination = "prn";

class report_stream {
  public:
    // Opens the destination for writing: "prn" starts a print job titled
    // with the project ("bomreport" when it is empty), any other name
    // creates the new file beside it (removed again if the run is ended
    // from outside). Failure: "\nError opening %s for write" with the
    // destination's name.
    report_stream(const std::string& destination, const std::string& project);
    // On the way out of a failed run, with the stream still open: a print
    // job is cancelled, so that the partial report is not printed; a new
    // file is closed and removed, and the destination stays as it was.
    ~report_stream();
    report_stream(const report_stream&) = delete;
    report_stream& operator=(const report_stream&) = delete;

    // Writes the text, line feeds as CR LF. A failed write ends the run
    // with "\nError writing %s" and the destination's name.
    void write(std::string_view text);

    // Formats with the literal format and writes the result as write() does.
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Flushes and closes the destination; for the printer it also hands the
    // job over and waits for the spooler's answer; a new file is renamed
    // over the destination. Failure (the new file is removed then):
    // "\nError writing %s", followed by the spooler's reason when it gave
    // one. REQUIRES: still open.
    void close();

  private:
    [[noreturn]] void fail_write() const;
    bool close_destination();
    void discard_new_file();

    std::string destination_;
    // The report file's new name beside the destination.
    std::string new_name_;
    // The report file's buffer: a report of up to its size goes out in one
    // write, each a round trip on a file server.
    std::unique_ptr<char[]> buffer_;
    std::FILE* stream_ = nullptr;
    bool printer_ = false;
    // The spooler's own text when it refused the job.
    std::string failure_reason_;
};

}  // namespace bomreport
