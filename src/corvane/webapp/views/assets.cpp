#include <array>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "corvane/report/brand.h"
#include "corvane/report/fonts.h"
#include "corvane/webapp/views/views.h"

namespace corvane::webapp {
namespace {

struct FontAsset {
    std::string_view name;     // below "/static/"
    std::string_view logical;  // the report's logical font it is read from
};

// The pages use the report's own font files, so screen and PDF share their type.
constexpr std::array<FontAsset, 6> FONT_ASSETS = {{
    {"fonts/serif.ttf", "Disp"},
    {"fonts/serif-bold.ttf", "Disp-Bold"},
    {"fonts/sans.ttf", "Body"},
    {"fonts/sans-bold.ttf", "Body-Bold"},
    {"fonts/mono.ttf", "Mono"},
    {"fonts/mono-bold.ttf", "Mono-Bold"},
}};

std::optional<std::string> read_whole_file(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// Looked up and read once: every page asks for the same few files.
const std::map<std::string, std::string, std::less<>>& font_bodies() {
    static const auto bodies = [] {
        std::map<std::string, std::string, std::less<>> found;
        auto files = report::system_font_files();
        for (const FontAsset& font : FONT_ASSETS) {
            auto file = files.find(font.logical);
            if (file == files.end())
                continue;
            if (auto body = read_whole_file(file->second))
                found.emplace(std::string(font.name), std::move(*body));
        }
        return found;
    }();
    return bodies;
}

constexpr std::string_view PALETTE_MARKER = "  /* palette */\n";

// The style sheet with the report's palette written in as custom properties, so screen and PDF share their
// colours. Built once: the sheet and the palette are both compiled in.
const std::string& style_sheet() {
    static const std::string sheet = [] {
        std::string text(*detail::embedded_file("corvane.css"));
        const std::size_t marker = text.find(PALETTE_MARKER);
        if (marker == std::string::npos)
            throw std::logic_error("corvane.css has no palette comment to fill in");
        std::string properties;
        for (const report::ScreenColor& entry : report::SCREEN_COLORS)
            properties += "  --" + std::string(entry.property) + ": " + hex_text(entry.color) + ";\n";
        return text.replace(marker, PALETTE_MARKER.size(), properties);
    }();
    return sheet;
}

}  // namespace

std::optional<StaticAsset> static_asset(std::string_view name) {
    if (name == "corvane.css")
        return StaticAsset{"text/css; charset=utf-8", style_sheet()};
    if (name == "corvane.js")
        return StaticAsset{"text/javascript; charset=utf-8", std::string(*detail::embedded_file(name))};
    const auto& fonts = font_bodies();
    auto font = fonts.find(name);
    if (font == fonts.end())
        return std::nullopt;
    return StaticAsset{"font/ttf", font->second};
}

}  // namespace corvane::webapp
