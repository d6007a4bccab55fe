#pragma once

#include <string>
#include <string_view>

namespace corvane {

/// The byte with A-Z turned into a-z; every other byte (UTF-8 included) unchanged.
constexpr char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

/// Copy of text with A-Z turned into a-z and every other byte unchanged, whatever the locale.
std::string lower_ascii(std::string_view text);

}  // namespace corvane
