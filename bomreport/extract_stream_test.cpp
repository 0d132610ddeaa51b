#include "extract_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

namespace bomreport {
namespace {

// The characters the stream gives for a file of these bytes (without a
// byte-order mark or a Ctrl-Z): every carriage return right before a line
// feed dropped, every other byte kept.
std::string dos_text_of(const std::string& bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] != '\r' || i + 1 == bytes.size() || bytes[i + 1] != '\n')
            text += bytes[i];
    return text;
}

// Where the characters read differ from those expected, as a short text
// (a full difference of texts this long would take gtest too long); empty
// when they are the same.
std::string difference(const std::string& read, const std::string& expected) {
    if (read == expected)
        return "";
    std::size_t at = 0;
    while (at < read.size() && at < expected.size() && read[at] == expected[at])
        ++at;
    return "from character " + std::to_string(at) + " of " + std::to_string(read.size()) +
           " read, " + std::to_string(expected.size()) + " expected";
}

std::string read_through_stream(const std::string& bytes) {
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
    extract_stream stream(file);
    EXPECT_TRUE(stream.start());
    std::string text;
    for (int c = stream.get(); c != extract_end_of_file; c = stream.get())
        text += static_cast<char>(c);
    return text;
}

// Line ends of every kind (CR LF, LF, lone CR, CR CR LF, runs of them) at
// every place of the blocks the translation works in, in files shorter
// than a chunk and across the 256 KB chunk edges.
TEST(ExtractStream, DropsTheCarriageReturnsBeforeLineFeedsOnly) {
    std::mt19937 random(19);
    struct text_kind {
        const char* name;
        const char* alphabet;  // bytes drawn with equal weight
        std::size_t size;
    };
    const text_kind kinds[] = {
        {"line ends among text", "aaaaaaaaaaaaaaaaaaaaaaa\r\n ", 1000},
        {"dense carriage returns", "a\r\r\n\n", 1000},
        {"line ends among text, past a chunk", "aaaaaaaaaaaaaaaaaaaaaaa\r\n ", 3 * 262144 + 17},
        {"dense carriage returns, past a chunk", "a\r\r\n\n", 2 * 262144 + 5},
    };
    for (const text_kind& kind : kinds) {
        std::string alphabet = kind.alphabet;
        std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
        for (int round = 0; round < 8; ++round) {
            std::string bytes;
            for (std::size_t i = 0; i < kind.size + static_cast<std::size_t>(round); ++i)
                bytes += alphabet[pick(random)];
            EXPECT_EQ(difference(read_through_stream(bytes), dos_text_of(bytes)), "")
                << kind.name << " " << round;
        }
    }
    // A carriage return at a chunk's end, before and not before a line feed,
    // and the last byte of a file.
    for (const char* tail : {"\r\nx", "\rx", "\r\r\n", "\r"}) {
        std::string bytes = std::string(65535, 'a') + tail;
        EXPECT_EQ(difference(read_through_stream(bytes), dos_text_of(bytes)), "") << tail;
    }
}

}  // namespace
}  // namespace bomreport
