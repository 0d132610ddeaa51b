// Speed of markquant: the ordering of the parts table, and the whole path
// of reading "parts.txt", ordering it and writing "quant.in" and "mark.in",
// at 1,535, 100,000 and 1,000,000 rows of generated structural steel.
//
//   markquant_bench                       runs the benchmarks
//   markquant_bench --write-parts N FILE  writes a parts list of N rows
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "driver.h"
#include "numbered_parts.h"
#include "parts_order.h"
#include "testing/test_util.h"

namespace {

namespace fs = std::filesystem;

// A parts list of `rows` records like those of a steel job, as DOS text;
// the same for every run (fixed seed).
std::string generated_parts_list(long rows) {
    // The array sizes here are the moduli of the draws below: six sizes and four descriptions per
    // shape. An entry left out would be a null pointer handed to "%s".
    struct shape {
        const char* category;
        const char* sizes[6];
        const char* descriptions[4];
    };
    static const shape shapes[] = {
        {"1",
         {"8X31", "10X33", "12X26", "14X48", "16X40", "18X50"},
         {"BEAM", "BEAM AT GRID LINE", "GIRDER", "COLUMN"}},
        {"2",
         {"6X8.2", "8X11.5", "10X15.3", "12X20.7", "15X33.9", "9X13.4"},
         {"CHANNEL", "STAIR STRINGER", "LINTEL", "GIRT"}},
        {"3",
         {"2X2X1/4", "3X3X3/8", "4X4X1/2", "5X3X5/16", "6X4X3/8", "6X6X1/2"},
         {"ANGLE", "BRACE", "LEDGER ANGLE", "CLIP ANGLE"}},
        {"4",
         {"4X7.5", "5X9.5", "6X13", "7X19", "8X22.5", "9X25"},
         {"TEE", "CHORD", "HANGER", "STIFFENER"}},
        {"5",
         {"2 STD", "3 STD", "4 STD", "6 XS", "8 STD", "10 STD"},
         {"PIPE", "PIPE COLUMN", "BOLLARD", "HANDRAIL"}},
        {"6",
         {"2X2X3/16", "3X3X1/4", "4X4X1/4", "5X5X5/16", "6X6X3/8", "8X8X1/2"},
         {"SQUARE TUBE", "POST", "FRAME", "STRUT"}},
        {"7",
         {"4X2X1/4", "6X3X1/4", "6X4X5/16", "8X4X3/8", "10X6X1/2", "12X8X1/2"},
         {"RECT TUBE", "HEADER", "JAMB", "SILL"}},
        {"8",
         {"1/2", "5/8", "3/4", "7/8", "1", "3/8"},
         {"A325 BOLT", "ANCHOR ROD", "SHEAR STUD", "BASE PLATE"}},
    };
    // The sequence of std::mt19937 is fixed by the C++ standard, and plain remainders are taken
    // instead of library distributions, whose results may differ between implementations. Adding,
    // removing or reordering a draw changes every row after it, so timings would no longer compare
    // with earlier ones.
    std::mt19937 random(1535);
    std::string text;
    // About 60 bytes a row is an estimate that spares repeated growth, not a limit.
    text.reserve(static_cast<std::size_t>(rows) * 60);
    char line[256];
    for (long i = 0; i < rows; ++i) {
        const shape& s = shapes[random() % 8];
        const char* size = s.sizes[random() % 6];
        const char* description = s.descriptions[random() % 4];
        int mark = static_cast<int>(random() % 400) + 1;
        char length[32];
        // The second draw is made only for category 8, because && stops early. Three in four of
        // those rows get "(-)" for a length, and the fourth gets a number like the other
        // categories.
        if (s.category[0] == '8' && random() % 4 != 0) {
            std::strcpy(length, "(-)");
        } else {
            // The range is 192 to 7871 sixteenths, so the whole part printed runs from 12 to 491.
            int sixteenths = static_cast<int>(random() % (480 * 16)) + 12 * 16;
            // The sixteenths left over are cut down to quarters. For 203, 203 / 16 is 12, the
            // remainder 11 gives 11 / 4 = 2, and the text is "12.5".
            int quarters = sixteenths % 16 / 4;
            std::snprintf(length, sizeof length, "%d%s", sixteenths / 16,
                          quarters == 0   ? ""
                          : quarters == 1 ? ".25"
                          : quarters == 2 ? ".5"
                                          : ".75");
        }
        // Weights run from 1.0 to 200.9 in steps of a tenth, which "%.1f" prints in full.
        double weight = static_cast<double>(random() % 2000) / 10.0 + 1.0;
        // The cast comes before the subtraction so that the result can go below zero; the range is
        // -40 to 199.
        int elevation = static_cast<int>(random() % 240) - 40;
        // Text fields stand in quotes and the two numbers do not; the mark is the last word of the
        // description field. A row reads '1','8X31','62.5',13.3,-5,'BEAM 17'.
        std::snprintf(line, sizeof line, "'%s','%s','%s',%.1f,%d,'%s %d'\r\n", s.category, size,
                      length, weight, elevation, description, mark);
        text += line;
    }
    // DOS text may end with the byte 0x1A (Ctrl-Z), so it follows the last CR LF.
    text += '\x1a';
    return text;
}

// Binary mode keeps the CR LF pairs and the 0x1A byte as generated on systems that translate text
// files.
void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open is caught here too, because the stream then stays in its failed state through
    // the write.
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
        std::exit(1);
    }
}

