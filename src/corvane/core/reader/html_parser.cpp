// A streaming HTML parser for the tables of a page. It tokenizes as an HTML parser does and follows
// the tree construction rules for the elements that reports and ordinary pages use, keeping only
// the stack of open elements and the list of active formatting elements, never a tree. Every scope
// test is answered in constant time from per-kind stacks of positions, so no input makes the work
// grow faster than the input. Constructions whose outcome would depend on more than that (foster
// parenting, misnested formatting elements, forms, select, foreign content, templates, …) end the
// parse as unsupported, and the caller falls back to building the whole tree.

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <unordered_map>

#include "corvane/base/utf8.h"
#include "corvane/core/reader/html_tables.h"

namespace corvane::core::detail {
namespace {

// Tag names that the start and end handlers treat alike share a kind, so the switches branch on
// kinds instead of names. start_in_body lists each kind without a default, so a new one needs a
// case there as well as a look at the defaults of the other handlers.
enum class Kind : std::uint8_t {
    ordinary,
    unsupported,
    html,
    head,
    body,
    head_void,  // base, basefont, bgsound, link, meta
    title,      // RCDATA
    raw_head,   // style, noframes: raw text
    script,
    noscript,  // an ordinary element without scripting, but special
    block,     // closes a p, then nests
    p,
    heading,
    pre,  // pre, listing: a leading newline is dropped
    li,
    dd_dt,
    formatting,
    anchor,
    void_rebuild,  // area, br, embed, img, wbr, input
    void_plain,    // param, source, track
    hr,
    xmp,
    raw_body,  // iframe, noembed
    textarea,
    table,
    section,  // tbody, thead, tfoot
    column_group,
    column,
    row,
    cell,
};

// Categories an element on the stack may belong to; each has its own stack of positions.
enum Category : std::uint8_t {
    SPECIAL,
    SPECIAL_BREAKING_LISTS,  // special, except address, div and p
    SCOPE_MARKER,            // html, table, td, th (button, applet, marquee, object, … are unsupported)
    LIST_SCOPE_MARKER,       // the scope markers, ol and ul
    TABLE_SCOPE_MARKER,      // html, table
    // colgroup carries this bit as well. The innermost element that has it decides mode(), so
    // giving the bit to another element changes which insertion rules apply inside it.
    TABLE_PART,              // table, tbody, thead, tfoot, tr, td, th
    HEADING,
    // Must stay last: it sizes by_category_ and bounds the loops in push and pop. The masks are
    // std::uint8_t, so beside the present seven categories there is room for one more.
    CATEGORY_COUNT,
};

// The enumerator's value is the bit's place: bit(TABLE_PART) is 1 << 5 = 32. A td therefore has 1
// + 2 + 4 + 8 + 32 = 47, and a table, with the table scope bit too, 63.
constexpr std::uint8_t bit(Category category) { return static_cast<std::uint8_t>(1u << category); }

// Most listed elements take both bits. address, div and p take SPECIAL alone, which lets the
// search for an open li, dd or dt in start_in_body look straight past them.
constexpr std::uint8_t SPECIAL_BITS = bit(SPECIAL) | bit(SPECIAL_BREAKING_LISTS);

struct TagInfo {
    Kind kind = Kind::ordinary;
    std::uint8_t categories = 0;
    // Stays -1 for every tag outside FORMATTING_TAGS; the handlers for anchor and formatting kinds
    // use it as an index into formatting_by_tag_ without a check.
    std::int8_t formatting = -1;  // index in FORMATTING_TAGS
};

// "a" must stay first, because the TagNames constructor gives index 0 the anchor kind and the
// others the formatting kind. The length also sizes formatting_by_tag_.
constexpr std::array<std::string_view, 13> FORMATTING_TAGS = {"a", "b",     "big",    "code",   "em", "font", "i",
                                                              "s", "small", "strike", "strong", "tt", "u"};

struct KnownTag {
    std::string_view name;
    Kind kind;
    std::uint8_t categories;
};

// Names an HTML parser treats in any way other than "any other element", with how this parser
// follows them; a name not listed is an ordinary element.
constexpr KnownTag KNOWN_TAGS[] = {
    {"html", Kind::html, SPECIAL_BITS | bit(SCOPE_MARKER) | bit(LIST_SCOPE_MARKER) | bit(TABLE_SCOPE_MARKER)},
    {"head", Kind::head, SPECIAL_BITS},
    {"body", Kind::body, SPECIAL_BITS},
    {"base", Kind::head_void, SPECIAL_BITS},
    {"basefont", Kind::head_void, SPECIAL_BITS},
    {"bgsound", Kind::head_void, SPECIAL_BITS},
    {"link", Kind::head_void, SPECIAL_BITS},
    {"meta", Kind::head_void, SPECIAL_BITS},
    {"title", Kind::title, SPECIAL_BITS},
    {"style", Kind::raw_head, SPECIAL_BITS},
    {"noframes", Kind::raw_head, SPECIAL_BITS},
    {"script", Kind::script, SPECIAL_BITS},
    {"noscript", Kind::noscript, SPECIAL_BITS},
    {"address", Kind::block, bit(SPECIAL)},
    {"div", Kind::block, bit(SPECIAL)},
    {"p", Kind::p, bit(SPECIAL)},
    {"article", Kind::block, SPECIAL_BITS},
    {"aside", Kind::block, SPECIAL_BITS},
    {"blockquote", Kind::block, SPECIAL_BITS},
    {"center", Kind::block, SPECIAL_BITS},
    {"dir", Kind::block, SPECIAL_BITS},
    {"dl", Kind::block, SPECIAL_BITS},
    {"fieldset", Kind::block, SPECIAL_BITS},
    {"footer", Kind::block, SPECIAL_BITS},
    {"header", Kind::block, SPECIAL_BITS},
    {"nav", Kind::block, SPECIAL_BITS},
    {"ol", Kind::block, SPECIAL_BITS | bit(LIST_SCOPE_MARKER)},
    {"ul", Kind::block, SPECIAL_BITS | bit(LIST_SCOPE_MARKER)},
    {"section", Kind::block, SPECIAL_BITS},
    {"h1", Kind::heading, SPECIAL_BITS | bit(HEADING)},
    {"h2", Kind::heading, SPECIAL_BITS | bit(HEADING)},
    {"h3", Kind::heading, SPECIAL_BITS | bit(HEADING)},
    {"h4", Kind::heading, SPECIAL_BITS | bit(HEADING)},
    {"h5", Kind::heading, SPECIAL_BITS | bit(HEADING)},
    {"h6", Kind::heading, SPECIAL_BITS | bit(HEADING)},
    {"pre", Kind::pre, SPECIAL_BITS},
    {"listing", Kind::pre, SPECIAL_BITS},
    {"li", Kind::li, SPECIAL_BITS},
    {"dd", Kind::dd_dt, SPECIAL_BITS},
    {"dt", Kind::dd_dt, SPECIAL_BITS},
    {"area", Kind::void_rebuild, SPECIAL_BITS},
    {"br", Kind::void_rebuild, SPECIAL_BITS},
    {"embed", Kind::void_rebuild, SPECIAL_BITS},
    {"img", Kind::void_rebuild, SPECIAL_BITS},
    {"wbr", Kind::void_rebuild, SPECIAL_BITS},
    {"input", Kind::void_rebuild, SPECIAL_BITS},
    {"param", Kind::void_plain, SPECIAL_BITS},
    {"source", Kind::void_plain, SPECIAL_BITS},
    {"track", Kind::void_plain, SPECIAL_BITS},
    {"hr", Kind::hr, SPECIAL_BITS},
    {"xmp", Kind::xmp, SPECIAL_BITS},
    {"iframe", Kind::raw_body, SPECIAL_BITS},
    {"noembed", Kind::raw_body, SPECIAL_BITS},
    {"textarea", Kind::textarea, SPECIAL_BITS},
    {"table", Kind::table,
     SPECIAL_BITS | bit(SCOPE_MARKER) | bit(LIST_SCOPE_MARKER) | bit(TABLE_SCOPE_MARKER) | bit(TABLE_PART)},
    {"tbody", Kind::section, SPECIAL_BITS | bit(TABLE_PART)},
    {"thead", Kind::section, SPECIAL_BITS | bit(TABLE_PART)},
    {"tfoot", Kind::section, SPECIAL_BITS | bit(TABLE_PART)},
    {"colgroup", Kind::column_group, SPECIAL_BITS | bit(TABLE_PART)},
    {"col", Kind::column, SPECIAL_BITS},
    {"tr", Kind::row, SPECIAL_BITS | bit(TABLE_PART)},
    {"td", Kind::cell, SPECIAL_BITS | bit(SCOPE_MARKER) | bit(LIST_SCOPE_MARKER) | bit(TABLE_PART)},
    {"th", Kind::cell, SPECIAL_BITS | bit(SCOPE_MARKER) | bit(LIST_SCOPE_MARKER) | bit(TABLE_PART)},
};

// Names whose handling this parser does not follow (or that differ between versions of the rules).
// clang-format off
constexpr std::string_view UNSUPPORTED_TAGS[] = {
    "applet", "audio", "button", "canvas", "caption", "command", "datalist", "details", "dialog",
    "figcaption", "figure", "form", "frame", "frameset", "hgroup", "image", "isindex", "keygen", "legend",
    "main", "map", "marquee", "math", "menu", "menuitem", "meter", "multicol", "nextid", "nobr", "object",
    "optgroup", "option", "output", "picture", "plaintext", "progress", "rb", "rp", "rt", "rtc", "ruby",
    "search", "select", "slot", "spacer", "summary", "svg", "template", "video", "blink", "mi", "mo", "mn",
    "ms", "mtext", "mglyph", "malignmark", "annotation-xml", "foreignobject", "desc",
};
// clang-format on

/// Interns tag names: the known ones first, then every other name met, each with its TagInfo.
class TagNames {
public:
    // Ids follow the order of adding, so html is 0, head 1 and body 2. The three lists must not
    // share a name: add() would keep the first id for it and leave the later TagInfo unreachable.
    TagNames() {
        for (const KnownTag& known : KNOWN_TAGS)
            add(known.name, TagInfo{known.kind, known.categories});
        for (std::string_view name : UNSUPPORTED_TAGS)
            add(name, TagInfo{Kind::unsupported, 0});
        for (std::size_t index = 0; index < FORMATTING_TAGS.size(); ++index) {
            TagInfo info{index == 0 ? Kind::anchor : Kind::formatting, 0, static_cast<std::int8_t>(index)};
            add(FORMATTING_TAGS[index], info);
        }
    }

