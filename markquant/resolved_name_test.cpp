// resolved_name of the platform module: markquant's fixed lower-case names
// find the files of a file system that ignores case.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform.h"

namespace markquant {
namespace {

namespace fs = std::filesystem;

TEST(ResolvedName, FixedNamesFindTheirOneVariant) {
    const fs::path previous = fs::current_path();
    std::random_device seed;
    const fs::path directory =
        fs::temp_directory_path() /
        ("markquant_resolved_name_test." + std::to_string(seed()) + std::to_string(seed()));
    fs::create_directory(directory);
    fs::current_path(directory);
    for (const char* name : {"PARTS.TXT", "MARK.IN", "Quant.in", "QUANT.IN", "sub/Parts.Txt"}) {
        fs::create_directories(fs::path(name).parent_path().empty() ? "."
                                                                    : fs::path(name).parent_path());
        std::ofstream(name) << "x";
    }

    EXPECT_EQ(resolved_name("parts.txt"), "PARTS.TXT");
    EXPECT_EQ(resolved_name("mark.in"), "MARK.IN");
    // Two variants and no exact name: the name as it is (a new file).
    EXPECT_EQ(resolved_name("quant.in"), "quant.in");
    EXPECT_EQ(resolved_name("SUB/parts.txt"), "sub/Parts.Txt");
    EXPECT_EQ(resolved_name(directory.string() + "/Sub/PARTS.TXT"),
              directory.string() + "/sub/Parts.Txt");
    // Once the exact name exists, it is the one.
    std::ofstream("parts.txt") << "x";
    EXPECT_EQ(resolved_name("parts.txt"), "parts.txt");

    fs::current_path(previous);
    fs::remove_all(directory);
}

}  // namespace
}  // namespace markquant
