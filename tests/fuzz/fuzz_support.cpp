/*
 * Names raw fuzz bytes as an upload, checks the tables read from them, and turns one flat input
 * into a workbook archive. split_parts cuts the input into named parts and stored_zip packs those
 * into a zip held in memory, while join_parts writes the flat form that seeds are stored in.
 * Splitting and joining index the same name list, so its order belongs to the seed format. A
 * broken table promise is not returned to the caller: it ends the process.
 */
#include "fuzz/fuzz_support.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

#include "corvane/base/text.h"
#include "corvane/base/utf8.h"
#include "corvane/core/table.h"

namespace corvane::fuzz {

namespace {

// The eight bytes an OLE compound file starts with, the container of old binary workbooks. None of
// them is zero, so the length taken from the literal is the full eight.
constexpr std::string_view COMPOUND_FILE_SIGNATURE = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

// Remainders of each byte value under the bit-reversed CRC-32 polynomial, so crc32 can take a byte
// a step instead of a bit. Entry 0 stays 0 and entry 1 ends as 0x77073096.
std::array<std::uint32_t, 256> crc_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

std::uint32_t crc32(std::string_view bytes) {
    static const std::array<std::uint32_t, 256> table = crc_table();
    // Starting from all ones makes leading zero bytes change the result. The last line flips the
    // bits back, so empty content gives 0.
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char byte : bytes)
        c = table[(c ^ byte) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Low byte first, as zip fields are laid out; bits above the sixteenth are dropped. The value 20
// becomes the bytes 14 00 in hex.
void put16(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

// Low half first, so 0x04034b50 comes out as 50 4B 03 04, the "PK" start that name_by_content
// looks for.
void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

[[noreturn]] void broken(const char* promise, std::string_view detail) {
    // The detail is a view with no closing zero, so its length has to be passed as the precision.
    std::fprintf(stderr, "table breaks its promise: %s (%.*s)\n", promise, static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

}  // namespace

void check_table(const core::Table& table) {
    std::unordered_set<std::string_view> names;
    for (const auto& column : table.columns) {
        if (!names.insert(column.name).second)
            broken("distinct column names", column.name);
        if (!is_valid_utf8(column.name))
            broken("column names in UTF-8", column.name);
        // Runs ahead of the cell loop, which goes by the column's own length rather than the
        // table's.
        if (column.size() != table.row_count())
            broken("columns as long as the table", column.name);
        for (std::size_t row = 0; row < column.size(); ++row)
            if (column.kind(row) == core::CellKind::text && !is_valid_utf8(column.text(row)))
                broken("texts in UTF-8", column.text(row));
    }
}

std::string name_by_content(std::string_view data) {
    if (data.starts_with("PK") || data.starts_with(COMPOUND_FILE_SIGNATURE))
        return "upload.xlsx";
    // Skips blanks and the bytes of a UTF-8 byte order mark, so markup behind them is still seen
    // as markup. Empty or blank input finds nothing and counts as CSV.
    std::size_t first = data.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    if (first == std::string_view::npos || data[first] != '<')
        return "upload.csv";
    // Only the first 4096 bytes are searched, in lower case so that "<HTML" matches too. Markup
    // whose first such tag comes later is named ".xml".
    std::string head = lower_ascii(data.substr(0, 4096));
    if (head.find("<html") != std::string::npos || head.find("<table") != std::string::npos ||
        head.find("<!doctype html") != std::string::npos)
        return "upload.html";
    return "upload.xml";
}

bool reaches_legacy_library(std::string_view data, std::string_view filename) {
    std::string name = lower_ascii(filename);
    bool workbook = name.ends_with(".xlsx") || name.ends_with(".xlsm") || name.ends_with(".xls");
    // Both conditions count: a compound file named ".csv" gives false, and so does a zip named
    // ".xls".
    return workbook && data.starts_with(COMPOUND_FILE_SIGNATURE);
}

const std::vector<std::string_view>& workbook_part_names() {
    static const std::vector<std::string_view> names = {
        "[Content_Types].xml",
        "_rels/.rels",
        "xl/workbook.xml",
        "xl/_rels/workbook.xml.rels",
        "xl/worksheets/sheet1.xml",
        "xl/worksheets/sheet2.xml",
        "xl/worksheets/sheet3.xml",
        "xl/sharedStrings.xml",
        "xl/styles.xml",
        "xl/worksheets/_rels/sheet1.xml.rels",
        "docProps/app.xml",
        "xl/theme/theme1.xml",
    };
    return names;
}

std::vector<std::pair<std::string, std::string>> split_parts(std::string_view input) {
    const auto& names = workbook_part_names();
    std::vector<std::pair<std::string, std::string>> parts;
    while (!input.empty()) {
        std::size_t end = input.find('\0');
        std::string_view record = input.substr(0, end);
        // With no zero byte left, the record was the whole rest, and emptying the input ends the
        // loop.
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        if (record.empty())
            continue;
        // The remainder lets any byte pick a name: "A" is 65, and 65 % 12 = 5 gives sheet2.xml.
        // Two records may pick the same name, and both are kept.
        std::string_view name = names[static_cast<unsigned char>(record[0]) % names.size()];
        parts.emplace_back(std::string(name), std::string(record.substr(1)));
    }
    return parts;
}

std::string join_parts(const std::vector<std::pair<std::string, std::string>>& parts) {
    const auto& names = workbook_part_names();
    std::string out;
    for (const auto& [name, content] : parts) {
        for (std::size_t index = 0; index < names.size(); ++index) {
            if (names[index] != name)
                continue;
            if (!out.empty())
                out.push_back('\0');
            out.push_back(static_cast<char>(index));
            out.append(content);
        }
    }
    return out;
}

std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& parts) {
    std::string out;
    std::string directory;
    for (const auto& [name, content] : parts) {
        // Taken before the header is written, because the directory must point at the header's
        // first byte. A first part with a 13-byte name and 5 bytes of content takes 30 + 13 + 5 =
        // 48 bytes, so the second starts at 48.
        std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        std::uint32_t crc = crc32(content);
        auto size = static_cast<std::uint32_t>(content.size());
        put32(out, 0x04034b50);  // local file header
        put16(out, 20);          // version needed
        put16(out, 0);           // flags
        put16(out, 0);           // method: stored
        put32(out, 0);           // time and date
        put32(out, crc);
        // Compressed and uncompressed size, equal because the content is stored as it is.
        put32(out, size);
        put32(out, size);
        put16(out, static_cast<std::uint32_t>(name.size()));
        put16(out, 0);  // extra field length
        out.append(name);
        out.append(content);

        put32(directory, 0x02014b50);  // central directory header
        put16(directory, 20);          // version made by
        put16(directory, 20);          // version needed
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, crc);
        put32(directory, size);
        put32(directory, size);
        put16(directory, static_cast<std::uint32_t>(name.size()));
        put16(directory, 0);  // extra
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        put32(directory, 0);  // external attributes
        put32(directory, offset);
        directory.append(name);
    }
    // Must be read before the directory is appended, while the end of the entries is still the end
    // of the output.
    auto directory_offset = static_cast<std::uint32_t>(out.size());
    out.append(directory);
    put32(out, 0x06054b50);  // end of central directory
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(parts.size()));
    put16(out, static_cast<std::uint32_t>(parts.size()));
    put32(out, static_cast<std::uint32_t>(directory.size()));
    put32(out, directory_offset);
    put16(out, 0);  // comment length
    return out;
}

}  // namespace corvane::fuzz
