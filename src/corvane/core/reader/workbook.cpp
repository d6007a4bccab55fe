#include <zip.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "corvane/base/number_format.h"
#include "corvane/core/reader/formats.h"
#include "corvane/core/reader/xml.h"

namespace corvane::core::detail {
namespace {

constexpr std::size_t MAX_COLUMNS = 16384;  // column XFD, the widest a worksheet can be

/// A zip archive read from memory, with one budget of unpacked bytes for every part read.
class ZipArchive {
public:
    ~ZipArchive() {
        if (archive_ != nullptr)
            zip_discard(archive_);
    }

    static ErrorOr<std::unique_ptr<ZipArchive>> open(std::string_view data, std::size_t budget) {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* source = zip_source_buffer_create(data.data(), data.size(), 0, &error);
        if (source == nullptr) {
            zip_error_fini(&error);
            throw std::bad_alloc();
        }
        zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
        if (archive == nullptr) {
            std::string reason = zip_error_strerror(&error);
            zip_source_free(source);
            zip_error_fini(&error);
            return Error{"The workbook could not be opened (" + reason + "); it may be damaged or incomplete."};
        }
        zip_error_fini(&error);
        auto result = std::unique_ptr<ZipArchive>(new ZipArchive(archive, budget));
        return result;
    }

    /// The unpacked part at path (case-insensitive, without a leading slash); absent when the archive lacks it.
    ErrorOr<std::optional<std::string>> read(std::string path) {
        while (path.starts_with('/'))
            path.erase(0, 1);
        zip_int64_t index = zip_name_locate(archive_, path.c_str(), ZIP_FL_NOCASE);
        if (index < 0)
            return std::optional<std::string>();
        zip_file_t* file = zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0);
        if (file == nullptr)
            return Error{"The workbook part " + path + " could not be read (" + zip_strerror(archive_) + ")."};
        std::string content;
        zip_stat_t stat;
        // The size the archive claims is not trusted; it only sizes the first allocation.
        if (zip_stat_index(archive_, static_cast<zip_uint64_t>(index), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE))
            content.reserve(
                static_cast<std::size_t>(std::min<zip_uint64_t>(stat.size, std::min<std::size_t>(budget_, 1 << 26))));
        char buffer[1 << 16];
        for (;;) {
            zip_int64_t count = zip_fread(file, buffer, sizeof buffer);
            if (count < 0) {
                std::string reason = zip_file_strerror(file);
                zip_fclose(file);
                return Error{"The workbook part " + path + " could not be unpacked (" + reason +
                             "); the file may be damaged."};
            }
            if (count == 0)
                break;
            if (static_cast<std::size_t>(count) > budget_) {
                zip_fclose(file);
                return Error{"The workbook unpacks to more than " + std::to_string(limit_ >> 20) +
                             " MB, which is too large to read; the file may be damaged or hostile."};
            }
            budget_ -= static_cast<std::size_t>(count);
            content.append(buffer, static_cast<std::size_t>(count));
        }
        zip_fclose(file);
        return std::optional<std::string>(std::move(content));
    }

    /// Bytes unpacked so far.
    std::size_t unpacked() const { return limit_ - budget_; }

private:
    ZipArchive(zip_t* archive, std::size_t budget) : archive_(archive), budget_(budget), limit_(budget) {}

