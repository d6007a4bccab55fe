#pragma once

// Internal to the results-file reader: a streaming XML scanner that builds no document tree.
//
// The scanner reports start tags, end tags and character data to a handler as it meets them and
// keeps only the names of the open elements, so memory does not grow with the document and deep
// nesting never recurses. It accepts what the readers have always accepted: only the five
// predefined entities and character references are expanded (a document type's entities never
// are), comments, processing instructions and the document type are skipped, whitespace-only
// character data is kept only as the sole content of an element, and line ends become "\n".

#include <array>
#include <cstddef>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/base/error_or.h"

namespace corvane::core::detail {

/// The encoding named in the XML declaration at the start of text, lower-cased; empty when none.
std::string declared_encoding(std::string_view text);

/// One attribute of a start tag as written: its value still holds references and raw whitespace.
struct XmlAttribute {
    std::string_view name;
    std::string_view raw_value;
};

/// Most elements open at once. Real exports nest a handful deep; far deeper only comes from a hostile
/// file, whose open elements would otherwise cost memory many times its size.
constexpr std::size_t MAX_XML_DEPTH = 1'000'000;

/// Where a document stopped being well-formed (a byte offset into the whole text) and why.
struct XmlSyntaxError {
    std::size_t offset = 0;
    const char* reason = "";
    bool too_deep = false;  // elements nest beyond MAX_XML_DEPTH
};

/// The UTF-8 form of an XML document (by byte-order mark, UTF-16 pattern or declared encoding,
/// invalid bytes replaced); storage receives a converted copy when one is needed.
std::string_view xml_as_utf8(std::string_view data, std::string& storage);

/// The part of text that XML parsing sees: everything before its first NUL byte.
std::string_view before_first_nul(std::string_view text);

/// True when text is valid UTF-8; a large text is checked in pieces on the task pool.
bool is_valid_utf8_text(std::string_view text);

/// The message for utf8_text (a whole document, as given to the scanner) that failed with error.
Error xml_syntax_error(std::string_view utf8_text, const XmlSyntaxError& error);

/// Appends character data as written between tags: references expanded, line ends normalised;
/// a reference to U+0000 ends the text.
void append_xml_text(std::string_view raw, std::string& out);

/// Appends the content of a CDATA section with its line ends normalised.
void append_xml_cdata(std::string_view raw, std::string& out);

/// An attribute value: references expanded, tabs and line ends as spaces; U+0000 ends it.
std::string xml_attribute_value(std::string_view raw);

/// The part of name after its namespace prefix ("ss:Row" gives "Row", "{urn:x}Row" gives "Row").
inline std::string_view local_name(std::string_view name) {
    for (std::size_t at = name.size(); at > 0; --at) {
        if (name[at - 1] == ':' || name[at - 1] == '}')
            return name.substr(at);
    }
    return name;
}

/// True when text equals lower_case_text, ignoring ASCII letter case.
inline bool equals_ignoring_case(std::string_view text, std::string_view lower_case_text) {
    if (text.size() != lower_case_text.size())
        return false;
    for (std::size_t index = 0; index < text.size(); ++index) {
        char c = text[index];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_case_text[index])
            return false;
    }
    return true;
}

/// True when the local name of name equals lower_case_name, ignoring ASCII letter case.
inline bool local_name_is(std::string_view name, std::string_view lower_case_name) {
    return equals_ignoring_case(local_name(name), lower_case_name);
}

namespace xml_characters {

/// Bits of a byte's class: whitespace, a name's first character, a name's later character.
constexpr unsigned char SPACE = 1;
constexpr unsigned char NAME_START = 2;
constexpr unsigned char NAME = 4;

/// Character classes by byte: the four whitespace characters; letters, '_', ':' and every byte
/// from 0x80 start a name; digits, '-' and '.' may follow.
constexpr auto CLASSES = [] {
    std::array<unsigned char, 256> classes{};
    for (unsigned char c : {' ', '\t', '\n', '\r'})
        classes[c] = SPACE;
    for (int c = 0; c < 256; ++c) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (letter || c == '_' || c == ':' || c >= 0x80)
            classes[static_cast<std::size_t>(c)] = NAME_START | NAME;
        else if ((c >= '0' && c <= '9') || c == '-' || c == '.')
            classes[static_cast<std::size_t>(c)] = NAME;
    }
    return classes;
}();

