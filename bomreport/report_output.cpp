#include "report_output.h"

#include <cstdarg>

#include "fatal.h"
#include "formatted_text.h"
#include "platform.h"

namespace bomreport {

report_stream::report_stream(const std::string& destination)
    : destination_(destination), printer_(destination == printer_destination) {
    // Binary mode: the line-end translation is done here, the same on every
    // platform.
    stream_ = printer_ ? printer_open() : std::fopen(destination_.c_str(), "wb");
    if (!stream_)
        fatal("\nError opening %s for write", destination_.c_str());
}

report_stream::~report_stream() {
    if (!stream_)
        return;
    if (printer_)
        printer_cancel(stream_);
    else
        close_destination();
}

void report_stream::write(std::string_view text) {
    std::string dos_text;
    dos_text.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\n')
            dos_text += '\r';
        dos_text += c;
    }
    if (std::fwrite(dos_text.data(), 1, dos_text.size(), stream_) != dos_text.size())
        fail_write();
}

void report_stream::print(const char* format, ...) {
    va_list args;
    va_start(args, format);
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
        return printer_close(stream);
    bool flushed = std::fflush(stream) == 0;
    return std::fclose(stream) == 0 && flushed;
}

void report_stream::fail_write() const {
    fatal("\nError writing %s", destination_.c_str());
}

}  // namespace bomreport
