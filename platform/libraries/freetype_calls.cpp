// The TrueType renderer, loaded when a run first draws a character in a
// TrueType face (see library_on_demand.h).
#include <ft2build.h>
#include FT_FREETYPE_H

#include "platform/libraries/library_on_demand.h"

namespace {
// A library that cannot be loaded shows up as std::runtime_error from whichever of these functions
// is called first, not as an FT_Error code.
constexpr tarvo::libs::LibraryOnDemand freetype(TARVO_FREETYPE_LIBRARY);
}

// Each name is looked up on its own first call. If the loaded library lacks FT_Load_Char, it can
// still throw on its first use after the calls above have worked.
FT_Error FT_Init_FreeType(FT_Library* alibrary) { TARVO_PASS_ON(freetype, FT_Init_FreeType, alibrary); }
FT_Error FT_Done_FreeType(FT_Library library) { TARVO_PASS_ON(freetype, FT_Done_FreeType, library); }
FT_Error FT_New_Face(FT_Library library, const char* filepathname, FT_Long face_index, FT_Face* aface) {
    TARVO_PASS_ON(freetype, FT_New_Face, library, filepathname, face_index, aface);
}
FT_Error FT_Done_Face(FT_Face face) { TARVO_PASS_ON(freetype, FT_Done_Face, face); }
FT_Error FT_Set_Pixel_Sizes(FT_Face face, FT_UInt pixel_width, FT_UInt pixel_height) {
    TARVO_PASS_ON(freetype, FT_Set_Pixel_Sizes, face, pixel_width, pixel_height);
}
FT_Error FT_Load_Char(FT_Face face, FT_ULong char_code, FT_Int32 load_flags) {
    TARVO_PASS_ON(freetype, FT_Load_Char, face, char_code, load_flags);
}
