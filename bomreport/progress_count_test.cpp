#include "progress_count.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace bomreport {
namespace {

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