    // An unknown name is added as an ordinary element, so the call yields a usable id for any name
    // but may make size() grow. Names are compared as given; read_tag lower-cases them first.
    std::uint32_t id(const std::string& name) {
        auto found = ids_.find(name);
        if (found != ids_.end())
            return found->second;
        return add(name, TagInfo{});
    }

    // The reference points into infos_, which may reallocate when id() meets a new name, so it
    // must not be used after another tag has been read.
    const TagInfo& info(std::uint32_t id) const { return infos_[id]; }
    std::size_t size() const { return infos_.size(); }

private:
    std::uint32_t add(std::string_view name, TagInfo info) {
        // The id is the index the TagInfo is about to take in infos_. Both containers have to grow
        // together for info() to find the right entry.
        auto id = static_cast<std::uint32_t>(infos_.size());
        ids_.emplace(std::string(name), id);
        infos_.push_back(info);
        return id;
    }

    std::unordered_map<std::string, std::uint32_t> ids_;
    std::vector<TagInfo> infos_;
};

// A carriage return counts because the page is tokenized before line breaks are normalised;
// decode() does that later, on the pieces of text that are kept.
bool is_tag_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\f' || c == '\r'; }

// Plain range tests keep the answer independent of the locale, and bytes of multi-byte characters
// fall outside both ranges whether char is signed or not.
bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_ascii_alnum(char c) { return is_ascii_alpha(c) || (c >= '0' && c <= '9'); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// text alone is folded to lower case. A capital in lower_name could match nothing, so callers pass
// names that are already lower case.
bool equals_lower(std::string_view text, std::string_view lower_name) {
    if (text.size() != lower_name.size())
        return false;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (lower(text[index]) != lower_name[index])
            return false;
    }
    return true;
}

// The Latin-1 character references, U+00A0 to U+00FF in order; each may also be written without
// its semicolon, as may amp, lt, gt, quot and the upper-case AMP, COPY, GT, LT, QUOT and REG.
constexpr std::string_view LATIN1_REFERENCES[] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
    "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
    "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
    "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};

struct NamedReference {
    std::string_view name;
    std::uint32_t code;
    bool legacy;  // also recognised without the semicolon
};

constexpr NamedReference OTHER_REFERENCES[] = {
    {"amp", '&', true},       {"lt", '<', true},        {"gt", '>', true},        {"quot", '"', true},
    {"AMP", '&', true},       {"LT", '<', true},        {"GT", '>', true},        {"QUOT", '"', true},
    {"COPY", 0xA9, true},     {"REG", 0xAE, true},      {"apos", '\'', false},    {"euro", 0x20AC, false},
    {"trade", 0x2122, false}, {"ndash", 0x2013, false}, {"mdash", 0x2014, false}, {"hellip", 0x2026, false},
    {"bull", 0x2022, false},  {"lsquo", 0x2018, false}, {"rsquo", 0x2019, false}, {"ldquo", 0x201C, false},
    {"rdquo", 0x201D, false},
};

/// The code point of a reference name this parser knows, written with its semicolon; 0 if unknown.
std::uint32_t known_reference(std::string_view name) {
    // The position in the table gives the code: "copy" is at index 9, hence 0xA0 + 9 = 0xA9.
    // Inserting or reordering names would shift the codes after them. Case matters, since Eacute
    // is 0xC9 and eacute 0xE9.
    for (std::size_t index = 0; index < std::size(LATIN1_REFERENCES); ++index) {
        if (LATIN1_REFERENCES[index] == name)
            return static_cast<std::uint32_t>(0xA0 + index);
    }
    for (const NamedReference& reference : OTHER_REFERENCES) {
        if (reference.name == name)
            return reference.code;
    }
    // Zero can mean unknown because no entry of either table stands for code point 0.
    return 0;
}

/// Whether some reference that may go without its semicolon is a prefix of run.
bool has_legacy_prefix(std::string_view run) {
    for (std::string_view name : LATIN1_REFERENCES) {
        if (run.starts_with(name))
            return true;
    }
    for (const NamedReference& reference : OTHER_REFERENCES) {
        if (reference.legacy && run.starts_with(reference.name))
            return true;
    }
    return false;
}

/// Whether a numeric reference to code stands for code itself, with no replacement or error.
bool is_plain_code_point(std::uint32_t code) {
    // A carriage return is left out on purpose and falls to the next test. HTML also remaps most
    // codes from 0x80 to 0x9F, such as 128 to the euro sign, so those are refused too.
    if (code == '\t' || code == '\n' || code == '\f')
        return true;
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F))
        return false;
    if ((code >= 0xD800 && code <= 0xDFFF) || (code >= 0xFDD0 && code <= 0xFDEF) || code > 0x10FFFF)
        return false;
    // Masking off the lowest bit catches the last two code points of each plane at once: 0x1FFFE
    // and 0x1FFFF both leave 0xFFFE in the low 16 bits.
    return (code & 0xFFFE) != 0xFFFE;
}

