#include "corvane/core/reader/xml.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "corvane/base/text.h"
#include "corvane/core/reader/encoding.h"
#include "corvane/core/reader/formats.h"
#include "corvane/core/task_pool.h"

namespace corvane::core::detail {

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

namespace {

// A whole document is checked for valid UTF-8 and searched for NUL bytes before it is read: from a
// few megabytes on, that is done in pieces on the pool.
constexpr std::size_t PARALLEL_CHECK_BYTES = std::size_t{8} << 20;
constexpr std::size_t CHECK_PIECE_BYTES = std::size_t{1} << 20;

/// Where pieces of text of about CHECK_PIECE_BYTES begin, each at a byte that is not a UTF-8
/// continuation byte, followed by text.size(). In valid UTF-8 such a byte starts a sequence, so
/// no valid sequence straddles two pieces.
std::vector<std::size_t> check_piece_starts(std::string_view text) {
    std::vector<std::size_t> starts{0};
    for (std::size_t at = CHECK_PIECE_BYTES; at < text.size(); at += CHECK_PIECE_BYTES) {
        std::size_t start = at;
        while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            ++start;
        if (start < text.size() && start > starts.back())
            starts.push_back(start);
    }
    starts.push_back(text.size());
    return starts;
}

}  // namespace

// On the pool for a large text: text is valid exactly when every piece is, as pieces of a valid
// text hold whole sequences and valid texts joined stay valid.
bool is_valid_utf8_text(std::string_view text) {
    if (text.size() < PARALLEL_CHECK_BYTES)
        return is_valid_utf8(text);
    std::vector<std::size_t> starts = check_piece_starts(text);
    std::vector<char> valid(starts.size() - 1, 0);
    parallel_for(valid.size(), [&](std::size_t index) {
        valid[index] = is_valid_utf8(text.substr(starts[index], starts[index + 1] - starts[index]));
    });
    return std::all_of(valid.begin(), valid.end(), [](char piece) { return piece != 0; });
}

namespace {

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
    if (is_valid_utf8_text(data))
        return data;
    storage = repair_utf8(data);
    return storage;
}

/// Appends the reference at p (an '&') to out and returns the position after it; a reference
/// that is not one of the predefined five or a character reference is kept as written.
/// zero is set when it refers to U+0000.
const char* append_reference(const char* p, const char* end, std::string& out, bool& zero) {
    std::string_view rest(p, static_cast<std::size_t>(end - p));
    if (rest.size() >= 2 && rest[1] == '#') {
        std::size_t at = 2;
        bool hex = at < rest.size() && rest[at] == 'x';
        if (hex)
            ++at;
        std::size_t digits = at;
        std::uint32_t code = 0;  // wraps like the 32-bit arithmetic it replaces
        for (; at < rest.size(); ++at) {
            auto c = static_cast<unsigned char>(rest[at]);
            if (static_cast<unsigned>(c - '0') < 10u)
                code = code * (hex ? 16 : 10) + (c - '0');
            else if (hex && static_cast<unsigned>((c | 32) - 'a') <= 5u)
                code = code * 16 + ((c | 32) - 'a' + 10);
            else
                break;
        }
        if (at == digits || at >= rest.size() || rest[at] != ';') {
            out += '&';
            return p + 1;
        }
        if (code == 0) {
            zero = true;
            return p + at + 1;
        }
        // Written as UTF-8 without range checks: surrogates and values past U+10FFFF come out as the
        // byte patterns the table later repairs, as before.
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(static_cast<std::uint8_t>(0xF0 | (code >> 18)));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
        return p + at + 1;
    }
    static constexpr std::pair<std::string_view, char> named[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&apos;", '\''}, {"&quot;", '"'}};
    for (const auto& [name, character] : named) {
        if (rest.starts_with(name)) {
            out += character;
            return p + name.size();
        }
    }
    out += '&';
    return p + 1;
}

/// Appends raw with references expanded; a carriage return (with a following line feed) becomes
/// line_end. Stops at a reference to U+0000.
void append_unescaped(std::string_view raw, std::string& out, char line_end, bool spaces) {
    const char* p = raw.data();
    const char* end = p + raw.size();
    while (p < end) {
        const char* run = p;
        while (p < end && *p != '&' && *p != '\r' && !(spaces && (*p == '\t' || *p == '\n')))
            ++p;
        out.append(run, static_cast<std::size_t>(p - run));
        if (p >= end)
            return;
        if (*p == '&') {
            bool zero = false;
            p = append_reference(p, end, out, zero);
            if (zero)
                return;
            continue;
        }
        if (*p == '\r' && p + 1 < end && p[1] == '\n')
            ++p;
        out += *p == '\t' ? ' ' : line_end;
        ++p;
    }
}

}  // namespace

std::string_view xml_as_utf8(std::string_view data, std::string& storage) { return to_utf8(data, storage); }

std::string_view before_first_nul(std::string_view text) {
    if (text.size() < PARALLEL_CHECK_BYTES) {
        std::size_t nul = text.find('\0');
        return nul == std::string_view::npos ? text : text.substr(0, nul);
    }
    std::size_t pieces = (text.size() + CHECK_PIECE_BYTES - 1) / CHECK_PIECE_BYTES;
    std::vector<std::size_t> first_nul(pieces, std::string_view::npos);
    parallel_for(pieces, [&](std::size_t index) {
        std::size_t begin = index * CHECK_PIECE_BYTES;
        std::size_t at = text.substr(begin, CHECK_PIECE_BYTES).find('\0');
        if (at != std::string_view::npos)
            first_nul[index] = begin + at;
    });
    std::size_t nul = *std::min_element(first_nul.begin(), first_nul.end());
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

Error xml_syntax_error(std::string_view utf8_text, const XmlSyntaxError& error) {
    if (error.too_deep)
        return Error{"The XML nests elements more than " + std::to_string(MAX_XML_DEPTH) +
                     " deep, which is too deep to read; the file may be damaged or hostile."};
    // The wording and offsets users have always seen come from a full parse of the document; it
    // only runs for a document already known to be broken.
    pugi::xml_document document;
    unsigned int flags = pugi::parse_default | pugi::parse_ws_pcdata_single;
    pugi::xml_parse_result result = document.load_buffer(utf8_text.data(), utf8_text.size(), flags,
                                                         pugi::encoding_utf8);
    if (!result)
        return Error{std::string("The XML is not well-formed: ") + result.description() + " (at byte " +
                     std::to_string(result.offset) + ")."};
    std::string reason = error.reason;
    if (!reason.empty())
        reason[0] = static_cast<char>(reason[0] - 'a' + 'A');
    return Error{"The XML is not well-formed: " + reason + " (at byte " + std::to_string(error.offset) + ")."};
}

void append_xml_text(std::string_view raw, std::string& out) { append_unescaped(raw, out, '\n', false); }

void append_xml_cdata(std::string_view raw, std::string& out) {
    const char* p = raw.data();
    const char* end = p + raw.size();
    while (p < end) {
        const auto* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p)));
        if (cr == nullptr) {
            out.append(p, static_cast<std::size_t>(end - p));
            return;
        }
        out.append(p, static_cast<std::size_t>(cr - p));
        out += '\n';
        p = cr + 1;
        if (p < end && *p == '\n')
            ++p;
    }
}

