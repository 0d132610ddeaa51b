/*
 * Checks how lock text is written and parsed, when a lock counts as stale, and how directory_lock
 * takes, refuses, replaces and releases the file on disk. The first two tests work on fixed
 * values, with a fixed time and a made-up process check, so they need neither clock nor disk. The
 * later ones share a fixture that moves the process into a fresh directory, because the lock's
 * name is relative to the current one. They plant files there, call take() through a helper that
 * turns the fatal exit into its message, and then look at what the file holds.
 */
#include "directory_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "fatal.h"
#include "platform.h"

namespace bomreport {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as "". Binary mode keeps the CR LF ends as they are on disk.
std::string read_bytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Replaces what the file held. The stream is a temporary, so it is closed and its bytes written
// out before the next statement runs.
void write_bytes(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
}

std::int64_t now() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

// The id of a process of this computer that has ended.
unsigned long ended_process() {
    pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    // Until the child is waited for, it keeps its id as a zombie, so the id would not yet belong
    // to an ended process.
    int status = 0;
    ::waitpid(child, &status, 0);
    return static_cast<unsigned long>(child);
}

std::string this_host() {
    return host_name();
}

TEST(LockText, FourLinesWrittenAnyOrderAndLineEndRead) {
    lock_holder holder;
    holder.host = "shop-pc";
    holder.system = "posix";
    holder.process = 4242;
    holder.taken = 1766620800;
    EXPECT_EQ(lock_text(holder),
              "host=shop-pc\r\nsystem=posix\r\npid=4242\r\ntaken=1766620800\r\n");

    struct text_case {
        const char* text;
        bool whole;
        const char* host;
        const char* system;
        unsigned long process;
        std::int64_t taken;
    };
    // The line is split at its first '=', so "host=A=B" gives the host "A=B". A pid of "-1" or
    // "12a" is refused by read_decimal(): process stays 0 and whole false, while the other lines
    // still count, as taken = 5 shows.
    const text_case cases[] = {
        {"host=shop-pc\r\nsystem=posix\r\npid=4242\r\ntaken=1766620800\r\n", true, "shop-pc",
         "posix", 4242, 1766620800},
        // LF line ends, another order, unknown lines, no line end at the end.
        {"taken=7\ncolour=red\npid=9\nsystem=windows\nhost=A=B", true, "A=B", "windows", 9, 7},
        // Nothing whole: being written, or not a lock of a run.
        {"", false, "", "", 0, 0},
        {"host=shop-pc\r\nsystem=posix\r\npid=4242\r\n", false, "shop-pc", "posix", 4242, 0},
        {"host=x\npid=-1\ntaken=5\n", false, "x", "", 0, 5},
        {"host=x\npid=12a\ntaken=5\n", false, "x", "", 0, 5},
    };
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.text);
        lock_holder read = parse_lock_text(c.text);
        EXPECT_EQ(read.whole, c.whole);
        EXPECT_EQ(read.host, c.host);
        EXPECT_EQ(read.system, c.system);
        EXPECT_EQ(read.process, c.process);
        EXPECT_EQ(read.taken, c.taken);
    }
}

// Replaces the real process check: in the table below id 7 is running and id 8 has ended.
bool running_is_odd(unsigned long id) {
    return id % 2 == 1;
}

