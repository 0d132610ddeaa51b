#include "driver.h"

#include <cstdint>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "fatal.h"
#include "mark_quant_files.h"
#include "numbered_parts.h"
#include "output_pair.h"
#include "parts_order.h"

namespace markquant {
namespace {

constexpr const char* usage_text =
    "Usage: markquant MODE\n"
    "       markquant --help | --version\n"
    "\n"
    "Builds the mark and quantity files from a parts list: reads parts.txt in the\n"
    "current directory, orders its rows, groups like rows and writes mark.in (a\n"
    "mark record for every listed row) and quant.in (a quantity record for every\n"
    "group), replacing both. Prints nothing after a normal run.\n"
    "\n"
    "MODE, the first argument, compared in full and with case:\n"
    "  I      rows with a length are grouped by category number, size, length\n"
    "         and description; the quantity is the number of rows\n"
    "  T      rows with a length are grouped by category number, size and\n"
    "         description; the quantity is 1 and the length their total\n"
    "  other  any other text: rows with a length get a mark record only\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "See markquant(1).\n";

}  // namespace

int markquant_main(int argc, const char* const* argv) {
    // Only these two words, as the first argument, are not a run mode; they
    // answer before any file is opened.
    if (argc >= 2) {
        const std::string_view first = argv[1];
        if (first == "--help") {
            std::fputs(usage_text, stdout);
            return 0;
        }
        if (first == "--version") {
            std::fputs("markquant " STEEL_TOOLS_VERSION "\n", stdout);
            return 0;
        }
    }
    if (argc < 2)
        fatal(255, "usage: markquant MODE   (MODE: I, T or any other text)\n");
    const run_mode mode = run_mode_of(argv[1]);
    try {
        // The parts list is read whole and its file closed before either
        // output is opened, so a missing list leaves the outputs as they were.
        numbered_parts parts = read_numbered_parts_list("parts.txt");
        const std::vector<std::uint32_t> order = parts_order(parts);
        // Both outputs are written whole under new names first; only then
        // do they take the places of the old pair, together.
        new_output_file quant("quant.in", removal_slot::new_quant_file);
        new_output_file mark("mark.in", removal_slot::new_mark_file);
        write_mark_quant_records(parts, order, mode, quant.writer(), mark.writer());
        quant.close();
        mark.close();
        put_pair_in_place(quant, mark);
    } catch (const std::bad_alloc&) {
        fatal(255, "markquant: out of memory\n");
    } catch (const std::length_error&) {
        fatal(255, "markquant: out of memory\n");
    }
    return 0;
}

}  // namespace markquant