    zip_t* archive_;
    std::size_t budget_;
    std::size_t limit_;
};

struct Relationship {
    std::string id;
    std::string type;
    std::string target;
};

std::vector<Relationship> parse_relationships(const XmlDocument& xml) {
    std::vector<Relationship> relationships;
    for (pugi::xml_node node = xml.document.first_child(); node; node = next_in_document(node, xml.document)) {
        if (node.type() != pugi::node_element || !local_name_is(node.name(), "relationship"))
            continue;
        relationships.push_back(
            {node.attribute("Id").value(), node.attribute("Type").value(), node.attribute("Target").value()});
    }
    return relationships;
}

/// The folder part of a part name, with its trailing slash ("xl/workbook.xml" gives "xl/").
std::string folder_of(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

/// Resolves a relationship target against the folder of its source part.
std::string resolve_target(std::string_view folder, std::string_view target) {
    if (target.starts_with('/'))
        return std::string(target.substr(1));
    std::vector<std::string> parts;
    std::string joined = std::string(folder) + std::string(target);
    std::size_t start = 0;
    while (start <= joined.size()) {
        std::size_t slash = joined.find('/', start);
        if (slash == std::string::npos)
            slash = joined.size();
        std::string part = joined.substr(start, slash - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    std::string path;
    for (const auto& part : parts)
        path += (path.empty() ? "" : "/") + part;
    return path;
}

/// The rels part that belongs to a part ("xl/workbook.xml" gives "xl/_rels/workbook.xml.rels").
std::string relationships_part_of(std::string_view path) {
    std::string folder = folder_of(path);
    return folder + "_rels/" + std::string(path.substr(folder.size())) + ".rels";
}

ErrorOr<std::optional<XmlDocument*>> load_part(ZipArchive& archive, const std::string& path, XmlDocument& xml) {
    std::optional<std::string> content = CORVANE_TRY(archive.read(path));
    if (!content)
        return std::optional<XmlDocument*>();
    auto loaded = load_xml(*content, xml);
    if (!loaded.ok())
        return Error{"The workbook part " + path + " is damaged: " + loaded.error().message};
    return std::optional<XmlDocument*>(&xml);
}

/// Text of a shared string or inline string: its t elements, phonetic runs left out.
std::string string_item_text(pugi::xml_node item) {
    std::string text;
    for (pugi::xml_node node = item.first_child(); node;) {
        if (node.type() == pugi::node_element && local_name_is(node.name(), "rph")) {
            node = next_after_subtree(node, item);
            continue;
        }
        if (node.type() == pugi::node_element && local_name_is(node.name(), "t")) {
            text += all_text(node);
            node = next_after_subtree(node, item);
            continue;
        }
        node = next_in_document(node, item);
    }
    return text;
}

std::vector<std::string> parse_shared_strings(const XmlDocument& xml) {
    std::vector<std::string> strings;
    pugi::xml_node root = xml.document.document_element();
    for (pugi::xml_node item = root.first_child(); item; item = item.next_sibling()) {
        if (item.type() == pugi::node_element && local_name_is(item.name(), "si"))
            strings.push_back(string_item_text(item));
    }
    return strings;
}

/// The 0-based column of a cell reference such as "AB12"; absent when it has no letters or is too wide.
std::optional<std::size_t> reference_column(std::string_view reference) {
    std::size_t column = 0;
    std::size_t letters = 0;
    for (char c : reference) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z')
            break;
        column = column * 26 + static_cast<std::size_t>(c - 'A' + 1);
        if (++letters > 3)
            return std::nullopt;
    }
    if (letters == 0 || column > MAX_COLUMNS)
        return std::nullopt;
    return column - 1;
}

pugi::xml_node child_named(pugi::xml_node node, std::string_view lower_case_name) {
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element && local_name_is(child.name(), lower_case_name))
            return child;
    }
    return {};
}

/// One cell's value as the table will hold it.
struct CellValue {
    CellKind kind = CellKind::missing;
    double number = 0;
    std::string text;

