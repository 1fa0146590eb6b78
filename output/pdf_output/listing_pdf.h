#pragma once
// A listing written as a PDF document: the lines a listing produces (internal
// code page, with in-line attribute controls) set in a monospaced face on A4
// pages, its box characters drawn as lines. The size of the type follows the
// widest line so that no line is cut; a page holds what the listing put on it
// and breaks again only when the paper is full.
#include <string>
#include <string_view>
#include <vector>

#include "output/pdf/pdf_document.h"
#include "output/print/print_output.h"

namespace tarvo::pdf {

struct ListingLook {
    PageSize page = PageSize::a4();
    FontFamily family = FontFamily::courier;
    double largest_size = 10;   // points
    double margin = 150;        // tenths of a millimetre on every side
};

class PdfListingOutput final : public print::PrintOutput {
public:
    PdfListingOutput(std::string path, DocumentOptions options, ListingLook look = {});
    void line(std::string_view text) override;
    void page_break() override;
    // Lays the pages out and writes the file; errors are TarvoError 47.
    void finish() override;

private:
    std::string path_;
    DocumentOptions options_;
    ListingLook look_;
    std::vector<std::vector<std::string>> pages_{1};
};

}  // namespace tarvo::pdf