/// The length of a character at text[index] that an HTML parser reads as U+FFFD (controls other
/// than white space and NUL, C1 controls and noncharacters); 0 for any other.
std::size_t replaced_length(std::string_view text, std::size_t index) {
    auto byte = static_cast<unsigned char>(text[index]);
    if (byte < 0x20)
        return byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' || byte == 0 ? 0 : 1;
    if (byte == 0x7F)
        return 1;
    // Covers plain ASCII and also continuation bytes, so with_replacements may step byte by byte
    // through a longer character without a false match inside it.
    if (byte < 0xC2)
        return 0;
    // Reads past the end give 0, which fails the range tests below, so a character cut off at the
    // end of the text is not matched.
    auto at = [&](std::size_t offset) {
        return index + offset < text.size() ? static_cast<unsigned char>(text[index + offset]) : 0;
    };
    if (byte == 0xC2)
        return at(1) >= 0x80 && at(1) <= 0x9F ? 2 : 0;
    // U+FDD0 to U+FDEF are EF B7 90 to EF B7 AF, and U+FFFE and U+FFFF are EF BF BE and EF BF BF.
    if (byte == 0xEF)
        return (at(1) == 0xB7 && at(2) >= 0x90 && at(2) <= 0xAF) || (at(1) == 0xBF && at(2) >= 0xBE) ? 3 : 0;
    // The last two code points of the higher planes end in the same bits: U+1FFFE is F0 9F BF BE
    // and U+10FFFF is F4 8F BF BF.
    if (byte >= 0xF0)
        return (at(1) & 0x0F) == 0x0F && at(2) == 0xBF && at(3) >= 0xBE ? 4 : 0;
    return 0;
}

/// The page with every such character replaced by U+FFFD, as the parser's input stream has it;
/// empty when it holds none.
std::string with_replacements(std::string_view text) {
    // Looks for the first such character before allocating, so a page without any costs one scan
    // and no copy.
    std::size_t index = 0;
    while (index < text.size() && replaced_length(text, index) == 0)
        ++index;
    if (index == text.size())
        return {};
    std::string out(text.substr(0, index));
    while (index < text.size()) {
        std::size_t length = replaced_length(text, index);
        if (length == 0) {
            out.push_back(text[index++]);
            continue;
        }
        // These three bytes are U+FFFD in UTF-8. A one-byte control thus grows to three bytes, and
        // offsets into the original text do not hold for the result.
        out.append("\xEF\xBF\xBD");
        index += length;
    }
    return out;
}

// Both views point into the page text, so a Tag is usable only as long as that text lives.
struct Attribute {
    std::string_view name;   // as written
    std::string_view value;  // raw: references not yet resolved
};

struct Tag {
    std::uint32_t name = 0;
    bool end = false;
    std::vector<Attribute> attributes;

    /// The raw value of the first attribute named lower_name (lower case); absent when none.
    const Attribute* find(std::string_view lower_name) const {
        // Names are kept as written and folded here, so the cost falls on the few attributes that
        // are asked for. When a name is repeated the first one counts, as HTML requires.
        for (const Attribute& attribute : attributes) {
            if (equals_lower(attribute.name, lower_name))
                return &attribute;
        }
        return nullptr;
    }
};

struct OpenElement {
    std::uint32_t name;
    Kind kind;
    std::uint8_t categories;
    // A new number for each push. It tells an element from a later one that came to stand at the
    // same position on the stack.
    std::uint64_t serial;
};

// Names an element by position and serial together. The entry outlives its element when that is
// popped by something other than its own end tag, and reconstruction_needed() detects this. In a
// marker the tag is -1, and position and serial are unused zeros.
struct FormattingEntry {
    bool marker;
    std::int8_t tag;
    std::size_t position;  // on the stack of open elements
    std::uint64_t serial;
};

// Not stored as state but derived by mode() from in_head_ and the innermost open table part, so it
// cannot drift from the stack.
enum class Mode { head, body, table, column_group, table_body, row, cell };

// run() cuts the page into tokens and passes them to on_text, on_start and on_end, which choose a
// handler by mode(). The handlers change the stack through push and pop, and these two report
// tables, sections, rows and cells to the collector. A failure is recorded in outcome_, and run()
// stops before the next token.
class Parser {
public:
    Parser(std::string_view text, HtmlTableCollector& collector) : text_(text), collector_(collector) {
        // by_name_ is indexed by name id without a check in push, so it has to cover the names
        // that TagNames starts with. read_tag extends it when a page brings new ones.
        by_name_.resize(names_.size());
    }

    // Meant to be called once: neither the stacks nor position_ are reset.
    HtmlParseOutcome run();

private:
    // ---- Tokenizer ----
    bool read_tag(std::size_t start, bool end, Tag& tag);
    void skip_to_greater_than(std::size_t from);
    void skip_comment(std::size_t from);
    std::size_t raw_text_end(std::string_view lower_name) const;
    bool decode(std::string_view raw, std::string& out, bool attribute);
    std::size_t decode_reference(std::string_view raw, std::size_t at, std::string& out, bool attribute);

    std::uint32_t name_id(const std::string& name);

    // ---- Tree construction ----
    void on_text(std::string_view raw);
    void on_start(const Tag& tag);
    void on_end(const Tag& tag);
    void start_in_head(const Tag& tag);
    void start_in_body(const Tag& tag);
    void start_in_table(const Tag& tag);
    void end_in_body(const Tag& tag);
    void end_in_table(const Tag& tag);
    void raw_text(const Tag& tag, bool references, bool drop_newline);
    void formatting_end(const Tag& tag);
    void any_other_end(std::uint32_t name);
    void begin_body();

    Mode mode() const;
    bool push(std::uint32_t name, const Tag* tag = nullptr);
    void pop();
    void pop_until_kind(Kind kind);
    void pop_until_name(std::uint32_t name);
    void generate_implied_end_tags(std::uint32_t except = UINT32_MAX);
    void close_p();
    void close_cell();
    void clear_to(Kind a, Kind b);
    bool reconstruction_needed() const;
    void clear_formatting_to_marker();
    const OpenElement& current() const { return stack_.back(); }

    // Position of the innermost open element of the category, or -1 when there is none. With -1,
    // the scope tests become plain comparisons that need no case for a missing element.
    long top(Category category) const { return by_category_[category].empty() ? -1 : by_category_[category].back(); }
    long top_name(std::uint32_t name) const {
        return name < by_name_.size() && !by_name_[name].empty() ? by_name_[name].back() : -1;
    }
    // button also limits this scope in HTML, but it ends the parse as unsupported, so the scope
    // markers suffice. With html at 0, body at 1 and p at 2, 2 > 0 finds the p; with no p open, -1
    // > 0 fails.
    bool p_in_button_scope() const { return top_name(p_) > top(SCOPE_MARKER); }
    // The first failure wins, so a later one cannot turn too_deep into unsupported. The call
    // merely records it; the caller still has to return.
    void fail(HtmlParseOutcome outcome) {
        if (outcome_ == HtmlParseOutcome::complete)
            outcome_ = outcome;
    }
    bool failed() const { return outcome_ != HtmlParseOutcome::complete; }

    std::string_view text_;
    HtmlTableCollector& collector_;
    // The next unread byte. read_tag, the skip functions and raw_text move it as well as run(), so
    // run() must not reset it after a tag was read successfully.
    std::size_t position_ = 0;
    HtmlParseOutcome outcome_ = HtmlParseOutcome::complete;
    // Turned off once by begin_body and not turned on again.
    bool in_head_ = true;
    // Set by a pre or listing start tag and cleared by whichever token follows, so a newline
    // further on is kept.
    bool drop_newline_ = false;

    // Has to be declared before the ids below, whose initialisers call it; members are initialised
    // in the order of declaration.
    TagNames names_;
    std::uint32_t p_ = names_.id("p");
    std::uint32_t li_ = names_.id("li");
    std::uint32_t body_ = names_.id("body");
    std::uint32_t table_ = names_.id("table");
    std::uint32_t tbody_ = names_.id("tbody");
    std::uint32_t tr_ = names_.id("tr");
    std::uint32_t br_ = names_.id("br");
    std::uint32_t thead_ = names_.id("thead");
    std::uint32_t th_ = names_.id("th");
    std::uint32_t style_ = names_.id("style");
    std::uint32_t colgroup_ = names_.id("colgroup");

