#include "report_output.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "fatal.h"
#include "formatted_text.h"
#include "platform.h"

namespace bomreport {

namespace {

// A report file is gathered in a buffer of this size and written when it
// is full and at the close: most reports in one write. Only the pages the
// report fills are ever touched.
constexpr std::size_t report_buffer_size = 1024 * 1024;

// The print job's title: the project as the pages show it, or the program's
// name when there is none.
std::string print_job_title(const std::string& project) {
    return project.empty() ? std::string("bomreport") : project;
}

}  // namespace

report_stream::report_stream(const std::string& destination, const std::string& project)
    : destination_(destination), printer_(destination == printer_destination) {
    // Binary mode: the line-end translation is done here, the same on every
    // platform. A report file is written under a new name beside the
    // destination and takes the destination's place only when whole.
    stream_ = printer_ ? printer_open(print_job_title(project))
                       : create_replacement(destination_, new_name_);
    if (!stream_)
        fatal("\nError opening %s for write", destination_.c_str());
    if (!printer_) {
        buffer_ = std::make_unique_for_overwrite<char[]>(report_buffer_size);
        std::setvbuf(stream_, buffer_.get(), _IOFBF, report_buffer_size);
    }
}

report_stream::~report_stream() {
    if (!stream_)
        return;
    if (printer_) {
        printer_cancel(stream_);
        return;
    }
    // The destination stays as it was; the new file goes.
    std::fclose(stream_);
    discard_new_file();
}

void report_stream::write(std::string_view text) {
    // The pieces between line feeds go out as they are, each line feed as
    // CR LF.
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at != end) {
        const auto* feed =
            static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
        const char* stop = feed ? feed : end;
        auto length = static_cast<std::size_t>(stop - at);
        if (length != 0 && std::fwrite(at, 1, length, stream_) != length)
            fail_write();
        if (!feed)
            break;
        if (std::fwrite("\r\n", 1, 2, stream_) != 2)
            fail_write();
        at = feed + 1;
    }
}

void report_stream::print(const char* format, ...) {
    // A report line fits the buffer here and is formatted once; a longer
    // text is measured and formatted in a string of its size.
    char line[512];
    va_list args;
    va_start(args, format);
    va_list first;
    va_copy(first, args);
    int length = std::vsnprintf(line, sizeof line, format, first);
    va_end(first);
    if (length > 0 && static_cast<std::size_t>(length) < sizeof line) {
        va_end(args);
        write(std::string_view(line, static_cast<std::size_t>(length)));
        return;
    }
    std::string text = formatted_text_v(format, args);
    va_end(args);
    write(text);
}

void report_stream::close() {
    if (!close_destination())
        fail_write();
}

bool report_stream::close_destination() {
    std::FILE* stream = stream_;
    stream_ = nullptr;
    if (printer_)
        return printer_close(stream, failure_reason_);
    bool flushed = std::fflush(stream) == 0;
    bool closed = std::fclose(stream) == 0 && flushed;
    if (!closed || !put_in_place(new_name_, destination_)) {
        discard_new_file();
        return false;
    }
    keep_on_interrupt(removal_slot::report_file);
    return true;
}

void report_stream::discard_new_file() {
    remove_file(new_name_.c_str());
    keep_on_interrupt(removal_slot::report_file);
}

void report_stream::fail_write() const {
    fatal_with_reason(failure_reason_, "\nError writing %s", destination_.c_str());
}

}  // namespace bomreport
