/*
 * Fills the embedded mustache templates from ordered JSON views and encodes bytes as base64 text.
 * render_template looks up the named template, rebuilds the view as mustache data through
 * to_mustache, adds the shared partials and renders with html_escape in place of the library's own
 * escape. Numbers turn into text on the way. A missing or malformed template ends in
 * std::logic_error instead of a partly filled page.
 */
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#endif
#include <kainjow/mustache.hpp>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include "corvane/base/number_format.h"
#include "corvane/webapp/views/views.h"

namespace corvane::webapp::detail {
namespace {

namespace mustache = kainjow::mustache;
using Json = nlohmann::ordered_json;

// The templates every page may include; each is an embedded "_<name>.html".
constexpr std::array<std::string_view, 7> PARTIALS = {"_header",          "_footer",         "_firm_card",
                                                      "_simulation_form", "_oos_comparison", "_risk_ladder",
                                                      "_landscape"};

std::string_view template_text(std::string_view name) {
    auto text = embedded_file(name);
    if (!text)
        throw std::logic_error("no embedded template named " + std::string(name));
    return *text;
}

// Whole numbers are dumped digit for digit, so a large one never passes through double, which is
// exact only up to 2^53.
std::string number_text(const Json& value) {
    if (value.is_number_integer())
        return value.dump();
    return format_plain(value.get<double>());
}

// Null and false both leave a section out and show its inverted form, as a template expects
// of an absent value.
mustache::data to_mustache(const Json& value) {
    switch (value.type()) {
    case Json::value_t::object: {
        mustache::data object{mustache::data::type::object};
        for (const auto& [key, item] : value.items())
            object.set(key, to_mustache(item));
        return object;
    }
    case Json::value_t::array: {
        mustache::data list{mustache::data::type::list};
        for (const auto& item : value)
            list.push_back(to_mustache(item));
        return list;
    }
    case Json::value_t::string: return mustache::data(value.get<std::string>());
    case Json::value_t::boolean: return mustache::data(value.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    // A number arrives as text, so 0 becomes "0" and does not count as false; a section that
    // depends on it needs a boolean of its own.
    case Json::value_t::number_float: return mustache::data(number_text(value));
    default: return mustache::data(false);
    }
}

// Kainjow's own escape writes &apos;, which HTML 4 does not define; &#39; reads the same everywhere.
std::string html_escape(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size() + text.size() / 8);
    for (char character : text) {
        switch (character) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&#39;"; break;
        default: escaped += character;
        }
    }
    return escaped;
}

}  // namespace

std::string render_template(std::string_view name, const Json& view) {
    mustache::mustache page{std::string(template_text(name))};
    if (!page.is_valid())
        throw std::logic_error("template " + std::string(name) + ": " + page.error_message());
    page.set_custom_escape(html_escape);
    mustache::data data = view.is_object() ? to_mustache(view) : mustache::data{mustache::data::type::object};
    // All the partials are fetched for each page, included or not, so one missing name fails every
    // page. The lambda owns its copy of the text, because render calls it after the loop's string
    // is gone.
    for (std::string_view partial : PARTIALS) {
        std::string text(template_text(std::string(partial) + ".html"));
        data.set(std::string(partial), mustache::partial{[text] { return text; }});
    }
    std::string html = page.render(data);
    // Partials are parsed only while the page renders, so a fault in one shows up in this second
    // check.
    if (!page.is_valid())
        throw std::logic_error("template " + std::string(name) + ": " + page.error_message());
    return html;
}

std::string base64(std::string_view bytes) {
    static constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t index = 0;
    for (; index + 3 <= bytes.size(); index += 3) {
        // Going through uint8_t keeps a char above 0x7F from being sign-extended over its
        // neighbours' bits. "Man" makes 0x4D616E, which splits into 19, 22, 5 and 46: "TWFu".
        std::uint32_t group = (std::uint32_t(std::uint8_t(bytes[index])) << 16) |
                              (std::uint32_t(std::uint8_t(bytes[index + 1])) << 8) |
                              std::uint32_t(std::uint8_t(bytes[index + 2]));
        for (int shift = 18; shift >= 0; shift -= 6)
            text.push_back(ALPHABET[(group >> shift) & 0x3F]);
    }
    std::size_t rest = bytes.size() - index;
    if (rest == 0)
        return text;
    // One left-over byte gives two characters and "==", two give three and "=": "M" becomes "TQ=="
    // and "Ma" becomes "TWE=".
    std::uint32_t group = std::uint32_t(std::uint8_t(bytes[index])) << 16;
    if (rest == 2)
        group |= std::uint32_t(std::uint8_t(bytes[index + 1])) << 8;
    text.push_back(ALPHABET[(group >> 18) & 0x3F]);
    text.push_back(ALPHABET[(group >> 12) & 0x3F]);
    text.push_back(rest == 2 ? ALPHABET[(group >> 6) & 0x3F] : '=');
    text.push_back('=');
    return text;
}

}  // namespace corvane::webapp::detail