    std::vector<OpenElement> stack_;
    // For each category, the stack positions of its open elements in rising order, so the last is
    // the innermost. push and pop are the two places that may change these lists, by_name_ and
    // stack_.
    std::array<std::vector<long>, CATEGORY_COUNT> by_category_;
    std::vector<std::vector<long>> by_name_;
    std::vector<FormattingEntry> formatting_;
    // Indices in formatting_ of the markers, one for each open cell. An entry with a higher index
    // than the last marker was made inside the innermost cell.
    std::vector<std::size_t> markers_;
    // For each formatting tag, the indices of its entries in formatting_, in rising order. They
    // stay valid because entries are added and removed at the end alone.
    std::array<std::vector<std::size_t>, FORMATTING_TAGS.size()> formatting_by_tag_;
    std::uint64_t serial_ = 0;

    Tag tag_;
    // Keeps the lower-cased name of the last tag read; raw_text takes it from here to look for the
    // matching end tag.
    std::string name_buffer_;
    // The entries start as empty strings with id 0. None of them can match, because read_tag is
    // called where a letter is known to follow, so a name has at least one character.
    std::array<std::pair<std::string, std::uint32_t>, 4> recent_names_;  // most pages repeat a few tags
    std::size_t next_recent_ = 0;
    // Shared by push and on_text to save allocations. It is cleared before use, and its content
    // does not outlast the next use.
    std::string scratch_;
};

// ---------------------------------------------------------------- tokenizer

/// Reads a tag from start (just past "<" or "</") to past its ">"; false at the end of the input,
/// where an unfinished tag is dropped.
bool Parser::read_tag(std::size_t start, bool end, Tag& tag) {
    const std::size_t size = text_.size();
    std::size_t at = start;
    name_buffer_.clear();
    // Any byte but white space, "/" and ">" belongs to the name, so names with digits or colons
    // stay whole.
    while (at < size && !is_tag_space(text_[at]) && text_[at] != '/' && text_[at] != '>')
        name_buffer_.push_back(lower(text_[at++]));
    tag.end = end;
    tag.attributes.clear();
    for (;;) {
        while (at < size && is_tag_space(text_[at]))
            ++at;
        if (at >= size)
            return false;
        // A slash before ">" ends the tag but is not recorded: "<div/>" opens a div just as
        // "<div>" does. Any other slash merely separates, so "<td/colspan=2>" still has its
        // colspan.
        if (text_[at] == '/') {
            ++at;
            if (at >= size)
                return false;
            if (text_[at] == '>') {
                ++at;
                break;
            }
            continue;
        }
        if (text_[at] == '>') {
            ++at;
            break;
        }
        // The first byte is taken whatever it is. A stray "=" thus becomes part of the name, as in
        // HTML, and the loop advances on each pass.
        std::size_t name_begin = at++;
        while (at < size && !is_tag_space(text_[at]) && text_[at] != '/' && text_[at] != '>' && text_[at] != '=')
            ++at;
        std::string_view name = text_.substr(name_begin, at - name_begin);
        // Allows "colspan = 2". When no "=" follows, the attribute gets an empty value and the
        // next pass begins at what was found instead.
        while (at < size && is_tag_space(text_[at]))
            ++at;
        if (at >= size)
            return false;
        std::string_view value;
        bool finished = false;
        if (text_[at] == '=') {
            ++at;
            while (at < size && is_tag_space(text_[at]))
                ++at;
            if (at >= size)
                return false;
            char quote = text_[at];
            if (quote == '"' || quote == '\'') {
                // A quoted value may contain ">" and white space. Without the closing quote the
                // rest of the page belongs to the tag, which is then dropped as unfinished.
                std::size_t close = text_.find(quote, at + 1);
                if (close == std::string_view::npos)
                    return false;
                value = text_.substr(at + 1, close - at - 1);
                at = close + 1;
            } else if (quote == '>') {
                // For "<td colspan=>" the value is empty and this ">" ends the tag, so the
                // attribute is stored before the loop is left.
                ++at;
                finished = true;
            } else {
                std::size_t value_begin = at;
                // A slash does not end an unquoted value: "<a href=x/>" has the value "x/".
                while (at < size && !is_tag_space(text_[at]) && text_[at] != '>')
                    ++at;
                if (at >= size)
                    return false;
                value = text_.substr(value_begin, at - value_begin);
            }
        }
        tag.attributes.push_back(Attribute{name, value});
        if (finished)
            break;
    }
    // Written only on success. A caller that gets false has to move position_ to the end itself,
    // or run() would meet the same "<" again.
    position_ = at;
    tag.name = name_id(name_buffer_);
    // name_id may have interned a new name, and push will index by_name_ with its id.
    if (by_name_.size() < names_.size())
        by_name_.resize(names_.size());
    return true;
}

std::uint32_t Parser::name_id(const std::string& name) {
    for (const auto& [recent, id] : recent_names_) {
        // Tag names are short: a plain loop beats a call to memcmp.
        if (recent.size() == name.size() && std::equal(name.begin(), name.end(), recent.begin()))
            return id;
    }
    std::uint32_t id = names_.id(name);
    // The slots are overwritten in turn, so the name that was stored longest ago goes first, even
    // if it was matched since.
    recent_names_[next_recent_] = {name, id};
    next_recent_ = (next_recent_ + 1) % recent_names_.size();
    return id;
}

void Parser::skip_to_greater_than(std::size_t from) {
    drop_newline_ = false;  // a comment or doctype is a token too
    // A ">" inside a quoted part of a doctype ends it too. With no ">" left, the rest of the page
    // is skipped.
    std::size_t close = text_.find('>', from);
    position_ = close == std::string_view::npos ? text_.size() : close + 1;
}

/// Skips a comment whose "<!--" ends just before from: to the first "-->" or "--!>", or past an
/// immediate ">" or "->".
void Parser::skip_comment(std::size_t from) {
    drop_newline_ = false;
    std::string_view rest = text_.substr(from);
    if (rest.starts_with(">")) {
        position_ = from + 1;
        return;
    }
    if (rest.starts_with("->")) {
        position_ = from + 2;
        return;
    }
    // Moving on by one byte lets dashes overlap: in "--->" the first pair is followed by "-", and
    // the pair one byte later is the one that closes the comment.
    for (std::size_t at = text_.find("--", from); at != std::string_view::npos; at = text_.find("--", at + 1)) {
        if (at + 2 < text_.size() && text_[at + 2] == '>') {
            position_ = at + 3;
            return;
        }
        if (at + 3 < text_.size() && text_[at + 2] == '!' && text_[at + 3] == '>') {
            position_ = at + 4;
            return;
        }
    }
    // An unclosed comment takes the rest of the page with it.
    position_ = text_.size();
}

/// Where the raw text from position_ ends: at "</name" followed by a space, "/" or ">", else the end.
std::size_t Parser::raw_text_end(std::string_view lower_name) const {
    for (std::size_t at = text_.find("</", position_); at != std::string_view::npos; at = text_.find("</", at + 1)) {
        std::size_t after = at + 2 + lower_name.size();
        // No byte follows the name here, and later candidates would lie still closer to the end,
        // so none of them can match either.
        if (after >= text_.size())
            break;
        if (equals_lower(text_.substr(at + 2, lower_name.size()), lower_name) &&
            (is_tag_space(text_[after]) || text_[after] == '/' || text_[after] == '>'))
            return at;
    }
    return text_.size();
}

/// Appends raw text with line breaks normalised and character references resolved; false (and
/// the parse unsupported) at a reference this parser does not know.
bool Parser::decode(std::string_view raw, std::string& out, bool attribute) {
    std::size_t at = 0;
    while (at < raw.size()) {
        std::size_t stop = at;
        // "&" and carriage return are the two bytes that need work; everything between them is
        // copied in one piece.
        while (stop < raw.size() && raw[stop] != '&' && raw[stop] != '\r')
            ++stop;
        if (stop == raw.size()) {
            out.append(raw.substr(at));
            return true;
        }
        out.append(raw.substr(at, stop - at));
        if (raw[stop] == '\r') {
            out.push_back('\n');
            // CR LF and a lone CR both give a single newline.
            at = stop + 1 < raw.size() && raw[stop + 1] == '\n' ? stop + 2 : stop + 1;
            continue;
        }
        at = decode_reference(raw, stop, out, attribute);
        // Zero is free to mean failure, since a resolved reference resumes after its "&". The text
        // before it is already in out; parse_page does not use the collector of an unsupported
        // parse.
        if (at == 0) {
            fail(HtmlParseOutcome::unsupported);
            return false;
        }
    }
    return true;
}

