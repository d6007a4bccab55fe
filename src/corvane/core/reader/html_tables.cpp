/*
 * Turns the open and close events of table markup into an HtmlPage and reads cell text and titles
 * back out of it. Events act on the innermost open table, the top of a stack, while cell text goes
 * to one buffer shared by the whole page. Cells record where they start in that buffer and get
 * their length on closing. Rows are recorded on closing, and header rows are settled when their
 * table closes.
 */
#include "corvane/core/reader/html_tables.h"

#include <algorithm>

namespace corvane::core::detail {
namespace {

constexpr std::size_t MAX_COLSPAN = 1000;  // the cap browsers apply

/// Length of the white-space character at the start of text (ASCII, no-break and Unicode spaces); 0 if none.
std::size_t space_length(std::string_view text) {
    auto byte = static_cast<unsigned char>(text[0]);
    if (byte == ' ' || (byte >= '\t' && byte <= '\r') || (byte >= 0x1C && byte <= 0x1F))
        return 1;
    // ASCII and continuation bytes end here, so cell_text can step through a multi-byte character
    // bytewise.
    if (byte < 0xC2)
        return 0;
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

}  // namespace

std::string HtmlPage::cell_text(const HtmlCell& cell) const {
    std::string_view raw = std::string_view(text).substr(cell.text_begin, cell.text_length);
    std::string out;
    out.reserve(raw.size());
    bool pending_space = false;
    std::size_t index = 0;
    while (index < raw.size()) {
        std::size_t length = space_length(raw.substr(index));
        if (length > 0) {
            // A run of spaces is only remembered, and written once another character follows.
            // Leading and trailing runs thus vanish: "  a \n b " gives "a b".
            pending_space = !out.empty();
            index += length;
            continue;
        }
        if (pending_space)
            out.push_back(' ');
        pending_space = false;
        out.push_back(raw[index++]);
    }
    return out;
}

std::string_view HtmlPage::title_of(const HtmlCell& cell) const {
    if (cell.title == 0)
        return {};
    const HtmlSpan& span = titles[cell.title - 1];
    return std::string_view(titles_text).substr(span.begin, span.length);
}

bool is_inputs_title(std::string_view title) {
    // The pairs are discarded; only the verdict counts. A title without a single pair is refused
    // too.
    return for_each_input(title, [](std::string_view, std::string_view) {});
}

std::size_t colspan_value(std::string_view value) {
    std::size_t result = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            break;
        // Stopping at the cap inside the loop keeps long digit strings from overflowing. "12px"
        // gives 12, "5000" gives 1000, and "0" or "abc" gives 1.
        result = result * 10 + static_cast<std::size_t>(c - '0');
        if (result > MAX_COLSPAN)
            return MAX_COLSPAN;
    }
    return std::max<std::size_t>(result, 1);
}

void HtmlTableCollector::start_table() {
    // An index is kept, not a pointer, because a nested table can make the vector reallocate.
    open_.push_back(OpenTable{page_.tables.size()});
    page_.tables.emplace_back();
}

void HtmlTableCollector::end_table() {
    HtmlTable& shape = table();
    open_.pop_back();
    auto in_head = [](const HtmlRow& row) { return row.in_head; };
    if (std::any_of(shape.rows.begin(), shape.rows.end(), in_head)) {
        // Header rows first, in their own order; the body follows.
        std::stable_partition(shape.rows.begin(), shape.rows.end(), in_head);
        shape.header_rows = static_cast<std::size_t>(std::count_if(shape.rows.begin(), shape.rows.end(), in_head));
        return;
    }
    // Without head rows, the leading rows made wholly of header cells count; failing those, the
    // first row does.
    while (shape.header_rows < shape.rows.size() && shape.rows[shape.header_rows].all_header_cells)
        ++shape.header_rows;
    if (shape.header_rows == 0 && !shape.rows.empty())
        shape.header_rows = 1;
}

void HtmlTableCollector::start_row() {
    OpenTable& open = open_.back();
    open.row_open = true;
    open.row_first_cell = table().cells.size();
    open.row_width = 0;
    // Starts true and is cleared by the first ordinary cell.
    open.row_all_header_cells = true;
}

void HtmlTableCollector::end_row() {
    OpenTable& open = open_.back();
    open.row_open = false;
    HtmlTable& shape = table();
    std::size_t cells = shape.cells.size() - open.row_first_cell;
    if (cells == 0)
        return;  // a row without cells holds no position and no value
    shape.rows.push_back(
        HtmlRow{open.row_first_cell, cells, open.row_width, open.head_section, open.row_all_header_cells});
    shape.width = std::max(shape.width, open.row_width);
}

void HtmlTableCollector::start_cell(bool header, std::size_t colspan, std::string_view title) {
    OpenTable& open = open_.back();
    HtmlCell cell;
    cell.text_begin = page_.text.size();
    cell.colspan = static_cast<std::uint32_t>(colspan);
    if (!title.empty() && is_inputs_title(title)) {
        page_.titles.push_back(HtmlSpan{page_.titles_text.size(), title.size()});
        page_.titles_text.append(title);
        // Taken after the push, so it is the index plus one and 0 stays free to mean no title.
        cell.title = static_cast<std::uint32_t>(page_.titles.size());
    }
    table().cells.push_back(cell);
    open.row_width += colspan;
    open.row_all_header_cells = open.row_all_header_cells && header;
    open.cell_open = true;
    ++open_cells_;
}

void HtmlTableCollector::end_cell() {
    open_.back().cell_open = false;
    HtmlCell& cell = table().cells.back();
    // Text of tables nested in the cell was appended meanwhile, so the span covers it.
    cell.text_length = page_.text.size() - cell.text_begin;
    --open_cells_;
}

HtmlPage HtmlTableCollector::finish() {
    // Closes from the innermost table outwards, cell before row before table, since each step
    // relies on the one before. The page is then moved out, leaving the collector spent.
    while (!open_.empty()) {
        if (open_.back().cell_open)
            end_cell();
        if (open_.back().row_open)
            end_row();
        end_table();
    }
    return std::move(page_);
}

}  // namespace corvane::core::detail
