/*
 * Gathers an answer byte by byte up to a line feed or the end of input, so its length is limited
 * only by memory.
 */
#include "console_line.h"

#include "platform.h"

namespace bomreport {

bool console_read_line(std::FILE* input, std::string& line) {
    console_use_bytes(input);
    line.clear();
    int c = std::getc(input);
    if (c == EOF)
        return false;
    while (c != EOF && c != '\n') {
        line.push_back(static_cast<char>(c));
        c = std::getc(input);
    }
    if (c == '\n' && !line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

}  // namespace bomreport
