/*
 * Resolves the logical font names to files, opens each file with FreeType, wraps it in a Cairo
 * face and keeps the faces in a registry. A lookup goes from logical name to candidate file names,
 * then through the locators to a path, which load_face turns into a face. font_face and
 * family_font_face register on demand, so callers need no set-up call. Registration takes the
 * registry's lock first and the fontconfig and FreeType locks inside it; done_face takes the
 * FreeType lock alone.
 */
#include "corvane/report/fonts.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace corvane::report {

namespace {

// One FreeType library for every face of the process. Faces are released by Cairo whenever it drops its last
// reference, which can be late, so the library itself is never closed.
struct FreeType {
    // Held while a face is opened or closed, because both change the shared library.
    std::mutex mutex;
    // Null when FreeType failed to start; load_face then refuses every file.
    FreeTypeLibrary library;
};

FreeType& freetype() {
    // A static local is initialised once even with several threads, and a failed start is kept
    // rather than retried.
    static FreeType* instance = [] {
        auto* created = new FreeType;
        FT_Library library = nullptr;
        if (FT_Init_FreeType(&library) == 0)
            created->library.reset(library);
        return created;
    }();
    return *instance;
}

// Cairo tells user data apart by the key's address, so the content of this object does not matter.
const cairo_user_data_key_t FT_FACE_KEY{};

// Cairo calls this when the last reference to a face goes. The lock is declared before the owner,
// so the face closes while the lock is still held. The mutex is not recursive: a thread that
// already holds it must not drop the last reference to a registered face.
void done_face(void* face) {
    std::lock_guard lock(freetype().mutex);
    FreeTypeFace released(static_cast<FT_Face>(face));
}

// A Cairo face over a FreeType face loaded from path; the FreeType face lives exactly as long as the Cairo face.
// The library's lock is held throughout, so a face that is given up closes under it too.
cairo_font_face_t* load_face(const std::string& path) {
    FreeType& ft = freetype();
    std::lock_guard lock(ft.mutex);
    FT_Face opened = nullptr;
    if (!ft.library || FT_New_Face(ft.library.get(), path.c_str(), 0, &opened) != 0)
        return nullptr;
    // Declared before cairo_face and so destroyed after it: on an early return the Cairo face goes
    // first and never points at a closed FreeType face.
    FreeTypeFace face(opened);
    CairoFontFace cairo_face(cairo_ft_font_face_create_for_ft_face(face.get(), 0));
    // Cairo reports a failed creation through an error object instead of null, so the status has
    // to be asked for.
    if (cairo_font_face_status(cairo_face.get()) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    // If this fails, the callback is not attached and the local owner still closes the face, so it
    // is closed once on either path.
    if (cairo_font_face_set_user_data(cairo_face.get(), &FT_FACE_KEY, face.get(), done_face) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    // From here the Cairo face owns the FreeType face and closes it through done_face.
    face.release();
    return cairo_face.release();
}

std::string base_name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Fontconfig's answer for a file name: the first known font file with that name, wherever it was installed.
std::optional<std::string> fontconfig_lookup(const std::string& file_name) {
    static std::mutex mutex;
    // Filled on the first call and kept for the process, so fonts installed later are not found
    // through it.
    static std::shared_ptr<const std::vector<std::string>> files;
    // A reference of its own lets the search below run without the lock.
    std::shared_ptr<const std::vector<std::string>> known;
    {
        std::lock_guard lock(mutex);
        // Null only before the first attempt. If fontconfig cannot start, an empty list is stored
        // and fontconfig is not asked again.
        if (!files) {
            auto listed = std::make_shared<std::vector<std::string>>();
            if (FcInit()) {
                FontconfigPattern pattern(FcPatternCreate());
                FontconfigObjectSet objects(FcObjectSetBuild(FC_FILE, nullptr));
                FontconfigFontSet set(pattern && objects ? FcFontList(nullptr, pattern.get(), objects.get()) : nullptr);
                for (int i = 0; set && i < set->nfont; ++i) {
                    FcChar8* file = nullptr;
                    // The string belongs to the pattern, so it is copied into the list before the
                    // set is freed.
                    if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch && file != nullptr)
                        listed->emplace_back(reinterpret_cast<const char*>(file));
                }
            }
            files = std::move(listed);
        }
        known = files;
    }
    for (const std::string& file : *known) {
        // With an error code, a path that cannot be examined counts as no file instead of
        // throwing.
        std::error_code error;
        if (base_name(file) == file_name && std::filesystem::is_regular_file(file, error))
            return file;
    }
    return std::nullopt;
}

}  // namespace

namespace detail {

FontLocator folder_locator(std::string folder) {
    return [folder = std::move(folder)](const std::string& file_name) -> std::optional<std::string> {
        std::filesystem::path candidate = std::filesystem::path(folder) / file_name;
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error))
            return candidate.string();
        return std::nullopt;
    };
}