/// Resolves the reference at raw[at] == '&' into out; returns where the text goes on, or 0 when
/// the reference is one this parser does not know.
std::size_t Parser::decode_reference(std::string_view raw, std::size_t at, std::string& out, bool attribute) {
    (void)attribute;  // only known references with their semicolon are resolved, alike in both
    std::size_t next = at + 1;
    if (next < raw.size() && raw[next] == '#') {
        std::size_t digits = next + 1;
        bool hex = digits < raw.size() && (raw[digits] == 'x' || raw[digits] == 'X');
        if (hex)
            ++digits;
        // Takes at most eight digits, so code cannot overflow: the largest values are 0xFFFFFFFF
        // and 99999999. A ninth digit is not a ";" and makes the test below refuse the reference.
        // For "&#x41;" the code is 4 * 16 + 1 = 65.
        std::size_t end = digits;
        std::uint32_t code = 0;
        while (
            end < raw.size() && end - digits < 8 &&
            (hex ? std::isxdigit(static_cast<unsigned char>(raw[end])) != 0 : (raw[end] >= '0' && raw[end] <= '9'))) {
            char c = raw[end];
            code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(c <= '9' ? c - '0' : (lower(c) - 'a' + 10));
            ++end;
        }
        if (end == digits || end >= raw.size() || raw[end] != ';' || !is_plain_code_point(code))
            return 0;
        append_utf8(out, static_cast<char32_t>(code));
        return end + 1;
    }
    std::size_t end = next;
    while (end < raw.size() && is_ascii_alnum(raw[end]))
        ++end;
    // A bare "&", as in "a & b", is ordinary text.
    if (end == next) {
        out.push_back('&');
        return next;
    }
    std::string_view run = raw.substr(next, end - next);
    if (end < raw.size() && raw[end] == ';') {
        // A name outside the two tables may still be a valid reference, such as "&alpha;", so it
        // goes to the full parser instead of being copied as text.
        std::uint32_t code = known_reference(run);
        if (code == 0)
            return 0;
        append_utf8(out, static_cast<char32_t>(code));
        return end + 1;
    }
    if (has_legacy_prefix(run))
        return 0;
    out.push_back('&');  // no reference starts here
    // Going on right after the "&" lets decode() copy the letters of the run as plain text.
    return next;
}

// ---------------------------------------------------------------- tree construction

Mode Parser::mode() const {
    if (in_head_)
        return Mode::head;
    // With html, body, table, tbody, tr and td at 0 to 5, the innermost part is the td and the
    // mode is cell; once it is popped, the tr at 4 gives row. Elements such as div or b are no
    // table parts and do not change the answer.
    long part = top(TABLE_PART);
    if (part < 0)
        return Mode::body;
    switch (stack_[static_cast<std::size_t>(part)].kind) {
    case Kind::table: return Mode::table;
    case Kind::section: return Mode::table_body;
    case Kind::column_group: return Mode::column_group;
    case Kind::row: return Mode::row;
    // td and th are what remains among the elements with the TABLE_PART bit. A new kind given that
    // bit would end up here unless it gets its own case.
    default: return Mode::cell;
    }
}

// tag is null for elements the page leaves out, such as an implied tbody or tr, which have no
// attributes. On false nothing was pushed, so a caller that pops afterwards must check the result
// or it would remove another element.
bool Parser::push(std::uint32_t name, const Tag* tag) {
    if (stack_.size() >= MAX_OPEN_ELEMENTS) {
        fail(HtmlParseOutcome::too_deep);
        return false;
    }
    const TagInfo& info = names_.info(name);
    auto position = static_cast<long>(stack_.size());
    stack_.push_back(OpenElement{name, info.kind, info.categories, ++serial_});
    for (int category = 0; category < CATEGORY_COUNT; ++category) {
        if ((info.categories & (1u << category)) != 0)
            by_category_[static_cast<std::size_t>(category)].push_back(position);
    }
    by_name_[name].push_back(position);
    switch (info.kind) {
    case Kind::table: collector_.start_table(); break;
    case Kind::section: collector_.start_section(name == thead_); break;
    case Kind::row: collector_.start_row(); break;
    case Kind::cell: {
        const Attribute* colspan = tag == nullptr ? nullptr : tag->find("colspan");
        const Attribute* title = tag == nullptr ? nullptr : tag->find("title");
        // A missing colspan means a span of 1. If a value cannot be decoded the parse has failed,
        // but the cell is still started, so the collector and the stack agree.
        std::size_t span = 1;
        scratch_.clear();
        if (colspan != nullptr && decode(colspan->value, scratch_, true))
            span = colspan_value(scratch_);
        scratch_.clear();
        if (title != nullptr)
            decode(title->value, scratch_, true);
        collector_.start_cell(name == th_, span, scratch_);
        // The marker keeps formatting opened outside the cell from affecting its content. pop()
        // does not remove it, so whoever closes a cell must call clear_formatting_to_marker()
        // afterwards.
        formatting_.push_back(FormattingEntry{true, -1, 0, 0});
        markers_.push_back(formatting_.size() - 1);
        break;
    }
    default: break;
    }
    return true;
}

void Parser::pop() {
    // A copy, because the element is needed after it has left the stack. Elements leave in the
    // reverse order of entering, so the last entry of each of its lists is its own position.
    const OpenElement element = stack_.back();
    stack_.pop_back();
    for (int category = 0; category < CATEGORY_COUNT; ++category) {
        if ((element.categories & (1u << category)) != 0)
            by_category_[static_cast<std::size_t>(category)].pop_back();
    }
    by_name_[element.name].pop_back();
    switch (element.kind) {
    case Kind::table: collector_.end_table(); break;
    case Kind::section: collector_.end_section(); break;
    case Kind::row: collector_.end_row(); break;
    case Kind::cell: collector_.end_cell(); break;
    default: break;
    }
}

// Pops the matching element too. Without a match the whole stack would be emptied, so callers
// first make sure by mode or scope test that one is open.
void Parser::pop_until_kind(Kind kind) {
    while (!stack_.empty()) {
        bool last = current().kind == kind;
        pop();
        if (last)
            return;
    }
}

void Parser::pop_until_name(std::uint32_t name) {
    while (!stack_.empty()) {
        bool last = current().name == name;
        pop();
        if (last)
            return;
    }
}

// The default for except equals no name id. Passing the element about to be closed keeps it on the
// stack for the pop_until_name that follows. The other HTML elements with implied end tags, such
// as option and rt, are unsupported.
void Parser::generate_implied_end_tags(std::uint32_t except) {
    while (!stack_.empty() && current().name != except &&
           (current().kind == Kind::p || current().kind == Kind::li || current().kind == Kind::dd_dt))
        pop();
}

// Call this only when p_in_button_scope() holds. Formatting inside the p is popped but stays in
// formatting_: in "<p><b>x<p>y" the second p closes the b, and the "y" then ends the parse as
// unsupported.
void Parser::close_p() {
    generate_implied_end_tags(p_);
    pop_until_name(p_);
}

void Parser::clear_formatting_to_marker() {
    while (!formatting_.empty()) {
        FormattingEntry entry = formatting_.back();
        formatting_.pop_back();
        if (entry.marker) {
            markers_.pop_back();
            return;
        }
        // The entry removed is the last of formatting_, so it is also the last in the list of its
        // tag.
        formatting_by_tag_[static_cast<std::size_t>(entry.tag)].pop_back();
    }
}

