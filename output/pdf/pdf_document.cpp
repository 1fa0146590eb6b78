/*
 * Writes a PDF into an in-memory buffer one object at a time, recording each object's byte offset
 * for the cross-reference table. Object numbers are reserved before their content is written, so
 * earlier objects can refer to later ones. The constructor writes the info and catalog objects.
 * Drawing calls open a page when none is open and append operators to its content buffer, and
 * end_page writes that content and the page dictionary. finish embeds each used font as a subset,
 * then writes the font dictionary, page tree, signature and encryption objects, xref and trailer.
 * Last, it fills in the signature and replaces the file atomically.
 */
#include "output/pdf/pdf_document.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "output/pdf/pdf_security.h"
#include "output/pdf/pdf_syntax.h"
#include "platform/codepages/line_characters.h"
#include "platform/crypto/crypto.h"
#include "platform/files/atomic_file.h"

namespace tarvo::pdf {
namespace {

// Gives the current local time in PDF date form with its UTC offset; an offset of +90 minutes
// gives +01'30'.
std::string date_now() {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "D:%Y%m%d%H%M%S", &local);
    long off = local.tm_gmtoff / 60;
    char zone[40];
    std::snprintf(zone, sizeof zone, "%c%02ld'%02ld'", off < 0 ? '-' : '+', std::labs(off) / 60, std::labs(off) % 60);
    return std::string(buf) + zone;
}

// Turns components from 0-255 into fractions from 0 to 1 before the operator, rg for fill and RG
// for stroke; 255 gives 1.
std::string colour_ops(Rgb c, const char* op) {
    return number(c.r / 255.0) + " " + number(c.g / 255.0) + " " + number(c.b / 255.0) + " " + op + "\n";
}

Rgb blend(Rgb c, double part) {  // `part` of the colour over white paper
    // part 1 keeps the colour and part 0 gives white. A component of 0 at part 0.25 gives 255 -
    // 63.75 + 0.5, truncated to 191.
    auto mix = [part](std::uint8_t v) { return static_cast<std::uint8_t>(255 - (255 - v) * part + 0.5); };
    return {mix(c.r), mix(c.g), mix(c.b)};
}

// Keeps only the low 16 bits, written as four upper-case hex digits.
std::string hex4(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
    return buf;
}

// A code point above the 16-bit range becomes a surrogate pair: U+1F600 gives D83DDE00.
std::string utf16_hex(char32_t c) {
    if (c < 0x10000) return hex4(c);
    c -= 0x10000;
    return hex4(0xD800 + (c >> 10)) + hex4(0xDC00 + (c & 0x3FF));
}

// Width, height and colour components of a JPEG, from its frame header.
bool jpeg_frame(std::string_view j, int& w, int& h, int& comps) {
    // The data must start with the start-of-image marker FF D8.
    if (j.size() < 4 || static_cast<unsigned char>(j[0]) != 0xFF || static_cast<unsigned char>(j[1]) != 0xD8) return false;
    std::size_t i = 2;
    while (i + 4 <= j.size()) {
        if (static_cast<unsigned char>(j[i]) != 0xFF) return false;
        auto m = static_cast<unsigned char>(j[i + 1]);
        // Fill bytes FF before a marker are skipped one at a time.
        if (m == 0xFF) {
            ++i;
            continue;
        }
        // The big-endian length counts its own two bytes, so the next marker sits at i + 2 + len.
        std::size_t len = (static_cast<unsigned char>(j[i + 2]) << 8) | static_cast<unsigned char>(j[i + 3]);
        // Every frame-header marker from C0 to CF counts, except C4, C8 and CC.
        bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (sof) {
            if (i + 10 > j.size()) return false;
            // The frame header stores the height before the width.
            h = (static_cast<unsigned char>(j[i + 5]) << 8) | static_cast<unsigned char>(j[i + 6]);
            w = (static_cast<unsigned char>(j[i + 7]) << 8) | static_cast<unsigned char>(j[i + 8]);
            comps = static_cast<unsigned char>(j[i + 9]);
            return w > 0 && h > 0;
        }
        i += 2 + len;
    }
    // Running out of data before a frame header is found fails.
    return false;
}

}  // namespace

