#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "corvane/base/number_format.h"
#include "corvane/base/text.h"
#include "corvane/core/reader/encoding.h"
#include "corvane/core/reader/formats.h"
#include "corvane/core/reader/xml.h"
#include "corvane/core/task_pool.h"

namespace corvane::core::detail {
namespace {

constexpr std::size_t MAX_COLUMNS = 16384;  // column XFD, the widest a worksheet can be
constexpr std::size_t CHUNK_BYTES = std::size_t{1} << 16;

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
        result->index_names();
        return result;
    }

    /// Passes the unpacked part at path (case-insensitive, without a leading slash) to consume in
    /// pieces; false when the archive lacks it.
    template <typename Consume>
    ErrorOr<bool> stream(std::string path, Consume&& consume) {
        while (path.starts_with('/'))
            path.erase(0, 1);
        std::optional<zip_uint64_t> index = locate(path);
        if (!index)
            return false;
        zip_file_t* file = zip_fopen_index(archive_, *index, 0);
        if (file == nullptr)
            return Error{"The workbook part " + path + " could not be read (" + zip_strerror(archive_) + ")."};
        std::vector<char> buffer(CHUNK_BYTES);
        for (;;) {
            zip_int64_t count = zip_fread(file, buffer.data(), buffer.size());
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
            consume(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
        }
        zip_fclose(file);
        return true;
    }

    /// The whole part at path, unpacked again outside the budget; only for a part that was
    /// already streamed within it.
    ErrorOr<std::string> read_again(const std::string& path) {
        std::string content;
        std::size_t budget = budget_;
        budget_ = limit_;
        auto streamed = stream(path, [&](std::string_view chunk) { content.append(chunk); });
        budget_ = budget;
        CORVANE_TRY(std::move(streamed));
        return content;
    }

    /// True when the archive holds the part at path.
    bool contains(std::string path) const {
        while (path.starts_with('/'))
            path.erase(0, 1);
        return locate(path).has_value();
    }

    /// Bytes unpacked so far.
    std::size_t unpacked() const { return limit_ - budget_; }

    /// The unpacked size the archive claims for the part at path (0 when it has none); only a
    /// hint, as a damaged or hostile archive may claim anything.
    std::size_t claimed_size(std::string path) const {
        while (path.starts_with('/'))
            path.erase(0, 1);
        std::optional<zip_uint64_t> index = locate(path);
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (!index || zip_stat_index(archive_, *index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0)
            return 0;
        return static_cast<std::size_t>(std::min<zip_uint64_t>(stat.size, std::numeric_limits<std::size_t>::max()));
    }

private:
    ZipArchive(zip_t* archive, std::size_t budget) : archive_(archive), budget_(budget), limit_(budget) {}

    /// Indexes the entries by their names in lower case, so a lookup is one hash probe and a
    /// workbook of many sheets is not searched once per sheet. The first entry of a name wins.
    void index_names() {
        zip_int64_t count = zip_get_num_entries(archive_, 0);
        for (zip_int64_t index = 0; index < count; ++index) {
            const char* name = zip_get_name(archive_, static_cast<zip_uint64_t>(index), 0);
            if (name != nullptr)
                names_.emplace(lower_ascii(name), static_cast<zip_uint64_t>(index));
        }
    }
    std::optional<zip_uint64_t> locate(const std::string& path) const {
        auto found = names_.find(lower_ascii(path));
        if (found == names_.end())
            return std::nullopt;
        return found->second;
    }

    zip_t* archive_;
    std::size_t budget_;
    std::size_t limit_;
    std::unordered_map<std::string, zip_uint64_t> names_;
};

/// Bytes at the end of text that may start a UTF-8 sequence the next piece completes.
std::size_t incomplete_utf8_tail(std::string_view text) {
    for (std::size_t back = 1; back <= 4 && back <= text.size(); ++back) {
        auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80)
            continue;
        std::size_t length = byte >= 0xF0 && byte <= 0xF4   ? 4
                             : byte >= 0xE0 && byte <= 0xEF ? 3
                             : byte >= 0xC2 && byte <= 0xDF ? 2
                                                            : 1;
        return length > back ? back : 0;
    }
    return 0;
}

/// Bytes of byte-order mark to drop when a part that begins with head is scanned as UTF-8 as it
/// unpacks; absent when it is in another encoding, and so collected and converted first.
std::optional<std::size_t> streamed_utf8_mark(std::string_view head) {
    ByteOrderMark mark = detect_byte_order_mark(head);
    bool utf16 = mark == ByteOrderMark::utf16_little || mark == ByteOrderMark::utf16_big ||
                 (head.size() >= 2 && ((head[0] == '<' && head[1] == '\0') || (head[0] == '\0' && head[1] == '<')));
    if (mark == ByteOrderMark::utf8)
        head.remove_prefix(3);
    static const char* const utf8_labels[] = {"",       "utf-8",    "utf8",     "us-ascii", "ascii",
                                              "utf-16", "utf-16le", "utf-16be", "unicode"};
    std::string label = utf16 ? std::string() : declared_encoding(head);
    bool other_encoding = std::find(std::begin(utf8_labels), std::end(utf8_labels), label) == std::end(utf8_labels);
    if (utf16 || other_encoding)
        return std::nullopt;
    return mark == ByteOrderMark::utf8 ? 3 : 0;
}

/// Bytes a part's head takes before its encoding is decided: the pieces unpacked up to 4 KiB.
constexpr std::size_t DECIDING_BYTES = 4096;

/// Feeds a part, piece by piece, to a scanner and its handler. UTF-8 parts (nearly all) are
/// scanned as they unpack, so a worksheet is never held whole; a part in another encoding is
/// collected and converted first.
template <typename Handler>
class PartScanner {
public:
    explicit PartScanner(Handler& handler) : handler_(handler) {}