/// True for the four whitespace characters.
inline bool is_space(char c) { return (CLASSES[static_cast<unsigned char>(c)] & SPACE) != 0; }
/// True for a character that may start a name.
inline bool is_name_start(char c) { return (CLASSES[static_cast<unsigned char>(c)] & NAME_START) != 0; }
/// True for a character that may continue a name.
inline bool is_name_char(char c) { return (CLASSES[static_cast<unsigned char>(c)] & NAME) != 0; }

}  // namespace xml_characters

/// Scans a document given in one piece or in consecutive pieces. A handler provides
/// start_element(name, attributes), end_element(), text(raw) and cdata(raw); the views it
/// receives are valid only during the call.
class XmlScanner {
public:
    /// A scanner at the start of a document.
    XmlScanner() { attributes_.reserve(16); }

    /// Reports the complete markup at the start of text and returns how many bytes it took; the
    /// rest must be given again, followed by more, in the next call. With final, text is the end
    /// of the document and all of it is taken. After a failure nothing more is reported.
    template <typename Handler>
    std::size_t scan(std::string_view text, bool final, Handler& handler);

    /// Continues a document inside an open element named name that already has content: for
    /// scanning a piece of a document that begins there. name must outlive the scanning.
    void assume_open(std::string_view name) {
        seen_element_ = true;
        open_.push_back({name, true});
    }
    /// Counts bytes that follow the text taken so far as scanned by another scanner: a stretch of
    /// content that leaves the same elements open, so this scanner resumes after it.
    void skip(std::size_t bytes) { consumed_ += bytes; }

    /// Offset in the whole text of the markup being reported (meaningful during a handler's call).
    std::size_t offset() const { return consumed_ + static_cast<std::size_t>(token_ - text_begin_); }
    /// True once the document turned out not to be well-formed.
    bool failed() const { return failed_; }
    /// Where and why it is not well-formed (meaningful once failed).
    const XmlSyntaxError& error() const { return error_; }

private:
    struct Frame {
        std::string_view name;  // into the text being scanned, or into owned_ once that moves on
        bool has_child;         // an element, text or CDATA child was met
    };

    /// Marks the document as failed at at (an offset into the current text) and returns null.
    const char* fail(const char* at, const char* reason) {
        failed_ = true;
        error_ = {consumed_ + static_cast<std::size_t>(at - text_begin_), reason};
        return nullptr;
    }
    /// Null for "needs more text", or a failure when no more text will come.
    const char* incomplete(const char* at, const char* reason) { return final_ ? fail(at, reason) : nullptr; }

    void open(std::string_view name) {
        if (open_.empty())
            seen_element_ = true;
        else
            open_.back().has_child = true;
        open_.push_back({name, false});
    }
    void close() {
        open_.pop_back();
        low_water_ = std::min(low_water_, open_.size());
    }
    /// Copies the names of the elements opened in this call and still open, whose text the caller
    /// may now discard. Copies are kept in blocks, one a call, released as their elements close.
    void own_open_names();

    template <typename Handler>
    void scan_text(const char* start, const char* stop, const char* end, Handler& handler);
    template <typename Handler>
    const char* scan_markup(const char* p, const char* end, Handler& handler);
    template <typename Handler>
    const char* scan_start_tag(const char* p, const char* end, Handler& handler);
    template <typename Handler>
    const char* scan_end_tag(const char* p, const char* end, Handler& handler);
    template <typename Handler>
    const char* scan_declaration(const char* p, const char* end, Handler& handler);
    const char* scan_processing_instruction(const char* p, const char* end);
    const char* scan_document_type(const char* p, const char* end);
    const char* find(const char* from, const char* end, std::string_view pattern) const;

