#include "output/pdf_printer/pdf_page_renderer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <stdexcept>

#include "host/messages/tarvo_error.h"
#include "platform/codepages/code_page.h"

namespace tarvo::pdf {
namespace {

constexpr int kDpi = 600;
constexpr int kErrorWrite = 47;  // the document cannot be written
constexpr double kMargin = kDpi * 10 / 25.4;  // 10 mm on every side
constexpr double kDefaultSize = 10;           // points: 12 characters an inch of Courier

PageSize paper(const printer::PageSetup& setup) {
    PageSize size = setup.paper == 3 ? PageSize::a3() : setup.paper == 5 ? PageSize{1480, 2100} : PageSize::a4();
    return setup.landscape ? size.landscape() : size;
}

// A private file for the writer to finish into (mode 0600, in TMPDIR).
std::string private_file() {
    const char* t = std::getenv("TMPDIR");
    std::string path = std::string(t && *t ? t : "/tmp") + "/tarvo-pdf-XXXXXX";
    int fd = ::mkstemp(path.data());
    if (fd < 0) throw TarvoError(kErrorWrite, from_utf8(path));
    ::close(fd);
    return path;
}

// Runs a step of the writer: whatever it meets (no font for a family, a
// certificate that no longer signs, a failed compression) is error 47 of the
// print job, never the end of the run.
template <class Step>
auto written(Step step) -> decltype(step()) {
    try {
        return step();
    } catch (const TarvoError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        throw TarvoError(kErrorWrite, from_utf8(e.what()));
    }
}

}  // namespace

PdfPageRenderer::PdfPageRenderer(Options options) : options_(std::move(options)) {}

PdfPageRenderer::~PdfPageRenderer() {
    doc_.reset();
    if (!path_.empty()) ::unlink(path_.c_str());
}

void PdfPageRenderer::begin_document(const printer::PageSetup& setup) {
    setup_ = setup;
    size_ = paper(setup);
    margin_ = kMargin;
    line_ = static_cast<double>(kDpi) / (setup.lines_per_inch > 0 ? setup.lines_per_inch : 6);
    DocumentOptions options = options_ ? options_(setup.title) : DocumentOptions{};
    if (options.info.title.empty()) options.info.title = setup.title;
    options.dpi = kDpi;
    if (!path_.empty()) ::unlink(path_.c_str());
    path_ = private_file();
    doc_ = written([&] { return std::make_unique<PdfDocument>(path_, std::move(options)); });
    page_open_ = false;
}

void PdfPageRenderer::begin_page() {
    if (!doc_) begin_document(setup_);
    written([&] { doc_->new_page(size_); });
    page_open_ = true;
    x_ = margin_;
    y_ = margin_ + line_ * 0.8;
}

void PdfPageRenderer::ensure_page() {
    if (!page_open_) begin_page();
}

TextStyle PdfPageRenderer::style_for(const printer::TextStyle& style) const {
    TextStyle out;
    out.size = kDefaultSize;
    bool bold = style.bold, italic = style.italic;
    if (const printer::FontRecord* font = style.font) {
        out.family = family_for_face_name(font->face);
        bold = bold || font->weight() >= 600;
        italic = italic || font->italic();
        int cpi = font->values[3], height = font->values[1];
        // A fixed pitch sets the size (a Courier character is 0.6 of the size
        // wide); otherwise the height counts in tenths of a point.
        if (cpi > 0) out.size = 120.0 / cpi;
        else if (height > 0) out.size = height / 10.0;
    }
    // Condensed print: 17 characters to the inch where there were 10.
    if (setup_.condensed) out.size = out.size * 10.0 / 17.0;
    out.bold = bold;
    out.italic = italic;
    out.line_height = line_;
    return out;
}

void PdfPageRenderer::text(std::string_view internal, const printer::TextStyle& style) {
    ensure_page();
    std::string utf8;
    for (char c : internal) {
        auto code = static_cast<unsigned char>(c);
        char32_t u = code < 0x20 ? U' ' : to_unicode(code);
        append_utf8(utf8, u ? u : U'?');  // a byte the page has no character for
    }
    TextStyle look = style_for(style);
    double advance = written([&] { return doc_->text(x_, y_, utf8, look); });
    bool underline = style.underline || (style.font && style.font->underline());
    if (underline && advance > 0) {
        double below = look.size * kDpi / 72.0 * 0.15;
        written([&] { doc_->line(x_, y_ + below, x_ + advance, y_ + below, look.size / 16, look.colour); });
    }
    x_ += advance;
}

void PdfPageRenderer::new_line() {
    ensure_page();
    x_ = margin_;
    y_ += line_;
    // Lines beyond the paper run on to a new sheet rather than off the page.
    if (y_ > doc_->page_height() - margin_) begin_page();
}

void PdfPageRenderer::picture(const printer::Picture& picture) {
    if (picture.width <= 0 || picture.height <= 0) return;
    ensure_page();
    double width = doc_->page_width() - 2 * margin_;
    double height = width * picture.height / picture.width;
    double room = doc_->page_height() - margin_ - (y_ - line_ * 0.8);
    if (height > room) {  // the whole picture on the page: narrower, centred
        height = room;
        width = height * picture.width / picture.height;
    }
    double x = (doc_->page_width() - width) / 2, top = y_ - line_ * 0.8;
    std::string_view rgb(reinterpret_cast<const char*>(picture.rgb.data()), picture.rgb.size());
    written([&] { doc_->rgb_image(picture.width, picture.height, rgb, x, top, width, height); });
    y_ = top + height + line_ * 0.8;
    x_ = margin_;
}

void PdfPageRenderer::end_page() { page_open_ = false; }

std::string PdfPageRenderer::end_document() {
    if (!doc_) begin_document(setup_);
    if (doc_->pages() == 0) begin_page();  // a document has at least one sheet
    try {
        written([&] { doc_->finish(); });
    } catch (const TarvoError&) {
        doc_.reset();
        throw;
    }
    doc_.reset();
    std::ifstream in(path_, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::unlink(path_.c_str());
    path_.clear();
    if (bytes.empty()) throw TarvoError(kErrorWrite);
    return bytes;
}

}  // namespace tarvo::pdf
