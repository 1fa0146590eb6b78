/*
 * Produces the text of each help project file from a formatted document. The project file is
 * fixed. The contents and index site maps are built from heading and index blocks, in document
 * order. The topic map and the alias lines are both built from the document's project topics and
 * use the same X-prefixed names.
 */
#include "output/helpproject/project_files.h"

#include "output/document/html_pages.h"

namespace tarvo::help_project {
namespace {

// Builds one site-map list item: the text is escaped for HTML, and the link points at the block's
// page and anchor.
std::string entry(const std::string& name, doc::Place place) {
    return "<li> <object type=\"text/sitemap\">\r\n<param name=\"Name\" value=\"" + doc::html_text(name) +
           "\">\r\n<param name=\"Local\" value=\"" + doc::place_link(place) + "\">\r\n</object></li>\r\n";
}

}  // namespace

std::string project_file() {
    return "[OPTIONS]\r\nCompatibility=1.1 or later\r\nCompiled file=D.chm\r\nContents file=d.hhc\r\nIndex "
           "file=d.hhk\r\nDefault topic=d.htm\r\nDisplay compile progress=No\r\nFull-text search=Yes\r\nLanguage=0x405\r\n["
           "FILES]\r\nd.htm\r\n[ALIAS]\r\nIDH_TOPTOP99999=d.htm\r\n";
}

std::string contents_file(const doc::Document& d) {
    std::string out =
        "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML//EN\">\r\n<HTML><HEAD>\r\n<meta name=\"GENERATOR\" "
        "content=\"Microsoft&reg; HTML Help Workshop 4.1\">\r\n<!-- Sitemap 1.0 -->\r\n</HEAD><BODY>\r\n<ul>\r\n";
    // level counts the open nested lists, and each heading opens or closes lists until the depth
    // matches its level. For example, headings at levels 1, 3, 1 open two lists before the level-3
    // entry and close both before the last entry.
    int level = 1;
    for (const doc::Block& b : d.blocks) {
        if (b.kind != doc::BlockKind::heading) continue;
        for (; level < b.level; ++level) out += "<ul>\r\n";
        for (; level > b.level; --level) out += "</ul>\r\n";
        out += entry(b.text, {b.page, b.anchor});
    }
    // Any lists still open beyond level 1 are closed before the outermost one is.
    for (; level > 1; --level) out += "</ul>\r\n";
    return out + "</ul>\r\n</BODY></HTML>\r\n";
}

std::string index_file(const doc::Document& d) {
    std::string out =
        "<!doctype html public \"-//ietf//dtd html//en\">\r\n<html>\r\n<head>\r\n<meta name=\"GENERATOR\" "
        "content=\"WinTARVO\">\r\n<meta name=\"AUTHOR\" content=\"" +
        doc::html_text(d.author) + "\">\r\n<!-- Sitemap 1.0 -->\r\n</head><body>\r\n<ul>\r\n";
    for (const doc::Block& b : d.blocks)
        if (b.kind == doc::BlockKind::index) out += entry(b.text, {b.page, b.anchor});
    return out + "</ul>\r\n</body></html>\r\n";
}

std::string topic_map(const doc::Document& d) {
    std::string out;
    for (const doc::Topic& t : doc::project_topics(d)) {
        const std::string n = doc::anchor_text(t.number);
        out += "#define X" + n + " " + n + "\r\n";
    }
    return out;
}

std::string alias_lines(const doc::Document& d) {
    std::string out;
    for (const doc::Topic& t : doc::project_topics(d))
        out += "X" + doc::anchor_text(t.number) + "=" + doc::place_link(t.place) + "\r\n";
    // After the aliases comes the map section, which gives the default topic its number and
    // includes the topic map.
    return out + "\r\n[MAP]\r\n#define IDH_TOPTOP99999 99999\r\n#include d.h\r\n";
}

}  // namespace tarvo::help_project
