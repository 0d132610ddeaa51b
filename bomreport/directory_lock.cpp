#include "directory_lock.h"

#include <cstdio>
#include <ctime>
#include <utility>

#include "fatal.h"
#include "platform.h"

namespace bomreport {
namespace {

// More than any lock file that a run writes; a file this long is no lock
// of a run and is judged by its date.
constexpr std::size_t lock_read_limit = 4096;

// Tries of the creation after a stale lock was removed: another run that
// removed it too may win the next creation, and its lock is live.
constexpr int lock_tries = 4;

// How long the release keeps trying to delete the lock while it still holds
// this run's text: over SMB a file that another run has open at that moment
// (to read whose lock it is) cannot be deleted, and a lock left behind
// would keep the runs of other PCs out for half an hour.
constexpr int release_tries = 200;
constexpr int release_pause_milliseconds = 10;

bool same_ascii_text_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y)
            return false;
    }
    return true;
}

// A decimal number of the whole text, without sign; false when it is none
// or too large.
bool read_decimal(std::string_view text, std::uint64_t& number) {
    if (text.empty() || text.size() > 18)
        return false;
    number = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

[[noreturn]] void cannot_create() {
    fatal("\nError creating lock file %s", lock_file_name);
}

std::int64_t seconds_now() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

}  // namespace

std::string lock_text(const lock_holder& holder) {
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "pid=%lu\r\ntaken=%lld\r\n", holder.process,
                  static_cast<long long>(holder.taken));
    return "host=" + holder.host + "\r\nsystem=" + holder.system + "\r\n" + numbers;
}

lock_holder parse_lock_text(std::string_view text) {
    lock_holder holder;
    bool host = false, process = false, taken = false;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        std::string_view key = line.substr(0, equals);
        std::string_view value = line.substr(equals + 1);
        std::uint64_t number = 0;
        if (key == "host") {
            holder.host = std::string(value);
            host = true;
        } else if (key == "system") {
            holder.system = std::string(value);
        } else if (key == "pid" && read_decimal(value, number) && number <= 0xFFFFFFFFu) {
            holder.process = static_cast<unsigned long>(number);
            process = true;
        } else if (key == "taken" && read_decimal(value, number)) {
            holder.taken = static_cast<std::int64_t>(number);
            taken = true;
        }
    }
    holder.whole = host && process && taken;
    return holder;
}

bool lock_is_stale(const lock_holder& holder, std::int64_t modified, const lock_viewer& viewer) {
    if (!holder.whole)
        return viewer.now - modified > stale_lock_seconds;
    if (viewer.now - holder.taken > stale_lock_seconds)
        return true;
    // A lock of this computer that names this very process is left over
    // from an earlier run whose process id this run now has.
    return same_ascii_text_ignoring_case(holder.host, viewer.host) &&
           holder.system == viewer.system &&
           (holder.process == viewer.process || !viewer.process_running(holder.process));
}

void directory_lock::take() {
    if (held())
        return;
    lock_holder own;
    own.whole = true;
    own.host = host_name();
    own.system = system_name();
    own.process = this_process_id();
    own.taken = seconds_now();
    std::string text = lock_text(own);
    // The room release() reads the lock back into, taken before the lock
    // exists: letting it go then needs no memory.
    found_.reserve(lock_read_limit);

    for (int attempt = 0; attempt < lock_tries; ++attempt) {
        exclusive_creation created = exclusive_creation::failed;
        {
            // Registered for removal before an end from outside can come.
            interrupts_held held;
            created = create_exclusive_file(lock_file_name, text);
            if (created == exclusive_creation::created)
                remove_on_interrupt(removal_slot::directory_lock, lock_file_name, text);
        }
        if (created == exclusive_creation::created) {
            text_ = std::move(text);
            return;
        }
        if (created == exclusive_creation::failed)
            cannot_create();

        std::string found;
        std::int64_t modified = 0;
        small_file_read read = read_small_file(lock_file_name, lock_read_limit, found, modified);
        if (read == small_file_read::missing)
            continue;
        if (read == small_file_read::failed)
            cannot_create();
        const lock_holder holder = parse_lock_text(found);
        const lock_viewer viewer{own.host, own.system, own.process, seconds_now(), process_running};
        if (!lock_is_stale(holder, modified, viewer)) {
            // A file that says nothing whole is being written at this
            // moment, and its age is that of the file.
            std::int64_t age = viewer.now - (holder.whole ? holder.taken : modified);
            fatal("\nTemporary files are in use by another run: process %lu on host %s, for %ld s",
                  holder.whole ? holder.process : 0ul, holder.whole ? holder.host.c_str() : "?",
                  static_cast<long>(age < 0 ? 0 : age));
        }
        if (attempt + 1 == lock_tries)
            break;
        // Removed only while it still holds what was judged: another run
        // may have replaced it meanwhile.
        std::string again;
        std::int64_t modified_again = 0;
        read = read_small_file(lock_file_name, lock_read_limit, again, modified_again);
        if (read == small_file_read::read && again == found)
            delete_file(lock_file_name);
    }
    cannot_create();
}

void directory_lock::release() {
    if (!held())
        return;
    for (int attempt = 0; attempt < release_tries; ++attempt) {
        std::int64_t modified = 0;
        if (read_small_file(lock_file_name, lock_read_limit, found_, modified) !=
                small_file_read::read ||
            found_ != text_ || delete_file(lock_file_name))
            break;
        pause_milliseconds(release_pause_milliseconds);
    }
    keep_on_interrupt(removal_slot::directory_lock);
    text_.clear();
}

}  // namespace bomreport
