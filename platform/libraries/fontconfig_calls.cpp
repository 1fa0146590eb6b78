// The font configuration library, loaded when a run first looks for a face
// by its family (see library_on_demand.h).
#include <fontconfig/fontconfig.h>

#include "platform/libraries/library_on_demand.h"

namespace {
// The library is found under the name the TARVO_FONTCONFIG_LIBRARY macro gives. If that file
// cannot be opened, or lacks a name, the first call of that name throws std::runtime_error instead
// of returning an FcBool or a null pointer, so callers see an exception rather than an error
// result.
constexpr tarvo::libs::LibraryOnDemand fontconfig(TARVO_FONTCONFIG_LIBRARY);
}

// Every definition here passes its arguments and result through unchanged, so ownership follows
// fontconfig's own rules. A pattern, object set or font set obtained here is released with the
// matching Destroy definition below.
FcBool FcInit() { TARVO_PASS_ON(fontconfig, FcInit); }
FcConfig* FcInitLoadConfigAndFonts() { TARVO_PASS_ON(fontconfig, FcInitLoadConfigAndFonts); }
void FcConfigDestroy(FcConfig* config) { TARVO_PASS_ON(fontconfig, FcConfigDestroy, config); }
FcBool FcConfigSubstitute(FcConfig* config, FcPattern* p, FcMatchKind kind) {
    TARVO_PASS_ON(fontconfig, FcConfigSubstitute, config, p, kind);
}
void FcDefaultSubstitute(FcPattern* pattern) { TARVO_PASS_ON(fontconfig, FcDefaultSubstitute, pattern); }
// FcFontMatch returns a new pattern that the caller releases with FcPatternDestroy. The FcResult
// is written by the library itself.
FcPattern* FcFontMatch(FcConfig* config, FcPattern* p, FcResult* result) {
    TARVO_PASS_ON(fontconfig, FcFontMatch, config, p, result);
}
FcPattern* FcNameParse(const FcChar8* name) { TARVO_PASS_ON(fontconfig, FcNameParse, name); }
FcPattern* FcPatternCreate() { TARVO_PASS_ON(fontconfig, FcPatternCreate); }
void FcPatternDestroy(FcPattern* p) { TARVO_PASS_ON(fontconfig, FcPatternDestroy, p); }
FcBool FcPatternAddInteger(FcPattern* p, const char* object, int i) {
    TARVO_PASS_ON(fontconfig, FcPatternAddInteger, p, object, i);
}
FcBool FcPatternAddString(FcPattern* p, const char* object, const FcChar8* s) {
    TARVO_PASS_ON(fontconfig, FcPatternAddString, p, object, s);
}
FcResult FcPatternGetInteger(const FcPattern* p, const char* object, int n, int* i) {
    TARVO_PASS_ON(fontconfig, FcPatternGetInteger, p, object, n, i);
}
// The string that FcPatternGetString yields points into the pattern and lives only as long as the
// pattern does.
FcResult FcPatternGetString(const FcPattern* p, const char* object, int n, FcChar8** s) {
    TARVO_PASS_ON(fontconfig, FcPatternGetString, p, object, n, s);
}
FcObjectSet* FcObjectSetCreate() { TARVO_PASS_ON(fontconfig, FcObjectSetCreate); }
FcBool FcObjectSetAdd(FcObjectSet* os, const char* object) { TARVO_PASS_ON(fontconfig, FcObjectSetAdd, os, object); }
void FcObjectSetDestroy(FcObjectSet* os) { TARVO_PASS_ON(fontconfig, FcObjectSetDestroy, os); }
// The set that FcFontList returns is released with FcFontSetDestroy. The object set passed in
// still needs its own FcObjectSetDestroy.
FcFontSet* FcFontList(FcConfig* config, FcPattern* p, FcObjectSet* os) {
    TARVO_PASS_ON(fontconfig, FcFontList, config, p, os);
}
void FcFontSetDestroy(FcFontSet* s) { TARVO_PASS_ON(fontconfig, FcFontSetDestroy, s); }
