#include "corvane/webapp/form.h"

#include <httplib.h>

#include <algorithm>

#include "corvane/base/text.h"

namespace corvane::webapp {

namespace {

// A boundary line and a header block are short; anything longer is not a form a browser sends.
constexpr std::size_t MAX_HEADER_BLOCK = 16 * 1024;

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

/// The value of a parameter (name="value" or name=value) in a header such as Content-Disposition.
std::optional<std::string> header_parameter(std::string_view header, std::string_view name) {
    std::size_t position = 0;
    while (position < header.size()) {
        auto semicolon = header.find(';', position);
        if (semicolon == std::string_view::npos)
            return std::nullopt;
        position = semicolon + 1;
        auto rest = trim(header.substr(position));
        if (lower_ascii(rest.substr(0, name.size())) != name || rest.size() <= name.size() || rest[name.size()] != '=')
            continue;
        rest.remove_prefix(name.size() + 1);
        if (!rest.empty() && rest.front() == '"') {
            std::string value;
            for (std::size_t i = 1; i < rest.size(); ++i) {
                if (rest[i] == '\\' && i + 1 < rest.size()) {
                    value.push_back(rest[++i]);
                    continue;
                }
                if (rest[i] == '"')
                    return value;
                value.push_back(rest[i]);
            }
            return std::nullopt;
        }
        return std::string(trim(rest.substr(0, rest.find(';'))));
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> Form::field(std::string_view name) const {
    for (const auto& [key, value] : fields)
        if (key == name)
            return value;
    return std::nullopt;
}

std::vector<std::string> Form::all(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [key, value] : fields)
        if (key == name)
            values.push_back(value);
    return values;
}

const Upload* Form::file(std::string_view name) const {
    for (const auto& [key, upload] : files)
        if (key == name)
            return &upload;
    return nullptr;
}

Upload* Form::file(std::string_view name) { return const_cast<Upload*>(static_cast<const Form&>(*this).file(name)); }

std::optional<std::string> multipart_boundary(std::string_view content_type) {
    if (lower_ascii(trim(content_type.substr(0, content_type.find(';')))) != "multipart/form-data")
        return std::nullopt;
    auto boundary = header_parameter(content_type, "boundary");
    if (!boundary || boundary->empty() || boundary->size() > 200)
        return std::nullopt;
    return boundary;
}

Form parse_urlencoded(const std::string& body) {
    httplib::Params params;
    httplib::detail::parse_query_text(body, params);
    Form form;
    // The library keeps repeated keys in the order sent, but sorts distinct keys; every route
    // reads fields by name, and repeated fields (the inputs) keep their order.
    for (auto& [key, value] : params)
        form.fields.emplace_back(key, value);
    return form;
}

MultipartParser::MultipartParser(std::string boundary) : delimiter_("\r\n--" + boundary) {
    // The first boundary line has no line break before it; pretend it had one.
    pending_ = "\r\n";
}

bool MultipartParser::feed(std::string_view bytes) {
    if (state_ == State::failed)
        return false;
    if (state_ == State::done)
        return true;  // an epilogue after the closing boundary is ignored
    pending_.append(bytes);
    while (step()) {
    }
    return state_ != State::failed;
}

void MultipartParser::commit(std::string_view bytes) {
    if (form_.fields.empty() && form_.files.empty())
        return;
    if (current_is_file_)
        form_.files.back().second.data.append(bytes);
    else
        form_.fields.back().second.append(bytes);
}

// Counts bytes of pending_ before the first boundary; false once they pass the header limit,
// however the body came in pieces. pending_ began with the two bytes pretended before that boundary.
bool MultipartParser::preamble_within_limit(std::size_t bytes) {
    preamble_dropped_ += bytes;
    return preamble_dropped_ <= MAX_HEADER_BLOCK + 2;
}

// One move of the state machine over pending_; false when it needs more bytes or has stopped.
bool MultipartParser::step() {
    switch (state_) {
    case State::preamble:
    case State::content: {
        auto found = pending_.find(delimiter_);
        if (found == std::string::npos) {
            // Keep the tail that could be the start of a delimiter split across reads.
            std::size_t keep = std::min(pending_.size(), delimiter_.size() - 1);
            if (state_ == State::content)
                commit(std::string_view(pending_).substr(0, pending_.size() - keep));
            else if (!preamble_within_limit(pending_.size() - keep))
                state_ = State::failed;
            pending_.erase(0, pending_.size() - keep);
            return false;
        }
        if (state_ == State::content)
            commit(std::string_view(pending_).substr(0, found));
        else if (!preamble_within_limit(found)) {
            state_ = State::failed;
            return false;
        }
        pending_.erase(0, found + delimiter_.size());
        state_ = State::after_boundary;
        return true;
    }
    case State::after_boundary: {
        if (pending_.size() < 2)
            return false;
        if (pending_.compare(0, 2, "--") == 0) {
            state_ = State::done;
            pending_.clear();
            return false;
        }
        // Transport padding may follow a boundary before its line break.
        auto line_end = pending_.find("\r\n");
        if (line_end == std::string::npos)
            return pending_.size() > MAX_HEADER_BLOCK ? (state_ = State::failed, false) : false;
        if (!trim(std::string_view(pending_).substr(0, line_end)).empty()) {
            state_ = State::failed;
            return false;
        }
        pending_.erase(0, line_end + 2);
        state_ = State::headers;
        return true;
    }
    case State::headers: {
        auto end = pending_.find("\r\n\r\n");
        std::size_t skip = 4;
        if (pending_.compare(0, 2, "\r\n") == 0) {
            end = 0;  // a part without headers
            skip = 2;
        }
        if (end == std::string::npos) {
            if (pending_.size() > MAX_HEADER_BLOCK)
                state_ = State::failed;
            return false;
        }
        if (!read_headers(std::string_view(pending_).substr(0, end))) {
            state_ = State::failed;
            return false;
        }
        pending_.erase(0, end + skip);
        state_ = State::content;
        return true;
    }
    case State::done:
    case State::failed: return false;
    }
    return false;
}

bool MultipartParser::read_headers(std::string_view block) {
    std::optional<std::string> name;
    std::optional<std::string> filename;
    while (!block.empty()) {
        auto line_end = block.find("\r\n");
        auto line = block.substr(0, line_end);
        block = line_end == std::string_view::npos ? std::string_view() : block.substr(line_end + 2);
        auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        if (lower_ascii(trim(line.substr(0, colon))) != "content-disposition")
            continue;
        auto value = line.substr(colon + 1);
        name = header_parameter(value, "name");
        filename = header_parameter(value, "filename");
    }
    if (!name)
        return false;
    current_is_file_ = filename.has_value();
    if (current_is_file_)
        form_.files.emplace_back(*name, Upload{{}, *filename});
    else
        form_.fields.emplace_back(*name, std::string());
    return true;
}

}  // namespace corvane::webapp
