/*
 * Locates TrueType font files through fontconfig, then reads from them the metrics and glyph
 * subsets a PDF needs, using HarfBuzz loaded on first use. font_file_for tries each candidate
 * family for an exact family, weight and slant match, and otherwise falls back to any monospaced
 * .ttf, reporting that fallback once per run. FontFace opens a file through the harfbuzz() table
 * and scales advances and metrics to 1000 units per em. It reads the bounding box and italic angle
 * straight from the 'head' and 'post' tables. subset() writes a face holding glyph 0 plus the
 * glyphs in used_, keeping their numbers.
 */
#include "output/pdf/pdf_fonts.h"

#include <fontconfig/fontconfig.h>
#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

#include <cctype>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/system/shared_library.h"

namespace tarvo::pdf {
namespace {

// The subsetter (and through it HarfBuzz itself) is loaded when a document
// first needs a font, not at every start of the program.
struct HarfBuzz {
    decltype(&hb_blob_create_from_file_or_fail) blob_from_file = nullptr;
    decltype(&hb_blob_destroy) blob_destroy = nullptr;
    decltype(&hb_blob_get_data) blob_data = nullptr;
    decltype(&hb_face_create) face_create = nullptr;
    decltype(&hb_face_destroy) face_destroy = nullptr;
    decltype(&hb_face_get_upem) face_upem = nullptr;
    decltype(&hb_face_get_glyph_count) face_glyph_count = nullptr;
    decltype(&hb_face_reference_table) face_table = nullptr;
    decltype(&hb_face_reference_blob) face_blob = nullptr;
    decltype(&hb_font_create) font_create = nullptr;
    decltype(&hb_font_destroy) font_destroy = nullptr;
    decltype(&hb_font_get_nominal_glyph) nominal_glyph = nullptr;
    decltype(&hb_font_get_glyph_h_advance) h_advance = nullptr;
    decltype(&hb_font_get_h_extents) h_extents = nullptr;
    decltype(&hb_ot_metrics_get_position) metric = nullptr;
    decltype(&hb_ot_name_get_utf8) name_utf8 = nullptr;
    decltype(&hb_set_add) set_add = nullptr;
    decltype(&hb_subset_input_create_or_fail) input_create = nullptr;
    decltype(&hb_subset_input_destroy) input_destroy = nullptr;
    decltype(&hb_subset_input_set) input_set = nullptr;
    decltype(&hb_subset_input_set_flags) input_flags = nullptr;
    decltype(&hb_subset_or_fail) subset = nullptr;
    // Holds the result of take.all(). harfbuzz() checks it before handing the table to any caller.
    bool loaded = false;
};

// The static is built only once, so a failed load is never retried: every later call throws again.
const HarfBuzz& harfbuzz() {
    static const HarfBuzz loaded = [] {
        HarfBuzz h;
        sys::LibrarySymbols take(TARVO_HARFBUZZ_SUBSET_LIBRARY);
        take(h.blob_from_file, "hb_blob_create_from_file_or_fail");
        take(h.blob_destroy, "hb_blob_destroy");
        take(h.blob_data, "hb_blob_get_data");
        take(h.face_create, "hb_face_create");
        take(h.face_destroy, "hb_face_destroy");
        take(h.face_upem, "hb_face_get_upem");
        take(h.face_glyph_count, "hb_face_get_glyph_count");
        take(h.face_table, "hb_face_reference_table");
        take(h.face_blob, "hb_face_reference_blob");
        take(h.font_create, "hb_font_create");
        take(h.font_destroy, "hb_font_destroy");
        take(h.nominal_glyph, "hb_font_get_nominal_glyph");
        take(h.h_advance, "hb_font_get_glyph_h_advance");
        take(h.h_extents, "hb_font_get_h_extents");
        take(h.metric, "hb_ot_metrics_get_position");
        take(h.name_utf8, "hb_ot_name_get_utf8");
        take(h.set_add, "hb_set_add");
        take(h.input_create, "hb_subset_input_create_or_fail");
        take(h.input_destroy, "hb_subset_input_destroy");
        take(h.input_set, "hb_subset_input_set");
        take(h.input_flags, "hb_subset_input_set_flags");
        take(h.subset, "hb_subset_or_fail");
        h.loaded = take.all();
        return h;
    }();
    if (!loaded.loaded) throw std::runtime_error(TARVO_HARFBUZZ_SUBSET_LIBRARY " cannot be loaded");
    return loaded;
}

std::string lower(std::string_view s) {
    std::string r(s);
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values,
    // which is undefined.
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// The file fontconfig gives for exactly this family (not a substitute).
std::string exact_match(const char* family, bool bold, bool italic) {
    static std::mutex mutex;  // fontconfig's configuration is shared
    std::lock_guard lock(mutex);
    // On an init failure the result is an empty string, which font_file_for treats the same as no
    // match.
    if (!FcInit()) return {};
    std::string found;
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // The configuration and default substitutions fill in the pattern before matching, as
    // FcFontMatch expects.
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result;
    // FcFontMatch returns the closest font even when it belongs to another family. The checks
    // below accept it only if the family matches ignoring case, and both weight class and slant
    // agree with the request.
    if (FcPattern* match = FcFontMatch(nullptr, pat, &result)) {
        FcChar8* file = nullptr;
        FcChar8* got = nullptr;
        int weight = 0, slant = 0;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
            FcPatternGetString(match, FC_FAMILY, 0, &got) == FcResultMatch &&
            lower(reinterpret_cast<const char*>(got)) == lower(family) &&
            FcPatternGetInteger(match, FC_WEIGHT, 0, &weight) == FcResultMatch &&
            (weight >= FC_WEIGHT_BOLD) == bold &&
            FcPatternGetInteger(match, FC_SLANT, 0, &slant) == FcResultMatch &&
            (slant != FC_SLANT_ROMAN) == italic) {  // an oblique face serves as italic
            std::string path = reinterpret_cast<const char*>(file);
            // Requires a name before a ".ttf" suffix, compared ignoring case. "a.TTF" passes;
            // ".otf" and ".ttc" files are skipped.
            if (path.size() > 4 && lower(path.substr(path.size() - 4)) == ".ttf") found = path;
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pat);
    return found;
}

// Any monospaced TrueType face fontconfig knows, the closest in weight and
// slant (then by file name, so the choice is the same every run); empty when
// there is none.
std::string any_monospaced(bool bold, bool italic) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (!FcInit()) return {};
    FcPattern* pat = FcPatternCreate();
    // Lists only fonts whose spacing is mono, fetching only the three properties the loop reads.
    FcPatternAddInteger(pat, FC_SPACING, FC_MONO);
    FcObjectSet* objects = FcObjectSetCreate();
    for (const char* object : {FC_FILE, FC_WEIGHT, FC_SLANT}) FcObjectSetAdd(objects, object);
    FcFontSet* set = FcFontList(nullptr, pat, objects);
    std::string best;
    int best_score = -1;
    for (int i = 0; set && i < set->nfont; ++i) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
        std::string path = reinterpret_cast<const char*>(file);
        if (path.size() <= 4 || lower(path.substr(path.size() - 4)) != ".ttf") continue;
        // These defaults stand in when a font lacks the property, so such a font scores as regular
        // roman.
        int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
        FcPatternGetInteger(set->fonts[i], FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(set->fonts[i], FC_SLANT, 0, &slant);
        // Weight counts 2 and slant 1, so a match on weight beats a match on slant. A bold-roman
        // face scores 2 for a bold-italic request, while a regular-italic face scores 1.
        int score = ((weight >= FC_WEIGHT_BOLD) == bold ? 2 : 0) + ((slant != FC_SLANT_ROMAN) == italic ? 1 : 0);
        // best_score starts at -1, so the first .ttf is always taken. On equal scores the
        // lexically smaller path wins.
        if (score > best_score || (score == best_score && path < best)) best = path, best_score = score;
    }
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pat);
    return best;
}

// Reads a signed big-endian 16-bit value, the byte order of sfnt tables. The bytes 0xFF 0x38 give
// -200.
std::int16_t be16(const char* p) {
    return static_cast<std::int16_t>((static_cast<std::uint8_t>(p[0]) << 8) | static_cast<std::uint8_t>(p[1]));
}

}  // namespace

