// markquant's first argument: the two options --help and --version, which
// answer on standard output and leave every file as it was, and every other
// word, which stays a run mode.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "harness.h"

namespace {

// Compared byte for byte with the program's standard output, so a change to the help text has to
// be made here as well. The closing line differs by platform and is added by usage().
const std::string usage_start =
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
    "  --help     show this text and exit (so do -h, -? and /?)\n"
    "  --version  show the version and exit\n"
    "\n";

// The last line says where the manual is: the manual page, or on Windows
// the text files of the zip.
std::string usage() {
    return usage_start + (e2e::under_wine()
                              ? "See markquant-manual.txt beside markquant.exe, and README.txt.\n"
                              : "See markquant(1).\n");
}

// Runs markquant in a fresh directory that holds just the given files. Both the option cases and
// the run mode cases go through here, so they differ only in arguments and files.
e2e::run_result run_markquant(const std::vector<std::string>& args,
                              const std::map<std::string, std::string>& files) {
    e2e::run_request request;
    request.program = e2e::program_path("markquant");
    request.args = args;
    request.files = files;
    // A mode word waits on standard input in every run. A program that took its mode from there
    // would write the files of mode "I" and fail the cases that expect "T" or "other".
    request.stdin_bytes = "I\n";
    return e2e::run(request);
}

// The first argument alone decides: "--help I" and "/? T" give the same text as the option by
// itself, and the run mode after it starts no run.
TEST(MarkquantOptions, HelpAndVersionAnswerAndTouchNoFile) {
    // The directory of an earlier run: its outputs differ from what any run
    // mode would write now.
    const std::map<std::string, std::string> files = {
        {"parts.txt", e2e::fixture("markquant/worked_example/parts.txt")},
        {"mark.in", "old marks\r\n"},
        {"quant.in", "old quantities\r\n"},
    };
    // The version macro has to be a string literal, since it is joined to its neighbours at
    // compile time.
    const std::string version = "markquant " STEEL_TOOLS_VERSION "\n";
    struct case_ {
        std::vector<std::string> args;
        std::string out;
    };
    const std::vector<case_> cases = {
        {{"--help"}, usage()},
        {{"--help", "I"}, usage()},
        {{"-h"}, usage()},
        {{"-?"}, usage()},
        {{"/?", "T"}, usage()},
        {{"--version"}, version},
        {{"--version", "T"}, version},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " with " + std::to_string(c.args.size()) + " argument(s)");
        e2e::run_result result = run_markquant(c.args, files);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, "");
        // Compares names and bytes together, so a changed output, a removed file and an extra one
        // left behind all fail here.
        EXPECT_EQ(result.files, files);
    }
    // Without parts.txt nothing is opened either.
    e2e::run_result bare = run_markquant({"--help"}, {});
    EXPECT_EQ(bare.status, 0);
    EXPECT_EQ(bare.err, "");
    // An empty directory stays empty: no outputs are made, and the missing parts list is no error.
    EXPECT_TRUE(bare.files.empty());
}

// An option counts only when the whole first argument matches it, case included. "--HELP",
// "--help=" and "--version " with a blank at its end are therefore run modes, and so is "i", which
// is not "I". The last three cases put an option second, where it has no effect on the mode given
// first.
TEST(MarkquantOptions, EveryOtherFirstArgumentIsARunMode) {
    const std::string parts = e2e::fixture("markquant/worked_example/parts.txt");
    struct case_ {
        std::vector<std::string> args;
        const char* mode;  // the fixtures' name of the run mode
    };
    const std::vector<case_> cases = {
        {{"-H"}, "other"},          {{"i"}, "other"},       {{"-x"}, "other"},
        {{"--mode"}, "other"},      {{"--HELP"}, "other"},  {{"--help="}, "other"},
        {{"--version "}, "other"},  {{"-"}, "other"},       {{"/h"}, "other"},
        {{"?"}, "other"},           {{"-help"}, "other"},   {{"/?x"}, "other"},
        {{"x", "--help"}, "other"}, {{"I", "--help"}, "I"}, {{"T", "--version"}, "T"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        e2e::run_result result = run_markquant(c.args, {{"parts.txt", parts}});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
        // Picks the expected pair for the mode: "T" gives "_T.in", hence mark_T.in and quant_T.in.
        const std::string suffix = std::string("_") + c.mode + ".in";
        EXPECT_EQ(result.files["mark.in"], e2e::fixture("markquant/worked_example/mark" + suffix));
        EXPECT_EQ(result.files["quant.in"],
                  e2e::fixture("markquant/worked_example/quant" + suffix));
    }
}

// The harness tries each option that only writes a text; 255 is the status markquant must end with
// when that text cannot be written.
TEST(MarkquantOptions, UsageOrVersionThatCannotBeWrittenIsAnError) {
    e2e::expect_unwritten_text_is_an_error("markquant", 255);
}

}  // namespace
