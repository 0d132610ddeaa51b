#include "record_scanner.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "decimal_number.h"

namespace markquant {
namespace {

// Space, tab, line feed, vertical tab, form feed and carriage return, told
// by one test of a bit mask.
bool is_blank(char c) {
    constexpr std::uint64_t blanks =
        1ull << ' ' | 1ull << '\t' | 1ull << '\n' | 1ull << '\v' | 1ull << '\f' | 1ull << '\r';
    const auto code = static_cast<unsigned char>(c);
    return code <= ' ' && (blanks >> code & 1) != 0;
}

// The first single quote in [p, end), or end; sets `unusual` when a
// carriage return or a NUL byte comes before it. Texts are mostly short, so
// their first bytes are searched eight at a time in place rather than by
// memchr (on a machine that does not keep its words little-endian, byte by
// byte).
[[gnu::always_inline]] inline char* find_quote(char* p, char* end, bool& unusual) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ones = 0x0101010101010101ull;
        constexpr std::uint64_t highs = 0x8080808080808080ull;
        // The high bit of each byte equal to `c`, and possibly of bytes
        // after the first one equal to it, never before.
        auto bytes_equal = [](std::uint64_t word, char c) {
            std::uint64_t x = word ^ (ones * static_cast<unsigned char>(c));
            return (x - ones) & ~x & highs;
        };
        for (int words = 0; words < 4 && end - p >= 8; ++words) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            const std::uint64_t quotes = bytes_equal(word, '\'');
            const std::uint64_t odd = bytes_equal(word, '\r') | bytes_equal(word, '\0');
            if (quotes != 0) {
                const int at = std::countr_zero(quotes) / 8;
                if ((odd & ((std::uint64_t{1} << (8 * at)) - 1)) != 0)
                    unusual = true;
                return p + at;
            }
            if (odd != 0)
                unusual = true;
            p += 8;
        }
    }
    // A long text is searched with memchr, and once more for the bytes
    // that make it unusual.
    if (end - p >= 8) {
        auto* quote = static_cast<char*>(std::memchr(p, '\'', static_cast<std::size_t>(end - p)));
        char* stop = quote ? quote : end;
        const auto length = static_cast<std::size_t>(stop - p);
        if (std::memchr(p, '\r', length) || std::memchr(p, '\0', length))
            unusual = true;
        return stop;
    }
    for (; p != end && *p != '\''; ++p) {
        if (*p == '\r' || *p == '\0')
            unusual = true;
    }
    return p;
}

// The directives of the record format, each taking what standard
// formatted input takes and reporting whether it succeeded. The scan of
// a record is most of the reading of a parts list, so they are inlined
// into it.
class record_scan {
  public:
    explicit record_scan(scan_cursor& cursor) : p_(cursor.position), end_(cursor.end) {}

    // A blank in the format: takes any number of blanks, none at all included.
    [[gnu::always_inline]] void skip_blanks() {
        while (p_ != end_ && is_blank(*p_))
            ++p_;
    }

    // "%Ns" with its text discarded: blanks, then 1 to `width` non-blank
    // characters. Fails only at the end of the input.
    [[gnu::always_inline]] bool word(int width) {
        skip_blanks();
        if (p_ == end_)
            return false;
        for (int taken = 0; taken < width && p_ != end_ && !is_blank(*p_); ++taken)
            ++p_;
        return true;
    }

    // "%[^']": one or more characters up to the next single quote, blanks
    // and line ends included. Fails, taking nothing, at a quote or at the
    // end of the input.
    // Notes in `unusual` whether the text holds a carriage return or a NUL.
    [[gnu::always_inline]] bool field(std::string_view& text, bool& unusual) {
        char* begin = p_;
        p_ = find_quote(p_, end_, unusual);
        if (p_ == begin)
            return false;
        text = {begin, static_cast<std::size_t>(p_ - begin)};
        return true;
    }

    // "%f": blanks, then the longest beginning of a decimal number. The
    // characters of an incomplete number are taken though the step fails.
    bool real(float& value) {
        skip_blanks();
        if (p_ == end_)
            return false;
        const decimal_item item = scan_decimal_float(p_, end_, value);
        p_ += item.length;
        return item.complete;
    }

  private:
    char*& p_;
    char* end_;
};

}  // namespace

bool scan_record(scan_cursor& cursor, scanned_record& record) {
    record_scan scan(cursor);
    if (!scan.word(1))
        return false;
    [&] {
        if (!scan.field(record.category_number, record.has_return_or_nul))
            return;
        if (!scan.word(3) || !scan.field(record.size, record.has_return_or_nul))
            return;
        if (!scan.word(3) || !scan.field(record.length_text, record.has_return_or_nul))
            return;
        scan.skip_blanks();
        if (!scan.word(2) || !scan.real(record.first_real))
            return;
        if (!scan.word(1) || !scan.real(record.second_real))
            return;
        if (!scan.word(2) || !scan.field(record.description, record.has_return_or_nul))
            return;
        scan.word(1);
    }();
    return true;
}

}  // namespace markquant
