#pragma once
// Pages drawn for a printer that takes whole pages (the GDI types 4 and 5):
// the print job hands over text runs with their font, line ends, pictures and
// page ends; the renderer gives back the finished document and its format.
// The PDF writer is one renderer; the plain text renderer stands in where no
// page description is wanted.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "output/printer/printer_definition.h"

namespace tarvo::printer {

struct PageSetup {
    bool landscape = false;
    int paper = 4;                // 4: A4, 3: A3, 5: A5
    int lines_per_inch = 6;       // 6 or 8
    bool condensed = false;       // condensed print: a smaller font on pages,
                                  // the definition's sequence on text printers
    std::string title;
};

struct TextStyle {
    const FontRecord* font = nullptr;  // nullptr: the default font
    bool bold = false, italic = false, underline = false;
};

// A picture, RGB rows top first (3 bytes a pixel).
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

class PageRenderer {
public:
    virtual ~PageRenderer() = default;
    virtual void begin_document(const PageSetup& setup) = 0;
    virtual void begin_page() = 0;
    // Text of the internal code page at the current position, which moves on.
    virtual void text(std::string_view internal, const TextStyle& style) = 0;
    virtual void new_line() = 0;
    // A picture stretched to the page width (centred), from the current line.
    virtual void picture(const Picture& picture) = 0;
    virtual void end_page() = 0;
    // The finished document.
    virtual std::string end_document() = 0;
    // Its media type for the print server ("application/pdf", "text/plain").
    virtual std::string format() const = 0;
};

// Pages as UTF-8 text: lines end in "\n", pages in "\f"; pictures are left
// out. Stands in for the PDF writer.
class PlainTextRenderer final : public PageRenderer {
public:
    void begin_document(const PageSetup&) override {}
    void begin_page() override {}
    void text(std::string_view internal, const TextStyle&) override;
    void new_line() override { out_ += '\n'; }
    void picture(const Picture&) override {}
    void end_page() override { out_ += '\f'; }
    std::string end_document() override { return std::move(out_); }
    std::string format() const override { return "text/plain"; }

private:
    std::string out_;
};

}  // namespace tarvo::printer
