/*
 * Blocks the ending signals while the object lives, keeping the caller's mask as raw bytes in
 * before_.
 */
#include "interrupts_held.h"

#include <signal.h>

#include <cstring>

namespace steel {
namespace {

// The signals by which a run is ended from outside.
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

interrupts_held::interrupts_held() {
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal_number : ending_signals)
        sigaddset(&ending, signal_number);
    sigset_t before;
    sigprocmask(SIG_BLOCK, &ending, &before);
    static_assert(sizeof before <= sizeof before_, "the saved signal mask fits");
    std::memcpy(before_, &before, sizeof before);
}

interrupts_held::~interrupts_held() {
    sigset_t before;
    std::memcpy(&before, before_, sizeof before);
    // Setting the saved mask, rather than unblocking the three signals, leaves blocked what was
    // blocked before, so an inner hold does not end an outer one.
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace steel
