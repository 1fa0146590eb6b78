#pragma once
// A PDF document written object by object: pages of text in five font
// families, lines and filled areas, the screen's box-drawing characters as
// lines, pictures (JPEG passed through, true colour and indexed bitmaps
// compressed). Fonts are embedded as subsets with a map back to Unicode, so
// the text can be searched and copied. On request the document is encrypted
// and signed.
//
// Coordinates are device units of the page (`dpi` per inch, 600 unless the
// printer says otherwise) measured from the top left corner, as the print
// engine lays pages out; the writer turns them into points from the bottom.
#include <cstdint>
#include <map>
#include <tuple>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "output/pdf/pdf_fonts.h"

namespace tarvo::pdf {

class PdfError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Page size in tenths of a millimetre.
struct PageSize {
    int width = 2100, height = 2970;
    static constexpr PageSize a4() { return {2100, 2970}; }
    static constexpr PageSize a3() { return {2970, 4200}; }
    PageSize landscape() const { return {height, width}; }
};

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// The colour a shaded cell of the screen prints in: the three low bits of the
// cell's colour index pick a palette entry (white, bright blue, green, cyan,
// red, magenta, yellow, black) of the standard sixteen colours.
Rgb shade_colour(int colour_index);

struct TextStyle {
    FontFamily family = FontFamily::courier;
    bool bold = false;
    double size = 10;          // points
    Rgb colour;
    double line_height = 0;    // device units a box character's cell spans; 0: 1.2 × size
    bool italic = false;       // an italic face where the family has one, else upright
};

struct DocumentInfo {
    std::string title;         // UTF-8, like every text the writer takes
    std::string author;        // written only when set: nothing about the user
    std::string creator;       //   or the machine leaks out unless configured
    std::string producer = "WinTarvo";
};

struct Protection {
    std::string owner, user;   // both empty: no encryption
    bool aes256 = false;       // revision 6 instead of the 40-bit revision 2
};

struct Signing {
    std::string pkcs12_path, password;
    // Bytes reserved for the signature; 0: learned by signing a probe.
    std::size_t reserve = 0;
};

struct DocumentOptions {
    DocumentInfo info;
    Protection protection;
    std::optional<Signing> signing;
    int dpi = 600;
};

class PdfDocument {
public:
    // Nothing is written to `path` before finish(). Throws PdfError when the
    // signing certificate cannot sign.
    PdfDocument(std::string path, DocumentOptions options);
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    // Ends the current page (if any) and starts a new one.
    void new_page(PageSize size = PageSize::a4());
    int pages() const { return static_cast<int>(page_objects_.size()); }
    double page_width() const { return page_w_pt_ * dpi_ / 72.0; }    // device units
    double page_height() const { return page_h_pt_ * dpi_ / 72.0; }

    // A run of text with its baseline at y. Box-drawing and block characters
    // become lines and filled areas in their cells. Returns the advance.
    double text(double x, double y, std::string_view utf8, const TextStyle& style);
    double text_width(std::string_view utf8, const TextStyle& style);

    // A line `width` points wide.
    void line(double x1, double y1, double x2, double y2, double width, Rgb colour);
    void fill(double x, double y, double w, double h, Rgb colour);
    // One box-drawing or block character drawn into a cell; false when `c`
    // is neither.
    bool box_character(char32_t c, double x, double y, double w, double h, bool bold, Rgb colour);

    // Pictures, stretched into the rectangle.
    void jpeg(std::string_view file_bytes, double x, double y, double w, double h);
    void rgb_image(int width, int height, std::string_view rgb, double x, double y, double w, double h);
    // Rows of 1-, 4- or 8-bit palette indexes, each row starting on a byte;
    // the palette is RGB triples.
    void indexed_image(int width, int height, int bits, std::string_view rows, std::string_view palette, double x,
                       double y, double w, double h);

    // Writes the file (a temporary file renamed over `path`); throws PdfError,
    // leaving `path` untouched.
    void finish();

private:
    struct Face {
        std::unique_ptr<FontFace> face;
        std::string resource;
        FontFace::Metrics metrics;
        double space = 0;  // advance of the blank: a box character's cell
    };
    int reserve_object();
    void begin_object(int n);
    void write_stream(int n, std::string_view dict, std::string_view data);
    std::string str(std::string_view bytes, int object) const;
    void end_page();
    Face& face_for(FontFamily family, bool bold, bool italic = false);
    double px(double x) const { return x * 72.0 / dpi_; }
    double py(double y) const { return page_h_pt_ - y * 72.0 / dpi_; }
    void image_object(int n, int width, int height, std::string_view colour, std::string_view filter,
                      std::string_view data, std::string_view extra);
    void place_image(int n, double x, double y, double w, double h);
    void write_fonts(std::map<std::string, int>& resources);
    void sign();

    std::string path_;
    DocumentOptions options_;
    int dpi_;
    std::string out_;
    std::vector<std::size_t> offsets_;  // by object number; 0: not written yet
    std::string file_id_;
    std::unique_ptr<class SecurityHandler> security_;
    struct SignState;
    std::unique_ptr<SignState> signing_;
    int info_ = 0, catalog_ = 0, widget_ = 0, signature_ = 0, font_dict_ = 0, page_tree_ = 0;
    std::vector<int> page_objects_;
    // Current page.
    bool page_open_ = false;
    int page_ = 0, content_ = 0;
    double page_w_pt_ = 595.28, page_h_pt_ = 841.89;
    std::string content_buf_;
    std::vector<std::pair<int, int>> images_;  // resource number, object
    int image_count_ = 0;
    std::map<std::tuple<char, bool, bool>, Face> faces_;  // family, bold, italic
    bool finished_ = false;
};

}  // namespace tarvo::pdf
