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

}  // namespace
}  // namespace bomreport
