#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvane/webapp/uploads.h"

namespace corvane::webapp {

/// A posted form: its text fields in the order sent, and its file parts by field name.
struct Form {
    std::vector<std::pair<std::string, std::string>> fields;
    std::vector<std::pair<std::string, Upload>> files;  // parts that carried a filename attribute

    /// The first value of a text field; absent when the field was not sent.
    std::optional<std::string> field(std::string_view name) const;
    /// Every value of a text field, in the order sent.
    std::vector<std::string> all(std::string_view name) const;
    /// The first file part of a field; null when there is none.
    const Upload* file(std::string_view name) const;
    /// The same, to move the bytes out rather than copy them.
    Upload* file(std::string_view name);
};

/// Reads a multipart/form-data body as it arrives, writing each part's bytes straight into the
/// form, so an upload is held once rather than once as the body and again as its parts.
class MultipartParser {
public:
    /// A parser for the boundary of the request's Content-Type.
    explicit MultipartParser(std::string boundary);

    /// Takes the next bytes of the body; false once the body is malformed.
    bool feed(std::string_view bytes);
    /// True when the closing boundary has been read.
    bool complete() const { return state_ == State::done; }
    /// The parts read so far.
    Form& form() { return form_; }

private:
    enum class State { preamble, after_boundary, headers, content, done, failed };
    bool step();
    bool read_headers(std::string_view block);
    void commit(std::string_view bytes);
    bool preamble_within_limit(std::size_t bytes);

    std::string delimiter_;  // "\r\n--" + boundary
    std::string pending_;
    std::size_t preamble_dropped_ = 0;  // bytes of pending_ let go before the first boundary was found
    State state_ = State::preamble;
    Form form_;
    bool current_is_file_ = false;
};

/// The boundary parameter of a multipart/form-data Content-Type; absent when there is none.
std::optional<std::string> multipart_boundary(std::string_view content_type);

/// The fields of an application/x-www-form-urlencoded body, in the order sent.
Form parse_urlencoded(const std::string& body);

}  // namespace corvane::webapp
