/*
 * Checks the feet-and-inch text in three ways: against a table of worked values, against a second,
 * plainer conversion over millions of inches either side of zero, and at infinities and NaN. The
 * second conversion takes its remainder from std::fmod, while the code under test subtracts
 * multiples of 12 itself, so an error in that subtraction shows up as a difference. The
 * subtraction is also compared with fmod directly, bit for bit.
 */
#include "feet_inch_text.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

namespace markquant {
namespace {

TEST(FeetInchText, GivesFeetInchesAndReducedSixteenths) {
    struct {
        float inches;
        const char* text;
    } cases[] = {
        {0.0f, "0"},
        {0.05f, "0"},
        {0.375f, "0 3/8''"},
        {1.0f, "1''"},
        {6.25f, "6 1/4''"},
        {11.99f, "11 15/16''"},
        {12.0f, "1'-0''"},
        {12.0625f, "1'-0 1/16''"},
        {36.1f, "3'-0 1/16''"},
        {120.0f, "10'-0''"},
        {120.125f, "10'-0 1/8''"},
        {126.5f, "10'-6 1/2''"},
        {126.9375f, "10'-6 15/16''"},
        {1234.5625f, "102'-10 9/16''"},
        {119999.9375f, "9999'-11 15/16''"},
        {35.999f, "2'-11 15/16''"},
        {366.5f, "30'-6 1/2''"},
        {216.0f, "18'-0''"},
        {12.75f, "1'-0 3/4''"},
        {0.0625f, "0 1/16''"},
        {0.125f, "0 1/8''"},
        // Negative lengths: each part carries its own sign.
        {-5.0f, "-5''"},
        {-30.5f, "-2'--6 -1/2''"},
        {-24.0f, "-2'-0''"},
        {-0.25f, "0 -1/4''"},
        // Feet beyond 16 bits keep their true value.
        {393216.0f, "32768'-0''"},
        {1000000.0f, "83333'-4''"},
        {-393228.5f, "-32769'-0 -1/2''"},
    };
    // Sixteenths are cut off, not rounded, so a fraction never reaches 16/16: 35.999 leaves 11.999
    // after 2 feet, and 0.999 x 16 = 15.98 gives 15/16, not a third foot.
    for (const auto& c : cases)
        EXPECT_EQ(feet_inch_text(c.inches), c.text) << c.inches;
}

// The text made with the sixteenths taken as ((x - 12 F) - I) x 16, the
// way they are defined, for comparison with the remainder the conversion
// takes them from.
std::string text_by_definition(float inches) {
    double x = inches;
    // A plain cast is undefined beyond the 64-bit range, so this function must be given only
    // finite lengths whose feet fit; the callers stay within ten million inches.
    auto feet = static_cast<std::int64_t>(x / 12.0);
    auto whole_inches = static_cast<std::int64_t>(std::fmod(x, 12.0));
    auto sixteenths = static_cast<std::int64_t>(
        ((x - 12.0 * static_cast<double>(feet)) - static_cast<double>(whole_inches)) * 16.0);
    std::int64_t denominator = 16;
    char text[128];
    int n = feet != 0
                ? std::snprintf(text, sizeof text, "%" PRId64 "'-%" PRId64, feet, whole_inches)
            : whole_inches != 0 ? std::snprintf(text, sizeof text, "%" PRId64, whole_inches)
                                : std::snprintf(text, sizeof text, "0");
    // The halving loop must not be entered with 0, which stays even for ever. A negative count
    // works too: -8 goes to -4, -2, -1 while the denominator goes from 16 to 2, giving -1/2.
    if (sixteenths != 0) {
        while (std::fmod(static_cast<double>(sixteenths), 2.0) == 0.0) {
            sixteenths /= 2;
            denominator /= 2;
        }
        n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n),
                           " %" PRId64 "/%" PRId64, sixteenths, denominator);
    }
    if (feet != 0 || whole_inches != 0 || sixteenths != 0) {
        n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "''");
    }
    return std::string(text, static_cast<std::size_t>(n));
}

TEST(FeetInchText, EqualsTheDefinitionOverTheWholeRangeOfLengths) {
    // Each value is a multiple of 1/16 below 2^24 sixteenths, so the float holds it exactly. The
    // step of 7 shares no factor with the 192 sixteenths in a foot, so every pairing of inches and
    // sixteenths comes up.
    for (int sixteenth = -120000 * 16; sixteenth <= 120000 * 16; sixteenth += 7) {
        float inches = static_cast<float>(sixteenth) / 16.0f;
        ASSERT_EQ(feet_inch_text(inches), text_by_definition(inches)) << inches;
    }
    // The fixed seed makes a failure repeatable. Unlike the stepped lengths, these can fall
    // between two sixteenths, where the truncation matters.
    std::mt19937 random(1535);
    std::uniform_real_distribution<float> lengths(-1.0e7f, 1.0e7f);
    for (int i = 0; i < 200000; ++i) {
        float inches = lengths(random);
        ASSERT_EQ(feet_inch_text(inches), text_by_definition(inches)) << inches;
    }
}

TEST(FeetInchText, LengthsBeyondAnyScaleStillGiveAText) {
    // The feet stop at the end of the 64-bit range, while the remainder of an infinity is a NaN,
    // which truncates to 0 inches and no fraction.
    EXPECT_EQ(feet_inch_text(INFINITY), "9223372036854775807'-0''");
    EXPECT_EQ(feet_inch_text(-INFINITY), "-9223372036854775808'-0''");
    EXPECT_EQ(feet_inch_text(NAN), "0");
    // Only the 19 digits of the feet and their mark are compared; the inches after them depend on
    // the exact remainder of the float nearest 3.0e38.
    EXPECT_EQ(feet_inch_text(3.0e38f).substr(0, 20), "9223372036854775807'");
}

// The remainder against the C library's fmod, bit for bit (the sign of a
// zero included, any NaN for a NaN): edge cases, then a spread of float bit
// patterns over every exponent.
TEST(RemainderOfTwelve, IsWhatFmodGives) {
    auto same = [](double x) {
        const double expected = std::fmod(x, 12.0);
        const double got = remainder_of_twelve(x);
        if (std::isnan(expected))
            return std::isnan(got);
        // Comparing bytes tells -0.0 from 0.0, which == would not: -12 must give -0.0, as fmod
        // does.
        return std::memcmp(&expected, &got, sizeof got) == 0;
    };
    // For 126.5 the step doubles from 12 to 96; taking off 96 leaves 30.5, 48 does not fit, 24
    // leaves 6.5 and 12 does not fit, so the result is 6.5.
    const double cases[] = {0.0,
                            -0.0,
                            11.999999,
                            12.0,
                            -12.0,
                            24.0,
                            126.5,
                            -30.5,
                            1.0e7,
                            16777215.0,
                            16777217.0 * 12,
                            3.4028234663852886e38,
                            -3.4028234663852886e38,
                            std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::denorm_min(),
                            INFINITY,
                            -INFINITY,
                            NAN};
    for (double x : cases)
        EXPECT_TRUE(same(x)) << x;
    // The counter is 64 bits wide because a 32-bit one would wrap round before it could exceed
    // 0xFFFFFFFF, and the loop would not end. The odd step, just under 65536, changes low and high
    // bits alike.
    for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 65521) {
        const auto pattern = static_cast<std::uint32_t>(bits);
        float value;
        std::memcpy(&value, &pattern, sizeof value);
        ASSERT_TRUE(same(value)) << value;
    }
}

}  // namespace
}  // namespace markquant
