// Counts the worksheets a legacy workbook lists, from its compound file, without the legacy
// library: the library's time grows with the square of the sheet count, so a workbook listing
// tens of thousands of sheets is turned away before it gets there.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "corvane/core/reader/formats.h"

namespace corvane::core::detail {
namespace {

constexpr std::uint32_t MAX_REGULAR_SECTOR = 0xFFFFFFFA;
constexpr std::size_t HEADER_FAT_ENTRIES = 109;
constexpr std::size_t DIRECTORY_ENTRY_BYTES = 128;
constexpr std::uint8_t STREAM_ENTRY = 2;
constexpr std::uint16_t SHEET_RECORD = 0x0085;
constexpr std::uint16_t END_OF_FILE_RECORD = 0x000A;

std::uint32_t read_u32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

std::uint16_t read_u16(std::string_view bytes, std::size_t at) {
    std::uint16_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

/// A compound file's sectors and allocation table; every read is checked against the file's end.
class CompoundFile {
public:
    static std::optional<CompoundFile> open(std::string_view data) {
        if (data.size() < 512 || !data.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
            return std::nullopt;
        std::uint16_t shift = read_u16(data, 0x1E);
        if (shift != 9 && shift != 12)
            return std::nullopt;
        CompoundFile file(data, std::size_t{1} << shift);
        if (!file.load_allocation_table())
            return std::nullopt;
        return file;
    }

    /// The sectors of the chain that starts at first, or nullopt for a chain that leaves the file or loops.
    std::optional<std::vector<std::uint32_t>> chain(std::uint32_t first) const {
        std::vector<std::uint32_t> sectors;
        for (std::uint32_t sector = first; sector <= MAX_REGULAR_SECTOR; sector = fat_[sector]) {
            // A chain longer than the file has sectors runs in a circle.
            if (sector >= fat_.size() || !sector_bytes(sector) || sectors.size() >= sector_count())
                return std::nullopt;
            sectors.push_back(sector);
        }
        return sectors;
    }

    /// The bytes of one sector, or nullopt when the file ends before it.
    std::optional<std::string_view> sector_bytes(std::uint32_t sector) const {
        std::size_t start = (static_cast<std::size_t>(sector) + 1) * sector_size_;
        if (start > data_.size() || data_.size() - start < sector_size_)
            return std::nullopt;
        return data_.substr(start, sector_size_);
    }

    std::size_t sector_size() const { return sector_size_; }
    std::string_view header() const { return data_.substr(0, 512); }

private:
    CompoundFile(std::string_view data, std::size_t sector_size) : data_(data), sector_size_(sector_size) {}

    std::size_t sector_count() const { return data_.size() / sector_size_; }

    // The allocation table's sectors are listed in the header, then in a chain of index sectors.
    bool load_allocation_table() {
        std::string_view head = header();
        std::vector<std::uint32_t> table_sectors;
        for (std::size_t entry = 0; entry < HEADER_FAT_ENTRIES; ++entry)
            table_sectors.push_back(read_u32(head, 0x4C + entry * 4));
        std::uint32_t index_sector = read_u32(head, 0x44);
        const std::size_t per_index_sector = sector_size_ / 4 - 1;
        for (std::size_t visited = 0; index_sector <= MAX_REGULAR_SECTOR; ++visited) {
            auto bytes = sector_bytes(index_sector);
            if (!bytes || visited >= sector_count())
                return false;
            for (std::size_t entry = 0; entry < per_index_sector; ++entry)
                table_sectors.push_back(read_u32(*bytes, entry * 4));
            index_sector = read_u32(*bytes, per_index_sector * 4);
        }
        const std::size_t declared = read_u32(head, 0x2C);
        if (declared > sector_count() || declared > table_sectors.size())
            return false;
        for (std::size_t index = 0; index < declared; ++index) {
            auto bytes = sector_bytes(table_sectors[index]);
            if (!bytes)
                return false;
            for (std::size_t entry = 0; entry < sector_size_ / 4; ++entry)
                fat_.push_back(read_u32(*bytes, entry * 4));
        }
        return true;
    }

    std::string_view data_;
    std::size_t sector_size_;
    std::vector<std::uint32_t> fat_;
};

/// A stream laid over its sectors, read byte by byte across sector ends.
class Stream {
public:
    Stream(const CompoundFile& file, std::vector<std::uint32_t> sectors, std::size_t size)
        : file_(file), sectors_(std::move(sectors)), size_(size) {}

    std::size_t size() const { return size_; }

    /// The little-endian number of width bytes at offset, or nullopt past the end.
    std::optional<std::uint32_t> number(std::size_t offset, std::size_t width) const {
        if (offset > size_ || size_ - offset < width)
            return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t index = 0; index < width; ++index) {
            std::size_t at = offset + index;
            auto bytes = file_.sector_bytes(sectors_[at / file_.sector_size()]);
            if (!bytes)
                return std::nullopt;
            value |= static_cast<std::uint32_t>(static_cast<unsigned char>((*bytes)[at % file_.sector_size()]))
                     << (8 * index);
        }
        return value;
    }

private:
    const CompoundFile& file_;
    std::vector<std::uint32_t> sectors_;
    std::size_t size_;
};

bool is_workbook_name(std::string_view entry) {
    std::size_t name_bytes = read_u16(entry, 0x40);
    if (name_bytes < 2 || name_bytes > 64)
        return false;
    std::string name;
    for (std::size_t at = 0; at + 2 < name_bytes; at += 2) {
        std::uint16_t unit = read_u16(entry, at);
        if (unit > 0x7F)
            return false;
        char letter = static_cast<char>(unit);
        name += letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter;
    }
    return name == "workbook" || name == "book";
}

/// The workbook stream's first sector and size, from the directory.
std::optional<std::pair<std::uint32_t, std::size_t>> find_workbook_stream(const CompoundFile& file) {
    auto directory = file.chain(read_u32(file.header(), 0x30));
    if (!directory)
        return std::nullopt;
    for (std::uint32_t sector : *directory) {
        std::string_view bytes = *file.sector_bytes(sector);
        for (std::size_t at = 0; at + DIRECTORY_ENTRY_BYTES <= bytes.size(); at += DIRECTORY_ENTRY_BYTES) {
            std::string_view entry = bytes.substr(at, DIRECTORY_ENTRY_BYTES);
            if (static_cast<std::uint8_t>(entry[0x42]) == STREAM_ENTRY && is_workbook_name(entry))
                return std::pair{read_u32(entry, 0x74), static_cast<std::size_t>(read_u32(entry, 0x78))};
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::size_t> count_legacy_sheets(std::string_view data, std::size_t stop_after) {
    auto file = CompoundFile::open(data);
    if (!file)
        return std::nullopt;
    auto stream = find_workbook_stream(*file);
    if (!stream)
        return std::nullopt;
    auto [first, size] = *stream;
    // A stream below the cutoff lives in the mini stream, and is too short to list many sheets.
    if (size < read_u32(file->header(), 0x38))
        return std::nullopt;
    auto sectors = file->chain(first);
    if (!sectors || sectors->size() * file->sector_size() < size)
        return std::nullopt;
    Stream workbook(*file, std::move(*sectors), size);
    // The sheets are listed in the workbook's global records, which end at the first end-of-file record.
    std::size_t sheets = 0;
    for (std::size_t offset = 0; offset + 4 <= workbook.size() && sheets <= stop_after;) {
        auto type = workbook.number(offset, 2);
        auto length = workbook.number(offset + 2, 2);
        if (!type || !length)
            break;
        if (*type == END_OF_FILE_RECORD)
            break;
        if (*type == SHEET_RECORD)
            ++sheets;
        offset += 4 + *length;
    }
    return sheets;
}

}  // namespace corvane::core::detail
