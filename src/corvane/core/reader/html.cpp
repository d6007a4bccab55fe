#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <vector>

#include "corvane/core/reader/encoding.h"
#include "corvane/core/reader/formats.h"
#include "corvane/core/reader/html_tables.h"
#include "corvane/base/text.h"

namespace corvane::core::detail {
namespace {

bool is_ascii_letter(unsigned char byte) { return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z'); }

/// The charset named by a meta tag near the start of the page, lower-cased; empty when none.
std::string declared_charset(std::string_view data) {
    std::string head(data.substr(0, 64 * 1024));
    for (char& c : head)
        c = lower_ascii(c);
    for (std::size_t at = head.find("<meta"); at != std::string::npos; at = head.find("<meta", at + 5)) {
        std::size_t close = head.find('>', at);
        std::string_view tag = std::string_view(head).substr(at, close == std::string::npos ? std::string::npos
                                                                                            : close - at);
        std::size_t key = tag.find("charset");
        if (key == std::string_view::npos)
            continue;
        std::size_t index = key + 7;
        while (index < tag.size() && (tag[index] == ' ' || tag[index] == '\t'))
            ++index;
        if (index >= tag.size() || tag[index] != '=')
            continue;
        ++index;
        while (index < tag.size() &&
               (tag[index] == ' ' || tag[index] == '\t' || tag[index] == '"' || tag[index] == '\''))
            ++index;
        std::size_t end = index;
        while (end < tag.size() && (std::isalnum(static_cast<unsigned char>(tag[end])) ||
                                    std::string_view("-_.:").find(tag[end]) != std::string_view::npos))
            ++end;
        if (end > index)
            return std::string(tag.substr(index, end - index));
    }
    return {};
}

/// Decodes by a declared charset label; absent when the label names no known charset.
std::optional<std::string> decode_declared(std::string_view data, const std::string& label) {
    // A page that declares UTF-16 in readable ASCII is not UTF-16; browsers read it as UTF-8.
    if (label == "utf-8" || label == "utf8" || label.starts_with("utf-16") || label.starts_with("unicode"))
        return valid_utf8(std::string(data));
    static const char* const western[] = {"iso-8859-1", "iso8859-1", "latin1",       "l1",
                                          "us-ascii",   "ascii",     "windows-1252", "cp1252"};
    if (std::find(std::begin(western), std::end(western), label) != std::end(western))
        return convert_to_utf8(data, "CP1252");
    return convert_to_utf8(data, label.c_str());
}

/// MetaTrader 4 writes undeclared 8-bit pages: Cyrillic when, in the text outside tags, the
/// words holding a byte 0xC0-0xFF are mostly made of such bytes.
bool looks_cyrillic(std::string_view data) {
    std::size_t high_total = 0;
    std::size_t ascii_total = 0;
    std::size_t word_high = 0;
    std::size_t word_ascii = 0;
    auto end_word = [&] {
        if (word_high > 0) {
            high_total += word_high;
            ascii_total += word_ascii;
        }
        word_high = 0;
        word_ascii = 0;
    };
    bool in_tag = false;
    for (char c : data) {
        auto byte = static_cast<unsigned char>(c);
        if (in_tag) {
            in_tag = byte != '>';
            continue;
        }
        if (byte == '<') {
            end_word();
            in_tag = true;
        } else if (is_ascii_letter(byte)) {
            ++word_ascii;
        } else if (byte >= 0x80) {
            word_high += byte >= 0xC0 ? 1 : 0;
        } else {
            end_word();
        }
    }
    end_word();
    return high_total > ascii_total;
}

bool is_element(const GumboNode* node) { return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE; }

GumboTag tag_of(const GumboNode* node) {
    return node != nullptr && is_element(node) ? node->v.element.tag : GUMBO_TAG_UNKNOWN;
}

std::string_view attribute_of(const GumboNode* node, const char* name) {
    const GumboAttribute* attribute = gumbo_get_attribute(&node->v.element.attributes, name);
    return attribute == nullptr ? std::string_view() : std::string_view(attribute->value);
}

bool is_section(GumboTag tag) { return tag == GUMBO_TAG_THEAD || tag == GUMBO_TAG_TBODY || tag == GUMBO_TAG_TFOOT; }

/// Whether a tr is one of its table's own rows: a child of the table or of one of its sections.
bool is_table_row(const GumboNode* node) {
    const GumboNode* parent = node->parent;
    if (tag_of(parent) == GUMBO_TAG_TABLE)
        return true;
    return is_section(tag_of(parent)) && tag_of(parent->parent) == GUMBO_TAG_TABLE;
}

/// Hands a parsed tree's tables to the collector, walking it in document order without recursion.
void collect_tree(const GumboNode* root, HtmlTableCollector& collector) {
    enum class Role { none, table, section, row, cell };
    struct Visit {
        const GumboNode* node;
        unsigned int next_child;
        Role role;
    };
    std::vector<Visit> stack;
    std::vector<bool> counted_rows;  // per open row visit: whether it is a table row
    auto enter = [&](const GumboNode* node) {
        if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_CDATA || node->type == GUMBO_NODE_WHITESPACE) {
            if (collector.in_cell())
                collector.text().append(node->v.text.text);
            return;
        }
        if (!is_element(node))
            return;
        GumboTag tag = node->v.element.tag;
        Role role = Role::none;
        if (tag == GUMBO_TAG_TABLE) {
            role = Role::table;
            collector.start_table();
        } else if (is_section(tag) && tag_of(node->parent) == GUMBO_TAG_TABLE) {
            role = Role::section;
            collector.start_section(tag == GUMBO_TAG_THEAD);
        } else if (tag == GUMBO_TAG_TR && is_table_row(node)) {
            role = Role::row;
            collector.start_row();
        } else if ((tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH) && tag_of(node->parent) == GUMBO_TAG_TR &&
                   is_table_row(node->parent)) {
            role = Role::cell;
            collector.start_cell(tag == GUMBO_TAG_TH, colspan_value(attribute_of(node, "colspan")),
                                 attribute_of(node, "title"));
        } else if (tag == GUMBO_TAG_BR && collector.in_cell()) {
            collector.text().push_back(' ');
        }
        stack.push_back(Visit{node, 0, role});
    };
    enter(root);
    while (!stack.empty()) {
        Visit& visit = stack.back();
        const GumboVector& children = visit.node->v.element.children;
        if (visit.next_child < children.length) {
            enter(static_cast<const GumboNode*>(children.data[visit.next_child++]));
            continue;
        }
        switch (visit.role) {
        case Role::table: collector.end_table(); break;
        case Role::section: collector.end_section(); break;
        case Role::row: collector.end_row(); break;
        case Role::cell: collector.end_cell(); break;
        case Role::none: break;
        }
        stack.pop_back();
    }
}

class GumboDocument {
public:
    explicit GumboDocument(std::string_view text) : options_(kGumboDefaultOptions) {
        options_.max_errors = 0;  // the parse errors of a messy page are of no use here
        output_ = gumbo_parse_with_options(&options_, text.data(), text.size());
        if (output_ == nullptr)
            throw std::bad_alloc();
    }
    ~GumboDocument() { gumbo_destroy_output(&options_, output_); }
    GumboDocument(const GumboDocument&) = delete;
    GumboDocument& operator=(const GumboDocument&) = delete;

