/*
 * Turns a report file into rows of cell texts and hands them to a callback, choosing the reader by
 * the ending of the file name. HTML is converted to UTF-8, parsed by gumbo and walked with an
 * explicit stack. A workbook is opened as a zip in memory: its relationships map sheet ids to
 * parts, the shared strings are loaded once, then the sheets are read in workbook order. One
 * Archive carries the inflation budget through these reads. False is returned only before the
 * first callback; a sheet that cannot be read is skipped.
 */
#include "corvane/oos/report_cells.h"

#include <gumbo.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

namespace corvane::oos::detail {

namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string lower_ascii(std::string_view text) {
    std::string lowered(text);
    for (auto& character : lowered)
        if (character >= 'A' && character <= 'Z')
            character = static_cast<char>(character - 'A' + 'a');
    return lowered;
}

// Writes one to four bytes, with six payload bits in each byte after the first. U+20AC falls in
// the three-byte range and gives E2 82 AC. Callers pass at most U+10FFFF, the highest value a
// surrogate pair can yield.
void append_utf8(std::string& out, std::uint32_t code_point) {
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

// Reads the bytes after the byte order mark in pairs. An odd last byte is dropped, and a surrogate
// without its partner becomes U+FFFD, since UTF-8 has no form for it.
std::string utf16_to_utf8(std::string_view bytes, bool little_endian) {
    constexpr std::uint32_t replacement = 0xFFFD;
    std::string out;
    out.reserve(bytes.size());
    auto unit_at = [&](std::size_t index) {
        auto first = static_cast<unsigned char>(bytes[index]);
        auto second = static_cast<unsigned char>(bytes[index + 1]);
        return static_cast<std::uint32_t>(little_endian ? first | (second << 8) : (first << 8) | second);
    };
    std::size_t index = 0;
    while (index + 1 < bytes.size()) {
        auto unit = unit_at(index);
        index += 2;
        if (unit >= 0xD800 && unit <= 0xDBFF && index + 1 < bytes.size()) {
            auto low = unit_at(index);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                index += 2;
                // The high half supplies the upper ten bits, the low half the lower ten: D83D DE00
                // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                continue;
            }
        }
        append_utf8(out, unit >= 0xD800 && unit <= 0xDFFF ? replacement : unit);
    }
    return out;
}

// Tells UTF-8 from an 8-bit code page by checking that lead bytes are followed by enough
// continuation bytes. A Latin-1 E9 before a plain letter fails, because E9 announces two
// continuation bytes. Empty input passes.
bool is_valid_utf8(std::string_view bytes) {
    std::size_t index = 0;
    while (index < bytes.size()) {
        auto lead = static_cast<unsigned char>(bytes[index]);
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || index + length > bytes.size())
            return false;
        for (std::size_t offset = 1; offset < length; ++offset)
            if ((static_cast<unsigned char>(bytes[index + offset]) & 0xC0) != 0x80)
                return false;
        index += length;
    }
    return true;
}

// Metric labels and figures are ASCII, so an undeclared 8-bit code page only has to keep those
// intact: reading it as Latin-1 does.
std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Latin-1 bytes equal their code points, so E9 becomes C3 A9. The unsigned cast matters where
    // char is signed: a negative value would turn into a huge code point.
    for (char byte : bytes)
        append_utf8(out, static_cast<unsigned char>(byte));
    return out;
}

// Gumbo expects UTF-8, so other encodings are converted first. The UTF-16 marks are tested before
// the UTF-8 check, which FF and FE always fail; such a page would otherwise be read as Latin-1.
std::string html_as_utf8(std::string_view bytes) {
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
        return utf16_to_utf8(bytes.substr(2), true);
    if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF')
        return utf16_to_utf8(bytes.substr(2), false);
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    if (is_valid_utf8(bytes))
        return std::string(bytes);
    return latin1_to_utf8(bytes);
}

// Runs of white space collapse to one space, as a browser shows them.
std::string collapse_spaces(std::string_view text) {
    std::string out;
    bool pending_space = false;
    for (char character : text) {
        bool space = character == ' ' || character == '\t' || character == '\n' || character == '\r' ||
                     character == '\f' || character == '\v';
        if (space) {
            // A space is held back until a visible character follows. Leading blanks leave the
            // flag unset because out is empty, and trailing ones are never written.
            pending_space = !out.empty();
            continue;
        }
        if (pending_space)
            out.push_back(' ');
        pending_space = false;
        out.push_back(character);
    }
    return out;
}