// Needs an open cell. The cell is popped before its marker, and the mode then falls back to that
// of the row around it.
void Parser::close_cell() {
    generate_implied_end_tags();
    pop_until_kind(Kind::cell);
    clear_formatting_to_marker();
}

/// Pops until the current node is of kind a or b (or the root).
void Parser::clear_to(Kind a, Kind b) {
    // Leaves the matching element open, unlike pop_until_kind. Rows and sections on the way are
    // popped one by one, so the collector hears of their ends.
    while (stack_.size() > 1 && current().kind != a && current().kind != b)
        pop();
}

bool Parser::reconstruction_needed() const {
    if (formatting_.empty())
        return false;
    // Looking at the last entry is enough, because HTML rebuilds nothing when that one is a marker
    // or still open.
    const FormattingEntry& last = formatting_.back();
    if (last.marker)
        return false;
    // If a b at position 4 with serial 9 was popped and another element now stands at 4 with
    // serial 12, the serials differ and the b would have to be rebuilt.
    return !(last.position < stack_.size() && stack_[last.position].serial == last.serial);
}

// The head is not put on the stack, so body lands at position 1, right above html.
void Parser::begin_body() {
    in_head_ = false;
    push(body_);
}

void Parser::on_text(std::string_view raw) {
    // raw must not be empty, since its first character is read here.
    if (drop_newline_) {
        drop_newline_ = false;
        if (raw.front() == '&') {
            fail(HtmlParseOutcome::unsupported);  // it may stand for the newline
            return;
        }
        if (raw.starts_with("\r\n"))
            raw.remove_prefix(2);
        else if (raw.front() == '\n' || raw.front() == '\r')
            raw.remove_prefix(1);
        if (raw.empty())
            return;
    }
    switch (mode()) {
    case Mode::head: {
        // White space before the body is dropped. The first other character opens the body, and
        // the text from there on is handled again in the new mode.
        std::size_t first = 0;
        while (first < raw.size() && is_tag_space(raw[first]))
            ++first;
        if (first == raw.size())
            return;
        if (raw[first] == '&') {
            fail(HtmlParseOutcome::unsupported);  // a reference may stand for white space
            return;
        }
        begin_body();
        on_text(raw.substr(first));
        return;
    }
    case Mode::table:
    case Mode::column_group:
    case Mode::table_body:
    case Mode::row: {
        // Only white space stays inside table structure.
        scratch_.clear();
        // References are resolved before the test, since "&#32;" is white space, while "&nbsp;" is
        // not and counts as other text.
        if (!decode(raw, scratch_, false))
            return;
        for (char c : scratch_) {
            if (!is_tag_space(c)) {
                // Other text is moved before the table: outside every cell when no cell is open,
                // so it counts nowhere, unless formatting elements would be rebuilt around it.
                if (collector_.in_cell() || reconstruction_needed())
                    fail(HtmlParseOutcome::unsupported);
                return;
            }
        }
        // The table stands inside a cell of another table, and the white space between its parts
        // belongs to that outer cell's text.
        if (collector_.in_cell())
            collector_.text().append(scratch_);
        return;
    }
    case Mode::body:
    case Mode::cell:
        if (reconstruction_needed()) {
            fail(HtmlParseOutcome::unsupported);
            return;
        }
        // Text outside cells is not decoded at all, so an unknown reference there does not make
        // the parse unsupported.
        if (collector_.in_cell())
            decode(raw, collector_.text(), false);
        return;
    }
}

// Some branches change the stack and call this again with the same tag. That ends because the mode
// has moved on: a "<tr>" met in a cell closes the cell, then the row, and is pushed in the
// section.
void Parser::on_start(const Tag& tag) {
    drop_newline_ = false;
    switch (mode()) {
    case Mode::head: start_in_head(tag); return;
    case Mode::body: start_in_body(tag); return;
    case Mode::table:
    case Mode::table_body:
    case Mode::row: start_in_table(tag); return;
    case Mode::column_group: {
        Kind kind = names_.info(tag.name).kind;
        if (kind == Kind::column) {
            // col has no content, so it is popped at once. The pop depends on push having
            // succeeded.
            if (push(tag.name, &tag))
                pop();
        } else if (kind != Kind::html) {
            pop();  // anything else ends the column group
            on_start(tag);
        }
        return;
    }
    case Mode::cell: {
        Kind kind = names_.info(tag.name).kind;
        // These tags end the open cell. Others, a nested table among them, are content of the cell
        // and follow the rules of the body.
        if (kind == Kind::section || kind == Kind::row || kind == Kind::cell || kind == Kind::column_group ||
            kind == Kind::column) {
            close_cell();
            on_start(tag);
            return;
        }
        start_in_body(tag);
        return;
    }
    }
}

void Parser::start_in_head(const Tag& tag) {
    switch (names_.info(tag.name).kind) {
    // These add nothing to the tables and are not pushed, so the mode stays head.
    case Kind::html:
    case Kind::head:
    case Kind::head_void: return;
    case Kind::title: raw_text(tag, true, false); return;
    case Kind::raw_head:
    case Kind::script: raw_text(tag, false, false); return;
    case Kind::noscript:
    case Kind::unsupported: fail(HtmlParseOutcome::unsupported); return;
    case Kind::body: begin_body(); return;
    default:
        begin_body();
        on_start(tag);
        return;
    }
}

void Parser::start_in_body(const Tag& tag) {
    const TagInfo& info = names_.info(tag.name);
    switch (info.kind) {
    case Kind::unsupported: fail(HtmlParseOutcome::unsupported); return;
    // Stray table parts outside a table are ignored. Inside a cell, on_start has already dealt
    // with them and they do not get this far.
    case Kind::html:
    case Kind::head:
    case Kind::body:
    case Kind::section:
    case Kind::column_group:
    case Kind::column:
    case Kind::row:
    case Kind::cell: return;
    case Kind::head_void:
        // Pushing a void element and popping it at once subjects it to the same depth limit as
        // others.
        if (push(tag.name, &tag))
            pop();
        return;
    case Kind::title: raw_text(tag, true, false); return;
    case Kind::raw_head:
    case Kind::script:
    case Kind::raw_body: raw_text(tag, false, false); return;
    case Kind::textarea: raw_text(tag, true, true); return;
    case Kind::xmp:
        // The p has to be closed before the test below, since closing it may pop formatting
        // elements that would then need rebuilding.
        if (p_in_button_scope())
            close_p();
        if (reconstruction_needed()) {
            fail(HtmlParseOutcome::unsupported);
            return;
        }
        raw_text(tag, false, false);
        return;
    // Blocks do not rebuild formatting themselves, so there is no test here; the text or inline
    // element that follows makes it.
    case Kind::block:
    case Kind::p:
        if (p_in_button_scope())
            close_p();
        push(tag.name, &tag);
        return;
    case Kind::heading:
        if (p_in_button_scope())
            close_p();
        // Headings do not nest directly: in "<h1>a<h2>b" the h2 ends the h1.
        if (current().kind == Kind::heading)
            pop();
        push(tag.name, &tag);
        return;
    case Kind::pre:
        if (p_in_button_scope())
            close_p();
        if (!push(tag.name, &tag))
            return;
        drop_newline_ = true;  // a newline as the next token is not content
        return;
    case Kind::li:
    case Kind::dd_dt: {
        // Finds in one step where HTML's upward search would stop. In "<ul><li>a<div>" that is the
        // li, as the div lacks this category, so a new li closes both. After "<li><ul>" it is the
        // ul, and the outer li stays open. The html root has the category, so the position is not
        // negative.
        long breaking = top(SPECIAL_BREAKING_LISTS);
        const OpenElement& node = stack_[static_cast<std::size_t>(breaking)];
        bool closes = info.kind == Kind::li ? node.kind == Kind::li : node.kind == Kind::dd_dt;
        if (closes) {
            // Copied because node refers to an element that the pops below remove. A dd can also
            // close a dt, so the name to pop is that of the open element, not of the new tag.
            std::uint32_t name = node.name;
            generate_implied_end_tags(name);
            pop_until_name(name);
        }
        if (p_in_button_scope())
            close_p();
        push(tag.name, &tag);
        return;
    }
    case Kind::anchor:
    case Kind::formatting: {
        auto index = static_cast<std::size_t>(info.formatting);
        // An "a" entry made since the last marker means a link within a link, which HTML resolves
        // by restructuring the tree.
        if (info.kind == Kind::anchor && !formatting_by_tag_[index].empty() &&
            (markers_.empty() || formatting_by_tag_[index].back() > markers_.back())) {
            fail(HtmlParseOutcome::unsupported);
            return;
        }
        if (reconstruction_needed()) {
            fail(HtmlParseOutcome::unsupported);
            return;
        }
        if (!push(tag.name, &tag))
            return;
        // Must follow the push, as it records the new element's position and serial. The index
        // stored next in turn relies on this entry being the last.
        formatting_.push_back(FormattingEntry{false, info.formatting, stack_.size() - 1, current().serial});
        formatting_by_tag_[index].push_back(formatting_.size() - 1);
        return;
    }
    case Kind::void_rebuild:
        if (reconstruction_needed()) {
            fail(HtmlParseOutcome::unsupported);
            return;
        }
        if (push(tag.name, &tag))
            pop();
        // Keeps words on both sides of the break apart: "a<br>b" gives "a b". collect_tree does
        // the same for the full tree.
        if (tag.name == br_ && collector_.in_cell())
            collector_.text().push_back(' ');
        return;
    case Kind::void_plain:
        if (push(tag.name, &tag))
            pop();
        return;
    case Kind::hr:
        if (p_in_button_scope())
            close_p();
        if (push(tag.name, &tag))
            pop();
        return;
    case Kind::table:
        // Whether a table closes an open p depends on the document's quirks mode.
        if (p_in_button_scope()) {
            fail(HtmlParseOutcome::unsupported);
            return;
        }
        push(tag.name, &tag);
        return;
    case Kind::noscript:
    case Kind::ordinary:
        // Inline elements would be placed inside rebuilt formatting, so the test has to come
        // before the push.
        if (reconstruction_needed()) {
            fail(HtmlParseOutcome::unsupported);
            return;
        }
        push(tag.name, &tag);
        return;
    }
}