    void feed(std::string_view piece) {
        if (mode_ == Mode::undecided) {
            head_.append(piece);
            if (head_.size() >= DECIDING_BYTES)
                decide();
            return;
        }
        if (mode_ == Mode::whole) {
            head_.append(piece);
            return;
        }
        feed_utf8(piece);
    }

    /// Scans what is left; the document ends here.
    void finish() {
        if (mode_ == Mode::undecided)
            decide();
        if (mode_ == Mode::whole) {
            std::string storage;
            std::string_view text = xml_as_utf8(head_, storage);
            scanner_.scan(before_first_nul(text), true, handler_);
            return;
        }
        if (stopped_)
            return;
        if (!carry_.empty())
            pending_ += repair_utf8(carry_);
        scanner_.scan(std::string_view(pending_).substr(start_), true, handler_);
    }

    bool failed() const { return scanner_.failed(); }
    const XmlSyntaxError& error() const { return scanner_.error(); }

private:
    enum class Mode { undecided, streaming, whole };

    void decide() {
        std::optional<std::size_t> mark = streamed_utf8_mark(head_);
        if (!mark) {
            mode_ = Mode::whole;
            return;
        }
        mode_ = Mode::streaming;
        std::string collected = std::move(head_);
        head_.clear();
        feed_utf8(std::string_view(collected).substr(*mark));
    }

    void feed_utf8(std::string_view piece) {
        if (stopped_)
            return;
        std::size_t nul = piece.find('\0');
        bool ends = nul != std::string_view::npos;
        if (ends)
            piece = piece.substr(0, nul);  // the document ends at a NUL byte
        // A sequence split between pieces is completed before it is checked, so the repair sees it whole.
        std::string joined;
        if (!carry_.empty()) {
            joined = std::move(carry_) + std::string(piece);
            carry_.clear();
            piece = joined;
        }
        std::size_t tail = ends ? 0 : incomplete_utf8_tail(piece);
        std::string_view complete = piece.substr(0, piece.size() - tail);
        if (is_valid_utf8(complete))
            pending_.append(complete);
        else
            pending_ += repair_utf8(complete);
        carry_.assign(piece.substr(complete.size()));
        if (ends) {
            scanner_.scan(std::string_view(pending_).substr(start_), true, handler_);
            stopped_ = true;
            return;
        }
        scan_some();
    }

    void scan_some() {
        std::size_t unscanned = pending_.size() - start_;
        // A token longer than a piece is scanned again only once the text has doubled, so the work stays linear.
        if (unscanned < rescan_at_)
            return;
        start_ += scanner_.scan(std::string_view(pending_).substr(start_), false, handler_);
        rescan_at_ = 2 * (pending_.size() - start_);
        if (scanner_.failed()) {
            stopped_ = true;
            return;
        }
        if (start_ > CHUNK_BYTES && start_ * 2 > pending_.size()) {
            pending_.erase(0, start_);
            start_ = 0;
        }
    }

