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
        EXPECT_EQ(lines, c.lines) << "typed: " << c.typed.substr(0, 40);
        EXPECT_EQ(line, "");
    }
}

// Every count is written as "\b\b\b\b\b%5u", across each change in the
// number of digits, whether it is flushed after every count, now and then
// or only at the end.
TEST(ProgressCount, WritesEveryCountAsTheFormatDoes) {
    for (unsigned every : {1u, 7u, 1000u, 200000u}) {
        std::FILE* output = std::tmpfile();
        ASSERT_NE(output, nullptr);
        std::string expected = "\nRecords extracted:     0";
        {
            progress_count progress(console{nullptr, output, nullptr});
            for (unsigned count = 1; count <= 100'010; ++count) {
                progress.show(count);
                char text[32];
                std::snprintf(text, sizeof text, "\b\b\b\b\b%5u", count);
                expected += text;
                if (count % every == 0)
                    progress.flush();
            }
            progress.flush();
        }
        std::rewind(output);
        std::string written;
        for (int c; (c = std::fgetc(output)) != EOF;)
            written += static_cast<char>(c);
        std::fclose(output);
        EXPECT_EQ(written, expected) << every;
    }
}

}  // namespace
}  // namespace bomreport