    std::string text_form() const { return kind == CellKind::number ? shortest_number_text(number) : text; }
};

ErrorOr<CellValue> read_cell(pugi::xml_node cell, const std::vector<std::string>& shared_strings) {
    std::string_view type = cell.attribute("t").value();
    pugi::xml_node value_node = child_named(cell, "v");
    std::string value = value_node ? all_text(value_node) : std::string();
    CellValue result;
    if (type == "inlineStr") {
        pugi::xml_node inline_string = child_named(cell, "is");
        result.text = inline_string ? string_item_text(inline_string) : value;
    } else if (type == "s") {
        if (value.empty())
            return result;
        double index = 0;
        if (!parse_number(value, index) || index < 0 || index >= static_cast<double>(shared_strings.size()))
            return Error{"The workbook is damaged: a cell refers to shared string " + value + ", but there are only " +
                         std::to_string(shared_strings.size()) + "."};
        result.text = shared_strings[static_cast<std::size_t>(index)];
    } else if (type == "b") {
        if (value.empty())
            return result;
        result.text = value == "0" ? "False" : "True";
    } else if (type == "str" || type == "e" || type == "d") {
        result.text = value;
    } else {
        if (value.empty())
            return result;
        if (parse_number(value, result.number)) {
            result.kind = CellKind::number;
            return result;
        }
        result.text = value;
    }
    result.kind = result.text.empty() ? CellKind::missing : CellKind::text;
    return result;
}

/// The non-empty cells of one worksheet row, in rising column order.
using SheetRow = std::vector<std::pair<std::size_t, CellValue>>;

/// Calls visit(row) for every row of sheet_data that holds a value; a failure of visit ends the
/// walk. text_limit bounds the text the cells read may hold, shared strings repeated included.
template <typename Visit>
ErrorOr<bool> for_each_sheet_row(pugi::xml_node sheet_data, const std::vector<std::string>& shared_strings,
                                 std::size_t text_limit, Visit&& visit) {
    std::size_t text_bytes = 0;
    SheetRow row_cells;
    for (pugi::xml_node row = sheet_data.first_child(); row; row = row.next_sibling()) {
        if (row.type() != pugi::node_element || !local_name_is(row.name(), "row"))
            continue;
        row_cells.clear();
        std::size_t next_column = 0;
        for (pugi::xml_node cell = row.first_child(); cell; cell = cell.next_sibling()) {
            if (cell.type() != pugi::node_element || !local_name_is(cell.name(), "c"))
                continue;
            std::size_t column = next_column;
            if (pugi::xml_attribute reference = cell.attribute("r")) {
                auto parsed = reference_column(reference.value());
                if (!parsed)
                    return Error{"The workbook is damaged: a cell has the reference \"" +
                                 std::string(reference.value()) + "\"."};
                column = *parsed;
            }
            if (column >= MAX_COLUMNS)
                return Error{"The workbook is damaged: a row holds more than " + std::to_string(MAX_COLUMNS) +
                             " cells."};
            next_column = column + 1;
            CellValue value = CORVANE_TRY(read_cell(cell, shared_strings));
            // Checked per cell: one row repeating a long shared string could otherwise fill memory.
            text_bytes += value.text.size();
            if (text_bytes > text_limit)
                return too_much_text_error(text_limit);
            if (value.kind != CellKind::missing)
                row_cells.emplace_back(column, std::move(value));
        }
        if (row_cells.empty())
            continue;  // a row without values carries nothing
        std::stable_sort(row_cells.begin(), row_cells.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        CORVANE_TRY(visit(row_cells));
    }
    return true;
}

/// The sheetData element of a worksheet; null when it has none.
pugi::xml_node sheet_data_of(const XmlDocument& sheet) {
    for (pugi::xml_node node = sheet.document.first_child(); node; node = next_in_document(node, sheet.document)) {
        if (node.type() == pugi::node_element && local_name_is(node.name(), "sheetdata"))
            return node;
    }
    return {};
}

struct WorkbookParts {
    std::vector<std::string> sheets;  // the first worksheet first, then the others in workbook order
    std::string shared_strings;
};

/// The relationship ids of the workbook's sheets in their order (only the first unless every_sheet);
/// the first is empty when the workbook lists none.
std::vector<std::string> sheet_ids(const XmlDocument& workbook, bool every_sheet) {
    std::vector<std::string> ids;
    for (pugi::xml_node node = workbook.document.first_child(); node;
         node = next_in_document(node, workbook.document)) {
        if (node.type() != pugi::node_element || !local_name_is(node.name(), "sheet"))
            continue;
        std::string id;
        for (pugi::xml_attribute attribute : node.attributes()) {
            std::string_view name = attribute.name();
            if (name.find(':') != std::string_view::npos && local_name(name) == "id")
                id = attribute.value();
        }
        ids.push_back(std::move(id));
        if (!every_sheet)
            break;
    }
    return ids;
}

ErrorOr<WorkbookParts> locate_parts(ZipArchive& archive, bool every_sheet) {
    XmlDocument package_relationships;
    std::string workbook_path = "xl/workbook.xml";
    if (CORVANE_TRY(load_part(archive, "_rels/.rels", package_relationships))) {
        for (const auto& relationship : parse_relationships(package_relationships)) {
            if (relationship.type.ends_with("/officeDocument")) {
                workbook_path = resolve_target("", relationship.target);
                break;
            }
        }
    }
    XmlDocument workbook;
    if (!CORVANE_TRY(load_part(archive, workbook_path, workbook)))
        return Error{"This file is a zip archive but not an Excel workbook: it has no workbook part."};
    std::vector<std::string> ids = sheet_ids(workbook, every_sheet);
    if (ids.empty() || ids.front().empty())
        return Error{"The workbook lists no worksheet."};

    XmlDocument workbook_relationships;
    std::string workbook_folder = folder_of(workbook_path);
    std::vector<std::string> targets(ids.size());
    WorkbookParts parts;
    if (CORVANE_TRY(load_part(archive, relationships_part_of(workbook_path), workbook_relationships))) {
        for (const auto& relationship : parse_relationships(workbook_relationships)) {
            for (std::size_t index = 0; index < ids.size(); ++index) {
                if (relationship.id == ids[index] && !ids[index].empty())
                    targets[index] = resolve_target(workbook_folder, relationship.target);
            }
            if (relationship.type.ends_with("/sharedStrings") && parts.shared_strings.empty())
                parts.shared_strings = resolve_target(workbook_folder, relationship.target);
        }
    }
    if (targets.front().empty())
        return Error{"The workbook's first worksheet could not be found: its relationship " + ids.front() +
                     " is missing."};
    // A later sheet without a relationship has no part to read; it holds nothing.
    for (auto& target : targets) {
        if (!target.empty())
            parts.sheets.push_back(std::move(target));
    }
    if (parts.shared_strings.empty())
        parts.shared_strings = workbook_folder + "sharedStrings.xml";
    return parts;
}

/// An opened workbook: its archive, the parts it names and its shared strings.
struct OpenWorkbook {
    std::unique_ptr<ZipArchive> archive;
    WorkbookParts parts;
    std::vector<std::string> shared_strings;
};

ErrorOr<OpenWorkbook> open_workbook(std::string_view data, const WorkbookLimits& limits, bool every_sheet) {
    OpenWorkbook workbook{CORVANE_TRY(ZipArchive::open(data, limits.max_unpacked_bytes)), {}, {}};
    workbook.parts = CORVANE_TRY(locate_parts(*workbook.archive, every_sheet));
    XmlDocument strings;
    if (CORVANE_TRY(load_part(*workbook.archive, workbook.parts.shared_strings, strings)))
        workbook.shared_strings = parse_shared_strings(strings);
    return workbook;
}

/// Loads the worksheet at path into sheet; false when the archive lacks it.
ErrorOr<bool> load_sheet(ZipArchive& archive, const std::string& path, XmlDocument& sheet) {
    return CORVANE_TRY(load_part(archive, path, sheet)).has_value();
}

}  // namespace

WorkbookLimits default_workbook_limits(std::size_t upload_bytes) {
    constexpr std::size_t mebibyte = std::size_t{1} << 20;
    std::size_t scaled = upload_bytes > (std::size_t{1} << 40) / 200 ? (std::size_t{1} << 40) : upload_bytes * 200;
    return WorkbookLimits{std::clamp(scaled, 100 * mebibyte, 1024 * mebibyte)};
}

ErrorOr<Table> read_open_xml_workbook(std::string_view data, const WorkbookLimits& limits) {
    OpenWorkbook workbook = CORVANE_TRY(open_workbook(data, limits, false));
    const std::string& sheet_path = workbook.parts.sheets.front();
    XmlDocument sheet;
    if (!CORVANE_TRY(load_sheet(*workbook.archive, sheet_path, sheet)))
        return Error{"The workbook's first worksheet (" + sheet_path + ") is missing from the file."};

    std::size_t unpacked = workbook.archive->unpacked();
    TableBuilder builder(max_table_cells(unpacked), max_table_text(unpacked));
    bool header_seen = false;
    std::vector<std::string> names;
    auto add_row = [&](SheetRow& row_cells) -> ErrorOr<bool> {
        if (!header_seen) {
            header_seen = true;
            names.assign(row_cells.back().first + 1, std::string());
            for (auto& [column, value] : row_cells)
                names[column] = value.text_form();
            if (!builder.reach(names.size() - 1))
                return builder.overflow_error();
            return true;
        }
        if (!builder.reach(row_cells.back().first))
            return builder.overflow_error();
        for (auto& [column, value] : row_cells) {
            if (value.kind == CellKind::number)
                builder.put_number(column, value.number);
            else
                builder.put_text(column, std::move(value.text));
        }
        if (!builder.end_row())
            return builder.overflow_error();
        return true;
    };
    CORVANE_TRY(for_each_sheet_row(sheet_data_of(sheet), workbook.shared_strings, max_table_text(unpacked), add_row));
    if (!header_seen)
        return Error{"The first worksheet of this workbook is empty."};
    builder.set_names(std::move(names));
    return builder.finish();
}

ErrorOr<std::vector<CellGrid>> read_open_xml_workbook_grids(std::string_view data, const WorkbookLimits& limits) {
    OpenWorkbook workbook = CORVANE_TRY(open_workbook(data, limits, true));
    GridBuilder grids(0, 0);
    for (std::size_t index = 0; index < workbook.parts.sheets.size(); ++index) {
        const std::string& sheet_path = workbook.parts.sheets[index];
        XmlDocument sheet;
        if (!CORVANE_TRY(load_sheet(*workbook.archive, sheet_path, sheet))) {
            if (index == 0)
                return Error{"The workbook's first worksheet (" + sheet_path + ") is missing from the file."};
            continue;  // a later sheet the archive lacks holds nothing
        }
        std::size_t unpacked = workbook.archive->unpacked();
        grids.raise_limits(max_table_cells(unpacked), max_table_text(unpacked));
        grids.start_grid();
        auto add_row = [&](SheetRow& row_cells) -> ErrorOr<bool> {
            std::size_t width = row_cells.back().first + 1;
            if (!grids.fits(width))
                return grids.overflow_error();
            std::vector<std::string> texts(width);
            for (auto& [column, value] : row_cells)
                texts[column] = value.kind == CellKind::number ? value.text_form() : std::move(value.text);
            if (!grids.add_row(std::move(texts)))
                return grids.overflow_error();
            return true;
        };
        CORVANE_TRY(
            for_each_sheet_row(sheet_data_of(sheet), workbook.shared_strings, max_table_text(unpacked), add_row));
    }
    return grids.finish();
}

ErrorOr<Table> read_workbook(std::string_view data, const WorkbookLimits& limits) {
    if (data.starts_with("PK"))
        return read_open_xml_workbook(data, limits);
    if (data.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        return read_legacy_workbook(data);
    if (data.empty())
        return Error{"The file is empty."};
    std::size_t first = data.find_first_not_of(" \t\r\n\xEF\xBB\xBF\xFF\xFE");
    if (first != std::string_view::npos && data[first] == '<')
        return Error{
            "This file is not an Excel workbook but an XML or HTML document; save it with the .xml or .html "
            "extension and upload it again."};
    return Error{"This file is not an Excel workbook (.xlsx or .xls); it may be damaged."};
}

}  // namespace corvane::core::detail
