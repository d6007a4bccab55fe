#include <optional>

#include "corvane/core/reader/reader.h"
#include "corvane/core/reader/encoding.h"
#include "corvane/core/reader/formats.h"
#include "corvane/core/reader/xml.h"

namespace corvane::core::detail {
namespace {

constexpr std::size_t SNIFF_LENGTH = 4000;
// Excel's own limit; an Index beyond it only comes from a damaged or hostile file.
constexpr long long MAX_COLUMNS = 16384;

/// The cell's index attribute: each attribute named index sets it when it is a whole decimal
/// number and clears it otherwise, so the last one decides.
std::optional<long long> cell_index(pugi::xml_node cell) {
    std::optional<long long> index;
    for (pugi::xml_attribute attribute : cell.attributes()) {
        if (!local_name_is(attribute.name(), "index"))
            continue;
        std::string_view text = attribute.value();
        std::size_t first = text.find_first_not_of(" \t\r\n");
        std::size_t last = text.find_last_not_of(" \t\r\n");
        index.reset();
        if (first == std::string_view::npos)
            continue;
        text = text.substr(first, last - first + 1);
        bool negative = text.starts_with('-');
        if (text.starts_with('-') || text.starts_with('+'))
            text.remove_prefix(1);
        if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string_view::npos)
            continue;
        long long value = std::stoll(std::string(text));
        index = negative ? -value : value;
    }
    return index;
}

/// The cell's value: the leading text of its first Data child; absent when none or empty.
std::optional<std::string> cell_value(pugi::xml_node cell) {
    for (pugi::xml_node child = cell.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element || !local_name_is(child.name(), "data"))
            continue;
        std::string text = leading_text(child);
        if (text.empty())
            return std::nullopt;
        return text;
    }
    return std::nullopt;
}

struct RowValues {
    std::vector<std::optional<std::string>> values;
};

/// The values of one row by the Index rule; false when a cell sits beyond the column limit.
bool read_row(pugi::xml_node row, RowValues& out, Error& error) {
    out.values.clear();
    for (pugi::xml_node cell = row.first_child(); cell; cell = cell.next_sibling()) {
        if (cell.type() != pugi::node_element || !local_name_is(cell.name(), "cell"))
            continue;
        std::optional<long long> index = cell_index(cell);
        if (index && *index > MAX_COLUMNS) {
            error = Error{"A cell of this XML sits at column " + std::to_string(*index) + ", beyond the " +
                          std::to_string(MAX_COLUMNS) + " columns a worksheet can have."};
            return false;
        }
        auto position = static_cast<long long>(out.values.size());
        if (index && *index - 1 > position)
            out.values.resize(static_cast<std::size_t>(*index - 1));
        out.values.push_back(cell_value(cell));
        if (out.values.size() > static_cast<std::size_t>(MAX_COLUMNS)) {
            error = Error{"A row of this XML holds more than " + std::to_string(MAX_COLUMNS) + " cells."};
            return false;
        }
    }
    return true;
}

pugi::xml_node find_scope(const pugi::xml_document& document) {
    for (pugi::xml_node node = document.first_child(); node; node = next_in_document(node, document)) {
        if (node.type() == pugi::node_element && local_name_is(node.name(), "table"))
            return node;
    }
    return document;
}

}  // namespace

bool looks_like_spreadsheetml(std::string_view data) {
    std::string head;
    ByteOrderMark mark = detect_byte_order_mark(data);
    if (mark == ByteOrderMark::utf16_little || mark == ByteOrderMark::utf16_big) {
        // Up to 4000 characters; a character takes at most two UTF-16 code units.
        std::string decoded = utf16_to_utf8(data.substr(2, 4 * SNIFF_LENGTH), mark == ByteOrderMark::utf16_little);
        head = decoded.substr(0, utf8_prefix_bytes(decoded, SNIFF_LENGTH));
    } else {
        if (mark == ByteOrderMark::utf8)
            data.remove_prefix(3);
        head = std::string(data.substr(0, SNIFF_LENGTH));
    }
    for (char& c : head) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    for (std::string_view marker :
         {"urn:schemas-microsoft-com:office:spreadsheet", "spreadsheet", "<workbook", "mso-application"}) {
        if (head.find(marker) != std::string::npos)
            return true;
    }
    return false;
}

ErrorOr<Table> read_spreadsheetml(std::string_view data) {
    XmlDocument xml;
    CORVANE_TRY(load_xml(data, xml));
    pugi::xml_node scope = find_scope(xml.document);

    std::size_t limit = max_table_cells(data.size());
    TableBuilder builder(limit, max_table_text(data.size()));
    std::vector<std::optional<std::string>> header;
    bool seen_row = false;
    std::size_t width = 0;
    RowValues row;
    Error error;
    for (pugi::xml_node node = scope; node; node = next_in_document(node, scope)) {
        if (node.type() != pugi::node_element || !local_name_is(node.name(), "row"))
            continue;
        if (!read_row(node, row, error))
            return error;
        width = std::max(width, row.values.size());
        if (!seen_row) {
            seen_row = true;
            header = std::move(row.values);
            continue;
        }
        if (!row.values.empty() && !builder.reach(row.values.size() - 1))
            return builder.overflow_error();
        for (std::size_t column = 0; column < row.values.size(); ++column) {
            if (row.values[column])
                builder.put_text(column, std::move(*row.values[column]));
        }
        if (!builder.end_row())
            return builder.overflow_error();
    }
    if (!seen_row)
        return Error{"No rows found in this XML — is it a MetaTrader optimization export?"};
    if (width == 0)
        return Error{"The XML contained no data rows."};
    if (!builder.reach(width - 1))
        return builder.overflow_error();

    std::vector<std::string> names(width);
    for (std::size_t column = 0; column < width; ++column) {
        if (column < header.size() && header[column])
            names[column] = std::move(*header[column]);
        else
            names[column] = "col" + std::to_string(column);
    }
    builder.set_names(std::move(names));
    return builder.finish();
}

}  // namespace corvane::core::detail
