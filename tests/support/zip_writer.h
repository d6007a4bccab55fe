#pragma once

// Zip archives built in memory, for tests that need workbooks of their own making.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace corvane::testing {

/// One member of an archive: its content is each piece's text repeated that many times, in order (so a
/// member can unpack to far more than the test holds in memory).
struct ZipMember {
    std::string name;
    std::vector<std::pair<std::string, std::size_t>> pieces;
};

/// A member whose content is the text once.
ZipMember zip_member(std::string name, std::string content);

/// The archive of the members, each deflated, with correct sizes and checksums (members below 4 GiB).
std::string zip_archive(const std::vector<ZipMember>& members);

/// An Office Open XML workbook whose first worksheet holds the rows (the first is the header): numbers as
/// numeric cells, everything else as inline strings. With `sheet` false the worksheet part is left out.
std::string xlsx_workbook(const std::vector<std::vector<std::string>>& rows, bool sheet = true);

}  // namespace corvane::testing
