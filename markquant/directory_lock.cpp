#include "directory_lock.h"

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "fatal.h"
#include "platform.h"

namespace markquant {
namespace {

constexpr int wait_step_milliseconds = 100;
constexpr int wait_steps = 600;  // 60 s
// Stale locks replaced, and locks that vanish before they can be read,
// before the run stops trying: other runs starting at the same moment.
constexpr int replacement_tries = 8;
constexpr int vanished_tries = 100;

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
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

[[noreturn]] void cannot_create_lock() {
    fatal(255, "markquant: cannot create lock file l___0000.tmp\n");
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

bool lock_is_stale(const lock_holder& holder, long long modified, long long now,
                   const std::string& this_host, const std::string& this_system,
                   const std::function<bool(unsigned long)>& has_ended) {
    if (!holder.whole)
        return now - modified > stale_lock_age_seconds;
    if (now - holder.taken > stale_lock_age_seconds)
        return true;
    return equal_ignoring_ascii_case(holder.host, this_host) && holder.system == this_system &&
           has_ended(holder.process);
}

directory_lock::directory_lock() {
    const std::string host = this_host_name();
    const std::string system = this_system_name();
    const unsigned long process = this_process_id();
    int replaced = 0;
    int vanished = 0;
    for (int waited = 0;;) {
        own_text_ = lock_file_text(host, system, process, now_seconds());
        // Registered for removal before an end from outside can come.
        hold_interrupts();
        int error = create_lock_file(directory_lock_name, own_text_);
        if (error == 0)
            remove_on_interrupt(removal_slot::directory_lock, directory_lock_name);
        release_interrupts();
        if (error == 0)
            return;
        if (error != EEXIST)
            cannot_create_lock();
        std::string seen;
        long long modified = 0;
        error = read_lock_file(directory_lock_name, seen, modified);
        if (error == ENOENT && ++vanished <= vanished_tries)
            continue;
        if (error != 0)
            cannot_create_lock();
        const lock_holder holder = read_lock_file_text(seen);
        if (replaced < replacement_tries &&
            lock_is_stale(holder, modified, now_seconds(), host, system, process_has_ended)) {
            // Deleted only if it is still the lock judged stale: another
            // run may have replaced it in the meantime.
            std::string again;
            long long modified_again = 0;
            if (read_lock_file(directory_lock_name, again, modified_again) == 0 && again == seen)
                remove_file(directory_lock_name);
            ++replaced;
            continue;
        }
        if (waited == wait_steps)
            fatal(255,
                  "markquant: the job directory is in use by another run: process %lu on host %s\n",
                  holder.process, holder.host.c_str());
        sleep_milliseconds(wait_step_milliseconds);
        ++waited;
    }
}

directory_lock::~directory_lock() {
    // Forgotten first: an end from outside after that must not delete a
    // lock that another run has taken since.
    keep_on_interrupt(removal_slot::directory_lock);
    // Over SMB a file that another run has open at that moment (to read
    // whose lock it is) cannot be deleted: the deletion is tried again
    // for up to 2 s while the lock still holds this run's text, since a
    // lock left behind keeps the runs of other PCs out for half an hour.
    for (int attempt = 0; attempt < 200; ++attempt) {
        std::string seen;
        long long modified = 0;
        if (read_lock_file(directory_lock_name, seen, modified) != 0 || seen != own_text_ ||
            remove_file(directory_lock_name) == 0)
            break;
        sleep_milliseconds(10);
    }
}

}  // namespace markquant
