#pragma once

#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/report/graphics_handles.h"

namespace corvane::report {

/// The six logical font names, in registration order.
inline constexpr std::array<std::string_view, 6> LOGICAL_FONTS = {"Disp",      "Disp-Bold", "Body",
                                                                  "Body-Bold", "Mono",      "Mono-Bold"};

/// Registers the six logical fonts once per process (thread-safe; later calls return at once).
void register_fonts();

/// The Cairo face registered under a logical name ("Disp", "Body-Bold", …), or nullptr when that name is not
/// registered. Registers the fonts first if needed. The face lives for the whole process; do not destroy it.
cairo_font_face_t* font_face(std::string_view logical_name);

/// The face for a family name as charts use it: "DejaVu Serif", "DejaVu Sans" or "DejaVu Sans Mono", regular or
/// bold, taken from the same registered fonts; nullptr when unknown or not registered. Lives for the process.
cairo_font_face_t* family_font_face(std::string_view family, bool bold = false);

/// The file this system offers for each logical name, searched where register_fonts searches; names
/// without any file are left out.
std::map<std::string, std::string, std::less<>> system_font_files();

namespace detail {

/// Finds a font file by file name in one place (a folder, or a font service); absent when not there.
using FontLocator = std::function<std::optional<std::string>(const std::string& file_name)>;

/// A locator that looks for folder/file_name on disk.
FontLocator folder_locator(std::string folder);

/// The candidate places in order of preference: the system DejaVu folder, fontconfig's answer, the Windows folder.
std::vector<FontLocator> default_locators();

/// The first existing file, taking the names in order and for each name the locators in order.
std::optional<std::string> find_font_file(const std::vector<std::string>& names,
                                          const std::vector<FontLocator>& locators);

/// The candidate file names of a logical name, in order of preference; empty for an unknown name.
std::vector<std::string> font_candidates(std::string_view logical_name);

/// The file chosen for each logical name (its own candidates, else the common fallback); names without any
/// file are left out.
std::map<std::string, std::string, std::less<>> resolve_font_files(const std::vector<FontLocator>& locators);

/// A set of registered logical fonts. The process uses one; tests may make their own.
class FontRegistry {
public:
    FontRegistry() = default;
    FontRegistry(const FontRegistry&) = delete;
    FontRegistry& operator=(const FontRegistry&) = delete;
    ~FontRegistry();

    /// Searches and loads the fonts on the first call only; later calls (even with other locators) do nothing.
    void ensure_registered(const std::vector<FontLocator>& locators);
    /// The face of a registered logical name, or nullptr.
    cairo_font_face_t* face(std::string_view logical_name) const;
    /// The file a registered logical name was loaded from, or absent.
    std::optional<std::string> path(std::string_view logical_name) const;
    /// True once registration has been attempted.
    bool ready() const;

private:
    struct Entry {
        std::string path;
        CairoFontFace face;
    };
    mutable std::mutex mutex_;
    bool ready_ = false;
    std::map<std::string, Entry, std::less<>> entries_;
};

/// The process-wide registry behind register_fonts and font_face.
FontRegistry& process_fonts();

}  // namespace detail

}  // namespace corvane::report