FontFamily family_for_face_name(std::string_view face_name) {
    // Compares only the first four letters, ignoring case. "Arial Narrow" gives arial, and any
    // other name, including names shorter than four characters, gives courier.
    std::string p = lower(face_name.substr(0, 4));
    if (p == "aria") return FontFamily::arial;
    if (p == "time") return FontFamily::times;
    if (p == "verd") return FontFamily::verdana;
    if (p == "taho") return FontFamily::tahoma;
    return FontFamily::courier;
}

std::string font_file_for(FontFamily family, bool bold, bool italic) {
    // Liberation is metric-compatible with the three classic faces; the two
    // screen faces have no free twin and use DejaVu Sans.
    std::vector<const char*> candidates;
    switch (family) {
        case FontFamily::courier: candidates = {"Liberation Mono", "DejaVu Sans Mono"}; break;
        case FontFamily::arial: candidates = {"Liberation Sans", "DejaVu Sans"}; break;
        case FontFamily::times: candidates = {"Liberation Serif", "DejaVu Serif"}; break;
        case FontFamily::verdana:
        case FontFamily::tahoma: candidates = {"DejaVu Sans", "Liberation Sans"}; break;
    }
    // Candidates are tried in order, so the first listed family with an exact match is chosen.
    for (const char* c : candidates) {
        std::string f = exact_match(c, bold, italic);
        if (!f.empty()) return f;
    }
    // Neither twin is installed: any monospaced face keeps the columns of a
    // listing; the run says so once.
    std::string f = any_monospaced(bold, italic);
    static std::once_flag said;
    // Prints at most once per process: only the first family that falls back is reported. The
    // temporary string from the concatenation lives until fprintf returns.
    std::call_once(said, [&] {
        std::fprintf(stderr, "wintarvo: no Liberation or DejaVu font for PDF family %c; %s\n",
                     static_cast<char>(family),
                     f.empty() ? "no monospaced font either" : ("using the monospaced font " + f).c_str());
    });
    // May be empty when no monospaced TrueType face exists either.
    return f;
}

