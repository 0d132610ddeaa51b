#include "record_scanner.h"

#include <cstring>

#include "decimal_number.h"

namespace markquant {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The directives of the record format, each taking what standard
// formatted input takes and reporting whether it succeeded.
class record_scan {
  public:
    explicit record_scan(scan_cursor& cursor) : p_(cursor.position), end_(cursor.end) {}

    // A blank in the format: takes any number of blanks, none at all included.
    void skip_blanks() {
        while (p_ != end_ && is_blank(*p_))
            ++p_;
    }

    // "%Ns" with its text discarded: blanks, then 1 to `width` non-blank
    // characters. Fails only at the end of the input.
    bool word(int width) {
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
    bool field(std::string_view& text) {
        char* begin = p_;
        auto* quote =
            static_cast<char*>(std::memchr(p_, '\'', static_cast<std::size_t>(end_ - p_)));
        p_ = quote ? quote : end_;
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
        decimal_item item = scan_decimal_item(p_, end_);
        const char* number = p_;
        p_ += item.length;
        if (!item.complete)
            return false;
        value = decimal_to_float({number, item.length});
        return true;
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
        if (!scan.field(record.category_number))
            return;
        if (!scan.word(3) || !scan.field(record.size))
            return;
        if (!scan.word(3) || !scan.field(record.length_text))
            return;
        scan.skip_blanks();
        if (!scan.word(2) || !scan.real(record.first_real))
            return;
        if (!scan.word(1) || !scan.real(record.second_real))
            return;
        if (!scan.word(2) || !scan.field(record.description))
            return;
        scan.word(1);
    }();
    return true;
}

bool scan_record(scan_cursor& cursor, parts_row& row) {
    scanned_record record;
    if (!scan_record(cursor, record))
        return false;
    // Each text is terminated where it ends. Every such place holds the
    // quote that the next step of the scan took, or is the end of the
    // input, so the terminators go in once the scan is over without
    // changing it.
    auto terminated = [](std::string_view text, const char*& to) {
        if (text.empty())
            return;
        const_cast<char*>(text.data())[text.size()] = '\0';
        to = text.data();
    };
    terminated(record.category_number, row.category_number);
    terminated(record.size, row.size);
    terminated(record.length_text, row.length_text);
    terminated(record.description, row.description);
    row.first_real = record.first_real;
    row.second_real = record.second_real;
    return true;
}

}  // namespace markquant
