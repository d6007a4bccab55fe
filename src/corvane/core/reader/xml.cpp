#include "corvane/core/reader/xml.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <vector>

#include "corvane/base/text.h"
#include "corvane/core/reader/encoding.h"
#include "corvane/core/reader/formats.h"

namespace corvane::core::detail {
namespace {

/// The encoding named in the XML declaration at the start of text, lower-cased; empty when none.
std::string declared_encoding(std::string_view text) {
    if (!text.starts_with("<?xml"))
        return {};
    std::string_view declaration = text.substr(0, std::min<std::size_t>(text.find("?>"), 512));
    std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos)
        return {};
    at = declaration.find_first_of("\"'", at);
    if (at == std::string_view::npos)
        return {};
    std::size_t close = declaration.find(declaration[at], at + 1);
    if (close == std::string_view::npos)
        return {};
    return lower_ascii(declaration.substr(at + 1, close - at - 1));
}

bool is_utf8_compatible_label(const std::string& label) {
    static const char* const labels[] = {"",       "utf-8",    "utf8",     "us-ascii", "ascii",
                                         "utf-16", "utf-16le", "utf-16be", "unicode"};
    return std::find(std::begin(labels), std::end(labels), label) != std::end(labels);
}

/// The document as UTF-8; storage receives a converted copy when one is needed.
std::string_view to_utf8(std::string_view data, std::string& storage) {
    switch (detect_byte_order_mark(data)) {
    case ByteOrderMark::utf8: data.remove_prefix(3); break;
    case ByteOrderMark::utf16_little: storage = utf16_to_utf8(data.substr(2), true); return storage;
    case ByteOrderMark::utf16_big: storage = utf16_to_utf8(data.substr(2), false); return storage;
    case ByteOrderMark::none:
        if (data.size() >= 2 && data[0] == '<' && data[1] == '\0') {
            storage = utf16_to_utf8(data, true);
            return storage;
        }
        if (data.size() >= 2 && data[0] == '\0' && data[1] == '<') {
            storage = utf16_to_utf8(data, false);
            return storage;
        }
        break;
    }
    std::string label = declared_encoding(data);
    if (!is_utf8_compatible_label(label)) {
        if (auto converted = convert_to_utf8(data, label.c_str())) {
            storage = std::move(*converted);
            return storage;
        }
    }
    if (is_valid_utf8(data))
        return data;
    storage = repair_utf8(data);
    return storage;
}

}  // namespace

ErrorOr<bool> load_xml(std::string_view data, XmlDocument& target) {
    std::string storage;
    std::string_view text = to_utf8(data, storage);
    unsigned int flags = pugi::parse_default | pugi::parse_ws_pcdata_single;
    pugi::xml_parse_result result = target.document.load_buffer(text.data(), text.size(), flags, pugi::encoding_utf8);
    if (!result)
        return Error{std::string("The XML is not well-formed: ") + result.description() + " (at byte " +
                     std::to_string(result.offset) + ")."};
    return true;
}

std::string_view local_name(std::string_view name) {
    std::size_t cut = name.find_last_of(":}");
    return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

bool local_name_is(std::string_view name, std::string_view lower_case_name) {
    std::string_view local = local_name(name);
    if (local.size() != lower_case_name.size())
        return false;
    for (std::size_t index = 0; index < local.size(); ++index) {
        if (lower_ascii(local[index]) != lower_case_name[index])
            return false;
    }
    return true;
}

pugi::xml_node next_in_document(pugi::xml_node node, pugi::xml_node scope) {
    if (pugi::xml_node child = node.first_child())
        return child;
    return next_after_subtree(node, scope);
}

pugi::xml_node next_after_subtree(pugi::xml_node node, pugi::xml_node scope) {
    while (node && node != scope) {
        if (pugi::xml_node sibling = node.next_sibling())
            return sibling;
        node = node.parent();
    }
    return {};
}

std::string leading_text(pugi::xml_node element) {
    std::string text;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element)
            break;
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            text += child.value();
    }
    return text;
}

