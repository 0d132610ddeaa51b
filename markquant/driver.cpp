#include "driver.h"

#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

#include "dos_text_file.h"
#include "fatal.h"
#include "mark_quant_files.h"
#include "numbered_parts.h"
#include "parts_order.h"

namespace markquant {

int markquant_main(int argc, const char* const* argv) {
    if (argc < 2)
        fatal(255, "usage: markquant MODE   (MODE: I, T or any other text)\n");
    const run_mode mode = run_mode_of(argv[1]);
    try {
        // The parts list is read whole and its file closed before either
        // output is opened, so a missing list leaves the outputs as they were.
        numbered_parts parts = read_numbered_parts_list("parts.txt");
        const std::vector<std::uint32_t> order = parts_order(parts);
        dos_text_writer quant("quant.in");
        dos_text_writer mark("mark.in");
        write_mark_quant_records(parts, order, mode, quant, mark);
        quant.close();
        mark.close();
    } catch (const std::bad_alloc&) {
        fatal(255, "markquant: out of memory\n");
    } catch (const std::length_error&) {
        fatal(255, "markquant: out of memory\n");
    }
    return 0;
}

}  // namespace markquant
