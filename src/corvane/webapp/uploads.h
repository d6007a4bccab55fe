#pragma once

#include <array>
#include <string>
#include <string_view>

namespace corvane::webapp {

/// File-name extensions accepted for uploads, lower case, with the dot.
inline constexpr std::array<std::string_view, 7> ALLOWED_EXT = {".csv", ".tsv", ".xls", ".xlsx",
                                                                ".xml", ".htm", ".html"};

/// An uploaded file: its bytes and the name it came under.
struct Upload {
    std::string data;
    std::string filename;
};

/// The extension of a file name: from the last dot of its last path component, lower-cased;
/// empty without a dot or when the only dot is the component's first character.
std::string file_extension(std::string_view filename);

/// True when the file name's extension is one of ALLOWED_EXT.
bool is_allowed_upload(std::string_view filename);

}  // namespace corvane::webapp
