#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane {

/// U+FFFD, the replacement character, encoded as UTF-8.
inline constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";
/// U+FFFD as a code point.
inline constexpr char32_t REPLACEMENT_CODE = 0xFFFD;

/// Appends the UTF-8 encoding of a code point (at most U+10FFFF) to out.
void append_utf8(std::string& out, char32_t code);

/// Length of the well-formed UTF-8 sequence that starts at text[at] (no surrogates, no overlong
/// forms, nothing beyond U+10FFFF), or 0 when none starts there. at must be below text.size().
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

/// True when text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

/// Copy of text with every maximal ill-formed UTF-8 subpart replaced by one U+FFFD, as readers of
/// files are advised to do.
std::string repair_utf8(std::string_view text);

/// text itself when it is valid UTF-8, otherwise its repaired copy.
std::string valid_utf8(std::string text);

/// The code points of UTF-8 text; each byte that starts no well-formed sequence becomes one U+FFFD.
std::u32string decode_utf8(std::string_view text);

/// Copy of text with each byte that starts no well-formed sequence replaced by one U+FFFD
/// (what decode_utf8 reads, encoded again).
std::string repair_utf8_bytewise(std::string_view text);

}  // namespace corvane