// Walks the subtree without recursion, so deeply nested markup cannot exhaust the stack.
std::string node_text(const GumboNode* root) {
    std::string text;
    std::vector<const GumboNode*> pending{root};
    while (!pending.empty()) {
        const GumboNode* node = pending.back();
        pending.pop_back();
        if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_CDATA) {
            text += node->v.text.text;
            continue;
        }
        if (node->type != GUMBO_NODE_ELEMENT)
            continue;
        if (node->v.element.tag == GUMBO_TAG_BR)
            text += ' ';
        const GumboVector& children = node->v.element.children;
        // Pushed last to first, so the first child is popped next and the text comes out in
        // document order.
        for (unsigned index = children.length; index > 0; --index)
            pending.push_back(static_cast<const GumboNode*>(children.data[index - 1]));
    }
    return collapse_spaces(text);
}

// Requires an element node, as it reads v.element unchecked. Only direct TD and TH children become
// cells; a table nested in a cell adds its text to that cell, and html_rows also visits its rows
// separately.
CellRow row_cells(const GumboNode* row) {
    CellRow cells;
    const GumboVector& children = row->v.element.children;
    for (unsigned index = 0; index < children.length; ++index) {
        auto* child = static_cast<const GumboNode*>(children.data[index]);
        if (child->type != GUMBO_NODE_ELEMENT)
            continue;
        auto tag = child->v.element.tag;
        if (tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH)
            cells.push_back(node_text(child));
    }
    return cells;
}

bool html_rows(std::string_view data, const std::function<void(const CellRow&)>& visit) {
    // Gumbo's nodes point into this buffer, so it must outlive the parsed output.
    auto text = html_as_utf8(data);
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;  // parse errors of a messy page are of no use here
    GumboOutput* parsed = gumbo_parse_with_options(&options, text.data(), text.size());
    if (!parsed)
        return false;
    // The deleter refers to options, which must therefore outlive output. The owner frees the tree
    // even if visit throws.
    auto destroy = [&options](GumboOutput* output) { gumbo_destroy_output(&options, output); };
    std::unique_ptr<GumboOutput, decltype(destroy)> output(parsed, destroy);
    std::vector<const GumboNode*> pending{output->root};
    while (!pending.empty()) {
        const GumboNode* node = pending.back();
        pending.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT)
            continue;
        if (node->v.element.tag == GUMBO_TAG_TR)
            visit(row_cells(node));
        const GumboVector& children = node->v.element.children;
        for (unsigned index = children.length; index > 0; --index)
            pending.push_back(static_cast<const GumboNode*>(children.data[index - 1]));
    }
    return true;
}

// --- Office Open XML workbooks ----------------------------------------------------------------

// A crafted archive can claim small entries that inflate without end; stop at a fixed budget.
constexpr std::uint64_t max_inflated_bytes = 1ull << 30;

// Owns the zip handle and the number of bytes that may still be inflated. Functions take it by
// reference, so a single budget of 1 GiB covers the entries together, not each one separately.
struct Archive {
    zip_t* handle = nullptr;
    std::uint64_t budget = max_inflated_bytes;

    ~Archive() {
        if (handle)
            zip_discard(handle);
    }
};

// Inflates a whole entry in chunks of up to 64 KiB. A missing entry, a read error and a spent
// budget all give nullopt, and content read before the failure is discarded.
std::optional<std::string> read_entry(Archive& archive, const std::string& name) {
    zip_file_t* file = zip_fopen(archive.handle, name.c_str(), 0);
    if (!file)
        return std::nullopt;
    std::string content;
    char buffer[1 << 16];
    bool ok = true;
    while (true) {
        zip_int64_t count = zip_fread(file, buffer, sizeof buffer);
        if (count < 0) {
            ok = false;
            break;
        }
        if (count == 0)
            break;
        // Compared before subtracting, since the unsigned budget would otherwise wrap round to a
        // huge allowance.
        if (static_cast<std::uint64_t>(count) > archive.budget) {
            ok = false;
            break;
        }
        archive.budget -= static_cast<std::uint64_t>(count);
        content.append(buffer, static_cast<std::size_t>(count));
    }
    zip_fclose(file);
    if (!ok)
        return std::nullopt;
    return content;
}

