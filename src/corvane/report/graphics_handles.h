#pragma once

// Owners for the Cairo, FreeType and fontconfig handles of the report: each releases its handle with the
// library's own destroy function. The handle types are only declared here, so the headers that hold an owner
// need none of those libraries' headers.

#include <memory>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_scaled_font cairo_scaled_font_t;
typedef struct _cairo_font_face cairo_font_face_t;
typedef struct _cairo_font_options cairo_font_options_t;
typedef struct _cairo_pattern cairo_pattern_t;
struct FT_FaceRec_;
struct FT_LibraryRec_;
typedef struct _FcPattern FcPattern;
typedef struct _FcObjectSet FcObjectSet;
typedef struct _FcFontSet FcFontSet;

namespace corvane::report {

namespace detail {

/// Releases a handle with its library's destroy function; a null handle is left alone.
struct HandleDeleter {
    void operator()(cairo_t* context) const;
    void operator()(cairo_surface_t* surface) const;
    void operator()(cairo_scaled_font_t* font) const;
    void operator()(cairo_font_face_t* face) const;
    void operator()(cairo_font_options_t* options) const;
    void operator()(cairo_pattern_t* pattern) const;
    void operator()(FT_FaceRec_* face) const;
    void operator()(FT_LibraryRec_* library) const;
    void operator()(FcPattern* pattern) const;
    void operator()(FcObjectSet* objects) const;
    void operator()(FcFontSet* set) const;
};

/// Releases a buffer a library handed out with the library's own free function (where its header is included).
template <auto release>
struct ReleaseWith {
    template <typename T>
    void operator()(T* buffer) const {
        release(buffer);
    }
};

}  // namespace detail

/// A Cairo drawing context.
using CairoContext = std::unique_ptr<cairo_t, detail::HandleDeleter>;
/// A Cairo surface (PDF or image).
using CairoSurface = std::unique_ptr<cairo_surface_t, detail::HandleDeleter>;
/// A Cairo font at one size and matrix.
using CairoScaledFont = std::unique_ptr<cairo_scaled_font_t, detail::HandleDeleter>;
/// A reference to a Cairo font face.
using CairoFontFace = std::unique_ptr<cairo_font_face_t, detail::HandleDeleter>;
/// A set of Cairo font options.
using CairoFontOptions = std::unique_ptr<cairo_font_options_t, detail::HandleDeleter>;
/// A Cairo source pattern.
using CairoPattern = std::unique_ptr<cairo_pattern_t, detail::HandleDeleter>;
/// A FreeType face; FreeType wants faces of one library opened and closed one at a time.
using FreeTypeFace = std::unique_ptr<FT_FaceRec_, detail::HandleDeleter>;
/// A FreeType library instance.
using FreeTypeLibrary = std::unique_ptr<FT_LibraryRec_, detail::HandleDeleter>;
/// A fontconfig pattern.
using FontconfigPattern = std::unique_ptr<FcPattern, detail::HandleDeleter>;
/// A fontconfig object set.
using FontconfigObjectSet = std::unique_ptr<FcObjectSet, detail::HandleDeleter>;
/// A fontconfig font set.
using FontconfigFontSet = std::unique_ptr<FcFontSet, detail::HandleDeleter>;

}  // namespace corvane::report
