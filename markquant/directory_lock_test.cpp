/*
 * Checks the lock file's text format and the staleness rule without creating a lock. Text built by
 * lock_file_text() or written by hand goes through read_lock_file_text(), and the staleness cases
 * pass the resulting holder on to lock_is_stale(). Clock, host, system and process check are fixed
 * here, so no result depends on the machine.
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
    // "taken=10" has no line feed, so the reader never sees it as a line; a half-written time must
    // not count as a real one.
    const read_case cases[] = {
        {"as written", lock_file_text("pc", "posix", 17, 1000), true},
        {"line feeds, another order, an unknown line",
         "taken=1000\nuser=anna\npid=17\nsystem=posix\nhost=pc\n", true},
        {"last line still being written", "host=pc\r\nsystem=posix\r\npid=17\r\ntaken=10", false},
        {"no process", "host=pc\r\nsystem=posix\r\ntaken=1000\r\n", false},
        {"process not a number", "host=pc\r\nsystem=posix\r\npid=1x\r\ntaken=1000\r\n", false},
        {"empty", "", false},
    };
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.what);
        lock_holder holder = read_lock_file_text(c.text);
        EXPECT_EQ(holder.whole, c.whole);
        // An incomplete holder is reset entirely, so "?" and 0 are expected even where the text
        // has a valid host or pid.
        EXPECT_EQ(holder.host, c.whole ? "pc" : "?");
        EXPECT_EQ(holder.process, c.whole ? 17u : 0u);
        if (c.whole) {
            EXPECT_EQ(holder.system, "posix");
            EXPECT_EQ(holder.taken, 1000);
        }
    }
}

TEST(LockIsStale, WhenItsProcessHasEndedHereOrItIsOld) {
    const long long now = 100000;
    const long long limit = stale_lock_age_seconds;
    auto ended = [](unsigned long process) { return process == 66; };
    struct stale_case {
        const char* what;
        std::string text;
        long long modified;
        bool stale;
    };
    // The age comparison is strict: taken at 98200 the lock is 1800 s old and still valid, at
    // 98199 it is stale. Whole locks ignore `modified`; "host=off" lacks its line end, so only
    // `modified` decides.
    const stale_case cases[] = {
        {"ended process of this host", lock_file_text("Shop-PC", "posix", 66, now), now, true},
        {"host compared ignoring case", lock_file_text("SHOP-pc", "posix", 66, now), now, true},
        {"running process of this host", lock_file_text("shop-pc", "posix", 65, now), now, false},
        {"ended id of another system", lock_file_text("shop-pc", "windows", 66, now), now, false},
        {"ended id of another host", lock_file_text("office-pc", "posix", 66, now), now, false},
        {"another host, at the limit", lock_file_text("office-pc", "posix", 65, now - limit), now,
         false},
        {"another host, past the limit", lock_file_text("office-pc", "posix", 65, now - limit - 1),
         now, true},
        {"not whole, young", "host=off", now - limit, false},
        {"not whole, old", "host=off", now - limit - 1, true},
    };
    for (const stale_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(
            lock_is_stale(read_lock_file_text(c.text), c.modified, now, "shop-pc", "posix", ended),
            c.stale);
    }
}

}  // namespace
}  // namespace markquant
