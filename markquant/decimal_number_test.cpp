#include "decimal_number.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace markquant {
namespace {

TEST(NumberOfText, IsTheLeadingIntegerSaturatingAt64Bits) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    std::pair<const char*, std::int64_t> cases[] = {
        {"12A", 12},
        {"A12", 0},
        {" -3", -3},
        {"126.5", 126},
        {"(-)", 0},
        {"+7", 7},
        {"- 5", 0},
        {"", 0},
        {"\t\n\v\f\r 5", 5},
        {"65536", 65536},
        {"9223372036854775807", max},
        {"9223372036854775808", max},
        {"99999999999999999999999", max},
        {"-9223372036854775808", min},
        {"-99999999999999999999999", min},
    };
    for (const auto& [text, number] : cases)
        EXPECT_EQ(number_of_text(text), number) << text;
}

decimal_item item_of(const std::string& text) {
    return scan_decimal_item(text.data(), text.data() + text.size());
}

TEST(ScanDecimalItem, TakesTheLongestBeginningOfANumber) {
    struct {
        const char* text;
        std::size_t length;
        bool complete;
    } cases[] = {
        {"10.25,", 5, true},
        {"-4,", 2, true},
        {"+.5'", 3, true},
        {"5.", 2, true},
        {"1E-3x", 4, true},
        {"1.5.3", 3, true},
        {"1e5x", 3, true},
        {"0x1A", 1, true},
        // Incomplete numbers: taken all the same, and the step fails.
        {"1e,", 2, false},
        {"1e+x", 3, false},
        {"-,", 1, false},
        {".,", 1, false},
        {"+.e", 2, false},
        {"--1", 1, false},
        // Nothing that can begin a number: nothing taken.
        {"inf", 0, false},
        {"nan", 0, false},
        {"'x", 0, false},
        {"", 0, false},
    };
    for (const auto& c : cases) {
        decimal_item item = item_of(c.text);
        EXPECT_EQ(item.length, c.length) << c.text;
        EXPECT_EQ(item.complete, c.complete) << c.text;
    }
}

TEST(DecimalNumberLength, TakesTheLongestWholeNumber) {
    struct {
        const char* text;
        std::size_t length;
    } cases[] = {
        {"120", 3}, {"126.5", 5}, {"12abc", 2}, {"1e+", 1}, {"1e3", 3}, {"1.e2x", 4},
        {".75", 3}, {"-30.5", 5}, {"(-)", 0},   {"+", 0},   {"-.", 0},  {"0x10", 1},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(decimal_number_length(text.data(), text.data() + text.size()), c.length)
            << c.text;
    }
}

TEST(DecimalConversion, RoundsCorrectlyAndKeepsOutOfRangeValuesInOrder) {
    EXPECT_EQ(decimal_to_float("10.25"), 10.25f);
    EXPECT_EQ(decimal_to_float("+3"), 3.0f);
    EXPECT_EQ(decimal_to_float("0.1"), 0.1f);
    EXPECT_EQ(decimal_to_float("16777217"), 16777216.0f);
    EXPECT_EQ(decimal_to_double("126.5"), 126.5);
    EXPECT_EQ(decimal_to_double("0.1"), 0.1);
    EXPECT_EQ(decimal_to_float("1e39"), INFINITY);
    EXPECT_EQ(decimal_to_float("-1e39"), -INFINITY);
    EXPECT_EQ(decimal_to_double("1e400"), INFINITY);
    EXPECT_EQ(decimal_to_float("1e-50"), 0.0f);
    EXPECT_TRUE(std::signbit(decimal_to_float("-1e-50")));
    EXPECT_EQ(decimal_to_float("0.0000000001e99999999999999999999"), INFINITY);
    EXPECT_EQ(decimal_to_float("100000e-99999999999999999999"), 0.0f);
    EXPECT_EQ(decimal_to_float("0" + std::string(1000, '0') + "1"), 1.0f);
    EXPECT_EQ(decimal_to_float("1" + std::string(1000, '0') + "e-1000"), 1.0f);
}

// Short numbers (up to seven digits, no exponent) take a quicker way to
// their float: every number of up to four digits with the point at every
// place, and a sample of longer ones, give the correctly rounded value that
// std::from_chars gives, their sign included.
TEST(DecimalConversion, ShortNumbersGiveTheCorrectlyRoundedFloat) {
    auto check = [](const std::string& digits, std::size_t point, bool negative) {
        std::string text = digits;
        if (point <= digits.size())
            text.insert(point, ".");
        float expected = 0;
        std::from_chars(text.data(), text.data() + text.size(), expected);
        if (negative) {
            text.insert(0, "-");
            expected = -expected;
        }
        float value = decimal_to_float(text);
        return std::memcmp(&value, &expected, sizeof value) == 0;
    };
    int differences = 0;
    for (int length = 1; length <= 4; ++length) {
        int limit = 1;
        for (int i = 0; i < length; ++i)
            limit *= 10;
        for (int n = 0; n < limit; ++n) {
            std::string digits = std::to_string(n);
            digits.insert(0, static_cast<std::size_t>(length) - digits.size(), '0');
            for (std::size_t point = 0; point <= digits.size() + 1; ++point) {
                for (bool negative : {false, true})
                    differences += !check(digits, point, negative);
            }
        }
    }
    std::mt19937 random(7);
    for (int i = 0; i < 200000; ++i) {
        std::string digits = std::to_string(random() % 10000000);
        std::size_t point = random() % (digits.size() + 2);
        differences += !check(digits, point, random() % 2 != 0);
    }
    EXPECT_EQ(differences, 0);
}

// Eight and nine digits are more than a float holds exactly: such numbers
// must still be rounded once, from their decimal value, to the float that
// the same text as a literal gives. Rounding their digits to a float first
// and then dividing gives 910.958496 for 910.95845, not 910.958435.
TEST(DecimalConversion, EightAndNineDigitsAreRoundedOnce) {
    const struct {
        const char* text;
        float value;
    } cases[] = {
        {"910.95845", 910.95845f},   {"-910.95845", -910.95845f}, {"3429.95346", 3429.95346f},
        {"21.7628829", 21.7628829f}, {"348499.020", 348499.020f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decimal_to_float(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace markquant