TEST(LockIsStale, DeadProcessOfThisComputerOrOlderThanHalfAnHour) {
    const lock_viewer viewer{"Shop-PC", "posix", 100, 1000000, running_is_odd};
    struct stale_case {
        const char* what;
        lock_holder holder;
        std::int64_t modified;
        bool stale;
    };
    // The limit itself is still live: at time 1000000 an age of 1800 s is kept and 1801 s is
    // stale. The live rows with modified = 0 show that the file's date is ignored once the text is
    // whole. A lock from the future has a negative age, here -5000, and so is not too old.
    const stale_case cases[] = {
        {"running here", {true, "shop-pc", "posix", 7, 999990}, 999990, false},
        {"ended here, host in another case", {true, "SHOP-PC", "posix", 8, 999990}, 0, true},
        {"this very process's id", {true, "shop-pc", "posix", 100, 999990}, 0, true},
        {"ended, another system", {true, "shop-pc", "windows", 8, 999990}, 0, false},
        {"ended, another host", {true, "office", "posix", 8, 999990}, 0, false},
        {"another host, 30 minutes", {true, "office", "posix", 8, 1000000 - 1800}, 0, false},
        {"another host, older", {true, "office", "posix", 8, 1000000 - 1801}, 0, true},
        {"taken in the future", {true, "office", "posix", 8, 1000000 + 5000}, 0, false},
        {"nothing whole, written 30 minutes ago", {}, 1000000 - 1800, false},
        {"nothing whole, written before", {}, 1000000 - 1801, true},
    };
    for (const stale_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lock_is_stale(c.holder, c.modified, viewer), c.stale);
    }
}

// Runs each test in a fresh directory of its own.
class DirectoryLock : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_ = fs::current_path();
        std::random_device seed;
        directory_ = fs::temp_directory_path() /
                     ("directory_lock_test." + std::to_string(seed()) + std::to_string(seed()));
        fs::create_directory(directory_);
        fs::current_path(directory_);
    }
    // The process leaves the directory before it is deleted. Owner rights come back first, because
    // a test may have made the directory read-only, which would keep its entries from being
    // removed.
    void TearDown() override {
        fs::current_path(previous_);
        fs::permissions(directory_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(directory_);
    }

    // The message the lock's taking ends with, "" when it is taken.
    static std::string take_failure(directory_lock& lock) {
        try {
            lock.take();
        } catch (const fatal_exit& e) {
            EXPECT_EQ(e.status(), 1);
            return e.message();
        }
        return "";
    }

  private:
    fs::path previous_;
    fs::path directory_;
};

TEST_F(DirectoryLock, TakenWithItsHolderReadableByAllAndReleased) {
    // With this mask a plain creation would give 0600; the check for 0644 below shows that the
    // mask does not decide the lock's mode.
    mode_t previous = ::umask(077);
    const std::int64_t before = now();
    {
        directory_lock lock;
        EXPECT_EQ(take_failure(lock), "");
        ::umask(previous);
        EXPECT_TRUE(lock.held());
        lock_holder holder = parse_lock_text(read_bytes(lock_file_name));
        EXPECT_EQ(read_bytes(lock_file_name), lock_text(holder));
        EXPECT_EQ(holder.host, this_host());
        EXPECT_EQ(holder.system, "posix");
        EXPECT_EQ(holder.process, static_cast<unsigned long>(::getpid()));
        EXPECT_GE(holder.taken, before);
        EXPECT_LE(holder.taken, now());
        EXPECT_EQ(fs::status(lock_file_name).permissions(), fs::perms(0644));
        lock.release();
        EXPECT_FALSE(fs::exists(lock_file_name));
        // The release also clears the stored text; without that, the next take() would return at
        // once and create nothing.
        EXPECT_FALSE(lock.held());
        // Taken again, and given up when it goes out of scope.
        EXPECT_EQ(take_failure(lock), "");
        EXPECT_TRUE(fs::exists(lock_file_name));
    }
    EXPECT_FALSE(fs::exists(lock_file_name));

    // A lock that another run has put in its place since is not removed.
    const std::string others = "host=office\r\nsystem=posix\r\npid=1\r\ntaken=1\r\n";
    {
        directory_lock lock;
        EXPECT_EQ(take_failure(lock), "");
        // The file no longer matches the text this lock stored, so the destructor's release()
        // stops without deleting it.
        write_bytes(lock_file_name, others);
    }
    EXPECT_EQ(read_bytes(lock_file_name), others);
}

