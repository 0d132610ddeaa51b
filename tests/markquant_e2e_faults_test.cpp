// Faults injected into a whole run of markquant: "quant.in" and "mark.in"
// made to fail in turn when they are created, written or closed (a
// directory in the way, a file-size limit), and a parts list that cannot be
// read. Each ends with its one message naming the file and exit status 255,
// never 0, and leaves the old pair as it was and no new file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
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

// Length rows in the other run mode: `rows` mark records, no quantity
// record.
std::string many_mark_records(int rows = 20) {
    std::string text;
    for (int i = 0; i < rows; ++i)
        text += "'3','6','120'," + std::to_string(i) + ",2,'ITEM A'\r\n";
    return text;
}

// Rows without a length of one group, each with a long description: more
// quantity records than the output buffer holds.
std::string many_quantity_records() {
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += "'8','" + std::to_string(i) + "','(-)',1,2,'" + std::string(300, 'D') + "'\r\n";
    return text;
}

// The pair a failed run must leave as it was.
const std::map<std::string, std::string> old_pair = {{"quant.in", "old quant\r\n"},
                                                     {"mark.in", "old mark\r\n"}};

enum class obstacle { none, directory };

struct fault_case {
    const char* what;
    std::string parts;
    const char* mode;
    const char* blocked;  // the output file that is in the way, if any
    obstacle kind;
    std::optional<long long> file_size_limit;
    const char* failing;  // the file the message must name; none when the run succeeds
    // The whole message on POSIX; Windows gives its own reasons (a
    // directory is "Permission denied", a refused write another error), so
    // under Wine only the file it names is checked.
    const char* message = nullptr;
};

e2e::run_result run_case(const fault_case& c) {
    e2e::run_request request;
    request.program = e2e::program_path("markquant");
    request.args = {c.mode};
    request.files["parts.txt"] = c.parts;
    for (const auto& [name, bytes] : old_pair)
        if (c.kind == obstacle::none || name != c.blocked)
            request.files[name] = bytes;
    request.file_size_limit = c.file_size_limit;
    request.setup = [&](const fs::path& directory) {
        if (c.kind == obstacle::directory)
            fs::create_directory(directory / c.blocked);
    };
    return e2e::run(request);
}

TEST(MarkquantFaults, EachOutputFileFailsInTurn) {
    const std::string worked_example = e2e::fixture("markquant/worked_example/parts.txt");
    const std::vector<fault_case> cases = {
        // "quant.in" is taken first: when that fails, no new "mark.in" is
        // made and the old one stays.
        {"quant.in cannot be created", worked_example, "I", "quant.in", obstacle::directory,
         std::nullopt, "quant.in", "markquant: cannot create quant.in: Is a directory\n"},
        {"mark.in cannot be created", worked_example, "I", "mark.in", obstacle::directory,
         std::nullopt, "mark.in", "markquant: cannot create mark.in: Is a directory\n"},
        // Longer files than the output buffers: the failure shows while
        // they are written. The new quant.in, whole, is not put in place
        // without its mark.in.
        {"quant.in over the size limit while writing", many_quantity_records(), "I", "",
         obstacle::none, 100000, "quant.in", "markquant: cannot write quant.in: File too large\n"},
        {"mark.in over the size limit while writing", many_mark_records(4000), "T", "",
         obstacle::none, 50000, "mark.in", "markquant: cannot write mark.in: File too large\n"},
        // Short files that fit the output buffers: the failure shows only
        // when they are written out at the close.
        {"quant.in over the size limit", long_quantity_records, "I", "", obstacle::none, 100,
         "quant.in", "markquant: cannot write quant.in: File too large\n"},
        {"mark.in over the size limit", many_mark_records(), "X", "", obstacle::none, 100,
         "mark.in", "markquant: cannot write mark.in: File too large\n"},
        // Nothing to write: a limit that only the job directory's lock file
        // (a few dozen bytes) fits under does not get in the way.
        {"empty parts list at a limit of 1000", "", "I", "", obstacle::none, 1000, nullptr},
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
        if (c.message && !e2e::under_wine()) {
            EXPECT_EQ(result.err, c.message);
        }
        EXPECT_NE(result.err.find(c.failing), std::string::npos) << result.err;
        const std::string other = std::string(c.failing) == "mark.in" ? "quant.in" : "mark.in";
        EXPECT_EQ(result.err.find(other), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        // The old pair (but for a directory in the way) and the parts list,
        // as they were; nothing else.
        std::map<std::string, std::string> left = old_pair;
        if (c.kind == obstacle::directory)
            left.erase(c.blocked);
        left["parts.txt"] = c.parts;
        EXPECT_EQ(result.files, left);
        if (c.file_size_limit) {
            for (const auto& [name, bytes] : result.files) {
                if (name != "parts.txt") {
                    EXPECT_LE(static_cast<long long>(bytes.size()), *c.file_size_limit) << name;
                }
            }
        }
    }
}

// A misread parts list and an output that cannot be made: both are said,
// and the failure's status wins.
TEST(MarkquantFaults, FailedOutputWinsOverMisreadRecords) {
    fault_case c = {"quant.in cannot be created",
                    "3,'6','120',1.5,2,'A'\r\n",
                    "I",
                    "quant.in",
                    obstacle::directory,
                    std::nullopt,
                    "quant.in"};
    e2e::run_result result = run_case(c);
    EXPECT_EQ(result.status, failure_status);
    const std::string misread =
        "markquant: parts.txt line 1: not a record of the form "
        "'category','size','length',real,real,'description'\n";
    EXPECT_EQ(result.err.substr(0, misread.size()), misread);
    if (!e2e::under_wine()) {
        EXPECT_EQ(result.err, misread + "markquant: cannot create quant.in: Is a directory\n");
    }
    EXPECT_NE(result.err.find("quant.in"), std::string::npos) << result.err;
    EXPECT_EQ(result.files, (std::map<std::string, std::string>{{"mark.in", "old mark\r\n"},
                                                                {"parts.txt", c.parts}}));
}

TEST(MarkquantFaults, PartsListThatIsADirectoryLeavesTheOutputsAlone) {
    e2e::run_request request;
    request.program = e2e::program_path("markquant");
    request.args = {"I"};
    request.files = old_pair;
    request.setup = [](const fs::path& directory) {
        fs::create_directory(directory / "parts.txt");
    };
    e2e::run_result result = e2e::run(request);
    EXPECT_EQ(result.status, failure_status);
    // Windows refuses to open a directory as a file; Linux opens it and
    // refuses the read.
    EXPECT_EQ(result.err, e2e::under_wine()
                              ? "markquant: cannot open parts.txt: Permission denied\n"
                              : "markquant: cannot read parts.txt: Is a directory\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.files, old_pair);
}

}  // namespace
