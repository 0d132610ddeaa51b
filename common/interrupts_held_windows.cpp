/*
 * Holds nothing back on this platform; before_ is merely zeroed.
 */
#include "interrupts_held.h"

namespace steel {

interrupts_held::interrupts_held() : before_{} {}

interrupts_held::~interrupts_held() {}

}  // namespace steel