// Drops the namespace prefix, which each writer may choose: "x:row" and "row" both give "row". The
// view points into the name passed in, so it is valid only as long as that name.
std::string_view local_name(const char* name) {
    std::string_view text(name);
    auto colon = text.rfind(':');
    return colon == std::string_view::npos ? text : text.substr(colon + 1);
}

std::optional<pugi::xml_document> parse_xml(const std::string& content) {
    pugi::xml_document document;
    if (!document.load_buffer(content.data(), content.size(), pugi::parse_default, pugi::encoding_auto))
        return std::nullopt;
    return document;
}

// Returns an empty node when nothing matches. Pugixml reads an empty node or attribute as having
// no children and empty text, so callers chain these lookups without testing each step.
pugi::xml_node child_named(pugi::xml_node parent, std::string_view name) {
    for (auto child : parent.children())
        if (child.type() == pugi::node_element && local_name(child.name()) == name)
            return child;
    return {};
}

pugi::xml_attribute attribute_named(pugi::xml_node node, std::string_view name) {
    for (auto attribute : node.attributes())
        if (local_name(attribute.name()) == name)
            return attribute;
    return {};
}

// The text of a string item: its own <t>, or its rich-text runs' <t> joined.
std::string string_item_text(pugi::xml_node item) {
    std::string text;
    // Names are compared whole, so phonetic hints (rPh), which hold a t of their own, stay out of
    // the text.
    for (auto child : item.children()) {
        auto name = local_name(child.name());
        if (name == "t")
            text += child.text().get();
        else if (name == "r")
            text += child_named(child, "t").text().get();
    }
    return text;
}

// Zip entry names here carry no leading slash: "/xl/worksheets/sheet1.xml" loses its slash and
// "worksheets/sheet1.xml" gains "xl/", so both name the same entry.
std::string resolve_target(std::string_view target) {
    if (!target.empty() && target.front() == '/')
        return std::string(target.substr(1));
    std::string path = "xl/" + std::string(target);
    // "../" never appears in workbook relationships written by spreadsheet programs; a part
    // that names one simply will not be found.
    return path;
}

struct WorkbookParts {
    std::vector<std::string> sheets;
    std::string shared_strings = "xl/sharedStrings.xml";
};

// Joins two parts: the relationships map ids to targets, and the workbook lists sheets by id,
// which sets their order. Both must be readable. A sheet whose id has no relationship is left out.
std::optional<WorkbookParts> workbook_parts(Archive& archive) {
    auto workbook = read_entry(archive, "xl/workbook.xml");
    auto relations = read_entry(archive, "xl/_rels/workbook.xml.rels");
    if (!workbook || !relations)
        return std::nullopt;
    auto workbook_xml = parse_xml(*workbook);
    auto relations_xml = parse_xml(*relations);
    if (!workbook_xml || !relations_xml)
        return std::nullopt;

    std::vector<std::pair<std::string, std::string>> targets;  // id -> part
    WorkbookParts parts;
    for (auto relation : relations_xml->document_element().children()) {
        if (local_name(relation.name()) != "Relationship")
            continue;
        std::string target = resolve_target(attribute_named(relation, "Target").value());
        std::string_view type = attribute_named(relation, "Type").value();
        if (ends_with(type, "/sharedStrings"))
            parts.shared_strings = target;
        targets.emplace_back(attribute_named(relation, "Id").value(), target);
    }
    auto sheets = child_named(workbook_xml->document_element(), "sheets");
    for (auto sheet : sheets.children()) {
        if (local_name(sheet.name()) != "sheet")
            continue;
        // Matches r:id by its local name; the neighbouring sheetId attribute has a different one.
        std::string_view id = attribute_named(sheet, "id").value();
        auto found = std::find_if(targets.begin(), targets.end(), [&](const auto& entry) { return entry.first == id; });
        if (found != targets.end())
            parts.sheets.push_back(found->second);
    }
    return parts;
}

// Cells refer to these strings by position, so an item without text still takes its place. A
// missing or unreadable table gives an empty list, not a failure, because a workbook of numbers
// and inline strings needs none.
std::vector<std::string> shared_strings(Archive& archive, const std::string& part) {
    std::vector<std::string> strings;
    auto content = read_entry(archive, part);
    if (!content)
        return strings;
    auto document = parse_xml(*content);
    if (!document)
        return strings;
    for (auto item : document->document_element().children())
        if (local_name(item.name()) == "si")
            strings.push_back(string_item_text(item));
    return strings;
}

