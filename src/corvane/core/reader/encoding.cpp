/*
 * Turns the raw bytes of a file into UTF-8 text. Utf8Text picks the route from the leading mark:
 * UTF-16 is decoded into its own storage, while other input is borrowed if it is valid UTF-8 and
 * repaired into storage if not. convert_to_utf8 is a separate route through iconv, for callers
 * that name a character set. Both decoding routes put a replacement character where input cannot
 * be decoded and carry on, so damaged bytes do not fail the conversion.
 */
#include "corvane/core/reader/encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "corvane/base/utf8.h"

namespace corvane::core::detail {

ByteOrderMark detect_byte_order_mark(std::string_view data) {
    if (data.starts_with("\xEF\xBB\xBF"))
        return ByteOrderMark::utf8;
    if (data.starts_with("\xFF\xFE"))
        return ByteOrderMark::utf16_little;
    if (data.starts_with("\xFE\xFF"))
        return ByteOrderMark::utf16_big;
    return ByteOrderMark::none;
}

std::string utf16_to_utf8(std::string_view bytes, bool little_endian) {
    std::string out;
    out.reserve(bytes.size() / 2 + bytes.size() / 4);
    auto unit_at = [&](std::size_t offset) -> std::uint32_t {
        auto first = static_cast<unsigned char>(bytes[offset]);
        auto second = static_cast<unsigned char>(bytes[offset + 1]);
        return little_endian ? (first | (second << 8)) : ((first << 8) | second);
    };
    std::size_t offset = 0;
    while (offset + 1 < bytes.size()) {
        std::uint32_t unit = unit_at(offset);
        offset += 2;
        // A pair is joined only when a low surrogate follows: D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600. Otherwise only the first unit is consumed, so the next one is
        // still decoded on its own.
        if (unit >= 0xD800 && unit <= 0xDBFF && offset + 1 < bytes.size()) {
            std::uint32_t next = unit_at(offset);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                offset += 2;
                append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            out.append(REPLACEMENT_CHARACTER);
            continue;
        }
        append_utf8(out, unit);
    }
    if (offset < bytes.size())
        out.append(REPLACEMENT_CHARACTER);
    return out;
}

std::optional<std::string> convert_to_utf8(std::string_view bytes, const char* charset) {
    iconv_t converter = iconv_open("UTF-8", charset);
    if (converter == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    // The string serves as a raw buffer: its size is the capacity, and used counts the bytes
    // really written until the final resize trims it.
    std::string out(bytes.size() + bytes.size() / 2 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    std::size_t used = 0;
    auto ensure_room = [&](std::size_t room) {
        if (out.size() - used < room)
            out.resize(out.size() * 2 + room);
    };
    while (in_left > 0) {
        // Taken afresh on each pass, since growing the string may move its buffer.
        char* out_pointer = out.data() + used;
        std::size_t out_left = out.size() - used;
        std::size_t result = iconv(converter, &in, &in_left, &out_pointer, &out_left);
        used = static_cast<std::size_t>(out_pointer - out.data());
        if (result != static_cast<std::size_t>(-1))
            break;
        if (errno == E2BIG) {
            ensure_room(out.size());
            continue;
        }
        // An invalid byte, or a sequence cut short at the end: mark it and go on.
        ensure_room(REPLACEMENT_CHARACTER.size());
        std::memcpy(out.data() + used, REPLACEMENT_CHARACTER.data(), REPLACEMENT_CHARACTER.size());
        used += REPLACEMENT_CHARACTER.size();
        // EINVAL means the input ends inside a sequence, so the whole tail becomes one mark;
        // otherwise one byte is skipped and decoding retries at the next.
        std::size_t skip = errno == EINVAL ? in_left : 1;
        in += skip;
        in_left -= skip;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    // A null input makes iconv write out anything it still holds back, which may itself need more
    // room.
    for (;;) {
        char* out_pointer = out.data() + used;
        std::size_t out_left = out.size() - used;
        std::size_t result = iconv(converter, nullptr, nullptr, &out_pointer, &out_left);
        used = static_cast<std::size_t>(out_pointer - out.data());
        if (result != static_cast<std::size_t>(-1) || errno != E2BIG)
            break;
        ensure_room(64);
    }
    iconv_close(converter);
    out.resize(used);
    return valid_utf8(std::move(out));
}

Utf8Text::Utf8Text(std::string_view data) {
    switch (detect_byte_order_mark(data)) {
    case ByteOrderMark::utf16_little:
    case ByteOrderMark::utf16_big:
        storage_ = utf16_to_utf8(data.substr(2), detect_byte_order_mark(data) == ByteOrderMark::utf16_little);
        // A second mark after the one already cut off decodes to these three bytes and would
        // otherwise stay in the text.
        if (storage_.starts_with("\xEF\xBB\xBF"))
            storage_.erase(0, 3);
        view_ = storage_;
        from_utf16_ = true;
        return;
    case ByteOrderMark::utf8: data.remove_prefix(3); break;
    case ByteOrderMark::none: break;
    }
    if (is_valid_utf8(data)) {
        // No copy is made here, so the input must outlive this object.
        view_ = data;
        return;
    }
    storage_ = repair_utf8(data);
    view_ = storage_;
}

std::size_t utf8_prefix_bytes(std::string_view text, std::size_t count) {
    std::size_t offset = 0;
    for (std::size_t seen = 0; seen < count && offset < text.size(); ++seen) {
        ++offset;
        // Continuation bytes (10xxxxxx) belong to the code point before them: for bytes 61 C3 A9
        // and a count of 2, the result is 3.
        while (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80)
            ++offset;
    }
    return offset;
}

}  // namespace corvane::core::detail
