#include "output/pdf_output/listing_pdf.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include "host/messages/tarvo_error.h"
#include "host/screen/display_string.h"
#include "platform/codepages/code_page.h"

namespace tarvo::pdf {
namespace {

constexpr int kErrorWrite = 47;
// Longer pages (a listing without page breaks) run on over several sheets.
constexpr std::size_t kMostLinesKeptTogether = 100;

// A run of text with one weight.
struct Piece {
    std::string utf8;
    bool bold = false;
};

// The line's characters by weight: a bright foreground colour prints bold.
std::vector<Piece> pieces(std::string_view line, int& cells) {
    std::vector<Piece> out(1);
    cells = 0;
    DisplayReader r(line);
    DisplayItem item;
    while (r.next(item)) {
        if (item.kind == DisplayItem::attribute) {
            bool bold = (item.value & 0x08) != 0;
            if (bold != out.back().bold) out.push_back({{}, bold});
        } else if (item.kind == DisplayItem::character) {
            char32_t c = item.value < 256 ? to_unicode(item.value) : static_cast<char32_t>(item.value);
            if (c < U' ') c = U' ';
            append_utf8(out.back().utf8, c);
            ++cells;
        }
    }
    return out;
}

}  // namespace

PdfListingOutput::PdfListingOutput(std::string path, DocumentOptions options, ListingLook look)
    : path_(std::move(path)), options_(std::move(options)), look_(look) {
    // The file is written when the listing is complete; a place it could never
    // be written to (a missing folder, a folder of that name) is said at once.
    std::size_t slash = path_.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw TarvoError(kErrorWrite, path_ + ": " + std::strerror(ENOENT));
    if (::stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw TarvoError(kErrorWrite, path_ + ": " + std::strerror(EISDIR));
}

void PdfListingOutput::line(std::string_view text) {
    pages_.back().emplace_back(text);
    ++count_;
}

void PdfListingOutput::page_break() {
    if (!pages_.back().empty()) pages_.emplace_back();  // no empty sheet for a break before any line
}

void PdfListingOutput::finish() {
    while (pages_.size() > 1 && pages_.back().empty()) pages_.pop_back();
    int widest = 1;
    for (const auto& page : pages_)
        for (const auto& l : page) {
            int cells = 0;
            pieces(l, cells);
            widest = std::max(widest, cells);
        }
    try {
        PdfDocument doc(path_, options_);
        const double dpi = options_.dpi > 0 ? options_.dpi : 600;
        auto units = [dpi](double mm10) { return mm10 / 254.0 * dpi; };
        TextStyle style;
        style.family = look_.family;
        // A wide listing turns the paper before its type gets too small to read.
        PageSize paper = look_.page;
        auto size_for = [&](PageSize p) {
            double usable_pt = (p.width - 2 * look_.margin) * 72.0 / 254.0;
            return std::min(look_.largest_size, usable_pt / (widest * 0.6));
        };
        if (size_for(paper) < 7 && paper.height > paper.width) paper = paper.landscape();
        style.size = size_for(paper);
        // A listing's page (66 lines at six to the inch, say) stays one sheet:
        // the lines come closer and the type smaller when they must.
        std::size_t longest_page = 0;
        for (const auto& page : pages_) longest_page = std::max(longest_page, page.size());
        double usable_pt = (paper.height - 2 * look_.margin) * 72.0 / 254.0;
        double pitch_pt = style.size * 1.2;
        if (longest_page <= kMostLinesKeptTogether && longest_page * pitch_pt > usable_pt) {
            pitch_pt = usable_pt / static_cast<double>(longest_page);
            style.size = std::min(style.size, pitch_pt / 1.15);
        }
        double pitch = pitch_pt * dpi / 72.0;
        style.line_height = pitch;
        double top = units(look_.margin), bottom = units(paper.height - look_.margin), left = units(look_.margin);
        for (const auto& page : pages_) {
            doc.new_page(paper);
            double y = top + pitch * 0.8;
            for (const auto& l : page) {
                if (y > bottom + pitch * 0.01) {  // the paper is full before the listing's page
                    doc.new_page(paper);
                    y = top + pitch * 0.8;
                }
                int cells = 0;
                double x = left;
                for (const Piece& p : pieces(l, cells)) {
                    style.bold = p.bold;
                    x += doc.text(x, y, p.utf8, style);
                }
                y += pitch;
            }
        }
        doc.finish();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {  // the writer's own errors and a failed compression alike
        throw TarvoError(kErrorWrite, path_ + ": " + e.what());
    }
}

}  // namespace tarvo::pdf
