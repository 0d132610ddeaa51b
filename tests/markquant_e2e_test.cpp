// End-to-end runs of markquant in a scratch directory: the files it
// writes, byte for byte, and its failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "harness.h"

namespace {

namespace fs = std::filesystem;

// Builds the request for one run and hands it to the harness. `files` is what the directory holds
// beforehand, so a test leaves out parts.txt to make it missing. `setup` is given the directory's
// path for what a map of contents can't express, such as a symbolic link; null means no such step.
e2e::run_result run_markquant(std::vector<std::string> args,
                              std::map<std::string, std::string> files,
                              std::function<void(const fs::path&)> setup = nullptr) {
    e2e::run_request request;
    request.program = e2e::program_path("markquant");
    request.args = std::move(args);
    request.files = std::move(files);
    request.setup = std::move(setup);
    return e2e::run(request);
}

// The names are compared as a whole list, so a leftover temporary file fails the run just as a
// missing output does. This holds only for runs that read every record. Runs with misread records
// end with status 1 and check their results themselves.
void expect_clean_run(const e2e::run_result& result) {
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(e2e::file_names(result),
              (std::vector<std::string>{"mark.in", "parts.txt", "quant.in"}));
}

TEST(MarkquantEndToEnd, WorkedExampleInEachRunMode) {
    const std::string parts = e2e::fixture("markquant/worked_example/parts.txt");
    for (const char* mode : {"I", "T", "other"}) {
        SCOPED_TRACE(mode);
        auto result = run_markquant({mode}, {{"parts.txt", parts}});
        expect_clean_run(result);
        // For mode T this gives "_T.in", and so the fixtures mark_T.in and quant_T.in.
        std::string suffix = std::string("_") + mode + ".in";
        EXPECT_EQ(result.files["mark.in"], e2e::fixture("markquant/worked_example/mark" + suffix));
        EXPECT_EQ(result.files["quant.in"],
                  e2e::fixture("markquant/worked_example/quant" + suffix));
    }
}

TEST(MarkquantEndToEnd, OrdersByNumberThenByText) {
    // The fourth field numbers the input records, so mark.in shows the sorted order: 6, 4, 2, 3,
    // 1, 5. Size 6 comes before 12 and category 9 before 10, which plain text order would reverse.
    // Length 120 comes before 96. '10' and '010' are equal as numbers yet get separate marks, 5
    // and 6.
    auto result = run_markquant({"I"}, {{"parts.txt", e2e::dos("'10','1','120',1,0,'A'\n"
                                                               "'3','12','120',2,0,'BEAM'\n"
                                                               "'9','1','120',3,0,'A'\n"
                                                               "'3','6','96',4,0,'BEAM'\n"
                                                               "'010','1','120',5,0,'A'\n"
                                                               "'3','6','120',6,0,'BEAM'\n")}});
    expect_clean_run(result);
    EXPECT_EQ(result.files["mark.in"], e2e::dos("1\n6.000000\n0.000000\n"
                                                "2\n4.000000\n0.000000\n"
                                                "3\n2.000000\n0.000000\n"
                                                "4\n3.000000\n0.000000\n"
                                                "5\n1.000000\n0.000000\n"
                                                "6\n5.000000\n0.000000\n"));
    // Five lines for each mark: quantity, mark, size, description and length. The length is turned
    // from inches into feet and inches, so 96 becomes 8'-0''.
    EXPECT_EQ(result.files["quant.in"], e2e::dos("1\n1\n6\nBEAM\n10'-0''\n"
                                                 "1\n2\n6\nBEAM\n8'-0''\n"
                                                 "1\n3\n12\nBEAM\n10'-0''\n"
                                                 "1\n4\n1\nA\n10'-0''\n"
                                                 "1\n5\n1\nA\n10'-0''\n"
                                                 "1\n6\n1\nA\n10'-0''\n"));
}

TEST(MarkquantEndToEnd, ReadsDosTextUpToCtrlZAndKeepsLoneCarriageReturns) {
    // The second record has a lone carriage return in its size and a line break inside its quoted
    // description; both must come out unchanged. The record behind the Ctrl-Z byte is well formed,
    // so it would show up in both outputs if reading went on.
    auto result = run_markquant({"I"}, {{"parts.txt",
                                         "'3','6','120',1,0,'A'\r\n'8','2\r','(-)',2,0,'B\r\nC'\r\n"
                                         "\x1a'3','6','96',9,9,'AFTER THE END'\r\n"}});
    expect_clean_run(result);
    EXPECT_EQ(result.files["mark.in"],
              "1\r\n1.000000\r\n0.000000\r\n2\r\n2.000000\r\n0.000000\r\n");
    // The size "2\r" followed by the line end gives the doubled carriage return. The length "(-)"
    // isn't a number and is copied as it stands.
    EXPECT_EQ(result.files["quant.in"],
              "1\r\n1\r\n6\r\nA\r\n10'-0''\r\n1\r\n2\r\n2\r\r\nB\r\nC\r\n(-)\r\n");
}

TEST(MarkquantEndToEnd, ByteOrderMarkIsPassedOverOnlyAtTheStartOfTheList) {
    const std::string mark = "\xEF\xBB\xBF";
    const std::string parts = e2e::fixture("markquant/worked_example/parts.txt");
    for (const char* mode : {"I", "T", "other"}) {
        SCOPED_TRACE(mode);
        auto result = run_markquant({mode}, {{"parts.txt", mark + parts}});
        expect_clean_run(result);
        std::string suffix = std::string("_") + mode + ".in";
        EXPECT_EQ(result.files["mark.in"], e2e::fixture("markquant/worked_example/mark" + suffix));
        EXPECT_EQ(result.files["quant.in"],
                  e2e::fixture("markquant/worked_example/quant" + suffix));
    }
    // Inside a field the three bytes are text, also behind a mark that is
    // passed over.
    const std::string record = "'3','6','120',1,0,'" + mark + "ITEM A'\r\n";
    // Both lists must give the same output: the mark inside the description survives whether or
    // not another one opens the list.
    for (const std::string& list : {record, mark + record}) {
        auto result = run_markquant({"I"}, {{"parts.txt", list}});
        expect_clean_run(result);
        EXPECT_EQ(result.files["mark.in"], "1\r\n1.000000\r\n0.000000\r\n");
        EXPECT_EQ(result.files["quant.in"], "1\r\n1\r\n6\r\n" + mark + "ITEM A\r\n10'-0''\r\n");
    }
}

TEST(MarkquantEndToEnd, TotalModeKeepsEveryLengthInItsOwnGroup) {
    // The first two records agree in category, size, length and description, so they share mark 1
    // and their lengths add up: 120 + 120 = 240 inches, written 20'-0''. mark.in still has an
    // entry for each of them. The record of length "(-)" appears in neither expected file, and the
    // size 8 piece takes mark 2.
    auto result = run_markquant({"T"}, {{"parts.txt", e2e::dos("'3','6',' 120',1,0,'A'\n"
                                                               "'3','6',' 120',2,0,'A'\n"
                                                               "'3','6','(-)',3,0,'A'\n"
                                                               "'3','8','96',4,0,'A'\n")}});
    expect_clean_run(result);
    EXPECT_EQ(result.files["mark.in"],
              e2e::dos("1\n1.000000\n0.000000\n1\n2.000000\n0.000000\n2\n4.000000\n0.000000\n"));
    EXPECT_EQ(result.files["quant.in"], e2e::dos("1\n1\n6\nA\n20'-0''\n1\n2\n8\nA\n8'-0''\n"));
}

TEST(MarkquantEndToEnd, EmptyPartsListGivesEmptyFiles) {
    // Blank lines, with or without spaces, are neither records nor misread lines, so the run still
    // ends with status 0.
    auto result = run_markquant({"I"}, {{"parts.txt", "\r\n  \r\n\x1a"}});
    // This proves that both outputs exist, so the empty strings below mean empty files and not
    // missing ones.
    expect_clean_run(result);
    EXPECT_EQ(result.files["mark.in"], "");
    EXPECT_EQ(result.files["quant.in"], "");
}

TEST(MarkquantEndToEnd, WithoutRunModeShowsUsageAndTouchesNothing) {
    auto result = run_markquant({}, {{"parts.txt", "'3','6','120',1,0,'A'\r\n"}});
    // Status 255 marks a run that stopped before writing any output; a run that finishes but met
    // misread records ends with 1.
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "usage: markquant MODE   (MODE: I, T or any other text)\n");
    EXPECT_EQ(e2e::file_names(result), std::vector<std::string>{"parts.txt"});
}

