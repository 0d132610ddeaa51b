// End-to-end runs of markquant on parts lists with records it cannot read
// whole: the lines it names on standard error and its exit status. The
// outputs are written as for any other list.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"

namespace {

e2e::run_result run_markquant(const std::string& parts) {
    e2e::run_request request;
    request.program = e2e::program_path("markquant");
    request.args = {"T"};
    request.files = {{"parts.txt", parts}};
    return e2e::run(request);
}

std::string misread_line(int line) {
    return "markquant: parts.txt line " + std::to_string(line) +
           ": not a record of the form 'category','size','length',real,real,'description'\n";
}

const std::string good_a = "'3','6','120',1.5,2,'A'\r\n";
const std::string good_b = "'3','6','96',1.5,2,'B'\r\n";
// A record with its category number bare: the items are off, but the
// record ends where the line does and the next line is read as usual.
const std::string bare_category = "3,'6','120',1.5,2,'A'\r\n";

// `count` lines, every second one (2, 4, ...) with a bare category number.
std::string alternating(int count) {
    std::string list;
    for (int line = 1; line <= count; ++line)
        list += line % 2 ? good_a : bare_category;
    return list;
}

TEST(MarkquantMisread, NamesEachLineWhereAMisreadRecordBegins) {
    struct misread_case {
        const char* what;
        std::string parts;
        std::vector<int> lines;
        int more = 0;
    };
    const misread_case cases[] = {
        // The exports of a spreadsheet that do not serve.
        {"numbers exported bare", good_a + "1,'10X33',168,33,3,'COLUMN C1'\r\n", {2}},
        {"a foot mark doubled by the export",
         good_a + "'8','2','(-)',9,4,'PIPE 20'' RANDOM'\r\n" + good_b,
         {2, 3}},
        {"a foot mark typed by hand",
         good_a + "'8','2','(-)',9,4,'PIPE 20' RANDOM'\r\n" + good_b,
         {2, 3}},
        {"the default CSV export", "1,10X33,168,33,3,COLUMN C1\r\n2,W8X31,120,1,2,BEAM\r\n", {1}},
        // Separators.
        {"a trailing comma", "'3','6','120',1.5,2,'A',\r\n" + good_b, {1, 2}},
        {"a blank after a comma between quoted texts",
         "'3', '6','120',1.5,2,'A'\r\n" + good_b,
         {1, 2}},
        {"a line end inside quote, comma, quote", "'3','6',\r\n'120',1.5,2,'A'\r\n", {1, 2}},
        {"a lone carriage return between records", "'3','6','120',1.5,2,'A'\r" + good_b, {1}},
        // Records over two lines, where blanks may stand and inside a
        // text, are read whole and count both lines.
        {"records that span two lines",
         "'3','6','120',\r\n1.5,2,'A'\r\n'8','2','(-)',9,4,'PLATE\r\nAT GRID B'\r\n" + good_b +
             bare_category,
         {6}},
        // The tenth named line, and the lines after it counted.
        {"ten bad lines", alternating(20), {2, 4, 6, 8, 10, 12, 14, 16, 18, 20}},
        {"eleven bad lines", alternating(22), {2, 4, 6, 8, 10, 12, 14, 16, 18, 20}, 1},
        {"twenty-five bad lines", alternating(50), {2, 4, 6, 8, 10, 12, 14, 16, 18, 20}, 15},
        // The end of the file.
        {"a bad last line without a line end", good_a + "'3','6','96',1.5,2,'B", {2}},
        {"a good last line without a line end", good_a + "'3','6','96',1.5,2,'B'", {}},
        // What is not part of the text.
        {"a byte-order mark and a Ctrl-Z around good records",
         "\xEF\xBB\xBF" + good_a + good_b + "\x1a" + "3,'6'\r\n",
         {}},
        {"a byte-order mark before a bad second line",
         "\xEF\xBB\xBF" + good_a + bare_category,
         {2}},
        {"a Ctrl-Z before good records", "\x1a" + good_a + good_b, {}},
        {"an empty file", "", {}},
        {"blank lines only", "\r\n  \r\n\t\r\n", {}},
    };
    for (const misread_case& c : cases) {
        SCOPED_TRACE(c.what);
        const e2e::run_result result = run_markquant(c.parts);
        std::string expected;
        for (int line : c.lines)
            expected += misread_line(line);
        if (c.more != 0) {
            expected += "markquant: parts.txt: " + std::to_string(c.more) +
                        " more lines not read as records\n";
        }
        EXPECT_EQ(result.err, expected);
        EXPECT_EQ(result.status, c.lines.empty() ? 0 : 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(e2e::file_names(result),
                  (std::vector<std::string>{"mark.in", "parts.txt", "quant.in"}));
    }
}

// The outputs of a misread list are those of its records as scanned: the
// record after a foot mark is lost, and the run says so.
TEST(MarkquantMisread, WritesTheOutputsAllTheSame) {
    const e2e::run_result result =
        run_markquant(good_a + "'8','2','(-)',9,4,'PIPE 20'' RANDOM'\r\n" + good_b);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, misread_line(2) + misread_line(3));
    EXPECT_EQ(result.files.at("mark.in"), e2e::dos("1\n1.500000\n2.000000\n"
                                                   "2\n9.000000\n4.000000\n"));
    EXPECT_EQ(result.files.at("quant.in"), e2e::dos("1\n1\n6\nA\n10'-0''\n"
                                                    "1\n2\n2\nPIPE 20\n(-)\n"));
}

}  // namespace