// Column position of a cell reference such as "D12" (0 for "A"); nullopt past the sheet width.
std::optional<std::size_t> reference_column(std::string_view reference) {
    constexpr std::size_t max_columns = 16384;
    std::size_t column = 0;
    std::size_t letters = 0;
    for (char character : reference) {
        char upper = character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A') : character;
        if (upper < 'A' || upper > 'Z')
            break;
        // Base 26 with digits 1 to 26: "AB" gives 1 * 26 + 2 = 28, hence position 27. "XFD"
        // reaches exactly 16384, the last column accepted.
        column = column * 26 + static_cast<std::size_t>(upper - 'A' + 1);
        if (++letters > 3 || column > max_columns)
            return std::nullopt;
    }
    if (letters == 0)
        return std::nullopt;
    return column - 1;
}

// Returns stored values without applying number formats. An "s" cell holds an index into strings;
// without digits or past the end of the table it gives an empty text, so the cell keeps its place
// in the row.
std::string cell_text(pugi::xml_node cell, const std::vector<std::string>& strings) {
    std::string_view type = attribute_named(cell, "t").value();
    if (type == "inlineStr")
        return string_item_text(child_named(cell, "is"));
    std::string value = child_named(cell, "v").text().get();
    if (type == "s") {
        char* end = nullptr;
        unsigned long index = std::strtoul(value.c_str(), &end, 10);
        if (end == value.c_str() || index >= strings.size())
            return {};
        return strings[index];
    }
    if (type == "b")
        return value == "1" ? "TRUE" : value == "0" ? "FALSE" : value;
    return value;
}

void visit_sheet_rows(Archive& archive, const std::string& part, const std::vector<std::string>& strings,
                      const std::function<void(const CellRow&)>& visit) {
    auto content = read_entry(archive, part);
    if (!content)
        return;
    auto document = parse_xml(*content);
    if (!document)
        return;
    auto data = child_named(document->document_element(), "sheetData");
    for (auto row : data.children()) {
        if (local_name(row.name()) != "row")
            continue;
        CellRow cells;
        for (auto cell : row.children()) {
            if (local_name(cell.name()) != "c")
                continue;
            auto reference = attribute_named(cell, "r");
            // Files may omit empty cells, so the reference sets the position. With A1 followed by
            // C1, column is 2 while cells holds 1; resize adds an empty text for B and C1 lands
            // third.
            auto column = reference ? reference_column(reference.value()) : std::optional<std::size_t>(cells.size());
            // A cell whose reference is unusable or points back at a filled column takes the next
            // free place, so resize never cuts off cells already read.
            if (!column || *column < cells.size())
                column = cells.size();
            cells.resize(*column);
            cells.push_back(cell_text(cell, strings));
        }
        visit(cells);
    }
}

bool workbook_rows(std::string_view data, const std::function<void(const CellRow&)>& visit) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the bytes with the caller. The source reads them in place, so data must stay
    // valid until the archive is discarded on return.
    zip_source_t* source = zip_source_buffer_create(data.data(), data.size(), 0, &error);
    zip_error_fini(&error);
    if (!source)
        return false;
    Archive archive;
    zip_error_init(&error);
    archive.handle = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!archive.handle) {
        // A failed open leaves the source to be freed here; after a successful one the archive
        // owns it.
        zip_source_free(source);
        return false;
    }
    auto parts = workbook_parts(archive);
    if (!parts)
        return false;
    auto strings = shared_strings(archive, parts->shared_strings);
    for (const auto& sheet : parts->sheets)
        visit_sheet_rows(archive, sheet, strings, visit);
    return true;
}

}  // namespace

// The name alone picks the reader, whatever the case of its letters. An .xls file goes to the zip
// reader, so one in the old binary format fails to open and gives false.
bool for_each_report_row(std::string_view data, std::string_view filename,
                         const std::function<void(const CellRow&)>& visit) {
    auto name = lower_ascii(filename);
    if (ends_with(name, ".htm") || ends_with(name, ".html"))
        return html_rows(data, visit);
    if (ends_with(name, ".xlsx") || ends_with(name, ".xlsm") || ends_with(name, ".xls"))
        return workbook_rows(data, visit);
    return false;
}

}  // namespace corvane::oos::detail
