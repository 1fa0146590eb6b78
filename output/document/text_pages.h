#pragma once
// The text back end of the document formatter: the document as pages of
// lines for printing (paragraphs filled to the width, each page ended by its
// number and a form feed) and the table of contents with the pages of the
// headings. Texts stay in the internal code page; lines end with CR LF.
#include <string>
#include <string_view>
#include <vector>

#include "output/document/document.h"

namespace tarvo::doc {

struct TextLayout {
    int width = 76;           // characters on a line
    int lines_per_page = 60;  // with the page number at its foot
};

struct TextDocument {
    std::vector<std::string> pages;  // each ends with its number and a form feed
    std::string contents;            // the title, then one line per heading
};

TextDocument text_pages(const Document& document, std::string_view fallback_title, TextLayout layout = {});

}  // namespace tarvo::doc