    std::vector<Frame> open_;
    std::deque<std::pair<std::size_t, std::string>> owned_;  // (first element, names) a block
    std::size_t low_water_ = 0;                              // fewest elements open during this call
    std::vector<XmlAttribute> attributes_;
    std::size_t consumed_ = 0;  // bytes taken by earlier calls
    const char* text_begin_ = nullptr;
    const char* token_ = nullptr;  // start of the markup being reported
    bool final_ = false;
    bool failed_ = false;
    bool seen_element_ = false;
    XmlSyntaxError error_;
};

inline void XmlScanner::own_open_names() {
    while (!owned_.empty() && owned_.back().first >= low_water_)
        owned_.pop_back();
    if (low_water_ >= open_.size())
        return;
    std::size_t length = 0;
    for (std::size_t index = low_water_; index < open_.size(); ++index)
        length += open_[index].name.size();
    auto& [first, names] = owned_.emplace_back(low_water_, std::string());
    names.reserve(length);  // no reallocation below, so the views stay valid
    for (std::size_t index = low_water_; index < open_.size(); ++index) {
        std::size_t at = names.size();
        names.append(open_[index].name);
        open_[index].name = std::string_view(names).substr(at);
    }
}

inline const char* XmlScanner::find(const char* from, const char* end, std::string_view pattern) const {
    std::string_view rest(from, static_cast<std::size_t>(end - from));
    std::size_t at = rest.find(pattern);
    return at == std::string_view::npos ? nullptr : from + at;
}

template <typename Handler>
std::size_t XmlScanner::scan(std::string_view text, bool final, Handler& handler) {
    text_begin_ = text.data();
    final_ = final;
    low_water_ = open_.size();
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end && !failed_) {
        if (*p != '<') {
            // Runs between tags are short, so a plain loop beats a library search here.
            const char* stop = p + 1;
            while (stop < end && *stop != '<')
                ++stop;
            // The character after the '<' decides whether whitespace is kept.
            if (stop + 1 >= end && !final)
                break;
            scan_text(p, stop, end, handler);
            p = stop;
            continue;
        }
        token_ = p;
        const char* next = scan_markup(p, end, handler);
        if (next == nullptr)
            break;
        p = next;
    }
    if (final && !failed_ && p == end) {
        if (!open_.empty())
            fail(end, "an element is not closed");
        else if (!seen_element_)
            fail(end, "no element found");
    }
    auto taken = static_cast<std::size_t>(p - text.data());
    if (!failed_)
        consumed_ += taken;
    if (!final && !failed_)
        own_open_names();
    return failed_ ? text.size() : taken;
}

template <typename Handler>
void XmlScanner::scan_text(const char* start, const char* stop, const char* end, Handler& handler) {
    if (open_.empty())
        return;  // text outside the root element is not content
    Frame& frame = open_.back();
    const char* content = start;
    while (content < stop && xml_characters::is_space(*content))
        ++content;
    if (content == stop) {
        bool sole_content = stop + 1 < end && stop[1] == '/' && !frame.has_child;
        if (!sole_content)
            return;
    }
    frame.has_child = true;
    handler.text(std::string_view(start, static_cast<std::size_t>(stop - start)));
}

template <typename Handler>
const char* XmlScanner::scan_markup(const char* p, const char* end, Handler& handler) {
    if (p + 1 >= end)
        return incomplete(p + 1, "unrecognised markup");
    char next = p[1];
    if (xml_characters::is_name_start(next))
        return scan_start_tag(p, end, handler);
    if (next == '/')
        return scan_end_tag(p, end, handler);
    if (next == '!')
        return scan_declaration(p, end, handler);
    if (next == '?')
        return scan_processing_instruction(p, end);
    return fail(p + 1, "unrecognised markup");
}

