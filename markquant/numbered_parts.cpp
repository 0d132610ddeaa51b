#include "numbered_parts.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#include "dos_text_file.h"
#include "record_scanner.h"
#include "text_numbering_lookup.h"

namespace markquant {
namespace {

// A text of the parts list's bytes as the text of its field reads: its
// line ends translated, then cut at a NUL byte. The translation only drops
// bytes, so it is made in place.
std::string_view field_text(std::string_view bytes) {
    if (bytes.empty())
        return bytes;
    char* text = const_cast<char*>(bytes.data());
    const std::size_t kept = translate_line_ends(text, bytes.size());
    const void* nul = std::memchr(text, '\0', kept);
    return {text, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : kept};
}

}  // namespace

char* number_records(numbered_parts& parts, record_check& check, char* begin, char* end,
                     bool text_goes_on, std::size_t hold_from, bool& held) {
    scan_cursor cursor{begin, end};
    scanned_record record;
    for (;;) {
        char* start = cursor.position;
        // A scan that finds only blanks has taken them all: of them only
        // their line feeds matter to the record after them.
        if (!scan_record(cursor, record)) {
            check.blanks_scanned(record, !text_goes_on);
            return end;
        }
        if (text_goes_on && cursor.position == end)
            return start;
        check.record_scanned(record, cursor.position);
        // A text without carriage returns and NULs (the usual case) is its
        // own bytes.
        if (record.has_control) {
            record.category_number = field_text(record.category_number);
            record.size = field_text(record.size);
            record.length_text = field_text(record.length_text);
            record.description = field_text(record.description);
        }
        // Rows are numbered in 32 bits; a table beyond that does not fit in
        // memory anyway.
        if (parts.rows.size() >= std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("parts table");
        parts.rows.push_back(
            {parts.category_numbers.number_in_buffer(record.category_number, hold_from, held),
             parts.sizes.number_in_buffer(record.size, hold_from, held),
             parts.length_texts.number_in_buffer(record.length_text, hold_from, held),
             parts.descriptions.number_in_buffer(record.description, hold_from, held),
             record.first_real, record.second_real});
        record = scanned_record();
    }
}

std::uint32_t text_numbering::add(std::string_view text, bool hold, std::uint64_t hash,
                                  std::size_t slot) {
    // Texts are numbered in 32 bits, like the rows that hold them.
    if (count_ >= std::numeric_limits<std::uint32_t>::max() - 1)
        throw std::length_error("parts texts");
    const std::uint32_t number = count_;
    if (hold) {
        held_.push_back({number, text});
    } else {
        // Room for the text and its NUL at once, so that a long text is not
        // copied twice.
        if (storage_.capacity() - storage_.size() < text.size() + 1)
            storage_.reserve(std::max(storage_.capacity() * 2, storage_.size() + text.size() + 1));
        storage_.insert(storage_.end(), text.begin(), text.end());
        storage_.push_back('\0');
    }
    const std::size_t end = storage_.size();
    if (wide_ends_.empty() && end > std::numeric_limits<std::uint32_t>::max()) {
        wide_ends_.assign(ends_.begin(), ends_.end());
        ends_ = decltype(ends_)();
    }
    if (wide_ends_.empty())
        ends_.push_back(static_cast<std::uint32_t>(end));
    else
        wide_ends_.push_back(end);
    ++count_;
    slots_[slot] = (static_cast<std::uint32_t>(hash) & ~number_mask_) | (number + 1);
    // The next text finds a free slot in a table at most half full (of
    // 2^32 slots at most, which always keep one free).
    if ((std::size_t{count_} + 1) * 2 > slots_.size() && slot_bits_ < 32)
        grow();
    return number;
}

std::string_view text_numbering::held_view(std::uint32_t number) const {
    auto held =
        std::lower_bound(held_.begin(), held_.end(), number,
                         [](const held_text& entry, std::uint32_t n) { return entry.number < n; });
    return held->text;
}

void text_numbering::reserve(std::size_t texts, std::size_t bytes) {
    storage_.reserve(storage_.size() + bytes);
    if (wide_ends_.empty())
        ends_.reserve(ends_.size() + texts);
}

void text_numbering::drop_index() {
    slots_ = decltype(slots_)();
    slot_bits_ = 0;
    number_mask_ = 0;
}

// Builds the table anew with twice the slots (16 at first), from the texts.
void text_numbering::grow() {
    unsigned bits = std::max(4u, slot_bits_ + 1);
    while ((std::size_t{count_} + 1) * 2 > std::size_t{1} << bits)
        ++bits;
    // A slot holds the number plus one in its low bits, which are no more
    // than 32.
    bits = std::min(bits, 32u);
    slots_ = decltype(slots_)();
    slots_.assign(std::size_t{1} << bits, 0);
    slot_bits_ = bits;
    number_mask_ = bits >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << bits) - 1;
    const std::size_t mask = slots_.size() - 1;
    for (std::uint32_t number = 0; number < count_; ++number) {
        const std::string_view text = view(number);
        const std::uint64_t hash =
            text_lookup::hash_of(text, text_lookup::words_of(text.data(), text.size()));
        std::size_t slot = static_cast<std::size_t>(hash >> (64 - bits));
        while (slots_[slot] != 0)
            slot = (slot + 1) & mask;
        slots_[slot] = (static_cast<std::uint32_t>(hash) & ~number_mask_) | (number + 1);
    }
}

void numbered_parts::drop_indexes() {
    category_numbers.drop_index();
    sizes.drop_index();
    length_texts.drop_index();
    descriptions.drop_index();
}

numbered_parts read_numbered_parts_list(const char* file_name, std::size_t piece_size) {
    numbered_parts parts;
    dos_text_reader reader(file_name);
    // The text goes through a buffer of a piece or more: what is left of a
    // record at its end moves to its front, and the buffer doubles when that
    // is more than half of it, so that a record of any size comes whole
    // into view and no byte is scanned more than a few times. The buffer
    // grows by std::realloc, which moves a large block's pages rather than
    // copying them, so that a huge record is not held twice.
    // A file smaller than a piece, whose size is known, is read whole into
    // a buffer that just holds it. One byte after the buffer's text is room
    // for the NUL of a text that ends there.
    std::size_t buffer_size = std::max<std::size_t>(piece_size, 2);
    if (reader.file_size() != 0 && reader.file_size() < buffer_size)
        buffer_size = std::max<std::size_t>(reader.file_size() + 1, 2);
    auto allocate = [](std::size_t size) {
        std::unique_ptr<char, malloc_deleter> block(static_cast<char*>(std::malloc(size + 1)));
        if (!block)
            throw std::bad_alloc();
        return block;
    };
    const std::size_t first_size = buffer_size;
    std::unique_ptr<char, malloc_deleter> buffer = allocate(buffer_size);
    // A text of half a piece or more is kept in the buffer where it stands
    // instead of copied; the buffer then goes to the table as it is.
    const std::size_t hold_from = std::max<std::size_t>(piece_size / 2, 64);
    std::size_t kept = 0;
    std::size_t scanned = 0;
    bool room_asked = false;
    record_check check;
    for (;;) {
        if (kept * 2 > buffer_size) {
            void* larger = std::realloc(buffer.get(), buffer_size * 2 + 1);
            if (!larger)
                throw std::bad_alloc();
            buffer.release();
            buffer.reset(static_cast<char*>(larger));
            buffer_size *= 2;
        }
        const std::size_t got = reader.read(buffer.get() + kept, buffer_size - kept);
        const bool text_goes_on = got != 0;
        char* end = buffer.get() + kept + got;
        bool held = false;
        char* rest = number_records(parts, check, buffer.get(), end, text_goes_on, hold_from, held);
        if (!text_goes_on) {
            parts.drop_indexes();
            parts.misread = check.misread();
            if (held)
                parts.held_blocks.push_back(std::move(buffer));
            return parts;
        }
        scanned += static_cast<std::size_t>(rest - buffer.get());
        kept = static_cast<std::size_t>(end - rest);
        if (held) {
            // The buffer holds texts of the table: what is left of the text
            // goes on in a new one.
            if (kept * 2 <= first_size)
                buffer_size = first_size;
            std::unique_ptr<char, malloc_deleter> fresh = allocate(buffer_size);
            std::memcpy(fresh.get(), rest, kept);
            parts.held_blocks.push_back(std::move(buffer));
            buffer = std::move(fresh);
        } else {
            std::memmove(buffer.get(), rest, kept);
        }
        // Room for the rows and texts of the whole list at once, from the
        // size of the file and what its first piece held, spares the table
        // and the numberings their regrowing, in which the old and the new
        // block are both in memory; a list that holds more than that grows
        // them as usual. Rows are held to one per sixteen bytes, the most
        // that whole records can take, texts to one per two bytes.
        if (!room_asked && parts.rows.size() >= 1024 && reader.file_size() > scanned) {
            room_asked = true;
            const double scale = static_cast<double>(reader.file_size() - scanned) /
                                 static_cast<double>(scanned) * 1.01;
            const double rest_of_file = static_cast<double>(reader.file_size() - scanned);
            auto expected = [&](std::size_t so_far, double most_per_byte) {
                return static_cast<std::size_t>(
                    std::min(static_cast<double>(so_far) * scale, rest_of_file * most_per_byte));
            };
            parts.rows.reserve(parts.rows.size() + expected(parts.rows.size(), 1.0 / 16));
            for (text_numbering* texts :
                 {&parts.category_numbers, &parts.sizes, &parts.length_texts, &parts.descriptions})
                texts->reserve(expected(texts->count(), 0.5), expected(texts->stored_bytes(), 1.0));
        }
    }
}

}  // namespace markquant
