// bomreport's two options, --help and --version: they answer on standard
// output and leave the directory as it was, without a dialogue.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "harness.h"

namespace {

const std::string usage_start =
    "Usage: bomreport\n"
    "       bomreport --help | --version\n"
    "\n"
    "Prints a bill of materials of structural steel and pipe from extract files.\n"
    "Run it in the directory that holds them and answer its questions on the\n"
    "console: the extract files (NAME.TXT, one member per line), where the\n"
    "report goes (a file NAME.OUT, or the printer), a project, a company and the\n"
    "material categories to include. It then counts the matching members, sorts\n"
    "them and writes the report. The answers may be piped in, one to a line.\n"
    "Other arguments are ignored.\n"
    "\n"
    "Reads the extract files named; writes NAME.OUT or prints the report; from\n"
    "2000 matching members on, keeps its temporary files in a directory of its\n"
    "own under TMPDIR (or /tmp; on Windows the user's temporary folder).\n"
    "\n"
    "  --help     show this text and exit (so do -h, -? and /?)\n"
    "  --version  show the version and exit\n"
    "\n";

// The last line says where the manual is: the manual page, or on Windows
// the text files of the zip.
std::string usage() {
    return usage_start + (e2e::under_wine()
                              ? "See bomreport-manual.txt beside bomreport.exe, and README.txt.\n"
                              : "See bomreport(1).\n");
}

TEST(BomreportOptions, HelpAndVersionAnswerWithoutTheDialogueAndTouchNoFile) {
    // Answers for a whole run that would overwrite OLD.OUT and write the
    // sort file of a stale run's name: none of it may happen.
    const std::map<std::string, std::string> files = {
        {"BEAMS1.TXT", e2e::fixture("bomreport/report/BEAMS1.TXT")},
        {"OLD.OUT", "the report of an earlier run\r\n"},
        {"s___0000.tmp", "stale"},
    };
    struct case_ {
        std::vector<std::string> args;
        std::string out;
    };
    const std::string version = "bomreport " STEEL_TOOLS_VERSION "\n";
    const std::vector<case_> cases = {
        {{"--help"}, usage()},
        {{"--help", "--version"}, usage()},
        {{"-h"}, usage()},
        {{"-?"}, usage()},
        {{"/?"}, usage()},
        {{"--version"}, version},
        {{"--version", "--help", "x"}, version},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " with " + std::to_string(c.args.size()) + " argument(s)");
        e2e::run_request request;
        request.program = e2e::program_path("bomreport");
        request.args = c.args;
        request.files = files;
        request.stdin_bytes = "beams1\n.\nold\ny\ntower\nacme\nY\n";
        e2e::run_result result = e2e::run(request);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.files, files);
    }
}

TEST(BomreportOptions, UsageOrVersionThatCannotBeWrittenIsAnError) {
    e2e::expect_unwritten_text_is_an_error("bomreport", 1);
}

}  // namespace