std::string xml_attribute_value(std::string_view raw) {
    std::string value;
    append_unescaped(raw, value, ' ', true);
    return value;
}

// ---------------------------------------------------------------------------------------------
// Generic XML tables.

namespace {

bool is_namespace_declaration(std::string_view name) { return name == "xmlns" || name.starts_with("xmlns:"); }

bool has_content(std::string_view text) { return text.find_first_not_of(" \t\r\n") != std::string_view::npos; }

/// Finds the rows' parent: the first element, in document order, with two element children of the
/// same local name, and that name; without one, the first element and no name. The document is
/// scanned in one piece, so the names it reports stay valid throughout.
class RowParentFinder {
public:
    void start_element(std::string_view name, const std::vector<XmlAttribute>&) {
        if (!open_.empty())
            note_child(open_.back(), local_name(name));
        open_.push_back(Frame{next_index_++, false, {}, nullptr});
    }
    void end_element() { open_.pop_back(); }
    void text(std::string_view) {}
    void cdata(std::string_view) {}

    /// Pre-order index of the parent (0, the first element, when no element repeats a child).
    std::size_t parent_index() const { return found_ ? best_index_ : 0; }
    /// The repeated local name; empty when none.
    const std::string& row_name() const { return best_name_; }

private:
    struct Frame {
        std::size_t index;
        bool settled;  // a repeat was found, or an earlier element already has one
        std::string_view first_child;
        std::unique_ptr<std::unordered_set<std::string_view>> other_children;  // only once a second name comes
    };

    void note_child(Frame& frame, std::string_view child) {
        if (frame.settled)
            return;
        if (found_ && frame.index > best_index_) {
            settle(frame);
            return;
        }
        if (frame.first_child.data() == nullptr) {
            frame.first_child = child;
            return;
        }
        bool repeated = frame.first_child == child;
        if (!repeated) {
            if (!frame.other_children)
                frame.other_children = std::make_unique<std::unordered_set<std::string_view>>();
            repeated = !frame.other_children->insert(child).second;
        }
        if (!repeated)
            return;
        settle(frame);
        if (!found_ || frame.index < best_index_) {
            found_ = true;
            best_index_ = frame.index;
            best_name_ = std::string(child);
        }
    }
    static void settle(Frame& frame) {
        frame.settled = true;
        frame.other_children.reset();
    }