    const GumboNode* root() const { return output_->root; }

private:
    GumboOptions options_;
    GumboOutput* output_;
};

/// Most tags a page that the streaming parser leaves to the full tree may have: the tree builder
/// scans its stack of open elements for many tags, so its work can grow with the square of the
/// tags, and this keeps that square within a second or so.
constexpr std::size_t MAX_TREE_TAGS = 20'000;

/// The tables of a decoded page: streamed, or from the full tree where the streaming parser does
/// not model the page's markup.
ErrorOr<HtmlPage> parse_page(std::string_view text) {
    {
        HtmlTableCollector collector;
        switch (parse_html_tables(text, collector)) {
        case HtmlParseOutcome::complete: return collector.finish();
        case HtmlParseOutcome::too_deep: return Error{"This HTML page is nested too deeply to read."};
        case HtmlParseOutcome::unsupported: break;
        }
    }
    if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '<')) > MAX_TREE_TAGS)
        return Error{"This HTML page's markup is too irregular to read."};
    return collect_html_tree(text);
}

/// The page as decode_html gives it: data itself when it is valid UTF-8 and declares no other
/// charset (no copy of a large page), else the decoded text, kept in storage.
std::string_view utf8_page(std::string_view data, std::string& storage) {
    if (detect_byte_order_mark(data) == ByteOrderMark::none) {
        std::string label = declared_charset(data);
        bool says_utf8 = label.empty() || label == "utf-8" || label == "utf8" || label.starts_with("utf-16") ||
                         label.starts_with("unicode");
        if (says_utf8 && is_valid_utf8(data))
            return data;
    }
    storage = decode_html(data);
    return storage;
}

