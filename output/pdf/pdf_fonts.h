#pragma once
// The fonts of a PDF document: five families in normal and bold, upright and
// italic, each one
// installed TrueType face found through fontconfig (metric twins of the
// families the printer definitions name), embedded as a subset that holds only
// the glyphs the document uses.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace tarvo::pdf {

enum class FontFamily : char { courier = 'C', arial = 'A', times = 'T', verdana = 'V', tahoma = 'H' };

// The family of a printer font's face name, by its first four letters; any
// other name is Courier.
FontFamily family_for_face_name(std::string_view face_name);

// The font file that stands in for a family, weight and slant; empty when
// fontconfig finds none of its candidates.
std::string font_file_for(FontFamily family, bool bold, bool italic = false);

// One face as a document uses it. Glyph numbers are the face's own: the
// subset keeps them (empty glyphs stand for the ones left out), so content
// written before the subset is made stays valid.
class FontFace {
public:
    // Throws std::runtime_error when the file cannot be read as a font or the
    // subsetting library cannot be loaded.
    explicit FontFace(const std::string& path);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    // The glyph for a character, 0 when the face has none.
    std::uint16_t glyph(char32_t c) const;
    // Advance width of a glyph in thousandths of the font size.
    double advance(std::uint16_t glyph) const;
    // Remembers that `glyph` shows `c` in the document.
    void use(std::uint16_t glyph, char32_t c) { used_.emplace(glyph, c); }
    const std::map<std::uint16_t, char32_t>& used() const { return used_; }
    bool monospaced() const { return monospaced_; }

    // PostScript name, e.g. "LiberationMono-Bold".
    std::string postscript_name() const;
    // Font bounding box, ascent, descent, cap height in thousandths.
    struct Metrics {
        int bbox[4] = {0, 0, 0, 0};
        int ascent = 0, descent = 0, cap_height = 0;
    };
    Metrics metrics() const;
    // The slant of an italic face in degrees (negative leans right); 0 upright.
    double italic_angle() const;
    // The font program with the used glyphs (and glyph 0).
    std::string subset() const;

private:
    struct Hb;
    std::unique_ptr<Hb> hb_;
    unsigned upem_ = 1000;
    bool monospaced_ = false;
    std::map<std::uint16_t, char32_t> used_;
};

}  // namespace tarvo::pdf
