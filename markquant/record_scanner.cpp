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

// The first single quote in [p, end), or end; sets `control` when a
// carriage return, a line feed or a NUL byte comes before it (and may for
// other control characters below code 14). Texts are mostly short, so their
// first bytes are searched eight at a time in place rather than by memchr
// (on a machine that does not keep its words little-endian, byte by byte).
// In a longer text only carriage returns and NULs are looked for, and
// `long_text` is set instead.
[[gnu::always_inline]] inline char* find_quote(char* p, char* end, bool& control, bool& long_text) {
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
            // The high bit of each byte below 14, and possibly of bytes
            // after the first one, never before.
            const std::uint64_t controls = (word - ones * 14) & ~word & highs;
            if (quotes != 0) {
                const int at = std::countr_zero(quotes) / 8;
                if ((controls & ((std::uint64_t{1} << (8 * at)) - 1)) != 0)
                    control = true;
                return p + at;
            }
            if (controls != 0)
                control = true;
            p += 8;
        }
    }
    // A long text is searched with memchr, and once more for each of the
    // bytes that must be translated.
    if (end - p >= 8) {
        auto* quote = static_cast<char*>(std::memchr(p, '\'', static_cast<std::size_t>(end - p)));
        char* stop = quote ? quote : end;
        const auto length = static_cast<std::size_t>(stop - p);
        if (std::memchr(p, '\r', length) || std::memchr(p, '\0', length))
            control = true;
        long_text = true;
        return stop;
    }
    for (; p != end && *p != '\''; ++p) {
        if (static_cast<unsigned char>(*p) < 14)
            control = true;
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

    bool at_end() const { return p_ == end_; }
    char* position() const { return p_; }

    // A blank in the format: takes any number of blanks, none at all
    // included, and counts the line feeds among them.
    [[gnu::always_inline]] void skip_blanks() {
        for (; p_ != end_ && is_blank(*p_); ++p_)
            line_feeds_ += *p_ == '\n';
    }

    // The line feeds skipped since the last call.
    std::size_t take_line_feeds() {
        const std::size_t count = line_feeds_;
        line_feeds_ = 0;
        return count;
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

    // The same for a delimiter item of the format, `token` (of non-blank
    // characters, as wide as the directive): notes whether the item taken
    // is exactly the token.
    template <std::size_t size>
    [[gnu::always_inline]] bool delimiter(const char (&token)[size]) {
        constexpr int width = static_cast<int>(size) - 1;
        skip_blanks();
        if (end_ - p_ >= width && std::memcmp(p_, token, width) == 0) {
            p_ += width;
            return true;
        }
        exact_ = false;
        return word(width);
    }

    // Whether every delimiter item taken so far was exactly its token.
    bool exact() const { return exact_; }
    bool control() const { return control_; }
    bool long_text() const { return long_text_; }

    // "%[^']": one or more characters up to the next single quote, blanks
    // and line ends included. Fails, taking nothing, at a quote or at the
    // end of the input. Notes whether the text holds a control character
    // below code 14 (control()) or was long (long_text()).
    [[gnu::always_inline]] bool field(std::string_view& text) {
        char* begin = p_;
        p_ = find_quote(p_, end_, control_, long_text_);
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
    std::size_t line_feeds_ = 0;
    bool exact_ = true;
    bool control_ = false;
    bool long_text_ = false;
};

}  // namespace

bool scan_record(scan_cursor& cursor, scanned_record& record) {
    record_scan scan(cursor);
    scan.skip_blanks();
    record.line_feeds_before = scan.take_line_feeds();
    if (scan.at_end())
        return false;
    record.opening = scan.position();
    const bool stored = [&] {
        scan.delimiter("'");
        if (!scan.field(record.category_number))
            return false;
        if (!scan.delimiter("','") || !scan.field(record.size))
            return false;
        if (!scan.delimiter("','") || !scan.field(record.length_text))
            return false;
        scan.skip_blanks();
        if (!scan.delimiter("',") || !scan.real(record.first_real))
            return false;
        if (!scan.delimiter(",") || !scan.real(record.second_real))
            return false;
        if (!scan.delimiter(",'") || !scan.field(record.description))
            return false;
        return scan.delimiter("'");
    }();
    record.items_exact = stored && scan.exact();
    record.has_control = scan.control();
    record.has_long_text = scan.long_text();
    record.line_feeds_inside = scan.take_line_feeds();
    return true;
}

void record_check::after_unusual_record(const char* opening, const char* end) {
    // The line feeds of its texts count too; the record ends on a clean
    // line when a line feed follows its last non-blank character (it
    // begins with one).
    for (const char* p = opening;; ++p) {
        p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (!p)
            break;
        ++line_feeds_;
    }
    const char* p = end;
    while (is_blank(p[-1]) && p[-1] != '\n')
        --p;
    line_clean_ = p[-1] == '\n';
}

}  // namespace markquant
