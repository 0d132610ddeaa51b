#include "directory_lock.h"

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <vector>

#include "fatal.h"
#include "platform.h"

namespace markquant {
namespace {

constexpr int wait_step_milliseconds = 100;
constexpr long long wait_milliseconds = 60000;
// Locks that vanish between the failed creation and the reading, before the
// run stops trying: other runs taking and letting go of it at that moment.
constexpr int vanished_tries = 100;
// How long a run that holds a takeover file goes on trying while a share
// refuses to rename or delete a file that other runs have open (to read
// it): well within the time after which they judge the takeover file stale.
// Then it lets the takeover file go and tries again after a step.
constexpr long long takeover_milliseconds = 5000;
constexpr int busy_retry_milliseconds = 10;
// How long letting go of the lock goes on trying while a share refuses.
constexpr long long release_milliseconds = 5000;

[[noreturn]] void cannot_create_lock() {
    fatal(255, "markquant: cannot create lock file l___0000.tmp\n");
}

// The decimal number of the whole text; false for anything else.
bool decimal_of(std::string_view text, unsigned long long& value) {
    if (text.empty() || text.size() > 19)
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned long long>(c - '0');
    }
    return true;
}

// "l___0000.tmp.takeover-G": the name a stale lock is taken away under by
// the one run that created it, G counting the takeover files found stale.
std::string takeover_name(int generation) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".takeover-%d", generation);
    return directory_lock_name + std::string(suffix);
}

// Creates the file with the text of this run, registered for removal on an
// end from outside under the slot. Gives 0 or the error.
int create_registered(const std::string& name, const std::string& text, removal_slot slot) {
    interrupts_held held;
    int error = create_lock_file(name.c_str(), text);
    if (error == 0)
        remove_on_interrupt(slot, name.c_str());
    return error;
}

// Deletes a file that this run has registered under the slot, trying again
// while a share refuses, until the deadline; forgotten by the slot in the
// same step. Gives whether it is gone.
bool remove_registered(const std::string& name, removal_slot slot, long long deadline) {
    for (;;) {
        {
            interrupts_held held;
            int error = remove_lock_file(name.c_str());
            if (error == 0 || error == ENOENT) {
                keep_on_interrupt(slot);
                return true;
            }
        }
        if (monotonic_milliseconds() >= deadline) {
            keep_on_interrupt(slot);
            return false;
        }
        sleep_milliseconds(busy_retry_milliseconds);
    }
}

// Deletes the file if it still holds the bytes, trying again while a share
// refuses, until the deadline.
void remove_if_unchanged(const std::string& name, const std::string& bytes, long long deadline) {
    for (;;) {
        std::string seen;
        if (read_lock_file(name.c_str(), seen) != 0 || seen != bytes)
            return;
        int error = remove_lock_file(name.c_str());
        if (error == 0 || error == ENOENT || monotonic_milliseconds() >= deadline)
            return;
        sleep_milliseconds(busy_retry_milliseconds);
    }
}

// What this run knows of the takeover of one stale lock: the generation of
// takeover file it tries, what it has seen of that file while another run
// holds it, and the bytes of the takeover files below, found stale.
struct takeover_state {
    int generation = 1;
    unchanged_bytes held_by_other;
    std::vector<std::string> stale_below;
};

// With the takeover file `takeover` held: renames the lock, if it still
// holds the bytes judged stale, to that name, and deletes it there; what is
// found there that is not the lock judged is put back. The takeover file is
// let go in every case. Gives false when the share refused until the
// deadline, with the lock judged still in place.
bool take_away_under(const std::string& takeover, const std::string& judged) {
    const long long deadline = monotonic_milliseconds() + takeover_milliseconds;
    bool moved = false;
    bool refused = false;
    for (;;) {
        // Still the lock judged: it may have been taken away and a new one
        // put in its place since it was judged.
        std::string seen;
        if (read_lock_file(directory_lock_name, seen) != 0 || seen != judged)
            break;
        int error = rename_lock_file(directory_lock_name, takeover.c_str());
        if (error == 0) {
            moved = true;
            break;
        }
        if (error == ENOENT)
            break;
        if (monotonic_milliseconds() >= deadline) {
            refused = true;
            break;
        }
        sleep_milliseconds(busy_retry_milliseconds);
    }
    std::string taken;
    if (moved && read_lock_file(takeover.c_str(), taken) == 0 && taken != judged) {
        // Not the lock judged: it goes back where it was, unless a new lock
        // stands there by now (then it is of no use to anyone). Should that
        // fail too, it stays for the next takeover to find stale.
        {
            interrupts_held held;
            keep_on_interrupt(removal_slot::lock_takeover);
        }
        if (put_back_lock_file(takeover.c_str(), directory_lock_name) == EEXIST)
            remove_lock_file(takeover.c_str());
        return true;
    }
    // The takeover file, or the stale lock under its name (also when a share
    // would not let it be read back: it was the lock judged a moment ago).
    remove_registered(takeover, removal_slot::lock_takeover, deadline);
    return !refused;
}

