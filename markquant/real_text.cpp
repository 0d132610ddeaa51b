#include "real_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace markquant {
namespace {

// The decimal digits of 0..99 in pairs.
constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the decimal digits of `value` (no leading zeros, "0" for zero)
// and returns where they end.
char* write_integer(std::uint64_t value, char* out) {
    char digits[20];
    char* p = digits + sizeof digits;
    while (value >= 100) {
        std::uint64_t pair = value % 100;
        value /= 100;
        p -= 2;
        std::memcpy(p, digit_pairs + 2 * pair, 2);
    }
    if (value >= 10) {
        p -= 2;
        std::memcpy(p, digit_pairs + 2 * value, 2);
    } else {
        *--p = static_cast<char>('0' + value);
    }
    std::size_t length = static_cast<std::size_t>(digits + sizeof digits - p);
    std::memcpy(out, p, length);
    return out + length;
}

// Writes the six decimals of `millionths` (below 1,000,000) after a point.
char* write_decimals(std::uint32_t millionths, char* out) {
    *out++ = '.';
    std::uint32_t high = millionths / 10000;
    std::uint32_t rest = millionths % 10000;
    std::memcpy(out, digit_pairs + 2 * high, 2);
    std::memcpy(out + 2, digit_pairs + 2 * (rest / 100), 2);
    std::memcpy(out + 4, digit_pairs + 2 * (rest % 100), 2);
    return out + 6;
}

// Writes the decimal digits of mantissa * 2^exponent for a mantissa below
// 2^24 and an exponent of 40 to 104: the whole floats too large for 64
// bits. The number is held in 32-bit limbs, least significant first, and
// divided down by 10^9 for its digits.
char* write_large_integer(std::uint32_t mantissa, int exponent, char* out) {
    std::uint32_t limbs[5] = {};
    const int word = exponent / 32;
    const int shift = exponent % 32;
    const std::uint64_t shifted = static_cast<std::uint64_t>(mantissa) << shift;
    limbs[word] = static_cast<std::uint32_t>(shifted);
    limbs[word + 1] = static_cast<std::uint32_t>(shifted >> 32);
    int used = word + 2;
    // Groups of nine digits, least significant first; 2^128 has 39 digits.
    std::uint32_t groups[5];
    int group_count = 0;
    while (used > 0) {
        std::uint64_t remainder = 0;
        for (int i = used - 1; i >= 0; --i) {
            std::uint64_t current = (remainder << 32) | limbs[i];
            limbs[i] = static_cast<std::uint32_t>(current / 1000000000u);
            remainder = current % 1000000000u;
        }
        groups[group_count++] = static_cast<std::uint32_t>(remainder);
        while (used > 0 && limbs[used - 1] == 0)
            --used;
    }
    out = write_integer(groups[group_count - 1], out);
    for (int g = group_count - 2; g >= 0; --g) {
        char nine[9];
        std::uint32_t value = groups[g];
        for (int i = 8; i >= 0; --i) {
            nine[i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        std::memcpy(out, nine, 9);
        out += 9;
    }
    return out;
}

}  // namespace

std::size_t real_text(float value, char* text) {
    if (!std::isfinite(value)) {
        int length = std::snprintf(text, real_text_room, "%f", static_cast<double>(value));
        return length > 0 ? static_cast<std::size_t>(length) : 0;
    }
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    char* out = text;
    if (bits >> 31)
        *out++ = '-';
    // value = mantissa * 2^exponent, with the mantissa below 2^24.
    const std::uint32_t biased = (bits >> 23) & 0xFF;
    std::uint32_t mantissa = bits & 0x7FFFFF;
    int exponent = -149;
    if (biased != 0) {
        mantissa |= 0x800000;
        exponent = static_cast<int>(biased) - 150;
    }
    if (exponent >= 0) {
        // A whole number: its decimals are all 0.
        if (exponent < 40)
            out = write_integer(static_cast<std::uint64_t>(mantissa) << exponent, out);
        else
            out = write_large_integer(mantissa, exponent, out);
        return static_cast<std::size_t>(write_decimals(0, out) - text);
    }
    const int fraction_bits = -exponent;
    std::uint64_t millionths = 0;
    // Below 2^-21 (which takes 45 fraction bits or more) a value is less
    // than half a millionth: it rounds to 0.
    if (fraction_bits < 45) {
        // The value in millionths is scaled / 2^fraction_bits; scaled is
        // below 2^44, so it and the rounding stay within 64 bits.
        const std::uint64_t scaled = static_cast<std::uint64_t>(mantissa) * 1000000u;
        millionths = scaled >> fraction_bits;
        const std::uint64_t rest = scaled & ((std::uint64_t{1} << fraction_bits) - 1);
        const std::uint64_t half = std::uint64_t{1} << (fraction_bits - 1);
        if (rest > half || (rest == half && (millionths & 1) != 0))
            ++millionths;
    }
    out = write_integer(millionths / 1000000u, out);
    out = write_decimals(static_cast<std::uint32_t>(millionths % 1000000u), out);
    return static_cast<std::size_t>(out - text);
}

}  // namespace markquant
