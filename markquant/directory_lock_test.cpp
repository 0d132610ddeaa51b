/*
 * Checks the parts of the directory lock that work on plain values. The text of a lock file is
 * built and read back, and watched bytes are judged stale or not. Times are handed to
 * unchanged_bytes as numbers, so ten seconds pass without a wait, and no directory_lock is
 * constructed.
 */
#include "directory_lock.h"

#include <gtest/gtest.h>

#include <string>

namespace markquant {
namespace {

TEST(LockFileText, IsFourLinesWithCarriageReturns) {
    EXPECT_EQ(lock_file_text("PC-7", "windows", 4242, 1767225600),
              "host=PC-7\r\nsystem=windows\r\npid=4242\r\ntaken=1767225600\r\n");
}

TEST(LockFileText, IsReadInAnyOrderWithEitherLineEnd) {
    struct read_case {
        const char* what;
        std::string text;
        bool whole;
    };
    // The text ending in "taken=10" could be the start of "taken=1000" still being written, so the
    // unfinished line must not count.
    const read_case cases[] = {
        {"as written", lock_file_text("pc", "posix", 17, 1000), true},
        {"line feeds, another order, an unknown line",
         "taken=1000\nuser=anna\npid=17\nsystem=posix\nhost=pc\n", true},
        {"last line without its line end", "host=pc\r\nsystem=posix\r\npid=17\r\ntaken=10", false},
        {"no process", "host=pc\r\nsystem=posix\r\ntaken=1000\r\n", false},
        {"process not a number", "host=pc\r\nsystem=posix\r\npid=1x\r\ntaken=1000\r\n", false},
        {"empty", "", false},
    };
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.what);
        lock_holder holder = read_lock_file_text(c.text);
        EXPECT_EQ(holder.whole, c.whole);
        // A text that is not whole gives the defaults even where its host line was good.
        EXPECT_EQ(holder.host, c.whole ? "pc" : "?");
        EXPECT_EQ(holder.process, c.whole ? 17u : 0u);
        if (c.whole) {
            EXPECT_EQ(holder.system, "posix");
            EXPECT_EQ(holder.taken, 1000);
        }
    }
}

TEST(UnchangedBytes, AreStaleAfterTenSecondsOfThisRunsClockWhateverTheyHold) {
    // A lock written by a PC whose clock is a day ahead, an empty one and
    // one cut short are all judged alike: by how long they stay the same.
    const std::string day_ahead = lock_file_text("office-pc", "windows", 4242, 1767225600 + 86400);
    for (const std::string& bytes : {day_ahead, std::string(), std::string("host=off")}) {
        SCOPED_TRACE(bytes);
        const long long start = 5000000;
        unchanged_bytes watched;
        // A new watcher's bytes_ is empty too, so for the empty text the first sight cannot be
        // told by comparing bytes.
        EXPECT_TRUE(watched.see(bytes, start));
        EXPECT_FALSE(watched.stale(start));
        EXPECT_FALSE(watched.see(bytes, start + 9999));
        EXPECT_FALSE(watched.stale(start + 9999));
        // Seeing the same bytes at 9999 must not have restarted the count.
        EXPECT_TRUE(watched.stale(start + 10000));
        EXPECT_EQ(watched.bytes(), bytes);
    }
}

TEST(UnchangedBytes, CountAgainFromEachChange) {
    unchanged_bytes watched;
    EXPECT_FALSE(watched.stale(0));
    watched.see("host=a\r\n", 0);
    EXPECT_TRUE(watched.see("host=b\r\n", 9000));
    // The count began at the change: 18999 - 9000 is 9999, one short, and 19000 - 9000 is 10000,
    // just enough.
    EXPECT_FALSE(watched.stale(18999));
    EXPECT_TRUE(watched.stale(19000));
    // Back to the bytes seen first: a change too.
    EXPECT_TRUE(watched.see("host=a\r\n", 19000));
    EXPECT_FALSE(watched.stale(28999));
    EXPECT_TRUE(watched.stale(29000));
}

}  // namespace
}  // namespace markquant
