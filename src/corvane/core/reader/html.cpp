#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <vector>

#include "corvane/core/reader/encoding.h"
#include "corvane/core/reader/formats.h"
#include "corvane/base/text.h"

namespace corvane::core::detail {
namespace {

constexpr std::size_t MAX_COLSPAN = 1000;  // the cap browsers apply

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

/// Length of the white-space character at the start of text (ASCII, no-break and Unicode spaces); 0 if none.
std::size_t space_length(std::string_view text) {
    auto byte = static_cast<unsigned char>(text[0]);
    if (byte == ' ' || (byte >= '\t' && byte <= '\r') || (byte >= 0x1C && byte <= 0x1F))
        return 1;
    if (text.starts_with("\xC2\xA0") || text.starts_with("\xC2\x85"))
        return 2;
    if (text.starts_with("\xE1\x9A\x80") || text.starts_with("\xE3\x80\x80") || text.starts_with("\xE2\x81\x9F"))
        return 3;
    if (text.size() >= 3 && byte == 0xE2 && static_cast<unsigned char>(text[1]) == 0x80) {
        auto last = static_cast<unsigned char>(text[2]);
        if ((last >= 0x80 && last <= 0x8A) || last == 0xA8 || last == 0xA9 || last == 0xAF)
            return 3;
    }
    return 0;
}

/// Collapses every run of white space into one space and trims both ends.
std::string collapse_spaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool pending_space = false;
    std::size_t index = 0;
    while (index < text.size()) {
        std::size_t length = space_length(text.substr(index));
        if (length > 0) {
            pending_space = !out.empty();
            index += length;
            continue;
        }
        if (pending_space)
            out.push_back(' ');
        pending_space = false;
        out.push_back(text[index++]);
    }
    return out;
}

bool is_element(const GumboNode* node) { return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE; }

GumboTag tag_of(const GumboNode* node) { return is_element(node) ? node->v.element.tag : GUMBO_TAG_UNKNOWN; }

/// Text content of a cell, nested markup included, walked without recursion.
std::string cell_text(const GumboNode* cell) {
    std::string text;
    std::vector<const GumboNode*> stack{cell};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_CDATA || node->type == GUMBO_NODE_WHITESPACE) {
            text += node->v.text.text;
            continue;
        }
        if (!is_element(node))
            continue;
        if (node->v.element.tag == GUMBO_TAG_BR)
            text += ' ';
        const GumboVector& children = node->v.element.children;
        for (unsigned int index = children.length; index > 0; --index)
            stack.push_back(static_cast<const GumboNode*>(children.data[index - 1]));
    }
    return collapse_spaces(text);
}

std::size_t colspan_of(const GumboNode* cell) {
    const GumboAttribute* attribute = gumbo_get_attribute(&cell->v.element.attributes, "colspan");
    if (attribute == nullptr)
        return 1;
    std::size_t value = 0;
    for (const char* c = attribute->value; *c >= '0' && *c <= '9'; ++c) {
        value = value * 10 + static_cast<std::size_t>(*c - '0');
        if (value > MAX_COLSPAN)
            return MAX_COLSPAN;
    }
    return std::max<std::size_t>(value, 1);
}

struct HtmlRow {
    const GumboNode* node;
    bool in_head;
    std::vector<const GumboNode*> cells;
    std::size_t width = 0;
    bool all_header_cells = true;
};

struct HtmlTable {
    std::vector<HtmlRow> rows;
    std::size_t header_rows = 0;
    std::size_t width = 0;

    std::size_t cell_count() const { return (rows.size() - header_rows) * width; }
};

void add_row(HtmlTable& table, const GumboNode* row_node, bool in_head) {
    HtmlRow row{row_node, in_head, {}};
    const GumboVector& children = row_node->v.element.children;
    for (unsigned int index = 0; index < children.length; ++index) {
        const auto* child = static_cast<const GumboNode*>(children.data[index]);
        GumboTag tag = tag_of(child);
        if (tag != GUMBO_TAG_TD && tag != GUMBO_TAG_TH)
            continue;
        row.cells.push_back(child);
        row.width += colspan_of(child);
        row.all_header_cells = row.all_header_cells && tag == GUMBO_TAG_TH;
    }
    if (row.cells.empty())
        return;  // a row without cells holds no position and no value
    table.width = std::max(table.width, row.width);
    table.rows.push_back(std::move(row));
}

