#pragma once

// Internal to the HTML reader: the tables of a page as compact records, the collector that both
// parsers fill, and the streaming parser.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::core::detail {

/// One cell: its raw text (spaces not yet collapsed) as a span of HtmlPage::text, the positions it
/// covers and, when its title is a list of inputs, that title's index + 1 in HtmlPage::titles.
struct HtmlCell {
    std::size_t text_begin = 0;
    std::size_t text_length = 0;
    std::uint32_t colspan = 1;
    std::uint32_t title = 0;
};

/// One row of a table's own cells (a row without cells is not kept).
struct HtmlRow {
    std::size_t first_cell = 0;
    std::size_t cell_count = 0;
    std::size_t width = 0;
    bool in_head = false;
    bool all_header_cells = true;
};

/// A table's rows (the header rows first) and cells.
struct HtmlTable {
    std::vector<HtmlRow> rows;
    std::vector<HtmlCell> cells;
    std::size_t header_rows = 0;
    std::size_t width = 0;

    /// Positions below the header rows.
    std::size_t cell_count() const { return (rows.size() - header_rows) * width; }
};

/// A span of HtmlPage::titles_text.
struct HtmlSpan {
    std::size_t begin = 0;
    std::size_t length = 0;
};

/// Every table of a page in document order (a nested table follows its parent), with the text of
/// all cells in one buffer: a cell's text includes that of the tables nested in it.
struct HtmlPage {
    std::string text;
    std::string titles_text;
    std::vector<HtmlSpan> titles;
    std::vector<HtmlTable> tables;

    /// A cell's text with its runs of white space collapsed and trimmed.
    std::string cell_text(const HtmlCell& cell) const;
    /// A cell's inputs title; empty when it has none.
    std::string_view title_of(const HtmlCell& cell) const;
};

/// Whether title is a MetaTrader list of inputs, "Name=value; Name=value; ".
bool is_inputs_title(std::string_view title);

namespace html_detail {

inline bool is_trimmed_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

inline std::string_view trim(std::string_view text) {
    std::size_t first = 0;
    while (first < text.size() && is_trimmed_space(text[first]))
        ++first;
    std::size_t last = text.size();
    while (last > first && is_trimmed_space(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

}  // namespace html_detail

/// Calls use(name, value) for each pair of a list of inputs, in order; false, part-way, when title
/// is no such list.
template <typename Use>
bool for_each_input(std::string_view title, Use&& use) {
    bool any = false;
    std::size_t start = 0;
    while (start <= title.size()) {
        std::size_t stop = title.find(';', start);
        if (stop == std::string_view::npos)
            stop = title.size();
        std::string_view part = html_detail::trim(title.substr(start, stop - start));
        start = stop + 1;
        if (part.empty())
            continue;
        std::size_t equals = part.find('=');
        if (equals == std::string_view::npos)
            return false;
        std::string_view name = html_detail::trim(part.substr(0, equals));
        if (name.empty())
            return false;
        use(name, html_detail::trim(part.substr(equals + 1)));
        any = true;
    }
    return any;
}

/// The positions a colspan attribute's value makes a cell cover, within what browsers allow.
std::size_t colspan_value(std::string_view value);

/// Builds an HtmlPage from the elements of a parse, in document order: tables, their sections,
/// rows and cells open and close properly nested, and text arrives where it stands.
class HtmlTableCollector {
public:
    /// A table element opens.
    void start_table();
    /// The innermost open table closes; its header rows are settled.
    void end_table();
    /// A thead (head true), tbody or tfoot of the innermost table opens.
    void start_section(bool head) { open_.back().head_section = head; }
    /// That section closes.
    void end_section() { open_.back().head_section = false; }
    /// A row of the innermost table opens.
    void start_row();
    /// That row closes (kept only when it has cells).
    void end_row();
    /// A cell of the open row opens.
    void start_cell(bool header, std::size_t colspan, std::string_view title);
    /// That cell closes.
    void end_cell();
    /// True while some cell is open, so text counts.
    bool in_cell() const { return open_cells_ > 0; }
    /// Where text inside cells goes; only to be appended to while in_cell().
    std::string& text() { return page_.text; }
    /// The page collected; tables still open are closed.
    HtmlPage finish();

private:
    struct OpenTable {
        std::size_t index = 0;
        bool head_section = false;
        std::size_t row_first_cell = 0;
        std::size_t row_width = 0;
        bool row_all_header_cells = true;
        bool row_open = false;
        bool cell_open = false;
    };

    HtmlTable& table() { return page_.tables[open_.back().index]; }

    HtmlPage page_;
    std::vector<OpenTable> open_;
    std::size_t open_cells_ = 0;
};

/// How a streaming parse ended.
enum class HtmlParseOutcome {
    complete,     ///< the collector holds what the HTML tree construction would have built
    too_deep,     ///< the open elements passed MAX_OPEN_ELEMENTS
    unsupported,  ///< the page uses markup this parser does not model; parse it with the full tree
};

/// Most elements open at once that a page may have.
inline constexpr std::size_t MAX_OPEN_ELEMENTS = 20'000;

/// Tokenizes text (valid UTF-8) as an HTML page and follows the tree construction of its tables,
/// feeding collector, without building a tree; gives up with unsupported on constructions whose
/// outcome it does not model (foster parenting, misnested formatting, forms, foreign content, …).
HtmlParseOutcome parse_html_tables(std::string_view text, HtmlTableCollector& collector);

/// The tables of text (valid UTF-8) from the full document tree, which models every construction.
HtmlPage collect_html_tree(std::string_view text);

}  // namespace corvane::core::detail