void Parser::start_in_table(const Tag& tag) {
    Kind kind = names_.info(tag.name).kind;
    Mode now = mode();
    switch (kind) {
    case Kind::section:
    case Kind::column_group:
        if (now == Mode::table) {
            push(tag.name, &tag);
        } else {
            // A new section ends the open one (and its row).
            clear_to(Kind::table, Kind::table);
            // Back in table mode, the section or column group is now pushed by the branch above.
            on_start(tag);
        }
        return;
    case Kind::column:
        if (now == Mode::table) {
            // A col directly in a table gets an implied colgroup; the mode becomes column_group,
            // where on_start handles the col.
            if (push(colgroup_))
                on_start(tag);
        } else {
            clear_to(Kind::table, Kind::table);
            on_start(tag);
        }
        return;
    case Kind::row:
        if (now == Mode::table) {
            if (push(tbody_))
                on_start(tag);
        } else if (now == Mode::table_body) {
            push(tag.name, &tag);
        } else {
            // The open row ends first, and the new one is then handled in the section around it.
            pop_until_kind(Kind::row);
            on_start(tag);
        }
        return;
    case Kind::cell:
        // A "<td>" right after "<table>" passes here three times: table mode adds a tbody,
        // table_body mode adds a tr, and row mode pushes the cell. The collector is thus told of
        // the section and row even when the page omits them.
        if (now == Mode::table) {
            if (push(tbody_))
                on_start(tag);
        } else if (now == Mode::table_body) {
            if (push(tr_))
                on_start(tag);
        } else {
            push(tag.name, &tag);
        }
        return;
    case Kind::table:
        // A table directly inside table structure ends the open one; the new table then starts in
        // whatever surrounded it.
        pop_until_kind(Kind::table);
        on_start(tag);
        return;
    case Kind::raw_head:
        if (tag.name == style_) {
            raw_text(tag, false, false);
            return;
        }
        fail(HtmlParseOutcome::unsupported);
        return;
    case Kind::script: raw_text(tag, false, false); return;
    default:
        // Anything else would be moved before the table.
        fail(HtmlParseOutcome::unsupported);
        return;
    }
}

void Parser::on_end(const Tag& tag) {
    drop_newline_ = false;
    switch (mode()) {
    case Mode::head: {
        Kind kind = names_.info(tag.name).kind;
        // These end tags open the body. Others, "</head>" included, are ignored, so white space
        // after them is still dropped as head text.
        if (kind == Kind::body || kind == Kind::html || tag.name == br_) {
            begin_body();
            on_end(tag);
        }
        return;
    }
    case Mode::body: end_in_body(tag); return;
    case Mode::table:
    case Mode::table_body:
    case Mode::row: end_in_table(tag); return;
    case Mode::column_group: {
        Kind kind = names_.info(tag.name).kind;
        if (kind == Kind::column_group) {
            pop();
        } else if (kind != Kind::column) {
            pop();  // anything else ends the column group
            on_end(tag);
        }
        return;
    }
    case Mode::cell: {
        Kind kind = names_.info(tag.name).kind;
        if (kind == Kind::cell) {
            // In this mode the innermost table part is the cell itself, so a "</th>" is ignored
            // while a td is open.
            if (stack_[static_cast<std::size_t>(top(TABLE_PART))].name == tag.name) {
                generate_implied_end_tags();
                pop_until_name(tag.name);
                clear_formatting_to_marker();
            }
            return;
        }
        if (kind == Kind::table || kind == Kind::section || kind == Kind::row) {
            // Equality matters for "</table>", since a table is its own scope marker. With table
            // at 2, tbody at 3 and tr at 4, "</tr>" passes as 4 >= 2, and "</thead>" gives -1 and
            // is ignored.
            if (top_name(tag.name) >= top(TABLE_SCOPE_MARKER)) {
                close_cell();
                on_end(tag);
            }
            return;
        }
        if (kind == Kind::body || kind == Kind::html)
            return;
        end_in_body(tag);
        return;
    }
    }
}

void Parser::end_in_table(const Tag& tag) {
    Kind kind = names_.info(tag.name).kind;
    Mode now = mode();
    switch (kind) {
    case Kind::table: pop_until_kind(Kind::table); return;
    case Kind::section:
        if (now == Mode::table)
            return;
        // An end tag for a section of another name, such as "</tfoot>" in a tbody, is ignored.
        if (top_name(tag.name) < top(TABLE_SCOPE_MARKER))
            return;
        if (now == Mode::row)
            pop_until_kind(Kind::row);
        // In table modes nothing but table parts stays on the stack above the table, so with the
        // row gone the section is the current element.
        pop();
        return;
    case Kind::row:
        if (now == Mode::row)
            pop();
        return;
    case Kind::formatting:
    case Kind::anchor: fail(HtmlParseOutcome::unsupported); return;
    default:
        // A stray </br> would insert a br before the table; every other end tag is ignored here.
        if (tag.name == br_)
            fail(HtmlParseOutcome::unsupported);
        return;
    }
}

