/*
 * Turns a laid-out Document into HTML files: a start page linking every page, then one file for
 * each page number. html_pages first notes each page's first heading, which it uses for titles and
 * start-page links. It then walks the blocks once, in order, and gives the run of blocks with the
 * current page number to write_block. This relies on lay_out producing non-decreasing page
 * numbers. All text passes through html_text. Links use the same page_file_name and anchor_text
 * names as the files and anchor tags.
 */
#include "output/document/html_pages.h"

#include <cstdio>

#include "platform/codepages/code_page.h"

namespace tarvo::doc {
namespace {

constexpr const char* kPageHead =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">\r\n"
    "<HTML><HEAD><META HTTP-EQUIV=\"Content-Type\" Content=\"text/html; charset=Windows-1250\">\r\n"
    "<style>h2{font-size:11.0pt; font-family:Courier New CE;}</style>\r\n<TITLE>";
constexpr const char* kPageTail = "</BODY>\r\n";

std::string head(const std::string& title) { return kPageHead + title + "</TITLE></HEAD><BODY>\r\n"; }

// Anchor names are the five-digit anchor_text form.
std::string anchor_tag(int anchor) { return "<a name=\"" + anchor_text(anchor) + "\"></a>"; }

// Blanks that must stay, for kept lines.
std::string kept_text(std::string_view internal) {
    // Escaping runs first and blanks become &nbsp; afterwards, so runs of blanks are not collapsed
    // by the browser.
    std::string out;
    for (char c : html_text(internal)) {
        if (c == ' ') out += "&nbsp;";
        else out += c;
    }
    return out;
}

void write_table(std::string& out, const Block& b) {
    // The first row becomes header cells. Empty body cells get &nbsp; so no cell is written empty.
    out += "<TABLE BORDER BGCOLOR=\"ivory\">\r\n";
    for (std::size_t r = 0; r < b.rows.size(); ++r) {
        out += r == 0 ? "<TR BGCOLOR=\"deepskyblue\">\r\n" : "<TR>\r\n";
        for (const std::string& cell : b.rows[r]) {
            if (r == 0) out += "<TH ALIGN=LEFT>" + html_text(cell) + "</TH>\r\n";
            else out += "<TD>" + (cell.empty() ? std::string("&nbsp;") : html_text(cell)) + "</TD>\r\n";
        }
        out += "</TR>\r\n";
    }
    out += "</TABLE>\r\n";
}

// in_list carries over between calls, so consecutive items share one <UL>. Any other block closes
// the list first, and html_pages closes it at the end of the page.
void write_block(std::string& out, const Block& b, const Document& d, bool& in_list) {
    if (in_list && b.kind != BlockKind::item) {
        out += "</UL>\r\n";
        in_list = false;
    }
    switch (b.kind) {
    case BlockKind::heading:
        if (b.level == 1) out += "<h2>\r\n" + anchor_tag(b.anchor) + html_text(b.text) + "\r\n</h2>\r\n";
        else if (b.level == 2) out += "<P><H3><U>" + anchor_tag(b.anchor) + html_text(b.text) + "</U></H3></P>\r\n";
        else out += "<P><h3>" + anchor_tag(b.anchor) + html_text(b.text) + "</h3></P>\r\n";
        break;
    case BlockKind::paragraph: {
        out += "<P>";
        // The source line breaks are kept between lines, which HTML shows as blanks.
        for (std::size_t i = 0; i < b.lines.size(); ++i) out += (i ? "\r\n" : "") + html_text(b.lines[i]);
        out += "</P>\r\n";
        break;
    }
    case BlockKind::item:
        if (!in_list) {
            out += "<UL>\r\n";
            in_list = true;
        }
        out += "<LI>" + html_text(b.text) + "</LI>\r\n";
        break;
    case BlockKind::emphasis: out += "<B><U>" + html_text(b.text) + "</U></B><br>\r\n"; break;
    case BlockKind::table: write_table(out, b); break;
    case BlockKind::preformatted:
        out += "<P>";
        for (const std::string& line : b.lines) out += kept_text(line) + "<br>\r\n";
        out += "</P>\r\n";
        break;
    case BlockKind::reference: {
        // An unknown topic gives {0, 0}, which links to "0000.htm#00000". With no text, the link
        // shows the five-digit topic number.
        Place to = find_topic(d, b.topic);
        std::string shown = b.text.empty() ? anchor_text(b.topic) : b.text;
        out += "<a href=\"" + place_link(to) + "\">" + html_text(shown) + "</a><BR>\r\n";
        break;
    }
    case BlockKind::anchor:
    // These write only an anchor tag, no text.
    case BlockKind::index: out += anchor_tag(b.anchor) + "\r\n"; break;
    case BlockKind::page_break: break;
    }
}

}  // namespace

std::string page_file_name(int page) {
    char name[16];
    // Page 12 gives "0012.htm". The % 10000 keeps the name at four digits.
    std::snprintf(name, sizeof name, "%04d.htm", page % 10000);
    return name;
}

std::string anchor_text(int anchor) {
    char text[8];
    // Anchor 12 gives "00012". The buffer holds five digits and the terminator.
    std::snprintf(text, sizeof text, "%05d", anchor % 100000);
    return text;
}

std::string place_link(Place place) { return page_file_name(place.page) + "#" + anchor_text(place.anchor); }

std::string html_text(std::string_view internal) {
    // Conversion comes first, so the control bytes checked below are those of the converted text.
    std::string page = convert_text(internal, internal_page(), kPageWin1250);
    std::string out;
    out.reserve(page.size());
    for (std::size_t i = 0; i < page.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(page[i]);
        // In-line screen controls carry no text: an attribute (1, attribute,
        // font) is dropped, a 16-bit character (2, 0xFD, lo, hi) becomes a reference.
        if (c == 1) {
            // Skips the 1 and the two bytes after it. If they run past the end, the loop simply
            // ends.
            i += 2;
            continue;
        }
        if (c == 2 && i + 3 < page.size() && static_cast<unsigned char>(page[i + 1]) == 0xFD) {
            // Low byte first: 0x41 then 0x01 gives 321 and "&#321;". A 2 without 0xFD or enough
            // bytes falls through to the control drop.
            unsigned code = static_cast<unsigned char>(page[i + 2]) | static_cast<unsigned char>(page[i + 3]) << 8;
            out += "&#" + std::to_string(code) + ";";
            i += 3;
            continue;
        }
        if (c < 32 && c != '\t') continue;
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += static_cast<char>(c);
        }
    }
    return out;
}

