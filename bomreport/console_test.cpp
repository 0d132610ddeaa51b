/*
 * Checks how answer lines are split from the input and how an error message and its reason are
 * laid out on the error stream. Both tests walk a table of cases and use a temporary file in place
 * of the console, so bytes such as NUL and a lone carriage return pass through a real stream. The
 * file has to be rewound between writing and reading.
 */
#include "console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace bomreport {
namespace {

TEST(ConsoleReadLine, ReadsWholeLinesDroppingOnlyTheCarriageReturnBeforeTheLineFeed) {
    const std::string long_line(100000, 'x');
    struct case_ {
        std::string typed;
        std::vector<std::string> lines;
    };
    // An empty input gives no line at all, while "\n\r\n" gives two empty ones. The NUL case needs
    // explicit lengths, because a plain literal would end at the NUL.
    const std::vector<case_> cases = {
        {"abc\n", {"abc"}},
        {"abc\r\n", {"abc"}},
        {"one\r\ntwo\nthree", {"one", "two", "three"}},
        {"\n\r\n", {"", ""}},
        {"a\rb\n", {"a\rb"}},
        {"\r\r\n", {"\r"}},
        {"x\r", {"x\r"}},
        {std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
        {"\xe9\xff\x01\n", {"\xe9\xff\x01"}},
        {long_line + "\r\nnext\n", {long_line, "next"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        std::FILE* input = std::tmpfile();
        ASSERT_NE(input, nullptr);
        std::fwrite(c.typed.data(), 1, c.typed.size(), input);
        std::rewind(input);
        std::vector<std::string> lines;
        std::string line;
        while (console_read_line(input, line))
            lines.push_back(line);
        std::fclose(input);
        // Cutting the label to 40 characters keeps the 100,000-character case from flooding a
        // failure report.
        EXPECT_EQ(lines, c.lines) << "typed: " << c.typed.substr(0, 40);
        // The call that returned false must also have cleared the line read before it.
        EXPECT_EQ(line, "");
    }
}

// The message as it is; a reason on a line of its own after it, as it is,
// with one line end. The streams are no terminal, so
// nothing else is added.
TEST(ConsoleErrorEnding, ReasonFollowsTheMessageOnALineOfItsOwn) {
    struct case_ {
        std::string message;
        std::string reason;
        std::string written;
    };
    // The length 23 is 18 bytes of message, a line end, three bytes of reason and a line end.
    const std::vector<case_> cases = {
        {"\nError writing prn", "", "\nError writing prn"},
        {"\nError writing prn", "lp: Error - No default destination.",
         "\nError writing prn\nlp: Error - No default destination.\n"},
        {"\nError writing prn", "first\r\nsecond", "\nError writing prn\nfirst\r\nsecond\n"},
        {"\nError writing prn", std::string("a\0b", 3),
         std::string("\nError writing prn\na\0b\n", 23)},
        {"\nEnd of input before the dialogue was complete\n", "why",
         "\nEnd of input before the dialogue was complete\nwhy\n"},
    };
    for (const auto& c : cases) {
        std::FILE* errors = std::tmpfile();
        ASSERT_NE(errors, nullptr);
        console_error_ending(console{nullptr, nullptr, errors}, c.message, c.reason);
        std::rewind(errors);
        std::string written;
        for (int ch; (ch = std::fgetc(errors)) != EOF;)
            written += static_cast<char>(ch);
        std::fclose(errors);
        EXPECT_EQ(written, c.written) << c.reason;
    }
}

}  // namespace
}  // namespace bomreport
