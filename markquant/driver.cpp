#include "driver.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include "common/option_answer.h"
#include "fatal.h"
#include "mark_quant_files.h"
#include "numbered_parts.h"
#include "output_pair.h"
#include "parts_order.h"
#include "platform.h"
#include "usage_text.h"

namespace markquant {
namespace {

// Names on standard error the lines of the parts list on which a record
// begins that was not read whole: the first ten, then how many more.
void report_misread_lines(const misread_lines& misread) {
    const std::uint64_t named = std::min<std::uint64_t>(misread.count, misread_lines::named_count);
    for (std::uint64_t k = 0; k < named; ++k) {
        std::fprintf(stderr,
                     "markquant: parts.txt line %llu: not a record of the form "
                     "'category','size','length',real,real,'description'\n",
                     static_cast<unsigned long long>(misread.named[k]));
    }
    if (misread.count > named) {
        std::fprintf(stderr, "markquant: parts.txt: %llu more lines not read as records\n",
                     static_cast<unsigned long long>(misread.count - named));
    }
}

}  // namespace

std::optional<int> option_answer(int argc, const char* const* argv) {
    // Only these words, as the first argument, are not a run mode.
    return steel::option_answer(argc, argv, "markquant", usage_text, 255);
}

int markquant_main(int argc, const char* const* argv) {
    if (argc < 2)
        fatal(255, "usage: markquant MODE   (MODE: I, T or any other text)\n");
    const run_mode mode = run_mode_of(argv[1]);
    bool misread = false;
    try {
        // The parts list is read whole and its file closed before either
        // output is opened, so a missing list leaves the outputs as they were.
        numbered_parts parts = read_numbered_parts_list(resolved_name("parts.txt").c_str());
        // The records not read whole are named once the list is read; the
        // outputs are written all the same, and the run then ends with 1.
        report_misread_lines(parts.misread);
        misread = parts.misread.count != 0;
        const std::vector<std::uint32_t> order = parts_order(parts);
        // Both outputs are written whole under new names first; only then
        // do they take the places of the old pair, together (an existing
        // MARK.IN is the mark.in replaced).
        new_output_file quant(resolved_name("quant.in").c_str(), removal_slot::new_quant_file);
        new_output_file mark(resolved_name("mark.in").c_str(), removal_slot::new_mark_file);
        write_mark_quant_records(parts, order, mode, quant.writer(), mark.writer());
        quant.close();
        mark.close();
        put_pair_in_place(quant, mark);
    } catch (const std::bad_alloc&) {
        fatal(255, "markquant: out of memory\n");
    } catch (const std::length_error&) {
        fatal(255, "markquant: out of memory\n");
    }
    return misread ? 1 : 0;
}

}  // namespace markquant