    Handler& handler_;
    XmlScanner scanner_;
    Mode mode_ = Mode::undecided;
    std::string head_;     // the start of the part (all of it when it is converted whole)
    std::string pending_;  // UTF-8 text from start_ on not yet taken by the scanner
    std::size_t start_ = 0;
    std::string carry_;  // the start of a UTF-8 sequence the next piece completes
    std::size_t rescan_at_ = 0;
    bool stopped_ = false;  // the document ended early (a NUL byte or an error); the rest is only drained
};

/// The failure of a part the scanner found not well-formed, worded from the whole part.
Error damaged_part_error(ZipArchive& archive, const std::string& path, const XmlSyntaxError& syntax) {
    ErrorOr<std::string> content = archive.read_again(path);
    if (!content.ok())
        return content.error();
    std::string storage;
    Error error = xml_syntax_error(xml_as_utf8(*content, storage), syntax);
    return Error{"The workbook part " + path + " is damaged: " + error.message};
}

/// Scans the part at path with handler; false when the archive lacks it. Unpacking errors come
/// before the part's own.
template <typename Handler>
ErrorOr<bool> scan_part(ZipArchive& archive, const std::string& path, Handler& handler) {
    PartScanner<Handler> part(handler);
    bool found = CORVANE_TRY(archive.stream(path, [&](std::string_view piece) { part.feed(piece); }));
    if (!found)
        return false;
    part.finish();
    if (!part.failed())
        return true;
    return damaged_part_error(archive, path, part.error());
}

/// The value of the first attribute named exactly name, expanded; absent when there is none.
std::optional<std::string> attribute(const std::vector<XmlAttribute>& attributes, std::string_view name) {
    for (const auto& entry : attributes) {
        if (entry.name == name)
            return xml_attribute_value(entry.raw_value);
    }
    return std::nullopt;
}

/// The first attribute named exactly name; null when there is none.
const XmlAttribute* find_attribute(const std::vector<XmlAttribute>& attributes, std::string_view name) {
    for (const auto& entry : attributes) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

/// An attribute value as xml_attribute_value gives it, without a copy when nothing needs expanding.
std::string_view attribute_text(const XmlAttribute& attribute, std::string& storage) {
    std::string_view raw = attribute.raw_value;
    if (raw.find_first_of("&\t\n\r") == std::string_view::npos)
        return raw;
    storage = xml_attribute_value(raw);
    return storage;
}

/// A cell's type attribute (t), as far as reading its value depends on it.
enum class CellType : std::uint8_t { other, inline_string, shared_string, boolean, text };

CellType cell_type(std::string_view type) {
    if (type == "inlineStr")
        return CellType::inline_string;
    if (type == "s")
        return CellType::shared_string;
    if (type == "b")
        return CellType::boolean;
    if (type == "str" || type == "e" || type == "d")
        return CellType::text;
    return CellType::other;
}

struct Relationship {
    std::string id;
    std::string type;
    std::string target;
};

/// Every Relationship element of a rels part, wherever it sits.
struct RelationshipReader {
    std::vector<Relationship> relationships;

    void start_element(std::string_view name, const std::vector<XmlAttribute>& attributes) {
        if (local_name_is(name, "relationship"))
            relationships.push_back({attribute(attributes, "Id").value_or(""),
                                     attribute(attributes, "Type").value_or(""),
                                     attribute(attributes, "Target").value_or("")});
    }
    void end_element() {}
    void text(std::string_view) {}
    void cdata(std::string_view) {}
};

/// The relationship ids of the workbook's sheets in their order (only the first unless
/// every_sheet); an id is empty when its sheet names none.
struct SheetIdReader {
    bool every_sheet = false;
    std::vector<std::string> ids;

    void start_element(std::string_view name, const std::vector<XmlAttribute>& attributes) {
        if (!local_name_is(name, "sheet") || (!every_sheet && !ids.empty()))
            return;
        std::string id;
        for (const auto& entry : attributes) {
            if (entry.name.find(':') != std::string_view::npos && local_name(entry.name) == "id")
                id = xml_attribute_value(entry.raw_value);
        }
        ids.push_back(std::move(id));
    }
    void end_element() {}
    void text(std::string_view) {}
    void cdata(std::string_view) {}
};

/// Which text of a shared or inline string item counts: that inside its t elements, phonetic
/// runs (rph) left out; the outermost t or rph on the way down decides.
enum class ItemText : std::uint8_t { undecided, kept, left_out };

ItemText item_text_below(ItemText parent, std::string_view name) {
    if (parent != ItemText::undecided)
        return parent;
    if (local_name_is(name, "t"))
        return ItemText::kept;
    if (local_name_is(name, "rph"))
        return ItemText::left_out;
    return ItemText::undecided;
}

/// The si children of the shared-strings part's root, each as its text.
class SharedStringReader {
public:
    void start_element(std::string_view name, const std::vector<XmlAttribute>&) {
        std::size_t depth = open_.size();
        if (depth == 0) {
            open_.push_back(roots_++ == 0 ? Place::root : Place::other);
        } else if (depth == 1 && open_.back() == Place::root && local_name_is(name, "si")) {
            strings.emplace_back();
            open_.push_back(Place::item);
            texts_.push_back(ItemText::undecided);
        } else if (open_.back() == Place::item || open_.back() == Place::inside_item) {
            open_.push_back(Place::inside_item);
            texts_.push_back(item_text_below(texts_.back(), name));
        } else {
            open_.push_back(Place::other);
        }
    }
    void end_element() {
        if (open_.back() == Place::item || open_.back() == Place::inside_item)
            texts_.pop_back();
        open_.pop_back();
    }
    void text(std::string_view raw) {
        if (keeps_text())
            append_xml_text(raw, strings.back());
    }
    void cdata(std::string_view raw) {
        if (keeps_text())
            append_xml_cdata(raw, strings.back());
    }

    std::vector<std::string> strings;

private:
    enum class Place : std::uint8_t { other, root, item, inside_item };
    bool keeps_text() const { return !texts_.empty() && texts_.back() == ItemText::kept; }

    std::vector<Place> open_;
    std::vector<ItemText> texts_;
    std::size_t roots_ = 0;
};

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

/// One cell's value as the table will hold it.
struct CellValue {
    CellKind kind = CellKind::missing;
    double number = 0;
    std::string text;

    std::string text_form() const { return kind == CellKind::number ? shortest_number_text(number) : text; }
};

/// The non-empty cells of one worksheet row, in rising column order.
using SheetRow = std::vector<std::pair<std::size_t, CellValue>>;

/// What an open element of a worksheet is to the reading of its rows.
enum class SheetRole : std::uint8_t { other, sheet_data, row, cell, value, inside_value, inline_string, inside_inline };

/// Reads the rows of a worksheet's first sheetData as the scanner meets them and calls
/// visit(row) for each row that holds a value; the first error (a damaged cell, too much text or
/// a failure of visit) ends the reading. The text limit bounds the text the cells hold, shared
/// strings repeated included, and may be raised as more of the part is unpacked.
template <typename Visit>
class SheetRowReader {
public:
    SheetRowReader(const std::vector<std::string>& shared_strings, Visit& visit)
        : shared_strings_(shared_strings), visit_(visit) {}

    /// A reader of a piece of the first sheetData that begins between two of its rows, inside the
    /// elements open there (open_roles of a reader that read up to it). Its text is not limited:
    /// the caller charges text_bytes to the whole sheet's limit.
    SheetRowReader(const std::vector<std::string>& shared_strings, Visit& visit, std::vector<SheetRole> open)
        : shared_strings_(shared_strings), visit_(visit), open_(std::move(open)), sheet_data_seen_(true),
          text_limit_(std::numeric_limits<std::size_t>::max()), base_depth_(open_.size()), low_water_(open_.size()) {}

    /// True between rows of the first sheetData with nothing failed: where a piece may begin.
    bool between_rows() const { return !error_ && !open_.empty() && open_.back() == Role::sheet_data; }
    /// What the open elements are, for a piece reader to begin inside them.
    const std::vector<SheetRole>& open_roles() const { return open_; }
    /// True when a piece reader read every cell without a failure and ends between rows inside the
    /// very elements it began in, none of them closed on the way.
    bool piece_complete() const { return !error_ && low_water_ >= base_depth_ && open_.size() == base_depth_; }
    /// Bytes of text in the cells read so far, shared strings repeated included.
    std::size_t text_bytes() const { return text_bytes_; }

    void raise_text_limit(std::size_t limit) { text_limit_ = std::max(text_limit_, limit); }
    /// The first error met, if any.
    const std::optional<Error>& error() const { return error_; }

    void start_element(std::string_view qualified_name, const std::vector<XmlAttribute>& attributes) {
        std::string_view name = local_name(qualified_name);
        Role parent = open_.empty() ? Role::other : open_.back();
        Role role = Role::other;
        if (error_) {
        } else if (!sheet_data_seen_ && equals_ignoring_case(name, "sheetdata")) {
            sheet_data_seen_ = true;
            role = Role::sheet_data;
        } else if (parent == Role::sheet_data && equals_ignoring_case(name, "row")) {
            role = Role::row;
            row_cells_.clear();
            next_column_ = 0;
        } else if (parent == Role::row && equals_ignoring_case(name, "c")) {
            role = start_cell(attributes);
        } else if (parent == Role::cell && !value_seen_ && equals_ignoring_case(name, "v")) {
            value_seen_ = true;
            role = Role::value;
        } else if (parent == Role::cell && !inline_seen_ && equals_ignoring_case(name, "is")) {
            inline_seen_ = true;
            role = Role::inline_string;
            inline_texts_.assign(1, ItemText::undecided);
        } else if (parent == Role::value || parent == Role::inside_value) {
            role = Role::inside_value;
        } else if (parent == Role::inline_string || parent == Role::inside_inline) {
            role = Role::inside_inline;
            inline_texts_.push_back(item_text_below(inline_texts_.back(), name));
        }
        open_.push_back(role);
    }

    void end_element() {
        Role role = open_.back();
        open_.pop_back();
        low_water_ = std::min(low_water_, open_.size());
        if (error_)
            return;
        if (role == Role::inside_inline)
            inline_texts_.pop_back();
        else if (role == Role::cell)
            end_cell();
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

private:
    using Role = SheetRole;

    std::string* text_target() {
        if (open_.empty() || error_)
            return nullptr;
        Role role = open_.back();
        if (role == Role::value || role == Role::inside_value)
            return &value_;
        if ((role == Role::inline_string || role == Role::inside_inline) && inline_texts_.back() == ItemText::kept)
            return &inline_;
        return nullptr;
    }

    Role start_cell(const std::vector<XmlAttribute>& attributes) {
        std::size_t column = next_column_;
        std::string storage;
        if (const XmlAttribute* reference = find_attribute(attributes, "r")) {
            std::string_view text = attribute_text(*reference, storage);
            auto parsed = reference_column(text);
            if (!parsed) {
                error_ = Error{"The workbook is damaged: a cell has the reference \"" + std::string(text) + "\"."};
                return Role::other;
            }
            column = *parsed;
        }
        if (column >= MAX_COLUMNS) {
            error_ = Error{"The workbook is damaged: a row holds more than " + std::to_string(MAX_COLUMNS) + " cells."};
            return Role::other;
        }
        next_column_ = column + 1;
        cell_column_ = column;
        const XmlAttribute* type = find_attribute(attributes, "t");
        type_ = type == nullptr ? CellType::other : cell_type(attribute_text(*type, storage));
        value_.clear();
        inline_.clear();
        value_seen_ = false;
        inline_seen_ = false;
        return Role::cell;
    }

    void end_cell() {
        ErrorOr<CellValue> read = read_cell();
        if (!read.ok()) {
            error_ = read.error();
            return;
        }
        CellValue& value = *read;
        // Checked per cell: one row repeating a long shared string could otherwise fill memory.
        text_bytes_ += value.text.size();
        if (text_bytes_ > text_limit_) {
            error_ = too_much_text_error(text_limit_);
            return;
        }
        if (value.kind != CellKind::missing)
            row_cells_.emplace_back(cell_column_, std::move(value));
    }

    ErrorOr<CellValue> read_cell() {
        CellValue result;
        if (type_ == CellType::inline_string) {
            result.text = inline_seen_ ? std::move(inline_) : value_;
        } else if (type_ == CellType::shared_string) {
            if (value_.empty())
                return result;
            double index = 0;
            if (!parse_number(value_, index) || index < 0 || index >= static_cast<double>(shared_strings_.size()))
                return Error{"The workbook is damaged: a cell refers to shared string " + value_ +
                             ", but there are only " + std::to_string(shared_strings_.size()) + "."};
            result.text = shared_strings_[static_cast<std::size_t>(index)];
        } else if (type_ == CellType::boolean) {
            if (value_.empty())
                return result;
            result.text = value_ == "0" ? "False" : "True";
        } else if (type_ == CellType::text) {
            result.text = value_;
        } else {
            if (value_.empty())
                return result;
            if (parse_number(value_, result.number)) {
                result.kind = CellKind::number;
                return result;
            }
            result.text = value_;
        }
        result.kind = result.text.empty() ? CellKind::missing : CellKind::text;
        return result;
    }

    void end_row() {
        if (row_cells_.empty())
            return;  // a row without values carries nothing
        auto by_column = [](const auto& a, const auto& b) { return a.first < b.first; };
        if (!std::is_sorted(row_cells_.begin(), row_cells_.end(), by_column))
            std::stable_sort(row_cells_.begin(), row_cells_.end(), by_column);
        ErrorOr<bool> visited = visit_(row_cells_);
        if (!visited.ok())
            error_ = visited.error();
    }

    const std::vector<std::string>& shared_strings_;
    Visit& visit_;
    std::vector<Role> open_;
    std::vector<ItemText> inline_texts_;
    SheetRow row_cells_;
    std::size_t next_column_ = 0;
    std::size_t cell_column_ = 0;
    CellType type_ = CellType::other;
    std::string value_;
    std::string inline_;
    bool value_seen_ = false;
    bool inline_seen_ = false;
    bool sheet_data_seen_ = false;
    std::size_t text_bytes_ = 0;
    std::size_t text_limit_ = 0;
    std::size_t base_depth_ = 0;  // elements open where a piece began
    std::size_t low_water_ = 0;   // fewest elements open since
    std::optional<Error> error_;
};

struct WorkbookParts {
    std::vector<std::string> sheets;  // the first worksheet first, then the others in workbook order
    std::string shared_strings;
};

ErrorOr<WorkbookParts> locate_parts(ZipArchive& archive, bool every_sheet) {
    std::string workbook_path = "xl/workbook.xml";
    RelationshipReader package_relationships;
    if (CORVANE_TRY(scan_part(archive, "_rels/.rels", package_relationships))) {
        for (const auto& relationship : package_relationships.relationships) {
            if (relationship.type.ends_with("/officeDocument")) {
                workbook_path = resolve_target("", relationship.target);
                break;
            }
        }
    }
    SheetIdReader workbook{every_sheet, {}};
    if (!CORVANE_TRY(scan_part(archive, workbook_path, workbook)))
        return Error{"This file is a zip archive but not an Excel workbook: it has no workbook part."};
    const std::vector<std::string>& ids = workbook.ids;
    if (ids.empty() || ids.front().empty())
        return Error{"The workbook lists no worksheet."};

    // Sheets by relationship id, so each relationship is matched in one lookup.
    std::unordered_map<std::string_view, std::vector<std::size_t>> sheets_by_id;
    for (std::size_t index = 0; index < ids.size(); ++index) {
        if (!ids[index].empty())
            sheets_by_id[ids[index]].push_back(index);
    }
    std::string workbook_folder = folder_of(workbook_path);
    std::vector<std::string> targets(ids.size());
    WorkbookParts parts;
    RelationshipReader workbook_relationships;
    if (CORVANE_TRY(scan_part(archive, relationships_part_of(workbook_path), workbook_relationships))) {
        for (const auto& relationship : workbook_relationships.relationships) {
            auto found = sheets_by_id.find(relationship.id);
            if (found != sheets_by_id.end()) {
                std::string target = resolve_target(workbook_folder, relationship.target);
                for (std::size_t index : found->second)
                    targets[index] = target;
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
    SharedStringReader strings;
    if (CORVANE_TRY(scan_part(*workbook.archive, workbook.parts.shared_strings, strings)))
        workbook.shared_strings = std::move(strings.strings);
    return workbook;
}

/// The serial reading of a worksheet: the part's pieces as they unpack, with the limits that depend
/// on the unpacked bytes raised before each (raise(unpacked) for the visitor's own).
template <typename Visit, typename Raise>
class SerialSheet {
public:
    /// A reading that starts with unpacked bytes unpacked in all.
    SerialSheet(const std::vector<std::string>& shared_strings, Visit& visit, Raise& raise, std::size_t unpacked)
        : rows_(shared_strings, visit), part_(rows_), raise_(raise) {
        progress(unpacked);
    }
    SerialSheet(const SerialSheet&) = delete;
    SerialSheet& operator=(const SerialSheet&) = delete;

    /// Scans the next piece, which brought the bytes unpacked in all to unpacked.
    void feed(std::string_view piece, std::size_t unpacked) {
        progress(unpacked);
        part_.feed(piece);
    }

    /// Ends the part at path: its first failure (not well-formed, a damaged cell, a limit, a visit's).
    ErrorOr<bool> finish(ZipArchive& archive, const std::string& path) {
        part_.finish();
        if (part_.failed())
            return damaged_part_error(archive, path, part_.error());
        if (rows_.error())
            return *rows_.error();
        return true;
    }

private:
    void progress(std::size_t unpacked) {
        raise_(unpacked);
        rows_.raise_text_limit(max_table_text(unpacked));
    }

    SheetRowReader<Visit> rows_;
    PartScanner<SheetRowReader<Visit>> part_;
    Raise& raise_;
};

/// Reads the worksheet at path row by row into visit; false when the archive lacks it. raise(unpacked)
/// is called as the part unpacks, so the limits that depend on the unpacked bytes grow with them.
template <typename Visit, typename Raise>
ErrorOr<bool> read_sheet(OpenWorkbook& workbook, const std::string& path, Visit& visit, Raise& raise) {
    ZipArchive& archive = *workbook.archive;
    SerialSheet<Visit, Raise> sheet(workbook.shared_strings, visit, raise, archive.unpacked());
    if (!CORVANE_TRY(archive.stream(path, [&](std::string_view piece) { sheet.feed(piece, archive.unpacked()); })))
        return false;
    return sheet.finish(archive, path);
}

/// The table of a first worksheet: the first row with a value names the columns, the rest are rows.
class SheetTable {
public:
    /// A table whose limits start at those of unpacked bytes.
    explicit SheetTable(std::size_t unpacked) : builder_(max_table_cells(unpacked), max_table_text(unpacked)) {}

    /// Adds a row (its texts are moved out); the failure when it would exceed a limit.
    ErrorOr<bool> add(SheetRow& row_cells) {
        if (!header_seen_) {
            header_seen_ = true;
            names_.assign(row_cells.back().first + 1, std::string());
            for (auto& [column, value] : row_cells)
                names_[column] = value.text_form();
            if (!builder_.reach(names_.size() - 1))
                return builder_.overflow_error();
            return true;
        }
        if (!builder_.reach(row_cells.back().first))
            return builder_.overflow_error();
        for (auto& [column, value] : row_cells) {
            if (value.kind == CellKind::number)
                builder_.put_number(column, value.number);
            else
                builder_.put_text(column, std::move(value.text));
        }
        if (!builder_.end_row())
            return builder_.overflow_error();
        return true;
    }

    /// Raises the limits to those of unpacked bytes.
    void raise(std::size_t unpacked) { builder_.raise_limits(max_table_cells(unpacked), max_table_text(unpacked)); }

    /// The table, once every row was added.
    ErrorOr<Table> finish() {
        if (!header_seen_)
            return Error{"The first worksheet of this workbook is empty."};
        builder_.set_names(std::move(names_));
        return builder_.finish();
    }

private:
    TableBuilder builder_;
    bool header_seen_ = false;
    std::vector<std::string> names_;
};

/// Hands each row to a table (one type for the serial and the piece readings, so the scanner is
/// compiled once for both).
struct AddToTable {
    SheetTable& table;
    ErrorOr<bool> operator()(SheetRow& row) const { return table.add(row); }
};

/// A worksheet held whole as it unpacked, with where each unpacked piece ended, so that it can be
/// fed again exactly as it came.
struct UnpackedSheet {
    std::string text;
    std::vector<std::size_t> piece_ends;

    void add(std::string_view piece) {
        text.append(piece);
        piece_ends.push_back(text.size());
    }
    /// Feeds the pieces to sheet in order, before bytes having been unpacked before the first.
    template <typename Sheet>
    void feed_to(Sheet& sheet, std::size_t before) const {
        std::size_t start = 0;
        for (std::size_t end : piece_ends) {
            sheet.feed(std::string_view(text).substr(start, end - start), before + end);
            start = end;
        }
    }
    /// The head the serial reading decides the encoding from: the pieces up to DECIDING_BYTES.
    std::string_view deciding_head() const {
        auto end = std::lower_bound(piece_ends.begin(), piece_ends.end(), DECIDING_BYTES);
        return std::string_view(text).substr(0, end == piece_ends.end() ? text.size() : *end);
    }
};

/// The rows one piece of a worksheet read, held compactly until they go to the table in order.
struct PieceRows {
    struct Cell {
        std::uint32_t column;
        CellKind kind;
        double number;
    };
    std::vector<Cell> cells;
    std::vector<std::string> texts;     // the texts of the cells that are not numbers, in order
    std::vector<std::size_t> row_ends;  // where each row's cells end in cells
    std::size_t text_bytes = 0;         // as the piece's reader counted them
    bool complete = false;              // the piece read as the single pass reads it

    ErrorOr<bool> operator()(SheetRow& row) {
        for (auto& [column, value] : row) {
            cells.push_back({static_cast<std::uint32_t>(column), value.kind, value.number});
            if (value.kind != CellKind::number)
                texts.push_back(std::move(value.text));
        }
        row_ends.push_back(cells.size());
        return true;
    }

    /// Adds the rows to table in order; false when it refuses one.
    bool add_to(SheetTable& table, SheetRow& row) {
        std::size_t cell = 0;
        std::size_t text = 0;
        for (std::size_t row_end : row_ends) {
            row.clear();
            for (; cell < row_end; ++cell) {
                CellValue value{cells[cell].kind, cells[cell].number, {}};
                if (value.kind != CellKind::number)
                    value.text = std::move(texts[text++]);
                row.emplace_back(cells[cell].column, std::move(value));
            }
            if (!table.add(row).ok())
                return false;
        }
        return true;
    }
};

// The pieces are cut before row start tags spelled as spreadsheet programs write them; other
// spellings, or tags inside comments, CDATA or attribute values, only make a piece fail its checks.
constexpr std::string_view ROW_TAG = "<row";
constexpr std::string_view SHEET_DATA_END = "</sheetData>";

/// The first row start tag at or after from in text; npos when there is none.
std::size_t find_row_tag(std::string_view text, std::size_t from) {
    std::size_t at = find_start_tag(text, ROW_TAG, from, text.size());
    return at == text.size() ? std::string_view::npos : at;
}

/// Reads the rows of an unpacked worksheet after its header in pieces on the task pool, the rest in
/// one pass; nullopt when that cannot be shown to give what the serial reading gives (then it must
/// read the sheet). The text must be what the serial reading scans as it is (UTF-8, no NUL). Each
/// piece must scan from its first byte to its last without a failure and end inside the elements it
/// began in, none closed on the way; by induction from the first, which starts where the single
/// pass stands, each starts between rows of the sheetData too. The limits are those of the bytes
/// unpacked before the piece began, never above the serial reading's when it reads the piece, so a
/// sheet within them is within the serial reading's too. Only a table is returned: a failure is
/// left to the serial reading to report.
std::optional<Table> read_sheet_in_pieces(const std::vector<std::string>& shared_strings,
                                          const UnpackedSheet& sheet, std::size_t before,
                                          const SpreadsheetSplit& split) {
    std::optional<std::size_t> mark = streamed_utf8_mark(sheet.deciding_head());
    if (!mark)
        return std::nullopt;
    std::string_view text = std::string_view(sheet.text).substr(*mark);
    if (before_first_nul(text).size() != text.size() || !is_valid_utf8_text(text))
        return std::nullopt;
    std::size_t sheet_data = text.find("<sheetData");
    std::size_t header = sheet_data == std::string_view::npos ? sheet_data : find_row_tag(text, sheet_data);
    std::size_t first = header == std::string_view::npos ? header : find_row_tag(text, header + 1);
    std::size_t end = text.rfind(SHEET_DATA_END);
    if (first == std::string_view::npos || end == std::string_view::npos || end <= first)
        return std::nullopt;

    // The single pass reads up to the first row after the header; two bytes of that row's tag let
    // it finish what comes before.
    SheetTable table(before);
    AddToTable add_row{table};
    SheetRowReader<AddToTable> rows(shared_strings, add_row);
    rows.raise_text_limit(max_table_text(before));
    XmlScanner scanner;
    std::size_t taken = scanner.scan(text.substr(0, first + 2), false, rows);
    if (scanner.failed() || taken != first || !rows.between_rows())
        return std::nullopt;

    std::vector<std::size_t> starts = piece_starts(text, ROW_TAG, first, end, split);
    std::vector<PieceRows> pieces(starts.size() - 1);
    parallel_for(pieces.size(), [&](std::size_t index) {
        XmlScanner piece_scanner;
        // Nameless: a piece that closes one of them fails, as it must.
        for (std::size_t depth = 0; depth < rows.open_roles().size(); ++depth)
            piece_scanner.assume_open("");
        PieceRows& piece = pieces[index];
        SheetRowReader<PieceRows> reader(shared_strings, piece, rows.open_roles());
        std::string_view piece_text = text.substr(starts[index], starts[index + 1] - starts[index] + 2);
        std::size_t piece_taken = piece_scanner.scan(piece_text, false, reader);
        piece.complete = !piece_scanner.failed() && piece_taken + 2 == piece_text.size() && reader.piece_complete();
        piece.text_bytes = reader.text_bytes();
    });
    if (!std::all_of(pieces.begin(), pieces.end(), [](const PieceRows& piece) { return piece.complete; }))
        return std::nullopt;

    std::size_t text_bytes = rows.text_bytes();
    SheetRow row;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        std::size_t unpacked = before + starts[index];
        text_bytes += pieces[index].text_bytes;
        if (text_bytes > max_table_text(unpacked))
            return std::nullopt;
        table.raise(unpacked);
        if (!pieces[index].add_to(table, row))
            return std::nullopt;
        pieces[index] = PieceRows{};  // its memory goes back before the next piece's rows grow the table
    }

    table.raise(before + sheet.text.size());
    scanner.skip(end - first);
    scanner.scan(text.substr(end), true, rows);
    if (scanner.failed() || rows.error())
        return std::nullopt;
    ErrorOr<Table> result = table.finish();
    if (!result.ok())
        return std::nullopt;
    return std::move(*result);
}

}  // namespace

WorkbookLimits default_workbook_limits(std::size_t upload_bytes) {
    constexpr std::size_t mebibyte = std::size_t{1} << 20;
    std::size_t scaled = upload_bytes > (std::size_t{1} << 40) / 200 ? (std::size_t{1} << 40) : upload_bytes * 200;
    return WorkbookLimits{std::clamp(scaled, 100 * mebibyte, 1024 * mebibyte)};
}

ErrorOr<Table> read_open_xml_workbook(std::string_view data, const WorkbookLimits& limits) {
    return read_open_xml_workbook(data, limits, default_spreadsheet_split());
}

ErrorOr<Table> read_open_xml_workbook(std::string_view data, const WorkbookLimits& limits,
                                      const SpreadsheetSplit& split) {
    OpenWorkbook workbook = CORVANE_TRY(open_workbook(data, limits, false));
    const std::string& sheet_path = workbook.parts.sheets.front();
    ZipArchive& archive = *workbook.archive;
    std::size_t before = archive.unpacked();
    SheetTable table(before);
    AddToTable add_row{table};
    auto raise = [&](std::size_t bytes) { table.raise(bytes); };
    using Serial = SerialSheet<AddToTable, decltype(raise)>;

    // The sheet is held whole while it stays within the file's own size (a stored sheet always
    // does), so that its rows can be read on all cores; beyond that it streams, so that a sheet
    // that unpacks to far more than the file is never held. Either way every piece is charged to
    // the unpacked budget as it unpacks, and the serial reading sees the same pieces with the same
    // limits as if it had read them as they came.
    std::size_t held = split.held_bytes == 0 ? data.size() : split.held_bytes;
    std::optional<Serial> serial;
    UnpackedSheet whole;
    auto start_serial = [&] {
        serial.emplace(workbook.shared_strings, add_row, raise, before);
        whole.feed_to(*serial, before);
        whole = UnpackedSheet{};
    };
    // An archive's claimed size is only a hint: a claim beyond the limit streams at once, a smaller
    // one only saves the copies of a growing buffer.
    std::size_t claimed = archive.claimed_size(sheet_path);
    if (claimed > held)
        start_serial();
    else
        whole.text.reserve(claimed);
    bool found = CORVANE_TRY(archive.stream(sheet_path, [&](std::string_view piece) {
        if (!serial && whole.text.size() + piece.size() <= held) {
            whole.add(piece);
            return;
        }
        if (!serial)
            start_serial();
        serial->feed(piece, archive.unpacked());
    }));
    if (!found)
        return Error{"The workbook's first worksheet (" + sheet_path + ") is missing from the file."};
    if (!serial) {
        if (whole.text.size() >= split.parallel_bytes) {
            if (std::optional<Table> read = read_sheet_in_pieces(workbook.shared_strings, whole, before, split))
                return std::move(*read);
        }
        start_serial();
    }
    CORVANE_TRY(serial->finish(archive, sheet_path));
    return table.finish();
}

ErrorOr<std::vector<CellGrid>> read_open_xml_workbook_grids(std::string_view data, const WorkbookLimits& limits) {
    OpenWorkbook workbook = CORVANE_TRY(open_workbook(data, limits, true));
    GridBuilder grids(0, 0);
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
    auto raise = [&](std::size_t bytes) { grids.raise_limits(max_table_cells(bytes), max_table_text(bytes)); };
    for (std::size_t index = 0; index < workbook.parts.sheets.size(); ++index) {
        const std::string& sheet_path = workbook.parts.sheets[index];
        if (!workbook.archive->contains(sheet_path)) {
            if (index == 0)
                return Error{"The workbook's first worksheet (" + sheet_path + ") is missing from the file."};
            continue;  // a later sheet the archive lacks holds nothing
        }
        grids.start_grid();
        CORVANE_TRY(read_sheet(workbook, sheet_path, add_row, raise));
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