TEST(MarkquantEndToEnd, MissingPartsListLeavesTheOutputsUntouched) {
    // With old outputs in place and no parts.txt, this shows that the list is opened before either
    // output is replaced or emptied.
    auto result = run_markquant({"I"}, {{"mark.in", "old marks"}, {"quant.in", "old quantities"}});
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "markquant: cannot open parts.txt: No such file or directory\n");
    EXPECT_EQ(e2e::file_names(result), (std::vector<std::string>{"mark.in", "quant.in"}));
    EXPECT_EQ(result.files["mark.in"], "old marks");
    EXPECT_EQ(result.files["quant.in"], "old quantities");
}

const char* const one_record = "'3','6','120',1,0,'A'\r\n";

// A link at an output's name is replaced by the new file, never written
// through: its target, outside the directory or a device that fails every
// write, stays as it was.
TEST(MarkquantEndToEnd, LinkAtAnOutputIsReplacedNotFollowed) {
    // Declared outside the loop because `outside` refers to its path and all four cases put their
    // target files there.
    const e2e::scratch_directory scratch("markquant-link-target");
    const fs::path& outside = scratch.path();
    const std::string precious = "precious\r\n";
    struct link_case {
        const char* name;
        bool to_full_device;
    };
    for (const link_case& c : {link_case{"quant.in", false}, link_case{"mark.in", false},
                               link_case{"quant.in", true}, link_case{"mark.in", true}}) {
        SCOPED_TRACE(std::string(c.name) + (c.to_full_device ? " -> /dev/full" : " -> outside"));
        // Only the /dev/full cases are skipped under Wine; the two with an outside target still
        // run there.
        if (c.to_full_device && e2e::under_wine())
            continue;
        const fs::path target = outside / c.name;
        { std::ofstream(target, std::ios::binary) << precious; }
        auto result = run_markquant({"I"}, {{"parts.txt", one_record}}, [&](const fs::path& dir) {
            // Writing through a link to /dev/full would fail for lack of space, so a clean run in
            // those cases shows that the link was replaced.
            fs::create_symlink(c.to_full_device ? fs::path("/dev/full") : target, dir / c.name);
        });
        // Both names now hold regular files (links are not listed).
        expect_clean_run(result);
        EXPECT_EQ(result.files["quant.in"], "1\r\n1\r\n6\r\nA\r\n10'-0''\r\n");
        EXPECT_EQ(result.files["mark.in"], "1\r\n1.000000\r\n0.000000\r\n");
        // Tells something only when the link led to this file; in the /dev/full cases nothing
        // points at it.
        EXPECT_EQ(e2e::read_file(target), precious);
    }
}

