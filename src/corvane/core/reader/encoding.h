#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/base/utf8.h"

namespace corvane::core::detail {

/// Byte-order marks the readers recognise at the very start of a file.
enum class ByteOrderMark { none, utf8, utf16_little, utf16_big };

/// The byte-order mark at the start of data, if any.
ByteOrderMark detect_byte_order_mark(std::string_view data);

/// Decodes UTF-16 code units (no byte-order mark) to UTF-8; lone surrogates and a dangling odd byte become U+FFFD.
std::string utf16_to_utf8(std::string_view bytes, bool little_endian);

/// Converts bytes in the named character set to UTF-8 (invalid bytes become U+FFFD);
/// absent when the character set is unknown.
std::optional<std::string> convert_to_utf8(std::string_view bytes, const char* charset);

/// Text of a file as UTF-8: a UTF-8 mark is dropped, UTF-16 (by its mark) is decoded, invalid
/// bytes are replaced. The input is not copied when it is already valid UTF-8.
class Utf8Text {
public:
    explicit Utf8Text(std::string_view data);
    Utf8Text(const Utf8Text&) = delete;
    Utf8Text& operator=(const Utf8Text&) = delete;

    /// The decoded text.
    std::string_view view() const { return view_; }
    /// True when the text was decoded from UTF-16.
    bool from_utf16() const { return from_utf16_; }
    /// True when the text is a copy (decoded or repaired) rather than the input's own bytes.
    bool copied() const { return view_.data() == storage_.data(); }

private:
    std::string storage_;
    std::string_view view_;
    bool from_utf16_ = false;
};

/// Number of bytes taken by the first count code points of UTF-8 text (all of it if shorter).
std::size_t utf8_prefix_bytes(std::string_view text, std::size_t count);

}  // namespace corvane::core::detail