    std::vector<Frame> open_;
    std::size_t next_index_ = 0;
    bool found_ = false;
    std::size_t best_index_ = 0;
    std::string best_name_;
};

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

/// The cells of one row: (column, text) in the order met.
using RowCells = std::vector<std::pair<std::size_t, std::string>>;

/// Reads the rows below the parent the finder chose: a row's attributes and the text of each of
/// its child elements are its cells; a row with neither is one cell, its own text.
class RowCollector {
public:
    RowCollector(std::size_t parent_index, std::string row_name)
        : parent_index_(parent_index), row_name_(std::move(row_name)) {}

    void start_element(std::string_view name, const std::vector<XmlAttribute>& attributes) {
        std::size_t index = next_index_++;
        Role parent = open_.empty() ? Role::other : open_.back();
        if (index == parent_index_) {
            open_.push_back(Role::parent);
        } else if (parent == Role::parent && (row_name_.empty() || local_name(name) == row_name_)) {
            start_row(name, attributes);
            open_.push_back(Role::row);
        } else if (parent == Role::row) {
            has_children_ = true;
            field_name_ = std::string(local_name(name));
            field_text_.clear();
            open_.push_back(Role::field);
        } else {
            open_.push_back(parent == Role::field || parent == Role::inside_field ? Role::inside_field : Role::other);
        }
    }
    void end_element() {
        Role role = open_.back();
        open_.pop_back();
        if (role == Role::field)
            add(field_name_, std::move(field_text_));
        else if (role == Role::row)
            end_row();
    }
    void text(std::string_view raw) {
        if (std::string* target = text_target())
            append_xml_text(raw, *target);
    }
    void cdata(std::string_view raw) {
        if (std::string* target = text_target())
            append_xml_cdata(raw, *target);
    }

    std::size_t row_count() const { return rows_.size(); }
    std::size_t total_cells() const { return total_cells_; }
    ColumnKeys& keys() { return keys_; }
    std::vector<RowCells>& rows() { return rows_; }

private:
    enum class Role : std::uint8_t { other, parent, row, field, inside_field };

    std::string* text_target() {
        if (open_.empty())
            return nullptr;
        Role role = open_.back();
        if (role == Role::field || role == Role::inside_field)
            return &field_text_;
        if (role == Role::row && !has_children_)
            return &leading_text_;
        return nullptr;
    }

    void start_row(std::string_view name, const std::vector<XmlAttribute>& attributes) {
        rows_.emplace_back();
        seen_.clear();
        has_children_ = false;
        leading_text_.clear();
        row_name_seen_ = std::string(local_name(name));
        for (const auto& attribute : attributes) {
            if (!is_namespace_declaration(attribute.name))
                add(local_name(attribute.name), xml_attribute_value(attribute.raw_value));
        }
    }
    void end_row() {
        if (!has_children_ && rows_.back().empty() && has_content(leading_text_))
            add(row_name_seen_, std::move(leading_text_));
    }
    void add(std::string_view name, std::string text) {
        std::size_t occurrence = seen_[std::string(name)]++;
        rows_.back().emplace_back(keys_.index_of(name, occurrence), std::move(text));
        ++total_cells_;
    }

    std::size_t parent_index_;
    std::string row_name_;
    std::size_t next_index_ = 0;
    std::vector<Role> open_;
    std::vector<RowCells> rows_;
    ColumnKeys keys_;
    std::map<std::string, std::size_t> seen_;
    bool has_children_ = false;
    std::string leading_text_;
    std::string row_name_seen_;
    std::string field_name_;
    std::string field_text_;
    std::size_t total_cells_ = 0;
};

}  // namespace

ErrorOr<Table> read_xml_table(std::string_view data) {
    std::string storage;
    std::string_view text = xml_as_utf8(data, storage);
    std::string_view document = before_first_nul(text);

    // The first pass finds the rows' parent (and proves the document well-formed); the second
    // reads the rows, so nothing but their cells is ever held.
    RowParentFinder finder;
    XmlScanner first_pass;
    first_pass.scan(document, true, finder);
    if (first_pass.failed())
        return xml_syntax_error(text, first_pass.error());

    RowCollector collector(finder.parent_index(), finder.row_name());
    XmlScanner second_pass;
    second_pass.scan(document, true, collector);
    if (collector.row_count() == 0)
        return Error{"This XML holds no table: no repeated elements were found to read as rows."};

    std::size_t width = collector.keys().names().size();
    if (width == 0)
        return Error{"The rows of this XML hold no values."};
    std::size_t limit = max_table_cells(data.size());
    if (collector.total_cells() > limit || width * collector.row_count() > limit)
        return too_many_cells_error(limit);

    TableBuilder builder(limit, max_table_text(data.size()));
    builder.set_names(collector.keys().names());
    builder.reach(width - 1);
    for (auto& row : collector.rows()) {
        std::sort(row.begin(), row.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [column, cell] : row)
            builder.put_typed(column, std::move(cell));
        builder.end_row();
    }
    return builder.finish();
}

}  // namespace corvane::core::detail