std::string all_text(pugi::xml_node element) {
    std::string text;
    for (pugi::xml_node node = element.first_child(); node; node = next_in_document(node, element)) {
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
            text += node.value();
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// Generic XML tables.

namespace {

/// The first local name that occurs at least twice among the element children of node; empty if none.
std::string repeated_child_name(pugi::xml_node node) {
    std::unordered_map<std::string_view, int> counts;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        if (++counts[local_name(child.name())] == 2)
            return std::string(local_name(child.name()));
    }
    return {};
}

bool is_namespace_declaration(std::string_view name) { return name == "xmlns" || name.starts_with("xmlns:"); }

bool has_content(std::string_view text) { return text.find_first_not_of(" \t\r\n") != std::string_view::npos; }

/// Assigns each (name, occurrence within the row) a column, in order of first appearance.
class ColumnKeys {
public:
    std::size_t index_of(std::string_view name, std::size_t occurrence) {
        std::string key = std::string(name) + '\x1F' + std::to_string(occurrence);
        auto found = indices_.find(key);
        if (found != indices_.end())
            return found->second;
        std::size_t index = names_.size();
        indices_.emplace(std::move(key), index);
        names_.emplace_back(name);
        return index;
    }
    const std::vector<std::string>& names() const { return names_; }

private:
    std::unordered_map<std::string, std::size_t> indices_;
    std::vector<std::string> names_;
};

}  // namespace

ErrorOr<Table> read_xml_table(std::string_view data) {
    XmlDocument xml;
    CORVANE_TRY(load_xml(data, xml));
    pugi::xml_node root = xml.document.document_element();
    if (!root)
        return Error{"The XML holds no elements."};

    pugi::xml_node parent = root;
    std::string row_name = repeated_child_name(root);
    for (pugi::xml_node node = root; row_name.empty() && node; node = next_in_document(node, xml.document)) {
        if (node.type() != pugi::node_element)
            continue;
        row_name = repeated_child_name(node);
        if (!row_name.empty())
            parent = node;
    }

    std::vector<pugi::xml_node> rows;
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element && (row_name.empty() || local_name(child.name()) == row_name))
            rows.push_back(child);
    }
    if (rows.empty())
        return Error{"This XML holds no table: no repeated elements were found to read as rows."};

    // Each row maps (name, occurrence) to text; keep the rows' cells until every column is known.
    ColumnKeys keys;
    std::vector<std::vector<std::pair<std::size_t, std::string>>> cells(rows.size());
    std::size_t total_cells = 0;
    std::size_t limit = max_table_cells(data.size());
    for (std::size_t row = 0; row < rows.size(); ++row) {
        std::map<std::string_view, std::size_t> seen;
        auto add = [&](std::string_view name, std::string text) {
            cells[row].emplace_back(keys.index_of(name, seen[name]++), std::move(text));
            ++total_cells;
        };
        for (pugi::xml_attribute attribute : rows[row].attributes()) {
            if (!is_namespace_declaration(attribute.name()))
                add(local_name(attribute.name()), attribute.value());
        }
        bool has_children = false;
        for (pugi::xml_node child = rows[row].first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element)
                continue;
            has_children = true;
            add(local_name(child.name()), all_text(child));
        }
        if (!has_children && cells[row].empty()) {
            std::string text = leading_text(rows[row]);
            if (has_content(text))
                add(local_name(rows[row].name()), std::move(text));
        }
    }
    std::size_t width = keys.names().size();
    if (width == 0)
        return Error{"The rows of this XML hold no values."};
    if (total_cells > limit || width * rows.size() > limit)
        return too_many_cells_error(limit);

    TableBuilder builder(limit, max_table_text(data.size()));
    builder.set_names(keys.names());
    builder.reach(width - 1);
    for (auto& row : cells) {
        std::sort(row.begin(), row.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [column, text] : row)
            builder.put_typed(column, std::move(text));
        builder.end_row();
    }
    return builder.finish();
}

}  // namespace corvane::core::detail
