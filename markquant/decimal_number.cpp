#include "decimal_number.h"

#include <cfloat>
#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

namespace markquant {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_sign(char c) {
    return c == '+' || c == '-';
}

const char* skip_digits(const char* p, const char* end) {
    while (p != end && is_digit(*p))
        ++p;
    return p;
}

// Whether a whole decimal number that the conversion found out of range
// lies above the range (rather than below it). Its decimal magnitude (the
// power of ten of its first significant digit, plus one) is positive for
// the huge ones and far below zero for the tiny ones.
bool is_beyond_range(std::string_view number) {
    const char* p = number.data();
    const char* end = p + number.size();
    if (p != end && is_sign(*p))
        ++p;
    const char* int_begin = p;
    p = skip_digits(p, end);
    const char* int_end = p;
    std::int64_t magnitude = 0;
    const char* first = int_begin;
    while (first != int_end && *first == '0')
        ++first;
    if (first != int_end) {
        magnitude = int_end - first;
        if (p != end && *p == '.')
            p = skip_digits(p + 1, end);
    } else if (p != end && *p == '.') {
        const char* frac = ++p;
        while (p != end && *p == '0')
            ++p;
        magnitude = -(p - frac);
        p = skip_digits(p, end);
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = false;
        if (p != end && is_sign(*p))
            negative = *p++ == '-';
        // The exponent saturates far beyond any value that matters here.
        std::int64_t exponent = 0;
        for (; p != end && is_digit(*p); ++p) {
            if (exponent < 1'000'000'000'000)
                exponent = exponent * 10 + (*p - '0');
        }
        magnitude += negative ? -exponent : exponent;
    }
    return magnitude > 0;
}

// The value of the number of at most seven digits without an exponent
// (the usual "374.75", "-4", ".5") that begins at `p`, an optional sign,
// digits and one decimal point up to the first other character: its digits
// and the power of ten of its decimals are exact floats, so one division
// gives the correctly rounded float, the value std::from_chars gives.
// Gives where the number stops; null when it has no digits or more than
// seven, and where float arithmetic is not carried out in float precision.
// Inlined into its two callers, where it is most of the work.
[[gnu::always_inline]] inline const char* read_short_decimal(const char* p, const char* end,
                                                             float& value) {
#if FLT_EVAL_METHOD == 0
    static constexpr float powers_of_ten[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f};
    bool negative = false;
    if (p != end && is_sign(*p))
        negative = *p++ == '-';
    std::uint32_t digits = 0;
    int digit_count = 0;
    int decimals = -1;
    for (; p != end; ++p) {
        if (is_digit(*p)) {
            if (++digit_count > 7)
                return nullptr;
            digits = digits * 10 + static_cast<std::uint32_t>(*p - '0');
            if (decimals >= 0)
                ++decimals;
        } else if (*p == '.' && decimals < 0) {
            decimals = 0;
        } else {
            break;
        }
    }
    if (digit_count == 0)
        return nullptr;
    float magnitude = static_cast<float>(digits);
    if (decimals > 0)
        magnitude /= powers_of_ten[decimals];
    value = negative ? -magnitude : magnitude;
    return p;
#else
    (void)p;
    (void)end;
    (void)value;
    return nullptr;
#endif
}

// The value of a whole number that read_short_decimal() reads to its end.
bool short_decimal_to_float(std::string_view number, float& value) {
    const char* end = number.data() + number.size();
    return read_short_decimal(number.data(), end, value) == end;
}

template <typename Real>
Real decimal_to(std::string_view number) {
    const char* begin = number.data();
    const char* end = begin + number.size();
    // std::from_chars reads the same decimal forms as strtod but does not
    // take a plus sign, and it does not depend on the locale.
    if (begin != end && *begin == '+')
        ++begin;
    Real value = 0;
    auto result = std::from_chars(begin, end, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        bool negative = begin != end && *begin == '-';
        value = is_beyond_range(number) ? std::numeric_limits<Real>::infinity() : Real(0);
        if (negative)
            value = -value;
    }
    return value;
}

// Skips an optional sign and the digits of a mantissa with an optional
// decimal point; gives where they end and how many digits they hold.
const char* skip_mantissa(const char* p, const char* end, std::ptrdiff_t& digit_count) {
    if (p != end && is_sign(*p))
        ++p;
    const char* digits = p;
    p = skip_digits(p, end);
    digit_count = p - digits;
    if (p != end && *p == '.') {
        const char* fraction = ++p;
        p = skip_digits(p, end);
        digit_count += p - fraction;
    }
    return p;
}

}  // namespace

decimal_item scan_decimal_item(const char* begin, const char* end) {
    std::ptrdiff_t mantissa_digits = 0;
    const char* p = skip_mantissa(begin, end, mantissa_digits);
    if (mantissa_digits == 0)
        return {static_cast<std::size_t>(p - begin), false};
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != end && is_sign(*p))
            ++p;
        const char* exponent = p;
        p = skip_digits(p, end);
        if (p == exponent)
            return {static_cast<std::size_t>(p - begin), false};
    }
    return {static_cast<std::size_t>(p - begin), true};
}

decimal_item scan_decimal_float(const char* begin, const char* end, float& value) {
    // A short number ends the item where it stops, unless an exponent
    // follows. The value is left as it is when the item is not complete.
    float short_value = 0.0f;
    const char* stop = read_short_decimal(begin, end, short_value);
    if (stop && (stop == end || (*stop != 'e' && *stop != 'E'))) {
        value = short_value;
        return {static_cast<std::size_t>(stop - begin), true};
    }
    const decimal_item item = scan_decimal_item(begin, end);
    if (item.complete)
        value = decimal_to_float({begin, item.length});
    return item;
}

std::size_t decimal_number_length(const char* begin, const char* end) {
    std::ptrdiff_t mantissa_digits = 0;
    const char* p = skip_mantissa(begin, end, mantissa_digits);
    if (mantissa_digits == 0)
        return 0;
    if (p != end && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (q != end && is_sign(*q))
            ++q;
        const char* exponent = q;
        q = skip_digits(q, end);
        if (q != exponent)
            p = q;
    }
    return static_cast<std::size_t>(p - begin);
}

float decimal_to_float(std::string_view number) {
    float value = 0.0f;
    if (short_decimal_to_float(number, value))
        return value;
    return decimal_to<float>(number);
}
double decimal_to_double(std::string_view number) {
    return decimal_to<double>(number);
}

std::int64_t number_of_text(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // The size of the number, held one past the largest 64-bit value so
    // that the most negative one fits.
    constexpr std::uint64_t limit = std::uint64_t{1} << 63;
    std::uint64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        auto digit = static_cast<std::uint64_t>(*p - '0');
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    if (negative) {
        return magnitude == limit ? std::numeric_limits<std::int64_t>::min()
                                  : -static_cast<std::int64_t>(magnitude);
    }
    return magnitude >= limit ? std::numeric_limits<std::int64_t>::max()
                              : static_cast<std::int64_t>(magnitude);
}

}  // namespace markquant