/// The table's own rows (those of nested tables excluded) and its header rows: the thead, else
/// the leading rows made only of th cells, else the first row.
HtmlTable shape_table(const GumboNode* table_node) {
    HtmlTable table;
    const GumboVector& children = table_node->v.element.children;
    for (unsigned int index = 0; index < children.length; ++index) {
        const auto* child = static_cast<const GumboNode*>(children.data[index]);
        GumboTag tag = tag_of(child);
        if (tag == GUMBO_TAG_TR) {
            add_row(table, child, false);
        } else if (tag == GUMBO_TAG_THEAD || tag == GUMBO_TAG_TBODY || tag == GUMBO_TAG_TFOOT) {
            const GumboVector& section = child->v.element.children;
            for (unsigned int row = 0; row < section.length; ++row) {
                const auto* row_node = static_cast<const GumboNode*>(section.data[row]);
                if (tag_of(row_node) == GUMBO_TAG_TR)
                    add_row(table, row_node, tag == GUMBO_TAG_THEAD);
            }
        }
    }
    bool has_head = std::any_of(table.rows.begin(), table.rows.end(), [](const HtmlRow& row) { return row.in_head; });
    if (has_head) {
        // Header rows first, in their own order; the body follows.
        std::stable_partition(table.rows.begin(), table.rows.end(), [](const HtmlRow& row) { return row.in_head; });
        table.header_rows = static_cast<std::size_t>(
            std::count_if(table.rows.begin(), table.rows.end(), [](const HtmlRow& row) { return row.in_head; }));
        return table;
    }
    while (table.header_rows < table.rows.size() && table.rows[table.header_rows].all_header_cells)
        ++table.header_rows;
    if (table.header_rows == 0 && !table.rows.empty())
        table.header_rows = 1;
    return table;
}

std::vector<const GumboNode*> find_tables(const GumboNode* root) {
    std::vector<const GumboNode*> tables;
    std::vector<const GumboNode*> stack{root};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (!is_element(node))
            continue;
        if (node->v.element.tag == GUMBO_TAG_TABLE)
            tables.push_back(node);
        const GumboVector& children = node->v.element.children;
        for (unsigned int index = children.length; index > 0; --index)
            stack.push_back(static_cast<const GumboNode*>(children.data[index - 1]));
    }
    return tables;
}

/// One row's texts by position: a spanned cell's text in its first position, the rest empty.
/// origins receives, per position, the cell that starts there (or nullptr).
std::vector<std::string> expand_row(const HtmlRow& row, std::size_t width, std::vector<const GumboNode*>* origins) {
    std::vector<std::string> texts(width);
    if (origins != nullptr)
        origins->assign(width, nullptr);
    std::size_t position = 0;
    for (const GumboNode* cell : row.cells) {
        texts[position] = cell_text(cell);
        if (origins != nullptr)
            (*origins)[position] = cell;
        position += colspan_of(cell);
    }
    return texts;
}

std::string trim(std::string_view text) {
    std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    std::size_t last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

/// A MetaTrader pass's inputs, "Name=value; Name=value; "; absent when title is no such list.
std::optional<std::vector<std::pair<std::string, std::string>>> parse_inputs_title(std::string_view title) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t start = 0;
    while (start <= title.size()) {
        std::size_t stop = title.find(';', start);
        if (stop == std::string_view::npos)
            stop = title.size();
        std::string part = trim(title.substr(start, stop - start));
        start = stop + 1;
        if (part.empty())
            continue;
        std::size_t equals = part.find('=');
        if (equals == std::string::npos)
            return std::nullopt;
        std::string name = trim(std::string_view(part).substr(0, equals));
        if (name.empty())
            return std::nullopt;
        pairs.emplace_back(std::move(name), trim(std::string_view(part).substr(equals + 1)));
    }
    if (pairs.empty())
        return std::nullopt;
    return pairs;
}