// Owns the blob, face and font. The destructor releases them in reverse order of creation and
// skips null members, so a constructor that throws midway still frees what it made.
struct FontFace::Hb {
    hb_blob_t* blob = nullptr;
    hb_face_t* face = nullptr;
    hb_font_t* font = nullptr;
    ~Hb() {
        const HarfBuzz& h = harfbuzz();
        if (font) h.font_destroy(font);
        if (face) h.face_destroy(face);
        if (blob) h.blob_destroy(blob);
    }
};

// hb_ exists before the body runs, so the throws below release whatever was created through Hb's
// destructor.
FontFace::FontFace(const std::string& path) : hb_(std::make_unique<Hb>()) {
    const HarfBuzz& h = harfbuzz();
    hb_->blob = h.blob_from_file(path.c_str());
    if (!hb_->blob) throw std::runtime_error("font " + path + " cannot be read");
    hb_->face = h.face_create(hb_->blob, 0);
    upem_ = h.face_upem(hb_->face);
    // A zero upem would divide by zero in advance() and in the scaling done by metrics().
    if (h.face_glyph_count(hb_->face) == 0 || upem_ == 0) throw std::runtime_error("font " + path + " has no glyphs");
    hb_->font = h.font_create(hb_->face);
    std::uint16_t i = glyph(U'i'), m = glyph(U'M');
    // The face counts as monospaced when 'i' and 'M' both have glyphs with equal advances. A
    // missing glyph (0) makes it false.
    monospaced_ = i && m && advance(i) == advance(m);
}

FontFace::~FontFace() = default;

std::uint16_t FontFace::glyph(char32_t c) const {
    hb_codepoint_t g = 0;
    // Returns 0, the missing-glyph index, when the code point has no mapping or the glyph id does
    // not fit in 16 bits.
    if (!harfbuzz().nominal_glyph(hb_->font, c, &g) || g > 0xFFFF) return 0;
    return static_cast<std::uint16_t>(g);
}

double FontFace::advance(std::uint16_t glyph) const {
    // Advances come out in thousandths of an em. An advance of 1229 units at 2048 units per em
    // gives about 600.1.
    return harfbuzz().h_advance(hb_->font, glyph) * 1000.0 / upem_;
}

