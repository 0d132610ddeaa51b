#include "feet_inch_text.h"

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace markquant {
namespace {

// Truncates toward zero; values beyond the 64-bit range give its nearest
// end and a NaN gives 0, so no conversion is ever out of range.
std::int64_t truncated(double value) {
    if (std::isnan(value))
        return 0;
    if (value >= 9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::max();
    if (value < -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

}  // namespace

double remainder_of_twelve(double x) {
    double rest = x < 0 ? -x : x;
    if (!(rest <= std::numeric_limits<double>::max()))
        return std::numeric_limits<double>::quiet_NaN();
    if (rest < 12.0)
        return x;
    // 12 times a power of two is taken off wherever it fits, the largest
    // first. Each subtraction is exact: the two numbers lie within a factor
    // of two of each other.
    double step = 12.0;
    while (step <= rest / 2)
        step *= 2;
    for (; step >= 12.0; step /= 2) {
        if (rest >= step)
            rest -= step;
    }
    return x < 0 ? -rest : rest;
}

std::string feet_inch_text(float inches) {
    const double x = inches;
    const std::int64_t feet = truncated(x / 12.0);
    // The remainder is x - 12 * F as long as F is exact in a double; taken
    // exactly, it keeps the sixteenths right for the few lengths beyond that.
    const double remainder = remainder_of_twelve(x);
    const std::int64_t whole_inches = truncated(remainder);
    std::int64_t sixteenths = truncated((remainder - static_cast<double>(whole_inches)) * 16.0);
    std::int64_t denominator = 16;

    char text[128];
    int length = 0;
    if (feet != 0) {
        length = std::snprintf(text, sizeof text, "%" PRId64 "'-%" PRId64, feet, whole_inches);
    } else if (whole_inches != 0) {
        length = std::snprintf(text, sizeof text, "%" PRId64, whole_inches);
    } else {
        length = std::snprintf(text, sizeof text, "0");
    }
    if (sixteenths != 0) {
        while (sixteenths % 2 == 0) {
            sixteenths /= 2;
            denominator /= 2;
        }
        length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length),
                                " %" PRId64 "/%" PRId64, sixteenths, denominator);
    }
    if (feet != 0 || whole_inches != 0 || sixteenths != 0) {
        length +=
            std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), "''");
    }
    return std::string(text, static_cast<std::size_t>(length));
}

}  // namespace markquant