// Takes the stale lock with the bytes `judged` away, unless another run is
// doing so. Gives true when the lock may be gone now and is to be tried
// again at once, false when the run is to wait a step first.
bool take_stale_lock_away(const std::string& judged, takeover_state& state,
                          const std::string& text) {
    const std::string takeover = takeover_name(state.generation);
    int error = create_registered(takeover, text, removal_slot::lock_takeover);
    if (error == EEXIST) {
        std::string seen;
        error = read_lock_file(takeover.c_str(), seen);
        const long long now = monotonic_milliseconds();
        if (error == ENOENT) {
            // Let go just now.
            state.held_by_other = unchanged_bytes();
            return true;
        }
        if (error != 0)
            return false;
        state.held_by_other.see(seen, now);
        if (!state.held_by_other.stale(now))
            return false;
        // Its run was ended while it held it: the next generation is tried.
        state.stale_below.push_back(seen);
        state.held_by_other = unchanged_bytes();
        ++state.generation;
        return true;
    }
    if (error != 0)
        return false;
    if (!take_away_under(takeover, judged))
        return false;
    const long long deadline = monotonic_milliseconds() + takeover_milliseconds;
    for (std::size_t below = 0; below < state.stale_below.size(); ++below)
        remove_if_unchanged(takeover_name(static_cast<int>(below) + 1), state.stale_below[below],
                            deadline);
    state = takeover_state();
    return true;
}

}  // namespace

std::string lock_file_text(const std::string& host, const std::string& system,
                           unsigned long process, long long taken) {
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "pid=%lu\r\ntaken=%lld\r\n", process, taken);
    return "host=" + host + "\r\nsystem=" + system + "\r\n" + numbers;
}

lock_holder read_lock_file_text(const std::string& text) {
    lock_holder holder;
    bool host = false, system = false, process = false, taken = false;
    std::string_view rest = text;
    for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos;
         rest.remove_prefix(end + 1)) {
        std::string_view line = rest.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        unsigned long long number = 0;
        if (line.substr(0, 5) == "host=") {
            holder.host = std::string(line.substr(5));
            host = true;
        } else if (line.substr(0, 7) == "system=") {
            holder.system = std::string(line.substr(7));
            system = true;
        } else if (line.substr(0, 4) == "pid=" && decimal_of(line.substr(4), number)) {
            holder.process = static_cast<unsigned long>(number);
            process = true;
        } else if (line.substr(0, 6) == "taken=" && decimal_of(line.substr(6), number)) {
            holder.taken = static_cast<long long>(number);
            taken = true;
        }
    }
    holder.whole = host && system && process && taken;
    if (!holder.whole)
        holder = lock_holder();
    return holder;
}

bool unchanged_bytes::see(const std::string& bytes, long long now) {
    if (seen_ && bytes == bytes_)
        return false;
    seen_ = true;
    bytes_ = bytes;
    since_ = now;
    return true;
}

bool unchanged_bytes::stale(long long now) const {
    return seen_ && now - since_ >= stale_lock_milliseconds;
}

directory_lock::directory_lock() {
    const std::string host = this_host_name();
    const std::string system = this_system_name();
    const unsigned long process = this_process_id();
    const long long started = monotonic_milliseconds();
    unchanged_bytes lock;
    takeover_state takeover;
    int vanished = 0;
    for (;;) {
        own_text_ = lock_file_text(host, system, process, now_seconds());
        int error = create_registered(directory_lock_name, own_text_, removal_slot::directory_lock);
        if (error == 0)
            return;
        if (error != EEXIST)
            cannot_create_lock();
        std::string seen;
        error = read_lock_file(directory_lock_name, seen);
        if (error == ENOENT && ++vanished <= vanished_tries)
            continue;
        if (error != 0)
            cannot_create_lock();
        const long long now = monotonic_milliseconds();
        if (lock.see(seen, now))
            takeover = takeover_state();
        if (lock.stale(now) && take_stale_lock_away(seen, takeover, own_text_))
            continue;
        if (monotonic_milliseconds() - started >= wait_milliseconds) {
            const lock_holder holder = read_lock_file_text(seen);
            fatal(255,
                  "markquant: the job directory is in use by another run: process %lu on host %s\n",
                  holder.process, holder.host.c_str());
        }
        sleep_milliseconds(wait_step_milliseconds);
    }
}

directory_lock::~directory_lock() {
    // Forgotten first: an end from outside after that must not delete a
    // lock that another run has taken since.
    keep_on_interrupt(removal_slot::directory_lock);
    // Over SMB a file that another run has open at that moment (to read
    // whose lock it is) cannot be deleted: the deletion is tried again
    // while the lock still holds this run's text.
    remove_if_unchanged(directory_lock_name, own_text_,
                        monotonic_milliseconds() + release_milliseconds);
}

}  // namespace markquant