// The lines that name misread records: at most ten, each
// "markquant: parts.txt line N: ..." with N rising, then perhaps how many
// more there were.
void expect_misread_lines(const std::string& err) {
    const std::string named = "markquant: parts.txt line ";
    const std::string form =
        ": not a record of the form 'category','size','length',real,real,'description'";
    // Starting from 0 makes the first line number at least 1.
    long last = 0;
    int count = 0;
    std::size_t from = 0;
    while (from < err.size()) {
        const std::size_t end = err.find('\n', from);
        // Every message must end in a newline. Stopping here also keeps the loop finite: npos + 1
        // wraps to 0, which would start the text over again. The assertion leaves only this
        // function, and the calling test goes on.
        ASSERT_NE(end, std::string::npos) << err;
        const std::string line = err.substr(from, end - from);
        // Moved on before the checks, so that the summary branch can tell whether its line is the
        // last one.
        from = end + 1;
        if (line.rfind(named, 0) == 0) {
            const long number = std::stol(line.substr(named.size()));
            EXPECT_GT(number, last) << line;
            last = number;
            EXPECT_EQ(line, named + std::to_string(number) + form);
            ++count;
        } else {
            // The summary may appear only once ten lines have been named, and nothing may follow
            // it.
            EXPECT_EQ(count, 10) << line;
            EXPECT_EQ(from, err.size()) << err;
            const std::string more = "markquant: parts.txt: ";
            ASSERT_EQ(line.rfind(more, 0), 0u) << line;
            const std::string rest = line.substr(more.size());
            EXPECT_EQ(rest, std::to_string(std::stol(rest)) + " more lines not read as records");
        }
    }
    EXPECT_GE(count, 1);
    EXPECT_LE(count, 10);
}

