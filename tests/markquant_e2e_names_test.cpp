// markquant's fixed lower-case names on a file system that tells case
// apart: they find the files of a parts list saved on a PC, and replace the
// outputs under the names they have.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"

namespace {

namespace fs = std::filesystem;

// Runs mode "I" on the same parts list under four sets of names. With no old output in the
// directory the new files get the lower-case names; where an old one is there in another spelling,
// its name is kept and no second file appears beside it.
TEST(MarkquantNames, PartsListAndOutputsOfAnyCase) {
    const std::string parts = e2e::fixture("markquant/worked_example/parts.txt");
    const std::string mark = e2e::fixture("markquant/worked_example/mark_I.in");
    const std::string quant = e2e::fixture("markquant/worked_example/quant_I.in");
    struct case_ {
        std::vector<std::string> given;  // parts list first, then old outputs
        // Byte order, so capitals come before small letters: "Mark.In", "QUANT.IN", "parts.TXT".
        std::vector<std::string> left;   // the names left, sorted
        const char* mark;
        const char* quant;
    };
    const std::vector<case_> cases = {
        {{"parts.txt"}, {"mark.in", "parts.txt", "quant.in"}, "mark.in", "quant.in"},
        {{"PARTS.TXT"}, {"PARTS.TXT", "mark.in", "quant.in"}, "mark.in", "quant.in"},
        {{"Parts.txt", "MARK.IN", "quant.in"},
         {"MARK.IN", "Parts.txt", "quant.in"},
         "MARK.IN",
         "quant.in"},
        {{"parts.TXT", "Mark.In", "QUANT.IN"},
         {"Mark.In", "QUANT.IN", "parts.TXT"},
         "Mark.In",
         "QUANT.IN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given[0] + " with " + std::to_string(c.given.size() - 1) + " output(s)");
        e2e::run_request request;
        request.program = e2e::program_path("markquant");
        request.args = {"I"};
        request.files[c.given[0]] = parts;
        // Starts at 1 because given[0] is the parts list; with a single name no old output is
        // made.
        for (std::size_t i = 1; i < c.given.size(); ++i)
            request.files[c.given[i]] = "old\r\n";
        e2e::run_result result = e2e::run(request);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        // The names are compared before the lookups below: operator[] adds an empty entry for a
        // name that is missing, which would then be counted as a file left.
        EXPECT_EQ(e2e::file_names(result), c.left);
        EXPECT_EQ(result.files[c.mark], mark);
        EXPECT_EQ(result.files[c.quant], quant);
    }
}

TEST(MarkquantNames, SeveralVariantsOfThePartsListAreNoneOfThem) {
    if (e2e::under_wine())
        GTEST_SKIP() << "Windows opens one of several names that differ in case only";
    e2e::run_request request;
    request.program = e2e::program_path("markquant");
    request.args = {"I"};
    // Both variants hold the same good row, so a run that settled for either would end with 0 and
    // replace MARK.IN. The refusal can only come from there being two, and the message gives the
    // fixed name, not a variant.
    request.files = {{"PARTS.TXT", "'3','6','120',1,0,'A'\r\n"},
                     {"Parts.txt", "'3','6','120',1,0,'A'\r\n"},
                     {"MARK.IN", "old marks"}};
    e2e::run_result result = e2e::run(request);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.err, "markquant: cannot open parts.txt: No such file or directory\n");
    EXPECT_EQ(e2e::file_names(result),
              (std::vector<std::string>{"MARK.IN", "PARTS.TXT", "Parts.txt"}));
    EXPECT_EQ(result.files["MARK.IN"], "old marks");
}

// On POSIX the single variant is found and its read fails, so the message has the spelling on
// disk; under Wine the open itself fails and the message has the fixed name.
TEST(MarkquantNames, PartsListVariantThatIsADirectoryIsNoList) {
    e2e::run_request request;
    request.program = e2e::program_path("markquant");
    request.args = {"I"};
    request.files = {{"mark.in", "old marks"}};
    request.setup = [](const fs::path& d) { fs::create_directory(d / "PARTS.TXT"); };
    e2e::run_result result = e2e::run(request);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.err, e2e::under_wine()
                              ? "markquant: cannot open parts.txt: Permission denied\n"
                              : "markquant: cannot read PARTS.TXT: Is a directory\n");
    // The directory PARTS.TXT is not in the list, which holds regular files only; a quant.in made
    // by the failed run would show here.
    EXPECT_EQ(e2e::file_names(result), std::vector<std::string>{"mark.in"});
}

}  // namespace
