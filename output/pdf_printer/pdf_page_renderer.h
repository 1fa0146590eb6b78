#pragma once
// A page printer's pages as a PDF document: text runs in the definition's
// fonts (the face name picks the family), lines spaced by the lines per inch,
// the box characters as lines, pictures across the printable width, A4, A3
// or A5 upright or landscape. The document is what goes to the print server
// ("application/pdf").
#include <functional>
#include <memory>
#include <string>

#include "output/pdf/pdf_document.h"
#include "output/printer/page_renderer.h"

namespace tarvo::pdf {

class PdfPageRenderer final : public printer::PageRenderer {
public:
    // `options` gives the document options (passwords, signature) for a title.
    using Options = std::function<DocumentOptions(const std::string& title)>;
    explicit PdfPageRenderer(Options options = {});
    ~PdfPageRenderer() override;

    void begin_document(const printer::PageSetup& setup) override;
    void begin_page() override;
    void text(std::string_view internal, const printer::TextStyle& style) override;
    void new_line() override;
    void picture(const printer::Picture& picture) override;
    void end_page() override;
    // Throws TarvoError 47 when the document cannot be written.
    std::string end_document() override;
    std::string format() const override { return "application/pdf"; }

private:
    void ensure_page();
    TextStyle style_for(const printer::TextStyle& style) const;

    Options options_;
    printer::PageSetup setup_;
    PageSize size_;
    std::string path_;  // a private temporary file the writer finishes into
    std::unique_ptr<PdfDocument> doc_;
    bool page_open_ = false;
    double x_ = 0, y_ = 0;       // device units: the current position on the line's baseline
    double margin_ = 0, line_ = 0;
};

}  // namespace tarvo::pdf