template <typename Handler>
const char* XmlScanner::scan_start_tag(const char* p, const char* end, Handler& handler) {
    using namespace xml_characters;
    const char* q = p + 1;
    while (q < end && is_name_char(*q))
        ++q;
    if (q >= end)
        return incomplete(q, "a start tag is not finished");
    std::string_view name(p + 1, static_cast<std::size_t>(q - p - 1));
    attributes_.clear();
    bool self_closing = false;
    if (*q == '>') {
        ++q;
    } else if (*q == '/') {
        if (q + 1 >= end)
            return incomplete(q + 1, "a start tag is not finished");
        if (q[1] != '>')
            return fail(q + 1, "a start tag is malformed");
        q += 2;
        self_closing = true;
    } else if (is_space(*q)) {
        for (;;) {
            while (q < end && is_space(*q))
                ++q;
            if (q >= end)
                return incomplete(q, "a start tag is not finished");
            if (is_name_start(*q)) {
                const char* name_begin = q;
                while (q < end && is_name_char(*q))
                    ++q;
                const char* name_end = q;
                while (q < end && is_space(*q))
                    ++q;
                if (q >= end)
                    return incomplete(q, "an attribute is not finished");
                if (*q != '=')
                    return fail(q, "an attribute has no value");
                ++q;
                while (q < end && is_space(*q))
                    ++q;
                if (q >= end)
                    return incomplete(q, "an attribute is not finished");
                char quote = *q;
                if (quote != '"' && quote != '\'')
                    return fail(q, "an attribute value is not quoted");
                const char* value_begin = q + 1;
                const char* close = value_begin;
                while (close < end && *close != quote)
                    ++close;
                if (close == end)
                    return incomplete(end, "an attribute value is not closed");
                q = close + 1;
                if (q >= end)
                    return incomplete(q, "a start tag is not finished");
                if (is_name_start(*q))
                    return fail(q, "attributes are not separated");
                attributes_.push_back({std::string_view(name_begin, static_cast<std::size_t>(name_end - name_begin)),
                                       std::string_view(value_begin, static_cast<std::size_t>(close - value_begin))});
                continue;
            }
            if (*q == '/') {
                if (q + 1 >= end)
                    return incomplete(q + 1, "a start tag is not finished");
                if (q[1] != '>')
                    return fail(q + 1, "a start tag is malformed");
                q += 2;
                self_closing = true;
                break;
            }
            if (*q == '>') {
                ++q;
                break;
            }
            return fail(q, "a start tag is malformed");
        }
    } else {
        return fail(q, "a start tag is malformed");
    }
    if (open_.size() >= MAX_XML_DEPTH) {
        fail(p, "elements nest too deeply");
        error_.too_deep = true;
        return nullptr;
    }
    open(name);
    handler.start_element(name, attributes_);
    if (self_closing) {
        close();
        handler.end_element();
    }
    return q;
}

template <typename Handler>
const char* XmlScanner::scan_end_tag(const char* p, const char* end, Handler& handler) {
    const char* q = p + 2;
    if (open_.empty())
        return fail(q, "an end tag has no start tag");
    // Nearly always the tag closes the open element: compare its name at once, not byte by byte.
    std::string_view expected = open_.back().name;
    if (static_cast<std::size_t>(end - q) > expected.size() + 1 &&
        std::memcmp(q, expected.data(), expected.size()) == 0 && q[expected.size()] == '>') {
        close();
        handler.end_element();
        return q + expected.size() + 1;
    }
    const char* name_begin = q;
    while (q < end && xml_characters::is_name_char(*q))
        ++q;
    if (q >= end)
        return incomplete(q, "an end tag is not finished");
    if (std::string_view(name_begin, static_cast<std::size_t>(q - name_begin)) != open_.back().name)
        return fail(q, "start and end tags do not match");
    while (q < end && xml_characters::is_space(*q))
        ++q;
    if (q >= end)
        return incomplete(q, "an end tag is not finished");
    if (*q != '>')
        return fail(q, "an end tag is malformed");
    close();
    handler.end_element();
    return q + 1;
}