void Parser::end_in_body(const Tag& tag) {
    const TagInfo& info = names_.info(tag.name);
    switch (info.kind) {
    // The body stays open after its end tag, so later content is still handled as part of it. An
    // unsupported start tag ends the parse, so its end tag has nothing to close.
    case Kind::body:
    case Kind::html:
    case Kind::unsupported: return;
    case Kind::block:
    case Kind::pre:
        // The scope test stops a "</div>" inside a cell from closing a div outside the table.
        // Unclosed elements within the div are popped with it.
        if (top_name(tag.name) > top(SCOPE_MARKER)) {
            generate_implied_end_tags();
            pop_until_name(tag.name);
        }
        return;
    case Kind::p:
        // For a "</p>" with no p open HTML inserts an empty p, which holds no text, so nothing is
        // done.
        if (p_in_button_scope())
            close_p();
        return;
    case Kind::li:
        // With an li at 3 and a ul at 4, 3 > 4 fails and a "</li>" directly in the inner list
        // leaves the outer item open.
        if (top_name(li_) > top(LIST_SCOPE_MARKER)) {
            generate_implied_end_tags(li_);
            pop_until_name(li_);
        }
        return;
    case Kind::dd_dt:
        if (top_name(tag.name) > top(SCOPE_MARKER)) {
            generate_implied_end_tags(tag.name);
            pop_until_name(tag.name);
        }
        return;
    case Kind::heading:
        // Any heading end tag closes the innermost open heading, so "</h2>" ends an h1.
        if (top(HEADING) > top(SCOPE_MARKER)) {
            generate_implied_end_tags();
            pop_until_kind(Kind::heading);
        }
        return;
    case Kind::anchor:
    case Kind::formatting: formatting_end(tag); return;
    case Kind::void_rebuild:
        if (tag.name == br_) {
            // HTML reads "</br>" as "<br>" without attributes. The end tags of other void elements
            // are ignored.
            Tag start = tag;
            start.end = false;
            start.attributes.clear();
            start_in_body(start);
        }
        return;
    default: any_other_end(tag.name); return;
    }
}

/// The end of a formatting element, where the formatting and the open elements agree; anything
/// that would need the adoption agency's restructuring is unsupported.
void Parser::formatting_end(const Tag& tag) {
    auto index = static_cast<std::size_t>(names_.info(tag.name).formatting);
    const auto& entries = formatting_by_tag_[index];
    // No entry for the tag since the innermost cell began, so the end tag is treated like that of
    // an ordinary element.
    if (entries.empty() || (!markers_.empty() && entries.back() < markers_.back())) {
        any_other_end(tag.name);
        return;
    }
    // In "<b><i></b>" the entry of the i comes after that of the b, which is the misnesting HTML
    // repairs by rebuilding.
    if (entries.back() != formatting_.size() - 1) {
        fail(HtmlParseOutcome::unsupported);
        return;
    }
    FormattingEntry entry = formatting_.back();
    // If the element is no longer open, as in "<p><b>x</p></b>", nothing is popped and its entry
    // alone is removed, so the text after it needs no rebuilding.
    bool open = entry.position < stack_.size() && stack_[entry.position].serial == entry.serial;
    if (open) {
        if (static_cast<long>(entry.position) < top(SCOPE_MARKER))
            return;  // not in scope: ignored
        // A block opened inside the formatting element and still open, as in "<b><div></b>", would
        // have to be moved in the tree.
        if (top(SPECIAL) > static_cast<long>(entry.position)) {
            fail(HtmlParseOutcome::unsupported);
            return;
        }
        // Pops the element itself too: with position 4 and six elements open, positions 5 and 4 go
        // and four remain.
        while (stack_.size() > entry.position)
            pop();
    }
    formatting_.pop_back();
    formatting_by_tag_[index].pop_back();
}

void Parser::any_other_end(std::uint32_t name) {
    long node = top_name(name);
    // A special element above the named one blocks the end tag, so "</span>" is ignored in
    // "<span><div></span>". An element that is itself special passes when it is the innermost such
    // one.
    if (node < 0 || node < top(SPECIAL))
        return;
    pop_until_name(name);
}

/// The text of a raw-text or RCDATA element up to its end tag, which is consumed too.
void Parser::raw_text(const Tag& tag, bool references, bool drop_newline) {
    if (!push(tag.name, &tag))
        return;
    // A copy, since reading the closing tag below overwrites name_buffer_.
    const std::string lower_name = name_buffer_;  // read_tag left the element's name there
    if (drop_newline && position_ < text_.size() && text_[position_] == '&') {
        fail(HtmlParseOutcome::unsupported);  // it may stand for the newline that is dropped
        return;
    }
    if (drop_newline) {
        if (text_.substr(position_).starts_with("\r\n"))
            position_ += 2;
        else if (position_ < text_.size() && (text_[position_] == '\n' || text_[position_] == '\r'))
            position_ += 1;
    }
    std::size_t end = raw_text_end(lower_name);
    std::string_view content = text_.substr(position_, end - position_);
    if (lower_name == "script" && content.find("<!--") != std::string_view::npos) {
        // Script data with "<!--" has escaped states of its own; leave it to the full parser.
        fail(HtmlParseOutcome::unsupported);
        return;
    }
    // Such text counts as the cell's text, even that of a script or style, just as collect_tree
    // takes the text nodes below a cell.
    if (collector_.in_cell()) {
        if (references) {
            if (!decode(content, collector_.text(), false))
                return;
        } else {
            // Raw text has no references, so "&" stays as it is and only line breaks are
            // normalised.
            std::size_t at = 0;
            while (at < content.size()) {
                std::size_t cr = content.find('\r', at);
                if (cr == std::string_view::npos) {
                    collector_.text().append(content.substr(at));
                    break;
                }
                collector_.text().append(content.substr(at, cr - at));
                collector_.text().push_back('\n');
                at = cr + 1 < content.size() && content[cr + 1] == '\n' ? cr + 2 : cr + 1;
            }
        }
    }
    pop();
    position_ = end;
    if (end < text_.size()) {
        // A separate Tag keeps the caller's one intact, as tag usually refers to tag_. The end tag
        // is consumed here and does not reach on_end, which is why the element was popped above.
        Tag closing;
        if (!read_tag(end + 2, true, closing))
            position_ = text_.size();
    }
}

HtmlParseOutcome Parser::run() {
    // NUL is dropped, kept or replaced depending on where it stands; leave that to the full parser.
    if (text_.find('\0') != std::string_view::npos)
        return HtmlParseOutcome::unsupported;
    // The root at position 0 is a scope marker of every sort, so a name that is not open, at -1,
    // falls below the scope in each test.
    push(names_.id("html"));
    const std::size_t size = text_.size();
    while (position_ < size && !failed()) {
        std::size_t open = text_[position_] == '<' ? position_ : text_.find('<', position_);
        if (open == std::string_view::npos)
            open = size;
        if (open > position_) {
            on_text(text_.substr(position_, open - position_));
            position_ = open;
            continue;
        }
        std::size_t next = open + 1;
        // The zero stands for the end of the input; a real NUL was ruled out above.
        char c = next < size ? text_[next] : '\0';
        if (next < size && is_ascii_alpha(c)) {
            if (read_tag(next, false, tag_))
                on_start(tag_);
            else
                position_ = size;
        } else if (c == '/' && next + 1 < size) {
            char d = text_[next + 1];
            if (is_ascii_alpha(d)) {
                if (read_tag(next + 1, true, tag_))
                    on_end(tag_);
                else
                    position_ = size;
            } else if (d == '>') {
                // "</>" is dropped without a trace, while "</" before any other character that is
                // no letter starts a comment that runs to the next ">".
                position_ = next + 2;
            } else {
                skip_to_greater_than(next + 1);
            }
        } else if (c == '!' && next < size) {
            std::string_view rest = text_.substr(next + 1);
            if (rest.starts_with("--"))
                skip_comment(next + 3);
            else
                skip_to_greater_than(next + 1);
        } else if (c == '?' && next < size) {
            skip_to_greater_than(next + 1);
        } else {
            // A "<" that starts no markup is text, as in "a < b". The two-byte case is a "</" at
            // the very end of the page.
            on_text(text_.substr(open, c == '/' ? 2 : 1));
            position_ = c == '/' ? next + 1 : next;
        }
    }
    // Elements still open at the end are not popped here; on a complete outcome parse_page goes on
    // to call the collector's finish().
    return outcome_;
}

}  // namespace

HtmlParseOutcome parse_html_tables(std::string_view text, HtmlTableCollector& collector) {
    // Has to outlive the parser, which keeps views into the text it is given. An empty result
    // means there was nothing to replace, and the caller's text is parsed without a copy.
    std::string replaced = with_replacements(text);
    Parser parser(replaced.empty() ? text : std::string_view(replaced), collector);
    return parser.run();
}

}  // namespace corvane::core::detail
