// Checks markquant's "%f" text of a float against the C library's on every
// 32-bit pattern (infinities and NaNs included): about four billion texts,
// a few minutes on two cores. Not part of the test suite; the unit tests
// check a sample.
//
//   real_text_check [THREADS]   (default: the number of cores)
// Prints the first differences it finds and ends with status 1 when there
// are any, 0 when every text is the same.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "real_text.h"

int main(int argc, char** argv) {
    unsigned threads = std::thread::hardware_concurrency();
    if (argc > 1)
        threads = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
    if (threads == 0)
        threads = 1;
    // The patterns go out in blocks of 2^20, taken in turn by the threads.
    constexpr std::uint64_t block = std::uint64_t{1} << 20;
    constexpr std::uint64_t patterns = std::uint64_t{1} << 32;
    std::atomic<std::uint64_t> next{0};
    std::atomic<std::uint64_t> differences{0};
    std::atomic<std::uint64_t> done{0};
    std::mutex report;
    auto work = [&] {
        char expected[512];
        char actual[markquant::real_text_room];
        for (;;) {
            std::uint64_t first = next.fetch_add(block);
            if (first >= patterns)
                return;
            for (std::uint64_t pattern = first; pattern < first + block; ++pattern) {
                auto bits = static_cast<std::uint32_t>(pattern);
                float value;
                std::memcpy(&value, &bits, sizeof value);
                int length =
                    std::snprintf(expected, sizeof expected, "%f", static_cast<double>(value));
                std::size_t got = markquant::real_text(value, actual);
                if (length < 0 || got != static_cast<std::size_t>(length) ||
                    std::memcmp(expected, actual, got) != 0) {
                    if (differences.fetch_add(1) < 20) {
                        std::lock_guard<std::mutex> lock(report);
                        std::printf("0x%08x: C library \"%s\", ours \"%.*s\"\n",
                                    static_cast<unsigned>(bits), expected, static_cast<int>(got),
                                    actual);
                    }
                }
            }
            std::uint64_t finished = done.fetch_add(block) + block;
            if (finished % (patterns / 16) == 0) {
                std::lock_guard<std::mutex> lock(report);
                std::printf("%3u%% of the patterns checked\n",
                            static_cast<unsigned>(finished * 100 / patterns));
                std::fflush(stdout);
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < threads; ++i)
        pool.emplace_back(work);
    for (std::thread& t : pool)
        t.join();
    std::printf("%llu patterns, %llu differences\n", static_cast<unsigned long long>(patterns),
                static_cast<unsigned long long>(differences.load()));
    return differences.load() == 0 ? 0 : 1;
}
