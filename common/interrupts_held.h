// Ends from outside held back while a step that must not be cut in two is
// made.
#pragma once

namespace steel {

// While it lives, an end from outside waits (POSIX: SIGINT, SIGTERM and
// SIGHUP are held back, and taken when it goes, the signal mask then as it
// was before), so that a file is created and registered for removal in one
// step, or two outputs take their places together. Windows delivers its
// console events on a thread of their own and is not held.
class interrupts_held {
  public:
    interrupts_held();
    ~interrupts_held();
    interrupts_held(const interrupts_held&) = delete;
    interrupts_held& operator=(const interrupts_held&) = delete;

  private:
    alignas(8) unsigned char before_[256];
};

}  // namespace steel
