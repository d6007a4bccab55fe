#pragma once

// What the fuzz targets share: naming an input by its content, keeping the legacy-workbook
// library to its own target, and packing workbook parts into a zip.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::core {
struct Table;
}

namespace corvane::fuzz {

/// The fuzzer's bytes as text.
inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

/// A file name whose ending routes the bytes to the reader a user's upload of them would most
/// likely meet: ".xlsx" for a zip, ".html" or ".xml" for markup, ".csv" for anything else.
std::string name_by_content(std::string_view data);

/// True when reading the bytes under this name would call the legacy-workbook library. It has a
/// known out-of-bounds read on damaged files, so only the .xls target, which contains that
/// fault, may reach it; the other targets skip such inputs.
bool reaches_legacy_library(std::string_view data, std::string_view filename);

/// Aborts, so the fuzzer keeps the input, unless the table keeps what every reader promises:
/// distinct column names in valid UTF-8, every column as long as the table, texts in valid UTF-8.
void check_table(const core::Table& table);

/// The part names an Office Open XML workbook is read through, in the order the first byte of a
/// part record picks them.
const std::vector<std::string_view>& workbook_part_names();

/// Splits a part-list input into (name, content) pairs: records separated by a zero byte, each
/// record's first byte picking its name from workbook_part_names() and the rest its content.
std::vector<std::pair<std::string, std::string>> split_parts(std::string_view input);

/// The inverse of split_parts for names in workbook_part_names(); other names are left out.
std::string join_parts(const std::vector<std::pair<std::string, std::string>>& parts);

/// A zip archive holding the parts uncompressed ("stored"), with correct CRC-32 checksums, so the
/// reader sees the fuzzed bytes rather than a checksum error.
std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& parts);

}  // namespace corvane::fuzz
