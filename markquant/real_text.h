// The "%f" text of a real of the parts list, made without the C library:
// formatting a real is the dearest step of writing the mark file, and a
// float's value is exact in few enough digits that its text can be worked
// out in integers.
#pragma once

#include <cstddef>

namespace markquant {

// Room enough for every text real_text() writes: a sign, the 39 digits of
// the largest float, the point and six decimals.
constexpr std::size_t real_text_room = 48;

// Writes the text that printf's "%f" gives the float (widened to double)
// into `text`, which has real_text_room bytes, and returns its length. The
// value is rounded to six decimals, a tie to the even last digit, as the C
// library does it; negative values keep their sign when they round to zero
// ("-0.000000"). Infinities and NaNs are handed to the C library itself.
std::size_t real_text(float value, char* text);

}  // namespace markquant