/// Decodes and parses a page, then hands its tables, in document order, to use.
template <typename Use>
auto with_html_tables(std::string_view data, Use&& use) -> decltype(use(HtmlPage())) {
    if (data.empty())
        return Error{"The file is empty."};
    std::string decoded;
    ErrorOr<HtmlPage> page = parse_page(utf8_page(data, decoded));
    if (!page.ok())
        return page.error();
    std::string().swap(decoded);
    if (page->tables.empty())
        return Error{"No tables were found in this HTML page."};
    return use(*page);
}

/// The texts of a row by position: a spanned cell's text in its first position, the rest empty.
std::vector<std::string> expand_row(const HtmlPage& page, const HtmlTable& table, const HtmlRow& row) {
    std::vector<std::string> texts(row.width);
    std::size_t position = 0;
    for (std::size_t index = row.first_cell; index < row.first_cell + row.cell_count; ++index) {
        const HtmlCell& cell = table.cells[index];
        texts[position] = page.cell_text(cell);
        position += cell.colspan;
    }
    return texts;
}

/// The header names by position: the texts of the header rows joined with spaces.
std::vector<std::string> header_names(const HtmlPage& page, const HtmlTable& shape) {
    std::vector<std::string> names(shape.width);
    for (std::size_t row = 0; row < shape.header_rows; ++row) {
        const HtmlRow& header = shape.rows[row];
        std::size_t position = 0;
        for (std::size_t index = header.first_cell; index < header.first_cell + header.cell_count; ++index) {
            const HtmlCell& cell = shape.cells[index];
            std::string text = page.cell_text(cell);
            if (!text.empty()) {
                if (!names[position].empty())
                    names[position] += ' ';
                names[position] += text;
            }
            position += cell.colspan;
        }
    }
    return names;
}

/// Positions whose cells mostly carry a list of inputs in their title.
std::vector<std::size_t> title_columns(const HtmlTable& shape) {
    std::size_t body_rows = shape.rows.size() - shape.header_rows;
    std::vector<std::size_t> carrying(body_rows == 0 ? 0 : shape.width);
    for (std::size_t row = shape.header_rows; row < shape.rows.size() && body_rows > 0; ++row) {
        const HtmlRow& body = shape.rows[row];
        std::size_t position = 0;
        for (std::size_t index = body.first_cell; index < body.first_cell + body.cell_count; ++index) {
            carrying[position] += shape.cells[index].title != 0 ? 1 : 0;
            position += shape.cells[index].colspan;
        }
    }
    std::vector<std::size_t> columns;
    for (std::size_t column = 0; column < carrying.size(); ++column) {
        if (carrying[column] > 0 && carrying[column] * 2 >= body_rows)
            columns.push_back(column);
    }
    return columns;
}