const char* title_of(const GumboNode* cell) {
    if (cell == nullptr)
        return nullptr;
    const GumboAttribute* attribute = gumbo_get_attribute(&cell->v.element.attributes, "title");
    return attribute == nullptr ? nullptr : attribute->value;
}

ErrorOr<Table> build_table(const HtmlTable& shape, std::size_t input_bytes) {
    std::size_t width = shape.width;
    std::vector<std::string> names(width);
    for (std::size_t row = 0; row < shape.header_rows; ++row) {
        std::vector<std::string> texts = expand_row(shape.rows[row], width, nullptr);
        for (std::size_t column = 0; column < width; ++column) {
            if (texts[column].empty())
                continue;
            names[column] += (names[column].empty() ? "" : " ") + texts[column];
        }
    }

    std::vector<std::vector<std::string>> rows;
    std::vector<std::vector<const GumboNode*>> origins;
    for (std::size_t row = shape.header_rows; row < shape.rows.size(); ++row) {
        origins.emplace_back();
        rows.push_back(expand_row(shape.rows[row], width, &origins.back()));
    }

    // Positions whose cells mostly carry a list of inputs in their title.
    std::vector<std::size_t> title_columns;
    for (std::size_t column = 0; column < width && !rows.empty(); ++column) {
        std::size_t carrying = 0;
        for (const auto& row_origins : origins) {
            const char* title = title_of(row_origins[column]);
            carrying += (title != nullptr && parse_inputs_title(title)) ? 1 : 0;
        }
        if (carrying > 0 && carrying * 2 >= rows.size())
            title_columns.push_back(column);
    }

    TableBuilder builder(max_table_cells(input_bytes), max_table_text(input_bytes));
    if (width > 0 && !builder.reach(width - 1))
        return builder.overflow_error();
    std::map<std::string, std::size_t> input_columns;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        for (std::size_t column = 0; column < width; ++column)
            builder.put_typed(column, std::move(rows[row][column]));
        std::vector<std::pair<std::size_t, std::string>> inputs;
        for (std::size_t column : title_columns) {
            const char* title = title_of(origins[row][column]);
            auto pairs = title == nullptr ? std::nullopt : parse_inputs_title(title);
            if (!pairs)
                continue;
            for (auto& [name, value] : *pairs) {
                auto [found, added] = input_columns.emplace(name, width + input_columns.size());
                if (added)
                    names.push_back(name);
                inputs.emplace_back(found->second, std::move(value));
            }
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

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

/// Whether parsing would take too long: the tree builder scans its stack of open elements for
/// many start tags, so its work grows with the sum of the nesting depths at each start tag.
/// Estimates that sum on the raw markup (void and self-closing tags and tags whose end is implied
/// do not nest) and compares it with a budget that ordinary pages, however long, stay far below.
bool nesting_too_costly(std::string_view html) {
    std::size_t depth = 0;
    std::size_t start_tags = 0;
    std::size_t cost = 0;
    std::size_t index = 0;
    auto read_name = [&](std::size_t from) {
        std::size_t end = from;
        while (end < html.size() && std::isalnum(static_cast<unsigned char>(html[end])))
            ++end;
        std::string name(html.substr(from, end - from));
        for (char& c : name)
            c = lower_ascii(c);
        return std::pair{name, end};
    };
    auto skip_past = [&](std::string_view token, std::size_t from) {
        std::size_t found = html.find(token, from);
        return found == std::string_view::npos ? html.size() : found + token.size();
    };
    while ((index = html.find('<', index)) != std::string_view::npos) {
        if (html.substr(index, 4) == "<!--") {
            index = skip_past("-->", index + 4);
            continue;
        }
        if (index + 1 < html.size() && (html[index + 1] == '!' || html[index + 1] == '?')) {
            index = skip_past(">", index + 1);
            continue;
        }
        bool closing = index + 1 < html.size() && html[index + 1] == '/';
        auto [name, after] = read_name(index + (closing ? 2 : 1));
        if (name.empty()) {
            ++index;
            continue;
        }
        std::size_t close = after;
        char quote = 0;
        while (close < html.size() && (quote != 0 || html[close] != '>')) {
            if (quote == 0 && (html[close] == '"' || html[close] == '\''))
                quote = html[close];
            else if (quote != 0 && html[close] == quote)
                quote = 0;
            ++close;
        }
        bool self_closing = close > 0 && close < html.size() && html[close - 1] == '/';
        index = close;
        bool nests = !is_one_of(name, {"area",     "base",   "br",       "col",    "embed", "hr",    "img",   "input",
                                       "link",     "meta",   "param",    "source", "track", "wbr",   "p",     "li",
                                       "dt",       "dd",     "td",       "th",     "tr",    "thead", "tbody", "tfoot",
                                       "colgroup", "option", "optgroup", "rb",     "rt",    "rp"});
        if (closing) {
            if (nests && depth > 0)
                --depth;
            continue;
        }
        ++start_tags;
        cost += depth;
        if (nests && !self_closing)
            ++depth;
        if (is_one_of(name,
                      {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "noscript"})) {
            // Raw text: markup inside is not markup.
            std::size_t found = index;
            for (;;) {
                found = html.find("</", found);
                if (found == std::string_view::npos)
                    return false;
                auto [end_name, unused] = read_name(found + 2);
                (void)unused;
                if (end_name == name)
                    break;
                found += 2;
            }
            index = found;
        }
    }
    constexpr std::size_t floor = 300'000'000;
    return cost > std::max(floor, 16 * start_tags);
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

/// Decodes and parses a page, then hands the shapes of its tables, in document order, to use;
/// the tree they point into lives until use returns.
template <typename Use>
auto with_html_tables(std::string_view data, Use&& use) -> decltype(use(std::vector<HtmlTable>())) {
    if (data.empty())
        return Error{"The file is empty."};
    std::string text = decode_html(data);
    if (nesting_too_costly(text))
        return Error{"This HTML page is nested too deeply to read."};
    GumboDocument document(text);
    std::vector<const GumboNode*> table_nodes = find_tables(document.root());
    if (table_nodes.empty())
        return Error{"No tables were found in this HTML page."};
    std::vector<HtmlTable> tables;
    tables.reserve(table_nodes.size());
    for (const GumboNode* node : table_nodes)
        tables.push_back(shape_table(node));
    return use(std::move(tables));
}

}  // namespace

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
    return with_html_tables(data, [&](std::vector<HtmlTable> tables) -> ErrorOr<Table> {
        auto best = tables.begin();
        for (auto shape = tables.begin(); shape != tables.end(); ++shape) {
            if (shape->cell_count() > best->cell_count())
                best = shape;
        }
        // Spans can make a small page describe an enormous grid; refuse it before laying it out.
        std::size_t limit = max_table_cells(data.size());
        if (best->width > limit || best->width * std::max<std::size_t>(best->rows.size(), 1) > limit)
            return too_many_cells_error(limit);
        return build_table(*best, data.size());
    });
}

ErrorOr<std::vector<CellGrid>> read_html_grids(std::string_view data) {
    return with_html_tables(data, [&](std::vector<HtmlTable> tables) -> ErrorOr<std::vector<CellGrid>> {
        GridBuilder grids(max_table_cells(data.size()), max_table_text(data.size()));
        for (const HtmlTable& table : tables) {
            grids.start_grid();
            for (const HtmlRow& row : table.rows) {
                // A row is only as wide as its own cells reach, so spans cost what they cover.
                if (!grids.fits(row.width) || !grids.add_row(expand_row(row, row.width, nullptr)))
                    return grids.overflow_error();
            }
        }
        return grids.finish();
    });
}

}  // namespace corvane::core::detail
