#include "numbered_parts.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#include "dos_text_file.h"
#include "record_scanner.h"

namespace markquant {
namespace {

// The bytes of a text of 1 to 8 bytes in one word: two overlapping loads
// that between them cover every byte. Texts of one length give the same
// word only when they are equal.
std::uint64_t short_text_word(const char* p, std::size_t length) {
    if (length >= 4) {
        std::uint32_t first;
        std::uint32_t last;
        std::memcpy(&first, p, 4);
        std::memcpy(&last, p + length - 4, 4);
        return first | static_cast<std::uint64_t>(last) << 32;
    }
    return static_cast<std::uint64_t>(static_cast<unsigned char>(p[0])) |
           static_cast<std::uint64_t>(static_cast<unsigned char>(p[length / 2])) << 8 |
           static_cast<std::uint64_t>(static_cast<unsigned char>(p[length - 1])) << 16;
}

// The word a text is first told apart by: all of a text of up to 8 bytes,
// the first 8 bytes of a longer one.
std::uint64_t leading_word(std::string_view text) {
    if (text.empty())
        return 0;
    if (text.size() <= 8)
        return short_text_word(text.data(), text.size());
    std::uint64_t word;
    std::memcpy(&word, text.data(), 8);
    return word;
}

// A hash of the text's length and bytes, taken eight at a time; texts of
// a parts list are short, and most fit in one or two words.
std::uint32_t hash_of(std::string_view text, std::uint64_t leading) {
    constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15ull;
    std::uint64_t hash = (text.size() * multiplier) ^ leading;
    if (text.size() > 8) {
        const char* p = text.data() + 8;
        std::size_t left = text.size() - 8;
        for (; left > 8; p += 8, left -= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            hash = (hash * multiplier) ^ word;
        }
        // The last bytes as one word, overlapping the one before.
        std::uint64_t word;
        std::memcpy(&word, text.data() + text.size() - 8, 8);
        hash = (hash * multiplier) ^ word;
    }
    hash *= multiplier;
    hash ^= hash >> 29;
    hash *= multiplier;
    return static_cast<std::uint32_t>(hash >> 32);
}

// A text of the parts list's bytes as the text of its field reads: its
// line ends translated, then cut at a NUL byte; put together in `room`.
std::string_view field_text(std::string_view bytes, std::vector<char>& room) {
    room.assign(bytes.begin(), bytes.end());
    translate_dos_input(room);
    std::string_view text(room.data(), room.size());
    const std::size_t nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

// Scans the records that lie wholly in [begin, end) into rows of the
// table. `text_goes_on` tells whether more of the text follows `end`: a
// record whose scan reaches `end` might then go on, and is left for a scan
// with more of the text in view. (A scan that reaches `end` stops there,
// so one that stops short of it took nothing from beyond.) Gives where the
// first record not scanned begins, `end` when all were.
char* number_records(numbered_parts& parts, char* begin, char* end, bool text_goes_on) {
    std::vector<char> room[4];
    scan_cursor cursor{begin, end};
    scanned_record record;
    for (;;) {
        char* start = cursor.position;
        // A scan that finds only blanks has taken them all: none of them
        // matters to the record after them.
        if (!scan_record(cursor, record))
            return end;
        if (text_goes_on && cursor.position == end)
            return start;
        // A text without carriage returns and NULs (the usual case) is its
        // own bytes.
        if (record.has_return_or_nul) {
            record.category_number = field_text(record.category_number, room[0]);
            record.size = field_text(record.size, room[1]);
            record.length_text = field_text(record.length_text, room[2]);
            record.description = field_text(record.description, room[3]);
        }
        parts.add(record.category_number, record.size, record.length_text, record.description,
                  record.first_real, record.second_real);
        record = scanned_record();
    }
}

}  // namespace

std::uint32_t text_numbering::number_of(std::string_view text) {
    if ((lengths_.size() + 1) * 2 > slots_.size())
        grow();
    const std::uint64_t leading = leading_word(text);
    const std::uint32_t hash = hash_of(text, leading);
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash & mask;
    for (;; slot = (slot + 1) & mask) {
        const text_slot& entry = slots_[slot];
        if (entry.number_plus_one == 0)
            break;
        if (entry.hash != hash || entry.leading != leading)
            continue;
        const std::uint32_t number = entry.number_plus_one - 1;
        // Equal leading words settle it for texts of up to 8 bytes.
        if (lengths_[number] == text.size() &&
            (text.size() <= 8 || std::memcmp(storage_.data() + starts_[number] + 8, text.data() + 8,
                                             text.size() - 8) == 0))
            return number;
    }
    // Texts are numbered in 32 bits, like the rows that hold them.
    if (lengths_.size() >= std::numeric_limits<std::uint32_t>::max() - 1)
        throw std::length_error("parts texts");
    const auto number = static_cast<std::uint32_t>(lengths_.size());
    starts_.push_back(storage_.size());
    lengths_.push_back(text.size());
    // Room for the text and its NUL at once, so that a long text is not
    // copied twice.
    if (storage_.capacity() - storage_.size() < text.size() + 1)
        storage_.reserve(std::max(storage_.capacity() * 2, storage_.size() + text.size() + 1));
    storage_.insert(storage_.end(), text.begin(), text.end());
    storage_.push_back('\0');
    slots_[slot] = {hash, number + 1, leading};
    return number;
}

void text_numbering::grow() {
    std::vector<text_slot> slots(std::max<std::size_t>(16, slots_.size() * 2));
    const std::size_t mask = slots.size() - 1;
    for (const text_slot& entry : slots_) {
        if (entry.number_plus_one == 0)
            continue;
        std::size_t slot = entry.hash & mask;
        while (slots[slot].number_plus_one != 0)
            slot = (slot + 1) & mask;
        slots[slot] = entry;
    }
    slots_.swap(slots);
}

void numbered_parts::add(std::string_view category_number, std::string_view size,
                         std::string_view length_text, std::string_view description,
                         float first_real, float second_real) {
    // Rows are numbered in 32 bits; a table beyond that does not fit in
    // memory anyway.
    if (rows.size() >= std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("parts table");
    rows.push_back({category_numbers.number_of(category_number), sizes.number_of(size),
                    length_texts.number_of(length_text), descriptions.number_of(description),
                    first_real, second_real});
}

numbered_parts number_parts_list(std::string_view dos_text) {
    numbered_parts parts;
    dos_text.remove_prefix(byte_order_mark_length(dos_text));
    std::vector<char> text(dos_text.begin(), dos_text.end());
    const std::size_t ctrl_z = dos_text.find('\x1A');
    if (ctrl_z != std::string_view::npos)
        text.resize(ctrl_z);
    number_records(parts, text.data(), text.data() + text.size(), false);
    return parts;
}

numbered_parts read_numbered_parts_list(const char* file_name, std::size_t piece_size) {
    numbered_parts parts;
    dos_text_reader reader(file_name);
    // The text goes through a buffer of a piece or more: what is left of a
    // record at its end moves to its front, and the buffer doubles when that
    // is more than half of it, so that a record of any size comes whole
    // into view and no byte is scanned more than a few times.
    // A file smaller than a piece, whose size is known, is read whole into
    // a buffer that just holds it.
    std::size_t buffer_size = std::max<std::size_t>(piece_size, 2);
    if (reader.file_size() != 0 && reader.file_size() < buffer_size)
        buffer_size = std::max<std::size_t>(reader.file_size() + 1, 2);
    std::unique_ptr<char[]> buffer(new char[buffer_size]);
    std::size_t kept = 0;
    std::size_t scanned = 0;
    bool room_asked = false;
    for (;;) {
        if (kept * 2 > buffer_size) {
            std::unique_ptr<char[]> larger(new char[buffer_size * 2]);
            std::memcpy(larger.get(), buffer.get(), kept);
            buffer = std::move(larger);
            buffer_size *= 2;
        }
        const std::size_t got = reader.read(buffer.get() + kept, buffer_size - kept);
        const bool text_goes_on = got != 0;
        char* end = buffer.get() + kept + got;
        char* rest = number_records(parts, buffer.get(), end, text_goes_on);
        if (!text_goes_on)
            return parts;
        scanned += static_cast<std::size_t>(rest - buffer.get());
        kept = static_cast<std::size_t>(end - rest);
        std::memmove(buffer.get(), rest, kept);
        // Room for the rows of the whole list at once, from the size of the
        // file and the rows of its first piece, spares the table its
        // regrowing; a list that holds more rows than that grows it as
        // usual. It is held to a row per sixteen bytes, the most that whole
        // records can take.
        if (!room_asked && parts.rows.size() >= 1024 && reader.file_size() > scanned) {
            room_asked = true;
            const double rows_per_byte =
                static_cast<double>(parts.rows.size()) / static_cast<double>(scanned);
            const double rest_of_file = static_cast<double>(reader.file_size() - scanned);
            const std::size_t expected =
                parts.rows.size() +
                static_cast<std::size_t>(rest_of_file * std::min(rows_per_byte, 1.0 / 16) * 1.01);
            parts.rows.reserve(expected);
        }
    }
}

numbered_parts number_rows(const std::vector<parts_row>& rows) {
    numbered_parts parts;
    parts.rows.reserve(rows.size());
    for (const parts_row& row : rows) {
        parts.add(row.category_number, row.size, row.length_text, row.description, row.first_real,
                  row.second_real);
    }
    return parts;
}

}  // namespace markquant