/// Lays the table out row by row: each position's text, then the inputs of the title columns.
ErrorOr<Table> build_table(const HtmlPage& page, const HtmlTable& shape, std::size_t input_bytes) {
    std::size_t width = shape.width;
    std::vector<std::string> names = header_names(page, shape);
    std::vector<std::size_t> inputs_at = title_columns(shape);

    TableBuilder builder(max_table_cells(input_bytes), max_table_text(input_bytes));
    if (width > 0 && !builder.reach(width - 1))
        return builder.overflow_error();
    std::map<std::string, std::size_t, std::less<>> input_columns;
    // Every pass usually lists the same inputs in the same order: the n-th name of the last title
    // that had one is checked first.
    std::vector<std::pair<std::string, std::size_t>> by_ordinal;
    auto input_column = [&](std::string_view name, std::size_t ordinal) {
        if (ordinal < by_ordinal.size() && by_ordinal[ordinal].first == name)
            return by_ordinal[ordinal].second;
        auto found = input_columns.find(name);
        if (found == input_columns.end()) {
            found = input_columns.emplace(std::string(name), width + input_columns.size()).first;
            names.emplace_back(name);
        }
        if (ordinal >= by_ordinal.size())
            by_ordinal.resize(ordinal + 1);
        by_ordinal[ordinal] = {found->first, found->second};
        return found->second;
    };
    std::vector<std::pair<std::size_t, std::string>> inputs;
    for (std::size_t row = shape.header_rows; row < shape.rows.size(); ++row) {
        const HtmlRow& body = shape.rows[row];
        inputs.clear();
        std::size_t position = 0;
        auto next_title = inputs_at.begin();
        for (std::size_t index = body.first_cell; index < body.first_cell + body.cell_count; ++index) {
            const HtmlCell& cell = shape.cells[index];
            builder.put_typed(position, page.cell_text(cell));
            while (next_title != inputs_at.end() && *next_title < position)
                ++next_title;
            if (next_title != inputs_at.end() && *next_title == position && cell.title != 0) {
                std::size_t ordinal = 0;
                for_each_input(page.title_of(cell), [&](std::string_view name, std::string_view value) {
                    inputs.emplace_back(input_column(name, ordinal++), std::string(value));
                });
            }
            position += cell.colspan;
        }
        std::stable_sort(inputs.begin(), inputs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [column, value] : inputs) {
            if (!builder.reach(column))
                return builder.overflow_error();
            builder.put_typed(column, std::move(value));
        }
        if (!builder.end_row())
            return builder.overflow_error();
    }
    builder.set_names(std::move(names));
    return builder.finish();
}

}  // namespace

HtmlPage collect_html_tree(std::string_view text) {
    GumboDocument document(text);
    HtmlTableCollector collector;
    collect_tree(document.root(), collector);
    return collector.finish();
}

std::string decode_html(std::string_view data) {
    switch (detect_byte_order_mark(data)) {
    case ByteOrderMark::utf8: return valid_utf8(std::string(data.substr(3)));
    case ByteOrderMark::utf16_little: return utf16_to_utf8(data.substr(2), true);
    case ByteOrderMark::utf16_big: return utf16_to_utf8(data.substr(2), false);
    case ByteOrderMark::none: break;
    }
    std::string label = declared_charset(data);
    if (!label.empty()) {
        if (auto decoded = decode_declared(data, label))
            return std::move(*decoded);
    }
    if (is_valid_utf8(data))
        return std::string(data);
    auto decoded = convert_to_utf8(data, looks_cyrillic(data) ? "CP1251" : "CP1252");
    return decoded ? std::move(*decoded) : repair_utf8(data);
}

ErrorOr<Table> read_html_tables(std::string_view data) {
    return with_html_tables(data, [&](const HtmlPage& page) -> ErrorOr<Table> {
        auto best = page.tables.begin();
        for (auto shape = page.tables.begin(); shape != page.tables.end(); ++shape) {
            if (shape->cell_count() > best->cell_count())
                best = shape;
        }
        // Spans can make a small page describe an enormous grid; refuse it before laying it out.
        std::size_t limit = max_table_cells(data.size());
        if (best->width > limit || best->width * std::max<std::size_t>(best->rows.size(), 1) > limit)
            return too_many_cells_error(limit);
        return build_table(page, *best, data.size());
    });
}

ErrorOr<std::vector<CellGrid>> read_html_grids(std::string_view data) {
    return with_html_tables(data, [&](const HtmlPage& page) -> ErrorOr<std::vector<CellGrid>> {
        GridBuilder grids(max_table_cells(data.size()), max_table_text(data.size()));
        for (const HtmlTable& table : page.tables) {
            grids.start_grid();
            for (const HtmlRow& row : table.rows) {
                // A row is only as wide as its own cells reach, so spans cost what they cover.
                if (!grids.fits(row.width) || !grids.add_row(expand_row(page, table, row)))
                    return grids.overflow_error();
            }
        }
        return grids.finish();
    });
}

}  // namespace corvane::core::detail