// Generating and numbering the parts happen before the loop, so the time covers parts_order and
// the freeing of its result. The parts are const, so each iteration orders the same input.
void order_parts_benchmark(benchmark::State& state) {
    std::string text = generated_parts_list(state.range(0));
    const markquant::numbered_parts parts = markquant::number_parts_list(text);
    for (auto _ : state) {
        std::vector<std::uint32_t> order = markquant::parts_order(parts);
        // Without this the optimizer could drop work whose result is not used.
        benchmark::DoNotOptimize(order.data());
    }
    // This is the N against which the Complexity setting of the registration fits the times.
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A scratch directory holding a generated parts.txt per row count, kept for
// the whole run of the benchmarks.
std::map<long, fs::path>& scratch_directories() {
    static std::map<long, fs::path> directories;
    return directories;
}

// The library may call a benchmark function several times while it settles the iteration count.
// Keeping the directory by row count means the parts list is generated and written only on the
// first of those calls.
fs::path directory_for(long rows) {
    std::map<long, fs::path>& directories = scratch_directories();
    auto found = directories.find(rows);
    if (found != directories.end())
        return found->second;
    // The random suffix keeps runs that go on at the same time out of each other's directories.
    fs::path directory = fs::temp_directory_path() / ("markquant_bench_" + std::to_string(rows) +
                                                      "_" + std::to_string(std::random_device()()));
    fs::create_directories(directory);
    write_file(directory / "parts.txt", generated_parts_list(rows));
    directories[rows] = directory;
    return directory;
}

void read_order_write_benchmark(benchmark::State& state, const char* mode) {
    fs::path directory = directory_for(state.range(0));
    fs::path previous = fs::current_path();
    // The arguments carry only the mode and no path, so the working directory decides which
    // parts.txt is read.
    fs::current_path(directory);
    const char* argv[] = {"markquant", mode};
    for (auto _ : state) {
        if (markquant::markquant_main(2, argv) != 0)
            state.SkipWithError("markquant failed");
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // Only the bytes of the input list are counted, not those of the files written.
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(fs::file_size(directory / "parts.txt")));
    // Going back matters for the cleanup in main as well, since some systems refuse to remove a
    // directory that is the current one.
    fs::current_path(previous);
}

BENCHMARK(order_parts_benchmark)
    ->Arg(1535)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);
BENCHMARK_CAPTURE(read_order_write_benchmark, mode_I, "I")
    ->Arg(1535)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);
// A single row count gives nothing to fit a curve to, so no Complexity is asked for here.
BENCHMARK_CAPTURE(read_order_write_benchmark, mode_T, "T")
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // This is handled before the benchmark library sees the arguments, as it would report
    // --write-parts as unrecognized.
    if (argc == 4 && std::strcmp(argv[1], "--write-parts") == 0) {
        write_file(argv[3], generated_parts_list(std::atol(argv[2])));
        return 0;
    }
    // Initialize takes the flags it knows out of argv, so whatever remains is reported as an
    // error, before a scratch directory exists.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The scratch directories go with the run.
    for (const auto& [rows, directory] : scratch_directories()) {
        // With an error code remove_all reports a failed deletion without throwing, so the
        // remaining directories still get their turn.
        std::error_code ignored;
        fs::remove_all(directory, ignored);
    }
    return 0;
}
