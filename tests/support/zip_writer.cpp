/*
 * Builds zip archives, and small xlsx workbooks on top of them, as byte strings. Each member is
 * deflated before its header is written, because the header states the checksum and both sizes.
 * Local headers and data go straight into the archive while the matching directory entries collect
 * in a second string, which is appended after the last member and followed by the end record. The
 * workbook builder only assembles XML parts and passes them on as members.
 */
#include "support/zip_writer.h"

#include <zlib.h>

#include <charconv>
#include <cstdint>
#include <stdexcept>

namespace corvane::testing {

namespace {

// Low byte first, as zip requires: 0x04034b50 passed through put32 comes out as the bytes 50 4b 03
// 04. Bits above the lowest 16 are dropped, so names and member counts must stay below 65536.
void put16(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

struct Deflated {
    std::string bytes;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
};

// Feeds all pieces through one deflate stream, so a repeated piece costs its text once plus the
// compressed output, however large the unpacked member is.
Deflated deflate_member(const ZipMember& member) {
    Deflated result;
    z_stream stream{};
    // Negative window bits give raw deflate data without the zlib header and trailer, which is the
    // form a zip member stores. The CRC therefore has to be computed separately.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    result.crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    char buffer[1 << 16];
    // Input is set once, before the loop, since deflate advances it itself. A full output buffer
    // may mean more is pending, so the loop ends only when space is left over. Null text supplies
    // no input and serves the final Z_FINISH.
    auto pump = [&](const std::string* text, int flush) {
        stream.next_in = text ? reinterpret_cast<Bytef*>(const_cast<char*>(text->data())) : nullptr;
        stream.avail_in = text ? static_cast<uInt>(text->size()) : 0;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            result.bytes.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
    };
    for (const auto& [text, times] : member.pieces) {
        for (std::size_t time = 0; time < times; ++time) {
            result.crc = static_cast<std::uint32_t>(
                crc32(result.crc, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
            result.size += text.size();
            pump(&text, Z_NO_FLUSH);
        }
    }
    pump(nullptr, Z_FINISH);
    deflateEnd(&stream);
    // The header fields are 32 bits wide, and zip reserves 0xFFFFFFFF itself to announce zip64, so
    // that value is refused too.
    if (result.size >= 0xFFFFFFFFu || result.bytes.size() >= 0xFFFFFFFFu)
        throw std::runtime_error("zip member too large for a plain archive");
    return result;
}

// The whole text must be consumed: "1.5" is a number, while "1.5x", " 2" and "+5" are not and
// become string cells.
bool is_number(const std::string& text) {
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// Enough for element text only; quotes pass unchanged, so the result does not belong in an
// attribute.
std::string escaped(const std::string& text) {
    std::string out;
    for (char character : text) {
        if (character == '<')
            out += "&lt;";
        else if (character == '&')
            out += "&amp;";
        else
            out += character;
    }
    return out;
}

}  // namespace

ZipMember zip_member(std::string name, std::string content) { return {std::move(name), {{std::move(content), 1}}}; }

std::string zip_archive(const std::vector<ZipMember>& members) {
    std::string archive, directory;
    for (const ZipMember& member : members) {
        Deflated deflated = deflate_member(member);
        // Taken before the header is appended, because the directory entry must point at the start
        // of the local header.
        auto offset = static_cast<std::uint32_t>(archive.size());
        // Both headers hold these fields in the same order, so one writer keeps them in agreement.
        auto describe = [&](std::string& out) {
            put16(out, 20);    // version needed
            put16(out, 0);     // flags
            put16(out, 8);     // deflate
            put16(out, 0);     // time
            // Month 1 shifted left by five bits is 32, plus day 1 gives 33, or 0x21; a zero would
            // name month 0.
            put16(out, 0x21);  // date: 1980-01-01
            put32(out, deflated.crc);
            put32(out, static_cast<std::uint32_t>(deflated.bytes.size()));
            put32(out, static_cast<std::uint32_t>(deflated.size));
            put16(out, static_cast<std::uint32_t>(member.name.size()));
            put16(out, 0);  // extra field
        };
        put32(archive, 0x04034b50);
        describe(archive);
        archive += member.name;
        archive += deflated.bytes;

        put32(directory, 0x02014b50);
        put16(directory, 20);  // version made by
        describe(directory);
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        put32(directory, 0);  // external attributes
        put32(directory, offset);
        directory += member.name;
    }
    // Must be read before the directory is appended, or it would point past the directory.
    auto directory_offset = static_cast<std::uint32_t>(archive.size());
    archive += directory;
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, static_cast<std::uint32_t>(members.size()));
    put16(archive, static_cast<std::uint32_t>(members.size()));
    put32(archive, static_cast<std::uint32_t>(directory.size()));
    put32(archive, directory_offset);
    put16(archive, 0);
    return archive;
}

std::string xlsx_workbook(const std::vector<std::vector<std::string>>& rows, bool sheet) {
    const std::string relationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const std::string package = "http://schemas.openxmlformats.org/package/2006/relationships";
    std::vector<ZipMember> members = {
        zip_member("[Content_Types].xml",
                   "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                   "content-types\"><Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>"),
        zip_member("_rels/.rels", "<?xml version=\"1.0\"?><Relationships xmlns=\"" + package +
                                      "\"><Relationship Id=\"rId1\" Type=\"" + relationships +
                                      "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"),
        zip_member("xl/workbook.xml",
                   "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
                   "main\" xmlns:r=\"" +
                       relationships +
                       "\"><sheets><sheet name=\"Passes\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"),
        zip_member("xl/_rels/workbook.xml.rels", "<?xml version=\"1.0\"?><Relationships xmlns=\"" + package +
                                                     "\"><Relationship Id=\"rId1\" Type=\"" + relationships +
                                                     "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"),
    };
    // The workbook part still refers to worksheets/sheet1.xml, so the archive is well formed but
    // the reference leads nowhere.
    if (!sheet)
        return zip_archive(members);
    std::string xml =
        "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
        "main\"><sheetData>";
    for (const auto& row : rows) {
        xml += "<row>";
        // Cells carry no position and are placed by their order, so an empty text is still
        // written, as an empty inline string, to keep later columns in line.
        for (const auto& cell : row)
            xml += is_number(cell) ? "<c><v>" + cell + "</v></c>"
                                   : "<c t=\"inlineStr\"><is><t>" + escaped(cell) + "</t></is></c>";
        xml += "</row>";
    }
    members.push_back(zip_member("xl/worksheets/sheet1.xml", xml + "</sheetData></worksheet>"));
    return zip_archive(members);
}

}  // namespace corvane::testing