// The index is masked to 0-7, so 9 gives the same shade as 1. The first table then picks the
// palette entry.
Rgb shade_colour(int colour_index) {
    static const int entry[8] = {15, 9, 2, 3, 4, 5, 14, 0};
    static const Rgb vga[16] = {{0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                                {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                                {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                                {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
    return vga[entry[colour_index & 7]];
}

// Holds the signer and the number of bytes kept free in the file for its signature.
struct PdfDocument::SignState {
    std::unique_ptr<crypto::Signer> signer;
    std::size_t reserve = 0;
};

PdfDocument::PdfDocument(std::string path, DocumentOptions options)
    : path_(std::move(path)), options_(std::move(options)), dpi_(options_.dpi > 0 ? options_.dpi : 600) {
    // Entry 0 stands for the free object 0, so object numbers index offsets_ directly.
    offsets_.push_back(0);
    try {
        // The same 16 random bytes key the security handler and appear twice in the trailer ID.
        file_id_ = crypto::random_bytes(16);
        security_ = make_security_handler(options_.protection.owner, options_.protection.user,
                                          options_.protection.aes256, file_id_);
        if (options_.signing) {
            signing_ = std::make_unique<SignState>();
            signing_->signer = std::make_unique<crypto::Signer>(options_.signing->pkcs12_path, options_.signing->password);
            signing_->reserve = options_.signing->reserve;
            // When no reserve is configured, a signature over a one-byte sample is measured and 64
            // bytes of slack are added.
            if (signing_->reserve == 0) signing_->reserve = signing_->signer->sign_detached("a").size() + 64;
        }
    } catch (const crypto::CryptoError& e) {
        // Crypto failures are rethrown as PdfError with the same message.
        throw PdfError(e.what());
    }
    // The version comes from the security handler when there is one, and is 1.4 otherwise.
    out_ = "%PDF-" + std::string(security_ ? security_->version() : "1.4") + "\n%\xE2\xE3\xCF\xD3\n";
    // The order of reservation fixes the object numbers. Info is 1 and the catalog is 2. The
    // widget and signature come next when signing, followed by the font dictionary and the page
    // tree.
    info_ = reserve_object();
    catalog_ = reserve_object();
    if (signing_) {
        widget_ = reserve_object();
        signature_ = reserve_object();
    }
    font_dict_ = reserve_object();
    page_tree_ = reserve_object();

    const DocumentInfo& di = options_.info;
    begin_object(info_);
    out_ += "<<";
    auto entry = [this](const char* key, const std::string& v) {
        // Empty fields are left out. When security is on, each string is encrypted with the info
        // object's number.
        if (!v.empty()) out_ += std::string(" /") + key + " " + str(text_string_bytes(v), info_);
    };
    entry("Title", di.title);
    entry("Author", di.author);
    entry("Creator", di.creator);
    entry("Producer", di.producer);
    entry("CreationDate", date_now());
    out_ += " >>\nendobj\n";

    begin_object(catalog_);
    out_ += "<< /Type /Catalog /Pages " + std::to_string(page_tree_) + " 0 R";
    // The form field and its signature flags are written only when signing.
    if (signing_) out_ += " /AcroForm << /Fields [" + std::to_string(widget_) + " 0 R] /SigFlags 3 >>";
    if (security_ && security_->version() == "1.7")
        out_ += " /Extensions << /ADBE << /BaseVersion /1.7 /ExtensionLevel 8 >> >>";
    out_ += " >>\nendobj\n";
}

PdfDocument::~PdfDocument() = default;

// An offset of 0 marks an object that is reserved but not yet written; finish refuses to complete
// while any such object remains.
int PdfDocument::reserve_object() {
    offsets_.push_back(0);
    return static_cast<int>(offsets_.size() - 1);
}

void PdfDocument::begin_object(int n) {
    // Records where the object starts so the xref can point to it. If an object is begun twice,
    // the later offset is kept.
    offsets_[static_cast<std::size_t>(n)] = out_.size();
    out_ += std::to_string(n) + " 0 obj\n";
}

std::string PdfDocument::str(std::string_view bytes, int object) const {
    // Encrypted strings are written in hex and keyed to the number of the object they appear in.
    if (security_) return hex_string(security_->encrypt(bytes, object));
    return literal_string(bytes);
}

void PdfDocument::write_stream(int n, std::string_view dict, std::string_view data) {
    // The Length given is that of the encrypted body.
    std::string body = security_ ? security_->encrypt(data, n) : std::string(data);
    begin_object(n);
    out_ += "<< ";
    out_ += dict;
    out_ += " /Length " + std::to_string(body.size()) + " >>\nstream\n";
    out_ += body;
    out_ += "\nendstream\nendobj\n";
}

void PdfDocument::new_page(PageSize size) {
    // No pages can be added once finish has run.
    if (finished_) throw PdfError("document already finished");
    // Ending the open page first means only one page's content is ever held in the buffer.
    end_page();
    page_ = reserve_object();
    content_ = reserve_object();
    page_objects_.push_back(page_);
    // Sizes are in units of 254 per inch: a width of 2100 gives 2100 * 72 / 254 = 595.3 points.
    page_w_pt_ = size.width * 72.0 / 254.0;
    page_h_pt_ = size.height * 72.0 / 254.0;
    // Every page's content starts with round line caps and joins.
    content_buf_ = "1 J 1 j\n";
    // Image resources belong to one page, while image numbers keep counting across pages.
    images_.clear();
    page_open_ = true;
}

void PdfDocument::end_page() {
    if (!page_open_) return;
    page_open_ = false;
    // The compressed content stream is written under the number reserved when the page opened.
    write_stream(content_, "/Filter /FlateDecode", deflate(content_buf_));
    begin_object(page_);
    out_ += "<< /Type /Page /Parent " + std::to_string(page_tree_) + " 0 R /MediaBox [0 0 " + number(page_w_pt_) + " " +
            number(page_h_pt_) + "] /Contents " + std::to_string(content_) +
            " 0 R /Resources << /ProcSet [/PDF /Text /ImageB /ImageC /ImageI] /Font " + std::to_string(font_dict_) +
            " 0 R";
    if (!images_.empty()) {
        out_ += " /XObject <<";
        // Each image placed on this page is named im<k> in the page's XObject resources.
        for (auto [k, obj] : images_) out_ += " /im" + std::to_string(k) + " " + std::to_string(obj) + " 0 R";
        out_ += " >>";
    }
    out_ += " >>";
    // The signature widget goes on the first page only. When that page ends, whether through the
    // next new_page or through finish, it is the only page recorded.
    if (signing_ && page_objects_.size() == 1) out_ += " /Annots [" + std::to_string(widget_) + " 0 R]";
    out_ += " >>\nendobj\n";
    content_buf_.clear();
}

PdfDocument::Face& PdfDocument::face_for(FontFamily family, bool bold, bool italic) {
    // Faces are cached by family, weight and slant, and each font file is loaded once.
    auto key = std::make_tuple(static_cast<char>(family), bold, italic);
    auto it = faces_.find(key);
    if (it != faces_.end()) return it->second;
    std::string file = font_file_for(family, bold, italic);
    // A family with no italic file draws italics upright. The italic key is then never cached, so
    // this check repeats on each lookup.
    if (file.empty() && italic) return face_for(family, bold, false);  // no italic face: upright
    if (file.empty()) throw PdfError(std::string("no font for family ") + static_cast<char>(family));
    Face f;
    try {
        f.face = std::make_unique<FontFace>(file);
    } catch (const std::exception& e) {
        throw PdfError(e.what());
    }
    f.resource = std::string(1, static_cast<char>(family)) + (bold ? "B" : "N") + (italic ? "I" : "") + "H";
    f.metrics = f.face->metrics();
    f.space = f.face->advance(f.face->glyph(U' '));
    return faces_.emplace(key, std::move(f)).first->second;
}

// Advances are in thousandths of the size, and a glyph the face lacks is measured as a space. An
// advance of 500 at size 10 and 600 dpi gives 500 * 10 / 1000 * 600 / 72 = 41.7 device units.
double PdfDocument::text_width(std::string_view utf8, const TextStyle& style) {
    Face& main = face_for(style.family, style.bold, style.italic);
    double units = 0;
    for (char32_t c : utf8_code_points(utf8)) {
        std::uint16_t g = main.face->glyph(c);
        if (!g) g = main.face->glyph(U' ');
        units += main.face->advance(g);
    }
    return units * style.size / 1000.0 * dpi_ / 72.0;
}

// Draws text from x at baseline y, in device units, and returns the width drawn. Characters are
// gathered into runs of glyph IDs, each written as one BT...ET block. A new run starts whenever
// the face changes or a line-drawing character comes between.
double PdfDocument::text(double x, double y, std::string_view utf8, const TextStyle& style) {
    if (!page_open_) new_page();
    Face& main = face_for(style.family, style.bold, style.italic);
    double start = x;
    double scale = style.size / 1000.0 * dpi_ / 72.0;  // thousandths of the size to device units
    std::string run;
    Face* run_face = nullptr;
    double run_x = x;
    auto flush = [&] {
        if (run.empty()) return;
        content_buf_ += "BT /" + run_face->resource + " " + number(style.size) + " Tf " + colour_ops(style.colour, "rg") +
                        "1 0 0 1 " + number(px(run_x)) + " " + number(py(y)) + " Tm <" + run + "> Tj ET\n";
        run.clear();
    };
    const FontFace::Metrics& m = main.metrics;
    for (char32_t c : utf8_code_points(utf8)) {
        // Box-drawing characters are not taken from the font. They are drawn as strokes or fills
        // in a cell one space wide and one line high, its top placed the ascent's share of the
        // line above the baseline.
        if (const LineCharacter* lc = line_character_for(c)) {
            flush();
            double w = main.space * scale;
            double lh = style.line_height > 0 ? style.line_height : style.size * 1.2 * dpi_ / 72.0;
            // Ascent 900 and descent -200 on a 100-unit line put the cell's top 81.8 above the
            // baseline; a face without usable metrics uses 80%.
            double above = m.ascent - m.descent > 0 ? lh * m.ascent / (m.ascent - m.descent) : lh * 0.8;
            box_character(lc->unicode, x, y - above, w, lh, style.bold, style.colour);
            x += w;
            run_x = x;
            continue;
        }
        Face* f = &main;
        std::uint16_t g = main.face->glyph(c);
        // Only characters above the space are looked up in the fallback face. If that face lacks
        // them too, glyph 0 is written.
        if (!g && c > U' ') {  // a character the face lacks: the widest face has most
            Face& wide = face_for(FontFamily::verdana, style.bold, style.italic);
            if (std::uint16_t wg = wide.face->glyph(c)) {
                f = &wide;
                g = wg;
            }
        }
        if (f != run_face) {
            flush();
            run_face = f;
            run_x = x;
        }
        // Recording the glyph with its character feeds both the font subset and the ToUnicode map;
        // glyph 0 is not recorded.
        if (g) f->face->use(g, c);
        // Glyph IDs are written as two bytes each, matching the Identity-H encoding written for
        // the fonts.
        run += hex4(g);
        x += f->face->advance(g) * scale;
    }
    flush();
    return x - start;
}

// q and Q keep this line's width and colour from carrying over into later drawing.
void PdfDocument::line(double x1, double y1, double x2, double y2, double width, Rgb colour) {
    if (!page_open_) new_page();
    content_buf_ += "q " + number(width) + " w " + colour_ops(colour, "RG") + number(px(x1)) + " " + number(py(y1)) +
                    " m " + number(px(x2)) + " " + number(py(y2)) + " l S Q\n";
}

void PdfDocument::fill(double x, double y, double w, double h, Rgb colour) {
    if (!page_open_) new_page();
    // The rectangle's corner is taken at y + h, and its height is converted from device units to
    // points.
    content_buf_ += "q " + colour_ops(colour, "rg") + number(px(x)) + " " + number(py(y + h)) + " " + number(px(x + w) - px(x)) +
                    " " + number(h * 72.0 / dpi_) + " re f Q\n";
}

// Returns false for characters with no line shape; otherwise draws the character in the cell given
// by x, y, w and h.
bool PdfDocument::box_character(char32_t c, double x, double y, double w, double h, bool bold, Rgb colour) {
    const LineCharacter* lc = line_character_for(c);
    if (!lc) return false;
    if (lc->is_block()) {
        // Block elements fill part of the cell, measured in eighths and shaded by blending with
        // white. Light is 0.25, medium 0.5, dark 0.75, and solid is the full colour. x0 0 with x1
        // 4 fills the left half.
        double part = lc->shade == kSolid ? 1.0 : lc->shade == kLightShade ? 0.25 : lc->shade == kMediumShade ? 0.5 : 0.75;
        fill(x + w * lc->x0 / 8, y + h * lc->y0 / 8, w * (lc->x1 - lc->x0) / 8, h * (lc->y1 - lc->y0) / 8, blend(colour, part));
        return true;
    }
    // Bold lines are 1.1 wide, others 0.64.
    double width = bold ? 1.1 : 0.64;
    double cx = x + w / 2, cy = y + h / 2;
    double g = std::min(w, h) * 0.14;  // half the distance of a double line's strokes
    auto has = [](std::uint8_t a) { return a != kNoArm; };
    auto wid = [g](std::uint8_t a) { return a == kDoubleArm ? g : 0.0; };
    // Each arm runs from the centre to the cell's edge. A double arm is two
    // strokes; where they start depends on the arms beside them, so that
    // corners, tees and crossings join the way the screen font draws them.
    struct Arm {
        std::uint8_t kind, side_a, side_b, opposite;
        double dx, dy;  // direction
    };
    const Arm arms[4] = {
        {lc->up, lc->left, lc->right, lc->down, 0, -1},
        {lc->down, lc->left, lc->right, lc->up, 0, 1},
        {lc->left, lc->up, lc->down, lc->right, -1, 0},
        {lc->right, lc->up, lc->down, lc->left, 1, 0},
    };
    std::string path;
    auto seg = [&](double ax, double ay, double bx, double by) {
        path += number(px(ax)) + " " + number(py(ay)) + " m " + number(px(bx)) + " " + number(py(by)) + " l ";
    };
    for (const Arm& a : arms) {
        if (!has(a.kind)) continue;
        double reach = a.dx != 0 ? w / 2 : h / 2;
        if (a.kind == kDoubleArm) {
            for (int s = -1; s <= 1; s += 2) {  // the stroke on side a, then on side b
                std::uint8_t near = s < 0 ? a.side_a : a.side_b, far = s < 0 ? a.side_b : a.side_a;
                // Each stroke of a double arm starts g past the centre when the arm beside it on
                // that side exists, or g short of the centre when only the far side has one. Take
                // a corner whose up and right arms are both double. The up arm's strokes start at
                // cy+g on the left and cy-g on the right. The right arm's strokes start at cx+g
                // above and cx-g below. So the outer strokes meet at (cx-g, cy+g) and the inner
                // ones at (cx+g, cy-g).
                double from = has(near) ? wid(near) : has(far) ? -wid(far) : 0;
                double ox = a.dy != 0 ? s * g : 0, oy = a.dx != 0 ? s * g : 0;
                seg(cx + ox + a.dx * from, cy + oy + a.dy * from, cx + ox + a.dx * reach, cy + oy + a.dy * reach);
            }
        } else {
            double from = 0;
            bool both = has(a.side_a) && has(a.side_b);
            bool doubled = a.side_a == kDoubleArm || a.side_b == kDoubleArm;
            // A single arm beside a double one, with nothing opposite, starts g out from the
            // centre at a tee, where both sides have arms. At a corner it starts g past the
            // centre, so it meets the double strokes.
            if (doubled && !has(a.opposite)) from = both ? g : -g;
            seg(cx + a.dx * from, cy + a.dy * from, cx + a.dx * reach, cy + a.dy * reach);
        }
    }
    if (!page_open_) new_page();
    // All strokes go into one path drawn with butt caps, so their ends meet without overhang.
    content_buf_ += "q " + number(width) + " w 0 J " + colour_ops(colour, "RG") + path + "S Q\n";
    return true;
}

void PdfDocument::image_object(int n, int width, int height, std::string_view colour, std::string_view filter,
                               std::string_view data, std::string_view extra) {
    std::string dict = "/Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                       std::to_string(height) + " " + std::string(colour);
    if (!filter.empty()) dict += " /Filter " + std::string(filter);
    if (!extra.empty()) dict += " " + std::string(extra);
    write_stream(n, dict, data);
}

void PdfDocument::place_image(int n, double x, double y, double w, double h) {
    // k numbers images across the whole document, so their names never repeat. The pair is added
    // to the page's resources at end_page.
    int k = ++image_count_;
    images_.emplace_back(k, n);
    // The matrix scales the image's unit square to w by h converted to points, with its corner
    // placed at y + h.
    content_buf_ += "q " + number(w * 72.0 / dpi_) + " 0 0 " + number(h * 72.0 / dpi_) + " " + number(px(x)) + " " +
                    number(py(y + h)) + " cm /im" + std::to_string(k) + " Do Q\n";
}

void PdfDocument::jpeg(std::string_view bytes, double x, double y, double w, double h) {
    int width = 0, height = 0, comps = 0;
    if (!jpeg_frame(bytes, width, height, comps)) throw PdfError("not a JPEG picture");
    if (!page_open_) new_page();
    // One component is treated as grey, four as CMYK with an inverted Decode array, and any other
    // count as RGB.
    std::string colour = comps == 1 ? "/ColorSpace /DeviceGray" : comps == 4 ? "/ColorSpace /DeviceCMYK /Decode [1 0 1 0 1 0 1 0]"
                                                                            : "/ColorSpace /DeviceRGB";
    int n = reserve_object();
    // The JPEG bytes are embedded unchanged under DCTDecode.
    image_object(n, width, height, colour + " /BitsPerComponent 8", "/DCTDecode", bytes, "");
    place_image(n, x, y, w, h);
}

void PdfDocument::rgb_image(int width, int height, std::string_view rgb, double x, double y, double w, double h) {
    // The pixels must hold width * height * 3 bytes. Any extra bytes are cut off before
    // compressing.
    if (width <= 0 || height <= 0 || rgb.size() < static_cast<std::size_t>(width) * height * 3)
        throw PdfError("picture smaller than its size");
    if (!page_open_) new_page();
    int n = reserve_object();
    image_object(n, width, height, "/ColorSpace /DeviceRGB /BitsPerComponent 8", "/FlateDecode",
                 deflate(rgb.substr(0, static_cast<std::size_t>(width) * height * 3)), "");
    place_image(n, x, y, w, h);
}

void PdfDocument::indexed_image(int width, int height, int bits, std::string_view rows, std::string_view palette, double x,
                                double y, double w, double h) {
    if (bits != 1 && bits != 4 && bits != 8) throw PdfError("palette pictures have 1, 4 or 8 bits");
    // Rows are padded to whole bytes, so a width of 10 at 4 bits gives 5 bytes per row.
    std::size_t row = (static_cast<std::size_t>(width) * bits + 7) / 8;
    // The palette is capped at what the bit depth can address, and at least one entry is required.
    // The Indexed high value is the count minus one.
    std::size_t colours = std::min<std::size_t>(palette.size() / 3, std::size_t{1} << bits);
    if (width <= 0 || height <= 0 || rows.size() < row * height || colours == 0) throw PdfError("picture smaller than its size");
    if (!page_open_) new_page();
    int pal = reserve_object();
    // The palette goes in its own compressed stream, which the colour space refers to.
    write_stream(pal, "/Filter /FlateDecode", deflate(palette.substr(0, colours * 3)));
    int n = reserve_object();
    image_object(n, width, height,
                 "/ColorSpace [/Indexed /DeviceRGB " + std::to_string(colours - 1) + " " + std::to_string(pal) +
                     " 0 R] /BitsPerComponent " + std::to_string(bits),
                 "/FlateDecode", deflate(rows.substr(0, row * height)), "");
    place_image(n, x, y, w, h);
}

void PdfDocument::write_fonts(std::map<std::string, int>& resources) {
    for (auto& [key, f] : faces_) {
        const FontFace& face = *f.face;
        // A face that never drew a glyph is not embedded and gets no resource.
        if (face.used().empty()) continue;
        std::string program;
        try {
            program = face.subset();
        } catch (const std::exception& e) {
            throw PdfError(e.what());
        }
        // The subset's tag: six capitals from the glyphs it holds.
        std::uint32_t h = 2166136261u;
        // The used glyph IDs are mixed into a 32-bit hash. Each letter of the tag is the hash
        // modulo 26, and the hash is divided by 26 between letters.
        for (const auto& [g, c] : face.used()) h = (h ^ g) * 16777619u;
        std::string tag;
        for (int i = 0; i < 6; ++i, h /= 26) tag += static_cast<char>('A' + h % 26);
        std::string name = tag + "+" + face.postscript_name();

        int file = reserve_object();
        // Length1 gives the size of the uncompressed font program.
        write_stream(file, "/Filter /FlateDecode /Length1 " + std::to_string(program.size()), deflate(program));

        std::string cmap =
            "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
            "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
        std::vector<std::pair<std::uint16_t, char32_t>> map(face.used().begin(), face.used().end());
        // Glyph-to-character pairs are listed in blocks of at most 100 each; 250 used glyphs give
        // blocks of 100, 100 and 50.
        for (std::size_t i = 0; i < map.size(); i += 100) {
            std::size_t n = std::min<std::size_t>(100, map.size() - i);
            cmap += std::to_string(n) + " beginbfchar\n";
            for (std::size_t k = i; k < i + n; ++k) cmap += "<" + hex4(map[k].first) + "> <" + utf16_hex(map[k].second) + ">\n";
            cmap += "endbfchar\n";
        }
        cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
        int to_unicode = reserve_object();
        write_stream(to_unicode, "/Filter /FlateDecode", deflate(cmap));

        FontFace::Metrics m = face.metrics();
        double angle = face.italic_angle();
        int flags = 32 | (face.monospaced() ? 1 : 0) | (angle != 0 ? 64 : 0);  // nonsymbolic, fixed pitch, italic
        int descriptor = reserve_object();
        begin_object(descriptor);
        out_ += "<< /Type /FontDescriptor /FontName /" + name + " /Flags " + std::to_string(flags) +
                " /FontBBox [" + std::to_string(m.bbox[0]) + " " + std::to_string(m.bbox[1]) + " " +
                std::to_string(m.bbox[2]) + " " + std::to_string(m.bbox[3]) + "] /ItalicAngle " + number(angle) + " /Ascent " +
                std::to_string(m.ascent) + " /Descent " + std::to_string(m.descent) + " /CapHeight " +
                std::to_string(m.cap_height) + " /StemV " + (std::get<1>(key) ? "120" : "80") + " /FontFile2 " +
                std::to_string(file) + " 0 R >>\nendobj\n";

        std::string widths;
        // Each used glyph gets a width entry, and the default width is glyph 0's advance.
        for (const auto& [g, c] : face.used()) widths += std::to_string(g) + " [" + number(face.advance(g)) + "] ";
        // Character IDs are the glyph IDs themselves, as text writes them, hence the identity map
        // to glyphs.
        int cid = reserve_object();
        begin_object(cid);
        out_ += "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
                " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
                std::to_string(descriptor) + " 0 R /DW " + number(face.advance(0)) + " /W [" + widths +
                "] /CIDToGIDMap /Identity >>\nendobj\n";

        int type0 = reserve_object();
        begin_object(type0);
        out_ += "<< /Type /Font /Subtype /Type0 /BaseFont /" + name + " /Encoding /Identity-H /DescendantFonts [" +
                std::to_string(cid) + " 0 R] /ToUnicode " + std::to_string(to_unicode) + " 0 R >>\nendobj\n";
        // The page font dictionary names this Type0 font by the face's resource name.
        resources[f.resource] = type0;
    }
}

void PdfDocument::finish() {
    // A second call does nothing.
    if (finished_) return;
    // A document with no pages still gets one blank page.
    if (page_objects_.empty()) new_page();
    end_page();
    finished_ = true;

    std::map<std::string, int> fonts;
    // Fonts are written only now, once every page has recorded the glyphs it used.
    write_fonts(fonts);
    begin_object(font_dict_);
    out_ += "<<";
    for (const auto& [res, obj] : fonts) out_ += " /" + res + " " + std::to_string(obj) + " 0 R";
    out_ += " >>\nendobj\n";

    begin_object(page_tree_);
    out_ += "<< /Type /Pages /Kids [";
    for (int p : page_objects_) out_ += std::to_string(p) + " 0 R ";
    out_ += "] /Count " + std::to_string(page_objects_.size()) + " >>\nendobj\n";

    std::size_t contents_at = 0, range_at = 0;
    if (signing_) {
        // The widget has an empty rectangle and refers to the first page and to the signature.
        begin_object(widget_);
        out_ += "<< /Type /Annot /Subtype /Widget /FT /Sig /T " + str("Podpis", widget_) + " /F 132 /Rect [0 0 0 0] /P " +
                std::to_string(page_objects_.front()) + " 0 R /V " + std::to_string(signature_) + " 0 R >>\nendobj\n";
        begin_object(signature_);
        // The contents and the byte ranges are filled in once the file is
        // complete; the contents are never encrypted.
        out_ += "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /M " +
                str(date_now(), signature_) + " /ByteRange ";
        // range_at and contents_at record where the placeholders start, so they can be overwritten
        // in place without shifting any offset.
        range_at = out_.size();
        // The ten-digit zero placeholders have the same length as the ranges written later.
        out_ += "[0 0000000000 0000000000 0000000000] /Contents ";
        contents_at = out_.size();
        // Twice the reserve in hex zeros, inside angle brackets.
        out_ += "<" + std::string(signing_->reserve * 2, '0') + "> >>\nendobj\n";
    }

    int encrypt = 0;
    if (security_) {
        encrypt = reserve_object();
        begin_object(encrypt);
        out_ += "<< " + security_->dictionary() + " >>\nendobj\n";
    }

    std::size_t xref = out_.size();
    // Each xref entry is exactly 20 bytes and ends in CR LF, and entry 0 heads the free list.
    out_ += "xref\n0 " + std::to_string(offsets_.size()) + "\n0000000000 65535 f\r\n";
    for (std::size_t i = 1; i < offsets_.size(); ++i) {
        // A reserved object that was never written stops the file from being completed.
        if (offsets_[i] == 0) throw PdfError("object " + std::to_string(i) + " was never written");
        char buf[48];
        std::snprintf(buf, sizeof buf, "%010zu 00000 n\r\n", offsets_[i]);
        out_ += buf;
    }
    std::string id = hex_string(file_id_);
    out_ += "trailer\n<< /Size " + std::to_string(offsets_.size()) + " /Root " + std::to_string(catalog_) + " 0 R /Info " +
            std::to_string(info_) + " 0 R /ID [" + id + " " + id + "]";
    if (encrypt) out_ += " /Encrypt " + std::to_string(encrypt) + " 0 R";
    out_ += " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";

    if (signing_) {
        // contents_at is the '<', so after points just past the closing '>'. A reserve of 8000
        // bytes leaves 16002 bytes out of the ranges.
        std::size_t after = contents_at + signing_->reserve * 2 + 2;
        char ranges[64];
        // The signed ranges cover everything before the '<' and everything after the '>'.
        std::snprintf(ranges, sizeof ranges, "[0 %010zu %010zu %010zu]", contents_at, after, out_.size() - after);
        // The replacement has the same length, which keeps every offset valid.
        out_.replace(range_at, std::strlen(ranges), ranges);
        // The bytes that get signed are the whole file without the contents string, with the
        // ranges already filled in.
        std::string signed_bytes = out_.substr(0, contents_at) + out_.substr(after);
        std::string signature;
        try {
            signature = signing_->signer->sign_detached(signed_bytes);
        } catch (const crypto::CryptoError& e) {
            throw PdfError(e.what());
        }
        // A signature larger than the reserve cannot be placed.
        if (signature.size() > signing_->reserve)
            throw PdfError("the signature (" + std::to_string(signature.size()) + " bytes) does not fit the " +
                           std::to_string(signing_->reserve) + " bytes reserved for it");
        std::string hex = hex_string(signature);
        // The signature's hex overwrites the start of the zeros, and the remaining zeros stay as
        // padding.
        out_.replace(contents_at, hex.size() - 1, hex.substr(0, hex.size() - 1));  // the closing ">" stays put
    }

    std::string error;
    // The file is replaced atomically; on failure the error text is joined to the path.
    if (!files::replace_file_atomically(path_, out_, &error)) throw PdfError(path_ + ": " + error);
}

}  // namespace tarvo::pdf
