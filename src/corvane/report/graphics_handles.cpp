/*
 * Maps each handle type to its library's release call, chosen by overload on the pointer type, so
 * one deleter serves all the owners.
 */
#include "corvane/report/graphics_handles.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace corvane::report::detail {

// std::unique_ptr calls its deleter only for a handle it holds, so none of these sees a null one.
void HandleDeleter::operator()(cairo_t* context) const { cairo_destroy(context); }
void HandleDeleter::operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
void HandleDeleter::operator()(cairo_scaled_font_t* font) const { cairo_scaled_font_destroy(font); }
// Drops one reference; the face, and any callback attached to it, lasts until the final one goes.
void HandleDeleter::operator()(cairo_font_face_t* face) const { cairo_font_face_destroy(face); }
void HandleDeleter::operator()(cairo_font_options_t* options) const { cairo_font_options_destroy(options); }
void HandleDeleter::operator()(cairo_pattern_t* pattern) const { cairo_pattern_destroy(pattern); }
// Must run before the face's library is closed, with that library's lock held.
void HandleDeleter::operator()(FT_FaceRec_* face) const { FT_Done_Face(face); }
// Also closes faces still open, so no face owner may outlive the library.
void HandleDeleter::operator()(FT_LibraryRec_* library) const { FT_Done_FreeType(library); }
void HandleDeleter::operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
void HandleDeleter::operator()(FcObjectSet* objects) const { FcObjectSetDestroy(objects); }
void HandleDeleter::operator()(FcFontSet* set) const { FcFontSetDestroy(set); }

}  // namespace corvane::report::detail