// Whatever the bytes of the parts list, the run ends with the records the
// scan makes of them, naming the lines it could not read as records.
TEST(MarkquantEndToEnd, SurvivesAnyBytes) {
    // The fixed seed and the plain remainder give the same bytes with every standard library; the
    // standard's distributions leave their results to the implementation.
    std::mt19937 random(4711);
    std::string junk;
    for (int i = 0; i < 200000; ++i)
        junk += static_cast<char>(random() % 256);
    // Made of the characters that records consist of, so quotes, commas and numbers meet far more
    // often than in the evenly spread junk. It holds no Ctrl-Z, which in the junk can end the list
    // early.
    std::string quote_heavy;
    // An array of single characters has no terminator, so sizeof counts just the eleven listed,
    // and the null byte is one of them on purpose.
    const char pieces[] = {'\'', ',', '1', '.', 'e', '-', ' ', '\n', '\r', '\0', 'A'};
    for (int i = 0; i < 200000; ++i)
        quote_heavy += pieces[random() % sizeof pieces];
    for (const std::string& parts : {junk, quote_heavy, std::string(100000, '\''),
                                     std::string("','','"), std::string(100000, ',')}) {
        for (const char* mode : {"I", "T", "other"}) {
            auto result = run_markquant({mode}, {{"parts.txt", parts}});
            // None of the five lists can be read entirely as records, so status 1 is expected in
            // every mode, with both outputs still written.
            EXPECT_EQ(result.status, 1);
            expect_misread_lines(result.err);
            EXPECT_EQ(e2e::file_names(result),
                      (std::vector<std::string>{"mark.in", "parts.txt", "quant.in"}));
        }
    }
}

TEST(MarkquantEndToEnd, KeepsALongUnclosedFieldWhole) {
    // 20 MiB without a closing quote or a line end, so the field runs to the end of the file.
    std::string description(20 * 1024 * 1024, 'X');
    auto result = run_markquant({"I"}, {{"parts.txt", "'8','2','(-)',1,2,'" + description}});
    // Unclosed, the record is not read whole.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "markquant: parts.txt line 1: not a record of the form "
              "'category','size','length',real,real,'description'\n");
    EXPECT_EQ(e2e::file_names(result),
              (std::vector<std::string>{"mark.in", "parts.txt", "quant.in"}));
    // The record is reported as misread and yet used: its two numbers and all its text fields, the
    // full description included, reach the outputs.
    EXPECT_EQ(result.files["mark.in"], "1\r\n1.000000\r\n2.000000\r\n");
    EXPECT_EQ(result.files["quant.in"], "1\r\n1\r\n2\r\n" + description + "\r\n(-)\r\n");
}

}  // namespace
