// The feet-and-inch text of a length: whole feet, whole inches and the
// sixteenths below the next whole sixteenth as a reduced fraction, for
// example 10'-6 1/2'' for 126.5 inches.
#pragma once

#include <string>

namespace markquant {

// The feet-and-inch text of `inches`. The float is widened to double and
// each part truncated toward zero: feet F = x / 12, inches I = the
// remainder of x / 12, sixteenths S = what is left of that remainder
// times 16. The text is F'-I (or I alone without feet, or 0 without
// either), then " S/D" with the fraction reduced when S is not 0, then ''
// when any part is not 0. Below 1/16 inch the text is just 0. A negative
// length gives each part its own sign: -30.5 gives -2'--6 -1/2''. The
// parts are 64-bit, so every length of practical size gets its true text;
// feet beyond the 64-bit range stay at its nearest end.
std::string feet_inch_text(float inches);

// x less the whole multiple of 12 between 0 and x, exactly, with the sign
// of x; a NaN for an infinity or a NaN: what fmod(x, 12.0) gives, without
// the C library's libm, which the program then need not load.
double remainder_of_twelve(double x);

}  // namespace markquant