std::vector<FontLocator> default_locators() {
    return {folder_locator("/usr/share/fonts/truetype/dejavu/"), fontconfig_lookup,
            folder_locator("C:\\Windows\\Fonts")};
}

// The name order outranks the place order: a bold file known only to the last locator wins over a
// regular file in the first.
std::optional<std::string> find_font_file(const std::vector<std::string>& names,
                                          const std::vector<FontLocator>& locators) {
    for (const std::string& name : names)
        for (const FontLocator& locate : locators)
            if (std::optional<std::string> found = locate(name))
                return found;
    return std::nullopt;
}

std::vector<std::string> font_candidates(std::string_view logical_name) {
    if (logical_name == "Disp")
        return {"DejaVuSerif.ttf"};
    if (logical_name == "Disp-Bold")
        return {"DejaVuSerif-Bold.ttf", "DejaVuSerif.ttf"};
    if (logical_name == "Body")
        return {"DejaVuSans.ttf"};
    if (logical_name == "Body-Bold")
        return {"DejaVuSans-Bold.ttf", "DejaVuSans.ttf"};
    if (logical_name == "Mono")
        return {"DejaVuSansMono.ttf"};
    if (logical_name == "Mono-Bold")
        return {"DejaVuSansMono-Bold.ttf", "DejaVuSansMono.ttf"};
    return {};
}

std::map<std::string, std::string, std::less<>> resolve_font_files(const std::vector<FontLocator>& locators) {
    std::optional<std::string> fallback = find_font_file({"DejaVuSans.ttf", "DejaVuSerif.ttf"}, locators);
    std::map<std::string, std::string, std::less<>> chosen;
    for (std::string_view name : LOGICAL_FONTS) {
        std::optional<std::string> path = find_font_file(font_candidates(name), locators);
        // With DejaVuSerif.ttf as the only file present, the two serif names find it themselves
        // and the other four take it as the fallback.
        if (!path)
            path = fallback;
        if (path)
            chosen.emplace(std::string(name), *path);
    }
    return chosen;
}

FontRegistry::~FontRegistry() = default;

// The lock covers the whole search and load, so a second thread waits for the complete set rather
// than seeing part of it.
void FontRegistry::ensure_registered(const std::vector<FontLocator>& locators) {
    std::lock_guard lock(mutex_);
    if (ready_)
        return;
    for (auto& [name, path] : resolve_font_files(locators)) {
        // A file that fails to load leaves its name unregistered; drawing in it fails later.
        if (CairoFontFace face{load_face(path)})
            entries_.emplace(name, Entry{path, std::move(face)});
    }
    // Set even when nothing was loaded, so missing fonts are not searched for again. An exception
    // before this line leaves it false and the next call starts over.
    ready_ = true;
}

// The pointer is borrowed: entries are never removed, so it stays valid as long as the registry.
cairo_font_face_t* FontRegistry::face(std::string_view logical_name) const {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(logical_name);
    return found == entries_.end() ? nullptr : found->second.face.get();
}

std::optional<std::string> FontRegistry::path(std::string_view logical_name) const {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(logical_name);
    if (found == entries_.end())
        return std::nullopt;
    return found->second.path;
}

bool FontRegistry::ready() const {
    std::lock_guard lock(mutex_);
    return ready_;
}

FontRegistry& process_fonts() {
    // Never destroyed: Cairo may still hold the faces while the process exits.
    static FontRegistry* registry = new FontRegistry;
    return *registry;
}

}  // namespace detail

void register_fonts() {
    detail::FontRegistry& registry = detail::process_fonts();
    // Only spares building the locators; two threads may both pass, and ensure_registered checks
    // again under its lock.
    if (registry.ready())
        return;
    registry.ensure_registered(detail::default_locators());
}

cairo_font_face_t* font_face(std::string_view logical_name) {
    register_fonts();
    return detail::process_fonts().face(logical_name);
}

// Family names must match exactly, case included. "DejaVu Sans" with bold set asks for
// "Body-Bold", which may itself hold a regular or fallback file.
cairo_font_face_t* family_font_face(std::string_view family, bool bold) {
    if (family == "DejaVu Serif")
        return font_face(bold ? "Disp-Bold" : "Disp");
    if (family == "DejaVu Sans")
        return font_face(bold ? "Body-Bold" : "Body");
    if (family == "DejaVu Sans Mono")
        return font_face(bold ? "Mono-Bold" : "Mono");
    return nullptr;
}

// Repeats the search without touching the registry, so a file that exists but fails to load is
// still listed.
std::map<std::string, std::string, std::less<>> system_font_files() {
    return detail::resolve_font_files(detail::default_locators());
}

}  // namespace corvane::report
