// Faults injected into a whole run of markquant: "quant.in" and "mark.in"
// made to fail in turn when they are created, written or closed (a
// directory in the way, a link to a full device, a file-size limit), and a
// parts list that cannot be read. Each ends with a message naming the file
// and exit status 255, never 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"

namespace {

namespace fs = std::filesystem;

constexpr int failure_status = 255;

// Rows without a length under category 8 with long descriptions: one
// quantity record of about 300 bytes, two short mark records.
const std::string long_quantity_records = "'8','2','(-)',1,2,'" + std::string(300, 'D') +
                                          "'\r\n'8','2','(-)',3,4,'" + std::string(300, 'D') +
                                          "'\r\n";

// Length rows in the other run mode: 20 mark records, no quantity record.
std::string many_mark_records() {
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += "'3','6','120'," + std::to_string(i) + ",2,'ITEM A'\r\n";
    return text;
}

enum class obstacle { none, directory, full_device };

struct fault_case {
    const char* what;
    std::string parts;
    const char* mode;
    const char* blocked;  // the output file that is in the way, if any
    obstacle kind;
    std::optional<long long> file_size_limit;
    const char* failing;  // the file the message must name; none when the run succeeds
};

e2e::run_result run_case(const fault_case& c) {
    e2e::run_request request;
    request.program = e2e::program_path("markquant");
    request.args = {c.mode};
    request.files["parts.txt"] = c.parts;
    request.file_size_limit = c.file_size_limit;
    request.setup = [&](const fs::path& directory) {
        if (c.kind == obstacle::directory)
            fs::create_directory(directory / c.blocked);
        else if (c.kind == obstacle::full_device)
            fs::create_symlink("/dev/full", directory / c.blocked);
    };
    return e2e::run(request);
}

TEST(MarkquantFaults, EachOutputFileFailsInTurn) {
    const std::string worked_example = e2e::fixture("markquant/worked_example/parts.txt");
    const std::vector<fault_case> cases = {
        {"quant.in cannot be created", worked_example, "I", "quant.in", obstacle::directory,
         std::nullopt, "quant.in"},
        {"mark.in cannot be created", worked_example, "I", "mark.in", obstacle::directory,
         std::nullopt, "mark.in"},
        {"quant.in on a full device", worked_example, "I", "quant.in", obstacle::full_device,
         std::nullopt, "quant.in"},
        {"mark.in on a full device", worked_example, "T", "mark.in", obstacle::full_device,
         std::nullopt, "mark.in"},
        {"mark.in on a full device, other run mode", worked_example, "X", "mark.in",
         obstacle::full_device, std::nullopt, "mark.in"},
        // Short files that fit the output buffers: the failure shows only
        // when they are written out at the close.
        {"quant.in over the size limit", long_quantity_records, "I", "", obstacle::none, 100,
         "quant.in"},
        {"mark.in over the size limit", many_mark_records(), "X", "", obstacle::none, 100,
         "mark.in"},
        // Nothing to write: a limit of 0 bytes does not get in the way.
        {"empty parts list at a limit of 0", "", "I", "", obstacle::none, 0, nullptr},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::run_result result = run_case(c);
        if (!c.failing) {
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.files["quant.in"], "");
            EXPECT_EQ(result.files["mark.in"], "");
            continue;
        }
        EXPECT_EQ(result.status, failure_status);
        EXPECT_NE(result.err.find(c.failing), std::string::npos) << result.err;
        const std::string other = std::string(c.failing) == "mark.in" ? "quant.in" : "mark.in";
        EXPECT_EQ(result.err.find(other), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        if (c.file_size_limit) {
            for (const auto& [name, bytes] : result.files) {
                if (name != "parts.txt") {
                    EXPECT_LE(static_cast<long long>(bytes.size()), *c.file_size_limit) << name;
                }
            }
        }
    }
}

TEST(MarkquantFaults, QuantInThatCannotBeCreatedLeavesNoMarkIn) {
    // "quant.in" is opened first: when that fails, "mark.in" is not made.
    fault_case c{"",
                 e2e::fixture("markquant/worked_example/parts.txt"),
                 "I",
                 "quant.in",
                 obstacle::directory,
                 std::nullopt,
                 "quant.in"};
    e2e::run_result result = run_case(c);
    EXPECT_EQ(result.status, failure_status);
    EXPECT_EQ(result.files.count("mark.in"), 0u);
}

TEST(MarkquantFaults, PartsListThatIsADirectoryLeavesTheOutputsAlone) {
    e2e::run_request request;
    request.program = e2e::program_path("markquant");
    request.args = {"I"};
    request.files["mark.in"] = "old mark\r\n";
    request.files["quant.in"] = "old quant\r\n";
    request.setup = [](const fs::path& directory) {
        fs::create_directory(directory / "parts.txt");
    };
    e2e::run_result result = e2e::run(request);
    EXPECT_EQ(result.status, failure_status);
    EXPECT_NE(result.err.find("parts.txt"), std::string::npos) << result.err;
    EXPECT_EQ(result.files["mark.in"], "old mark\r\n");
    EXPECT_EQ(result.files["quant.in"], "old quant\r\n");
}

}  // namespace