std::vector<HtmlFile> html_pages(const Document& d, std::string_view fallback_title) {
    const std::string title = html_text(d.title.empty() ? fallback_title : std::string_view(d.title));
    std::vector<HtmlFile> files;
    // The start page: the title and every page by its first heading.
    std::string start = head(title) + "<h2>\r\n" + title + "\r\n</h2>\r\n";
    // Both vectors are indexed by page number, so slot 0 is never filled.
    std::vector<std::string> page_titles(static_cast<std::size_t>(d.pages) + 1);
    std::vector<Place> page_places(static_cast<std::size_t>(d.pages) + 1);
    for (const Block& b : d.blocks) {
        auto p = static_cast<std::size_t>(b.page);
        if (b.kind == BlockKind::heading && page_titles[p].empty()) {
            page_titles[p] = html_text(b.text);
            page_places[p] = {b.page, b.anchor};
        }
    }
    for (int p = 1; p <= d.pages; ++p) {
        auto i = static_cast<std::size_t>(p);
        // A page without a heading is listed as the title plus its number and links to the file
        // itself. A page with a heading links to the heading's anchor.
        const std::string shown = page_titles[i].empty() ? title + " " + std::to_string(p) : page_titles[i];
        std::string link = page_places[i].page ? place_link(page_places[i]) : page_file_name(p);
        start += "<a href=\"" + link + "\">" + shown + "</a><BR>\r\n";
    }
    files.push_back({"d.htm", start + kPageTail});
    // `at` carries over from page to page, so the blocks are walked once in total.
    std::size_t at = 0;
    for (int p = 1; p <= d.pages; ++p) {
        auto i = static_cast<std::size_t>(p);
        std::string body = head(page_titles[i].empty() ? title : page_titles[i]);
        bool in_list = false;
        for (; at < d.blocks.size() && d.blocks[at].page == p; ++at) write_block(body, d.blocks[at], d, in_list);
        if (in_list) body += "</UL>\r\n";
        files.push_back({page_file_name(p), body + kPageTail});
    }
    return files;
}

}  // namespace tarvo::doc
