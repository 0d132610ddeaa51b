#include "real_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace markquant {
namespace {

std::string text_of(float value) {
    char text[real_text_room];
    return std::string(text, real_text(value, text));
}

std::string c_library_text_of(float value) {
    char text[512];
    int length = std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    return std::string(text, static_cast<std::size_t>(length));
}

TEST(RealText, WorkedExamples) {
    struct {
        float value;
        const char* text;
    } cases[] = {
        {0.0f, "0.000000"},
        {-0.0f, "-0.000000"},
        {126.5f, "126.500000"},
        {10.25f, "10.250000"},
        {-4.0f, "-4.000000"},
        // 0.1 is 0.100000001490116... as a float.
        {0.1f, "0.100000"},
        {374.75f, "374.750000"},
        // 1/128 = 0.0078125 and 3/128 = 0.0234375 lie halfway between two
        // texts: the even last digit wins.
        {1.0f / 128, "0.007812"},
        {3.0f / 128, "0.023438"},
        {-1.0f / 128, "-0.007812"},
        // Below half a millionth a value rounds to zero, keeping its sign.
        {1e-7f, "0.000000"},
        {-1e-7f, "-0.000000"},
        {std::numeric_limits<float>::denorm_min(), "0.000000"},
        {16777216.0f, "16777216.000000"},
        {1099511627776.0f, "1099511627776.000000"},
        {FLT_MAX, "340282346638528859811704183484516925440.000000"},
        {-FLT_MAX, "-340282346638528859811704183484516925440.000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_of(c.value), c.text) << c.text;
}

// The C library's text for infinities and NaNs, which are handed to it.
TEST(RealText, InfinitiesAndNaNsAreTheCLibrarysText) {
    for (float value : {HUGE_VALF, -HUGE_VALF, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(text_of(value), c_library_text_of(value));
}

// Every 4099th bit pattern (about a million of them, all exponents and both
// signs) and the patterns around every power of two give the C library's
// text. bench/real_text_check.cpp checks all four billion.
TEST(RealText, SampleOfAllFloatsMatchesTheCLibrary) {
    auto check = [](std::uint32_t bits) {
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return text_of(value) == c_library_text_of(value);
    };
    int differences = 0;
    for (std::uint64_t bits = 0; bits < (std::uint64_t{1} << 32); bits += 4099) {
        if (!check(static_cast<std::uint32_t>(bits)) && ++differences < 10)
            ADD_FAILURE() << "pattern " << bits;
    }
    for (std::uint32_t sign = 0; sign < 2; ++sign) {
        for (std::uint32_t exponent = 0; exponent < 256; ++exponent) {
            for (std::uint32_t low = 0; low < 4; ++low) {
                for (std::uint32_t mantissa : {low, 0x7FFFFFu - low}) {
                    std::uint32_t bits = sign << 31 | exponent << 23 | mantissa;
                    if (!check(bits) && ++differences < 10)
                        ADD_FAILURE() << "pattern " << bits;
                }
            }
        }
    }
    EXPECT_EQ(differences, 0);
}

}  // namespace
}  // namespace markquant
