// The console dialogue of bomreport driven end to end: answers typed ahead on
// standard input, the prompts, help, listings and messages it prints, and the
// files it leaves alone.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"

namespace {

const std::string banner = std::string(36, ' ') + "O L K Y\n" + std::string(20, ' ') +
                           "Structural Bill of Materials Reporter\n";
const std::string help =
    "Enter input file name (w/o extension), or:\n"
    "  \".\" to end, \"*\" to display selected files, or \"?\" to display this message.\n";
const std::string opening = banner + "\n" + help;
const std::string file_prompt = "\nFile name: ";
const std::string at_least_one = "At least one input file must be specified.\n";
const std::string destination_prompt =
    "\nEnter output file name (w/o extension), or <cr> for printer): ";
const std::string project_prompt = "\nEnter PROJECT: ";
const std::string company_prompt = "\nEnter COMPANY: ";
const std::string include_all_question = "\nInclude all material categories? (Y/N): ";
const std::string retry = "Please enter Y or N: ";
const std::string selection_prompt = "\n\nEnter selection numbers: ";
const std::string selection_error = "\nERROR: Please enter numbers from 1 to 8 or ranges only";
const std::string selected_heading = "\nSelected categories:\n";
const std::string satisfied_question = "\nAre you satisfied with these selections? (Y/N): ";
const std::string end_of_input = "\nEnd of input before the dialogue was complete\n";

// The processing run with no category selected: the count line shows 0 and
// the run ends with status 1, writing nothing.
const std::string no_records_out = "\nRecords extracted:     0";
const std::string no_records_err = "\nNo records exist matching selection criteria";

std::string repeated(const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

// The selection screen's list: eight rows, each name padded to 32 columns.
std::string category_list() {
    const char* names[] = {"BEAMS",         "CHANNELS",           "ANGLES",       "TEES", "PIPE",
                           "SQUARE TUBING", "RECTANGULAR TUBING", "MISCELLANEOUS"};
    std::string list;
    for (int i = 0; i < 8; ++i) {
        std::string name = names[i];
        list += "\n " + std::to_string(i + 1) + ": " + name + std::string(32 - name.size(), ' ');
    }
    return list;
}

std::string overwrite_question(const std::string& name) {
    return "File " + name + " already exists, overwrite it? (Y/N): ";
}

e2e::run_result run_dialogue(const std::string& answers,
                             const std::map<std::string, std::string>& files) {
    e2e::run_request request;
    request.program = e2e::program_path("bomreport");
    request.stdin_bytes = answers;
    request.files = files;
    return e2e::run(request);
}

TEST(BomreportDialogue, FullDialogueWithEveryCommandAndRetry) {
    const std::string extract = e2e::fixture("bomreport/dialogue/BEAMS1.TXT");
    const std::map<std::string, std::string> files = {
        {"BEAMS1.TXT", extract}, {"JOB.DAT.TXT", extract}, {"REPORT.OUT", "old report\r\n"}};
    const std::string answers =
        ".\n"           // nothing accepted yet
        "?\n"           // the help again
        "*\n"           // the empty list
        "nosuch\n"      // NOSUCH.TXT does not exist
        "beams1\n"      // BEAMS1.TXT
        "Beams1\n"      // the same name again
        "job.dat\n"     // a typed extension stays part of the name
        " . \n"         // not a command: the name " . .TXT"
        "\n"            // the name ".TXT"
        "*\n"           // three names on one row
        ".\n"           // the end of the list
        "report\n"      // REPORT.OUT exists
        "n\n"           // ask for the name again
        "Report\n"      // REPORT.OUT again
        "x\n"           // neither Y nor N
        "Yes please\n"  // yes
        "Tower 7\n"
        "acme\n"
        "\n"     // neither Y nor N
        "no\n"   // choose the categories
        "1a\n"   // a letter after a number
        "3,9\n"  // 9 is no category; the flag of 3 does not stay
        "2-1\n"  // a range written backwards
        "n\n"    // not satisfied: the screen again
        "\n"     // no category at all
        "y\n";   // satisfied
    const std::string expected_dialogue =
        opening + file_prompt + at_least_one + file_prompt + help + file_prompt +
        "Input files: \n" + repeated(file_prompt, 7) +
        "Input files: \n\tBEAMS1.TXT  \tBEAMS1.TXT  \tJOB.DAT.TXT \n" + file_prompt +
        destination_prompt + overwrite_question("REPORT.OUT") + destination_prompt +
        overwrite_question("REPORT.OUT") + retry + project_prompt + company_prompt +
        include_all_question + retry + category_list() + selection_prompt + selection_error +
        selection_prompt + selection_error + selection_prompt + selected_heading +
        "\t 1: BEAMS\n\t 2: CHANNELS\n" + satisfied_question + category_list() + selection_prompt +
        selected_heading + satisfied_question;
    const std::string expected_errors =
        "Unable to open file NOSUCH.TXT\n"
        "Unable to open file  . .TXT\n"
        "Unable to open file .TXT\n";

    // CR LF answers read exactly like plain ones.
    for (const std::string& typed : {answers, e2e::dos(answers)}) {
        e2e::run_result result = run_dialogue(typed, files);
        EXPECT_EQ(result.out, expected_dialogue + no_records_out);
        EXPECT_EQ(result.err, expected_errors + no_records_err);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.files, files);
    }
}

TEST(BomreportDialogue, ListingOfThreeAndFourNames) {
    const std::map<std::string, std::string> files = {
        {"A.TXT", ""}, {"B.TXT", ""}, {"CHANNELS.TXT", ""}, {"D.TXT", ""}};
    e2e::run_result result = run_dialogue("a\nb\nchannels\n*\nd\n*\n", files);
    const std::string three = "Input files: \n\tA.TXT       \tB.TXT       \tCHANNELS.TXT\n";
    const std::string four =
        "Input files: \n\tA.TXT       \tB.TXT       \tCHANNELS.TXT\n\tD.TXT       \n";
    EXPECT_EQ(result.out, opening + repeated(file_prompt, 4) + three + repeated(file_prompt, 2) +
                              four + file_prompt);
    EXPECT_EQ(result.err, end_of_input);
    EXPECT_EQ(result.status, 1);
}

TEST(BomreportDialogue, HundredthNameEndsTheList) {
    // The line after the 100th name answers the output-file question: the
    // empty line chooses the printer and PROJECT is asked next.
    e2e::run_result result = run_dialogue(repeated("a\n", 100) + "\n", {{"A.TXT", ""}});
    EXPECT_EQ(result.out,
              opening + repeated(file_prompt, 100) + destination_prompt + project_prompt);
    EXPECT_EQ(result.err, end_of_input);
    EXPECT_EQ(result.status, 1);
}

TEST(BomreportDialogue, BlanksNameAFileAndOnlyTheEmptyLineChoosesThePrinter) {
    const std::map<std::string, std::string> files = {{"A.TXT", ""}, {"   .OUT", "old"}};
    e2e::run_result result = run_dialogue("a\n.\n   \nn\n\n", files);
    EXPECT_EQ(result.out, opening + repeated(file_prompt, 2) + destination_prompt +
                              overwrite_question("   .OUT") + destination_prompt + project_prompt);
    EXPECT_EQ(result.err, end_of_input);
    EXPECT_EQ(result.files, files);
}

TEST(BomreportDialogue, YesNoReaderTakesTheFirstCharacterOfTheLine) {
    const std::map<std::string, std::string> files = {{"A.TXT", ""}, {"R.OUT", "old"}};
    e2e::run_result result = run_dialogue("a\n.\nr\nno thanks\nr\n y\n\nYes please\n", files);
    EXPECT_EQ(result.out, opening + repeated(file_prompt, 2) + destination_prompt +
                              overwrite_question("R.OUT") + destination_prompt +
                              overwrite_question("R.OUT") + retry + retry + project_prompt);
    EXPECT_EQ(result.err, end_of_input);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.files, files);
}

