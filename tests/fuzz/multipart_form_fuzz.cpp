// The web routes' form parsing. The input is a Content-Type line, then the body. The body is
// parsed whole and again in pieces whose sizes come from its own bytes: a streaming parser must
// read the same form however the body arrives, so any difference is a fault.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "corvane/webapp/form.h"
#include "fuzz/fuzz_support.h"

namespace {

struct Parsed {
    bool ok = false;
    bool complete = false;
    corvane::webapp::Form form;
};

/// Feeds the body in pieces of 1 to 64 bytes (each size taken from the byte that starts the
/// piece), or whole when pieces is false.
Parsed parse(const std::string& boundary, std::string_view body, bool pieces) {
    corvane::webapp::MultipartParser parser(boundary);
    Parsed parsed;
    parsed.ok = true;
    while (!body.empty() && parsed.ok) {
        std::size_t length = pieces ? 1 + static_cast<unsigned char>(body.front()) % 64 : body.size();
        length = std::min(length, body.size());
        parsed.ok = parser.feed(body.substr(0, length));
        body.remove_prefix(length);
    }
    parsed.complete = parser.complete();
    parsed.form = std::move(parser.form());
    return parsed;
}

bool same_form(const corvane::webapp::Form& left, const corvane::webapp::Form& right) {
    if (left.fields != right.fields || left.files.size() != right.files.size())
        return false;
    for (std::size_t i = 0; i < left.files.size(); ++i) {
        const auto& [left_name, left_upload] = left.files[i];
        const auto& [right_name, right_upload] = right.files[i];
        if (left_name != right_name || left_upload.data != right_upload.data ||
            left_upload.filename != right_upload.filename)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string_view input = corvane::fuzz::as_text(bytes, size);
    std::size_t line_end = input.find('\n');
    std::string_view content_type = input.substr(0, line_end);
    std::string_view body = line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);

    (void)corvane::webapp::parse_urlencoded(std::string(body));
    auto boundary = corvane::webapp::multipart_boundary(content_type);
    if (!boundary)
        return 0;
    Parsed whole = parse(*boundary, body, false);
    Parsed split = parse(*boundary, body, true);
    // Size limits may stop a piecewise read earlier than a whole one; forms read to the end agree.
    if (whole.ok && split.ok && (whole.complete != split.complete || !same_form(whole.form, split.form)))
        std::abort();
    return 0;
}
