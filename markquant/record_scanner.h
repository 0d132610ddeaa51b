// The scanner of one record of the parts list. A record is what one scan
// of the format "%1s%[^']%3s%[^']%3s%[^']  %2s%f%1s%f%2s%[^']%1s" takes,
// as standard formatted input would take it, for example
//     '3','6','126.5',10.25,-4,'SAMPLE DESCRIPTION'
// Line ends count as blanks where blanks are skipped and belong to the text
// inside a quoted field. The scan stops at the first step that fails; the
// next scan starts at the first character this one did not take.
//
// A record is read whole when all 13 of its items were stored, its
// delimiter items are exactly the format's quotes and commas (', ',', ',',
// ',  ,  ,'  and '), nothing but blanks stands before its opening quote on
// its line and nothing but blanks after its closing quote up to the line
// end or the end of the text. record_check follows the records in file
// order and names the lines on which the others begin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace markquant {

// The unread part of a parts list's text. `end` must point at a writable
// byte after the text, which the scan may set to NUL.
struct scan_cursor {
    char* position;
    char* end;
};

// One record as scanned: its four texts as they stand in the parts list's
// text (a text the scan did not reach is empty), its reals (0.0 where the
// scan did not reach them).
struct scanned_record {
    std::string_view category_number;
    std::string_view size;
    std::string_view length_text;
    std::string_view description;
    float first_real = 0.0f;
    float second_real = 0.0f;
    // Where the record's first item stands (its opening quote, in a record
    // read whole).
    const char* opening = nullptr;
    // The line feeds among the blanks before the first item, and among the
    // blanks the scan skipped after it (those in its texts not counted).
    std::size_t line_feeds_before = 0;
    std::size_t line_feeds_inside = 0;
    // Whether all 13 items were stored and the delimiter items are exactly
    // the format's quotes and commas.
    bool items_exact = false;
    // Whether a text holds a carriage return or a NUL byte, which its
    // translation drops or cuts at. Set too for a short text that holds a
    // line feed or another control character below code 14.
    bool has_control = false;
    // Whether a text was long enough to be searched in long steps, which
    // do not look for line feeds.
    bool has_long_text = false;
};

// Scans one record at the cursor into `record` and moves the cursor past
// what it took, leaving the text as it is. Returns false when only blanks
// were left: the parts list has ended, and of the record only
// line_feeds_before is set, to the line feeds among those blanks.
bool scan_record(scan_cursor& cursor, scanned_record& record);

// The lines of a parts list on which a record begins that was not read
// whole, counted from 1 in the text as read (a carriage return before a
// line feed dropped, a byte-order mark and a final Ctrl-Z not part of it),
// each once: the first ten in file order and how many there are in all.
struct misread_lines {
    static constexpr std::size_t named_count = 10;
    std::uint64_t named[named_count] = {};
    std::uint64_t count = 0;

    // Adds the line of a record not read whole. Records come in file
    // order, so a line already added is the last one.
    void add(std::uint64_t line) {
        if (count != 0 && last_ == line)
            return;
        if (count < named_count)
            named[count] = line;
        ++count;
        last_ = line;
    }
    bool operator==(const misread_lines&) const = default;

  private:
    std::uint64_t last_ = 0;
};

// Follows the scans of a parts list's text in file order, through any
// number of buffers, and tells which records were read whole. Whether
// only blanks follow a record's closing quote on its line is known from
// the next scan, so a record's verdict comes with the scan after it.
class record_check {
  public:
    // After a scan that gave a record and ended at `end`, before anything
    // in the record's text is changed.
    void record_scanned(const scanned_record& record, const char* end) {
        const bool opens_line = line_clean_ || record.line_feeds_before != 0;
        line_feeds_ += record.line_feeds_before;
        const std::uint64_t line = line_feeds_ + 1;
        if (waiting_) {
            waiting_ = false;
            if (!opens_line)
                misread_.add(waiting_line_);
        }
        if (record.items_exact && opens_line) {
            waiting_ = true;
            waiting_line_ = line;
        } else {
            misread_.add(line);
        }
        if (record.items_exact && !record.has_control && !record.has_long_text) {
            line_feeds_ += record.line_feeds_inside;
            line_clean_ = false;
        } else {
            after_unusual_record(record.opening, end);
        }
    }

    // After the scan that found only blanks, up to the end of the text
    // (`text_ended`) or of the buffer in view.
    void blanks_scanned(const scanned_record& record, bool text_ended) {
        line_feeds_ += record.line_feeds_before;
        if (record.line_feeds_before != 0)
            line_clean_ = true;
        if (text_ended)
            waiting_ = false;
    }

    const misread_lines& misread() const { return misread_; }

  private:
    void after_unusual_record(const char* opening, const char* end);

    // The line feeds before the position the scans have reached.
    std::uint64_t line_feeds_ = 0;
    // Whether only blanks stand between the last line feed (or the start
    // of the text) and that position.
    bool line_clean_ = true;
    // A record whose items are exact and that opens its line, waiting for
    // what follows its closing quote.
    bool waiting_ = false;
    std::uint64_t waiting_line_ = 0;
    misread_lines misread_;
};

}  // namespace markquant