TEST(BomreportDialogue, EndOfInputAtEachKindOfPrompt) {
    const std::map<std::string, std::string> files = {{"A.TXT", ""}, {"R.OUT", "old"}};
    const std::string files_done = opening + repeated(file_prompt, 2) + destination_prompt;
    const std::string questions_done =
        files_done + project_prompt + company_prompt + include_all_question;
    struct case_ {
        const char* prompt;
        std::string answers;
        std::string out;
    };
    const std::vector<case_> cases = {
        {"file name", "", opening + file_prompt},
        {"file name after a partial line", "a", opening + repeated(file_prompt, 2)},
        {"output file", "a\n.\n", files_done},
        {"overwrite", "a\n.\nr\n", files_done + overwrite_question("R.OUT")},
        {"overwrite retry", "a\n.\nr\n?\n", files_done + overwrite_question("R.OUT") + retry},
        {"project", "a\n.\n\n", files_done + project_prompt},
        {"company", "a\n.\n\nTower\n", files_done + project_prompt + company_prompt},
        {"include all", "a\n.\n\nTower\nAcme\n", questions_done},
        {"selection line", "a\n.\n\nTower\nAcme\nn\n",
         questions_done + category_list() + selection_prompt},
        {"selection line after an error", "a\n.\n\nTower\nAcme\nn\n0\n",
         questions_done + category_list() + selection_prompt + selection_error + selection_prompt},
        {"satisfaction", "a\n.\n\nTower\nAcme\nn\n5-3\n",
         questions_done + category_list() + selection_prompt + selected_heading +
             "\t 3: ANGLES\n\t 4: TEES\n\t 5: PIPE\n" + satisfied_question},
    };
    for (const auto& c : cases) {
        e2e::run_result result = run_dialogue(c.answers, files);
        EXPECT_EQ(result.out, c.out) << c.prompt;
        EXPECT_EQ(result.err, end_of_input) << c.prompt;
        EXPECT_EQ(result.status, 1) << c.prompt;
        EXPECT_EQ(result.files, files) << c.prompt;
    }
}