std::string FontFace::postscript_name() const {
    // The buffer is zeroed, so the scan below stops even when the face has no PostScript name and
    // nothing is written.
    char buf[128] = {};
    unsigned len = sizeof buf;
    harfbuzz().name_utf8(hb_->face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &len, buf);
    std::string name;
    for (const char* p = buf; *p; ++p)  // a name object takes no blanks or delimiters
        if (std::isalnum(static_cast<unsigned char>(*p)) || *p == '-' || *p == '_') name += *p;
    // "Liberation Mono" becomes "LiberationMono". A name with no allowed characters becomes
    // "Font".
    return name.empty() ? "Font" : name;
}

FontFace::Metrics FontFace::metrics() const {
    const HarfBuzz& h = harfbuzz();
    Metrics m;
    // Integer division truncates toward zero: an ascender of 1705 at 2048 units per em scales to
    // 832.
    auto scale = [this](long v) { return static_cast<int>(v * 1000 / static_cast<long>(upem_)); };
    hb_blob_t* head = h.face_table(hb_->face, HB_TAG('h', 'e', 'a', 'd'));
    unsigned len = 0;
    const char* d = h.blob_data(head, &len);
    // xMin, yMin, xMax and yMax sit at offsets 36 to 42 of 'head'. A missing or short table leaves
    // bbox at its defaults.
    if (len >= 44)
        for (int i = 0; i < 4; ++i) m.bbox[i] = scale(be16(d + 36 + 2 * i));
    h.blob_destroy(head);
    hb_font_extents_t e{};
    if (h.h_extents(hb_->font, &e)) {
        m.ascent = scale(e.ascender);
        m.descent = scale(e.descender);
    }
    hb_position_t cap = 0;
    // Falls back to the ascent when the font gives no cap height.
    m.cap_height = h.metric(hb_->font, HB_OT_METRICS_TAG_CAP_HEIGHT, &cap) ? scale(cap) : m.ascent;
    return m;
}

double FontFace::italic_angle() const {
    const HarfBuzz& h = harfbuzz();
    // The 'post' table's italicAngle: a 16.16 fixed-point number at offset 4.
    hb_blob_t* post = h.face_table(hb_->face, HB_TAG('p', 'o', 's', 't'));
    unsigned len = 0;
    const char* d = h.blob_data(post, &len);
    double angle = 0;
    if (len >= 8) {
        auto b = [d](int i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(d[i])); };
        // Shifting as unsigned avoids signed overflow. The cast to int32 then restores the sign,
        // so the bytes FF F4 00 00 give -12.0 degrees.
        auto fixed = static_cast<std::int32_t>(b(4) << 24 | b(5) << 16 | b(6) << 8 | b(7));
        angle = fixed / 65536.0;
    }
    h.blob_destroy(post);
    return angle;
}

std::string FontFace::subset() const {
    const HarfBuzz& h = harfbuzz();
    hb_subset_input_t* input = h.input_create();
    if (!input) throw std::runtime_error("font subset: out of memory");
    hb_set_t* glyphs = h.input_set(input, HB_SUBSET_SETS_GLYPH_INDEX);
    // Glyph 0 is always kept, whether or not used_ contains it.
    h.set_add(glyphs, 0);
    for (const auto& [g, c] : used_) h.set_add(glyphs, g);
    // Content refers to glyphs by their numbers in the whole face. Layout
    // tables serve shaping, which the document does not need.
    h.input_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS);
    hb_set_t* drop = h.input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (hb_tag_t t : {HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
                       HB_TAG('k', 'e', 'r', 'n'), HB_TAG('D', 'S', 'I', 'G')})
        h.set_add(drop, t);
    // The input is freed right after the call and before the result is checked, so it is released
    // on failure too.
    hb_face_t* sub = h.subset(hb_->face, input);
    h.input_destroy(input);
    if (!sub) throw std::runtime_error("font subset failed");
    hb_blob_t* blob = h.face_blob(sub);
    unsigned len = 0;
    const char* data = h.blob_data(blob, &len);
    // The bytes are copied out before the blob and the subset face are destroyed.
    std::string out(data, len);
    h.blob_destroy(blob);
    h.face_destroy(sub);
    return out;
}

}  // namespace tarvo::pdf