template <typename Handler>
const char* XmlScanner::scan_declaration(const char* p, const char* end, Handler& handler) {
    auto available = static_cast<std::size_t>(end - p);
    std::string_view head(p, std::min<std::size_t>(available, 9));
    if (available >= 3 && p[2] == '-') {
        if (available < 4)
            return incomplete(end, "a comment is not finished");
        if (p[3] != '-')
            return fail(p + 3, "a comment is malformed");
        const char* close = find(p + 4, end, "-->");
        if (close == nullptr)
            return incomplete(end, "a comment is not closed");
        return close + 3;
    }
    if (available >= 3 && p[2] == '[') {
        if (available < 9)
            return std::string_view("<![CDATA[").starts_with(head) ? incomplete(end, "a CDATA section is not finished")
                                                                   : fail(p + 2, "a CDATA section is malformed");
        if (head != "<![CDATA[")
            return fail(p + 2, "a CDATA section is malformed");
        const char* close = find(p + 9, end, "]]>");
        if (close == nullptr)
            return incomplete(end, "a CDATA section is not closed");
        if (!open_.empty()) {
            open_.back().has_child = true;
            handler.cdata(std::string_view(p + 9, static_cast<std::size_t>(close - p - 9)));
        }
        return close + 3;
    }
    if (available >= 3 && p[2] == 'D') {
        if (available < 9)
            return std::string_view("<!DOCTYPE").starts_with(head) ? incomplete(end, "a document type is not finished")
                                                                   : fail(p + 2, "a document type is malformed");
        if (head != "<!DOCTYPE" || !open_.empty())
            return fail(p + 2, "a document type is malformed");
        return scan_document_type(p, end);
    }
    if (available < 3)
        return incomplete(end, "unrecognised markup");
    return fail(p + 2, "unrecognised markup");
}

inline const char* XmlScanner::scan_processing_instruction(const char* p, const char* end) {
    if (p + 2 >= end)
        return incomplete(end, "a processing instruction is not finished");
    if (!xml_characters::is_name_start(p[2]))
        return fail(p + 2, "a processing instruction is malformed");
    const char* close = find(p + 2, end, "?>");
    if (close == nullptr)
        return incomplete(end, "a processing instruction is not closed");
    return close + 2;
}

inline const char* XmlScanner::scan_document_type(const char* p, const char* end) {
    // Nested declarations and bracketed sections are balanced; quoted text, comments and
    // processing instructions are skipped whole, so their '>' ends nothing.
    std::size_t depth = 0;
    const char* q = p + 2;
    while (q < end) {
        if (end - q < 4 && !final_)
            return nullptr;
        auto at = [&](std::size_t offset) { return q + offset < end ? q[offset] : '\0'; };
        if (q[0] == '<' && at(1) == '!' && at(2) != '-') {
            if (at(2) == '[') {
                std::size_t nested = 0;
                q += 3;
                for (;;) {
                    if (end - q < 3)
                        return incomplete(end, "a document type is not closed");
                    if (q[0] == '<' && q[1] == '!' && q[2] == '[') {
                        q += 3;
                        ++nested;
                    } else if (q[0] == ']' && q[1] == ']' && q[2] == '>') {
                        q += 3;
                        if (nested-- == 0)
                            break;
                    } else {
                        ++q;
                    }
                }
            } else {
                q += 2;
                ++depth;
            }
        } else if (q[0] == '"' || q[0] == '\'') {
            const auto* close = static_cast<const char*>(
                std::memchr(q + 1, q[0], static_cast<std::size_t>(end - q - 1)));
            if (close == nullptr)
                return incomplete(end, "a document type is not closed");
            q = close + 1;
        } else if (q[0] == '<') {
            std::string_view pattern = at(1) == '?' ? "?>" : "-->";
            if (at(1) != '?' && !(at(1) == '!' && at(2) == '-' && at(3) == '-'))
                return fail(q, "a document type is malformed");
            const char* close = find(q + 2, end, pattern);
            if (close == nullptr)
                return incomplete(end, "a document type is not closed");
            q = close + pattern.size();
        } else if (q[0] == '>') {
            if (depth == 0)
                return q + 1;
            --depth;
            ++q;
        } else {
            ++q;
        }
    }
    return incomplete(end, "a document type is not closed");
}

}  // namespace corvane::core::detail
