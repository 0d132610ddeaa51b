#include "replacement_name.h"

#include <gtest/gtest.h>

#include <string>

namespace bomreport {
namespace {

TEST(ReplacementName, FitsTheNameLimitWheneverTheDestinationDoes) {
    const std::string long_name = std::string(247, 'A') + ".OUT";
    struct name_case {
        std::string destination;
        std::size_t limit;
        std::string expected;
    };
    const name_case cases[] = {
        // The usual case: the name and the suffix.
        {"BOM.OUT", 255, "BOM.OUT.4242-7"},
        {"/srv/jobs/4711/BOM.OUT", 255, "/srv/jobs/4711/BOM.OUT.4242-7"},
        // Exactly at the limit: kept whole.
        {std::string(244, 'A') + ".OUT", 255, std::string(244, 'A') + ".OUT.4242-7"},
        // One byte over: the last component is cut, its directory is not.
        {std::string(245, 'A') + ".OUT", 255, std::string(245, 'A') + ".OU.4242-7"},
        {"jobs/" + long_name, 255, "jobs/" + std::string(247, 'A') + "..4242-7"},
        // The longest legal name.
        {std::string(255, 'A'), 255, std::string(248, 'A') + ".4242-7"},
        // A two-byte character (C3 84) is kept whole or left out whole.
        {std::string(246, 'A') + "\xC3\x84.OUT", 255, std::string(246, 'A') + "\xC3\x84.4242-7"},
        {std::string(247, 'A') + "\xC3\x84.OUT", 255, std::string(247, 'A') + ".4242-7"},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.destination);
        const std::string name = replacement_name(c.destination, 4242, 7, c.limit, "/");
        EXPECT_EQ(name, c.expected);
        const std::size_t slash = name.rfind('/');
        EXPECT_LE(name.size() - (slash == std::string::npos ? 0 : slash + 1), c.limit);
    }
}

TEST(ReplacementName, TakesTheSeparatorsItIsGiven) {
    // On Windows a backslash and a drive's colon end a directory too.
    const std::string name = std::string(20, 'B') + ".OUT";
    EXPECT_EQ(replacement_name("C:\\jobs\\" + name, 9, 0, 20, "\\/:"),
              "C:\\jobs\\" + std::string(16, 'B') + ".9-0");
    EXPECT_EQ(replacement_name("C:" + name, 9, 0, 20, "\\/:"),
              "C:" + std::string(16, 'B') + ".9-0");
    // Where a backslash is a name's own byte, it is cut with the name.
    EXPECT_EQ(replacement_name("a\\" + name, 9, 0, 20, "/"), "a\\" + std::string(14, 'B') + ".9-0");
}

}  // namespace
}  // namespace bomreport
