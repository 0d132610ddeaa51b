/*
 * Picks the answer from the first argument alone, ignoring later ones, and takes the exit status
 * from whether standard output could be flushed and closed.
 */
#include "option_answer.h"

#include <cstdio>
#include <string_view>

namespace steel {
namespace {

bool asks_for_help(std::string_view word) {
    return word == "--help" || word == "-h" || word == "-?" || word == "/?";
}

// Closes the standard output after the answer; false when any of it could
// not be written.
bool standard_output_closed() {
    // The error flag also catches an earlier failed write, which a flush that now succeeds would
    // not report.
    bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (std::fclose(stdout) != 0)
        written = false;
    return written;
}

}  // namespace

std::optional<int> option_answer(int argc, const char* const* argv, const char* program,
                                 const char* usage_text, int failure_status) {
    // Keeps argv[1] from being read when there is no argument.
    if (argc < 2)
        return std::nullopt;
    const std::string_view first = argv[1];
    if (asks_for_help(first)) {
        std::fputs(usage_text, stdout);
    } else if (first == "--version") {
        std::fputs(program, stdout);
        // Adjacent literals are joined at compile time, so STEEL_TOOLS_VERSION must be a string
        // literal.
        std::fputs(" " STEEL_TOOLS_VERSION "\n", stdout);
    } else {
        return std::nullopt;
    }
    if (standard_output_closed())
        return 0;
    std::fprintf(stderr, "%s: cannot write to standard output\n", program);
    return failure_status;
}

}  // namespace steel