TEST_F(DirectoryLock, LiveLockOfAnotherRunRefusesStaleOneIsReplaced) {
    const std::string host = this_host();
    // The parent is a process sure to be running that is not this one; a lock naming this
    // process's own id would be judged stale.
    const std::string parent = std::to_string(::getppid());
    struct held_case {
        const char* what;
        std::string text;
        // The message; "" when the lock is replaced.
        std::string message;
    };
    const held_case cases[] = {
        {"another host, a minute old",
         "host=office\r\nsystem=windows\r\npid=4242\r\ntaken=" + std::to_string(now() - 60) +
             "\r\n",
         "\nTemporary files are in use by another run: process 4242 on host office, for 60 s"},
        {"a running process here",
         "host=" + host + "\nsystem=posix\npid=" + parent + "\ntaken=" + std::to_string(now()) +
             "\n",
         "\nTemporary files are in use by another run: process " + parent + " on host " + host +
             ", for 0 s"},
        {"taken in the future by another computer's clock",
         "host=office\nsystem=posix\npid=1\ntaken=" + std::to_string(now() + 600) + "\n",
         "\nTemporary files are in use by another run: process 1 on host office, for 0 s"},
        {"being written", "",
         "\nTemporary files are in use by another run: process 0 on host ?, for 0 s"},
        {"an ended process here",
         "host=" + host + "\r\nsystem=posix\r\npid=" + std::to_string(ended_process()) +
             "\r\ntaken=" + std::to_string(now()) + "\r\n",
         ""},
        {"another host, 31 minutes old",
         "host=office\r\nsystem=posix\r\npid=4242\r\ntaken=" + std::to_string(now() - 1860) +
             "\r\n",
         ""},
    };
    for (const held_case& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes(lock_file_name, c.text);
        directory_lock lock;
        std::string message = take_failure(lock);
        if (c.message.empty()) {
            EXPECT_EQ(message, "");
            EXPECT_EQ(parse_lock_text(read_bytes(lock_file_name)).process,
                      static_cast<unsigned long>(::getpid()));
        } else {
            // The age may have grown by a second meanwhile.
            std::string later = c.message;
            // Cuts the message before its number of seconds. For "for 60 s" the search starts at
            // the 0, which passes over the space before "s" and finds the one before "60", leaving
            // "for " at the end.
            later.replace(later.rfind(' ', later.size() - 3) + 1, later.size(), "");
            EXPECT_TRUE(message == c.message || message.starts_with(later)) << message;
            EXPECT_EQ(read_bytes(lock_file_name), c.text);
            EXPECT_FALSE(lock.held());
        }
        lock.release();
        // After a refusal release() does nothing and the planted file is still there, so it is
        // removed here; after a replacement it is already gone, which is no error.
        fs::remove(lock_file_name);
    }

    // A file of nothing whole last written 31 minutes ago is stale.
    write_bytes(lock_file_name, "garbage");
    // "garbage" has no '=' and gives no holder, so the file's date decides: 31 minutes are 1860 s,
    // over the limit of 1800.
    fs::last_write_time(lock_file_name,
                        fs::file_time_type::clock::now() - std::chrono::minutes(31));
    directory_lock lock;
    EXPECT_EQ(take_failure(lock), "");
}

TEST_F(DirectoryLock, LockThatCannotBeCreatedEndsTheRun) {
    const std::string message = "\nError creating lock file l___0000.tmp";
    directory_lock lock;
    fs::create_directory(lock_file_name);
    EXPECT_EQ(take_failure(lock), message);
    fs::remove(lock_file_name);
    // The link's target does not exist. Creation has to fail on the link itself instead of
    // following it and making "elsewhere".
    fs::create_symlink("elsewhere", lock_file_name);
    EXPECT_EQ(take_failure(lock), message);
    EXPECT_FALSE(fs::exists("elsewhere"));
    fs::remove(lock_file_name);
    // Root may write to a directory whatever its permission bits say, so the creation would
    // succeed there.
    if (::geteuid() != 0) {
        fs::permissions(".", fs::perms(0555));
        EXPECT_EQ(take_failure(lock), message);
    }
    EXPECT_FALSE(lock.held());
}

}  // namespace
}  // namespace bomreport
