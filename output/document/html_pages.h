#pragma once
// The HTML back end of the document formatter: the start page "d.htm" (the
// title and a link to every page) and one page file per page of the
// document ("0001.htm", ...), in Windows-1250 as their heads declare.
#include <string>
#include <string_view>
#include <vector>

#include "output/document/document.h"

namespace tarvo::doc {

struct HtmlFile {
    std::string name;   // "d.htm", "0001.htm"
    std::string bytes;  // Windows-1250
};

// "0001.htm" for page 1; four digits, as the project's topic links expect.
std::string page_file_name(int page);
// "00012" for anchor 12.
std::string anchor_text(int anchor);
// "0001.htm#00012".
std::string place_link(Place place);
// A text of the internal page as HTML text in Windows-1250 (&, <, >, " escaped).
std::string html_text(std::string_view internal);

// The start page first, then the pages in order.
std::vector<HtmlFile> html_pages(const Document& document, std::string_view fallback_title);

}  // namespace tarvo::doc