TEST(BomreportDialogue, OnlyARegularFileCanBeOpenedAndNothingIsWaitedFor) {
    // A directory, a FIFO without a writer (an open that waits would hang
    // there) and a device typed as names: each is refused at once.
    e2e::run_request request;
    request.program = e2e::program_path("bomreport");
    // (Under Wine the FIFO and the link to the device are left out: they
    // are POSIX files; a missing name gets the same message.)
    request.stdin_bytes = "sub\npipe\ndev\n";
    request.setup = [](const std::filesystem::path& directory) {
        std::filesystem::create_directory(directory / "SUB.TXT");
        if (e2e::under_wine())
            return;
        ASSERT_EQ(::mkfifo((directory / "PIPE.TXT").c_str(), 0600), 0);
        std::filesystem::create_symlink("/dev/null", directory / "DEV.TXT");
    };
    request.timeout_seconds = 20;
    e2e::run_result result = e2e::run(request);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.out, opening + repeated(file_prompt, 4));
    EXPECT_EQ(result.err,
              "Unable to open file SUB.TXT\nUnable to open file PIPE.TXT\n"
              "Unable to open file DEV.TXT\n" +
                  end_of_input);
    EXPECT_EQ(result.status, 1);
}

TEST(BomreportDialogue, LongLinesAndOddBytesAreNamesAsTyped) {
    // A long line is one answer: nothing of it is taken as the next one.
    const std::string long_name(300, 'x');
    const std::string answers = long_name + "\r\nb\xe9\x01z\n.\n";
    e2e::run_result result = run_dialogue(answers, {});
    EXPECT_EQ(result.out, opening + repeated(file_prompt, 3) + at_least_one + file_prompt);
    EXPECT_EQ(result.err, "Unable to open file " + std::string(300, 'X') +
                              ".TXT\n"
                              "Unable to open file B\xe9\x01Z.TXT\n" +
                              end_of_input);
    EXPECT_EQ(result.status, 1);
}

TEST(BomreportDialogue, AnswerLineLargerThanMemoryEndsTheRun) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
    if (e2e::under_wine() || std::getenv("E2E_RUNNER"))
        GTEST_SKIP() << "the address-space limit is set by a POSIX shell around the program";
    // The program runs with about 100 MB of address space and is typed a
    // file name of 150 MB: holding the line fails, and the run ends on the
    // shortage of memory instead of crashing.
    e2e::run_request request;
    request.program = "/bin/sh";
    request.args = {"-c", "ulimit -v 100000 && exec \"$0\"", e2e::program_path("bomreport")};
    request.stdin_bytes = std::string(150u << 20, 'a') + "\n.\n";
    e2e::run_result result = e2e::run(request);
    EXPECT_EQ(result.out, opening + file_prompt);
    EXPECT_EQ(result.err, "\nOut of memory");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.files.empty());
}

// Where Debian's faketime package keeps its library.
std::string faketime_library() {
    for (const char* path :
         {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
          "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
          "/usr/lib/faketime/libfaketime.so.1", "/usr/lib64/faketime/libfaketime.so.1"})
        if (std::filesystem::exists(path))
            return path;
    return "";
}

TEST(BomreportDialogue, DateTextAndHeadingsInTheReport) {
    const std::string library = faketime_library();
    if (library.empty())
        GTEST_SKIP() << "libfaketime is not installed";

    const std::string sixty = "abcdefghij-klmnopqrst-uvwxyz0123-456789ABCD-efghijklmn-opqrs";
    e2e::run_request request;
    request.program = e2e::program_path("bomreport");
    request.stdin_bytes = "beams1\n.\nr\n" + sixty + "\nacme steel\ny\n";
    request.files = {{"BEAMS1.TXT", e2e::fixture("bomreport/dialogue/BEAMS1.TXT")}};
    request.env = {{"LD_PRELOAD", library}, {"FAKETIME", "1990-03-05 12:00:00"}, {"TZ", "UTC0"}};
    // A sanitizer build must accept the preloaded library ahead of its runtime.
    const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
    request.env["ASAN_OPTIONS"] =
        std::string(sanitizer_options ? sanitizer_options : "") + ":verify_asan_link_order=0";
    e2e::run_result result = e2e::run(request);

    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    ASSERT_EQ(result.files.count("R.OUT"), 1u);
    const std::string& report = result.files.at("R.OUT");
    EXPECT_NE(report.find("PROJECT: ABCDEFGHIJ-KLMNOPQRST-UVWXYZ0123-456789ABCD-EFGHIJ      "
                          "DATE:  3-05-90"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("COMPANY: ACME STEEL" + std::string(46, ' ') + "PAGE:        A"),
              std::string::npos)
        << report;
}

}  // namespace
