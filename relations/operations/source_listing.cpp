/*
 * Lists a text file page by page through a paged output whose heading, rebuilt for every page,
 * carries the file name, the stamp and the page number. run_source_listing takes the file name
 * from step 79, after an optional switch list that sets line numbering, the page layout and a list
 * file. It then sends the listing either to that list file or to the environment's output.
 */
#include "relations/operations/source_listing.h"

#include <cstdio>
#include <ctime>
#include <fstream>

#include "platform/codepages/code_page.h"
#include "host/messages/tarvo_error.h"
#include "relations/operations/command_table.h"
#include "relations/operations/list_switches.h"
#include "relations/operations/record_flow.h"

namespace tarvo::ops {
namespace {

// Pads each tab to the next multiple of eight in the text built so far, so "ab\tc" becomes "ab",
// six blanks and "c", and a tab at column 8 adds eight blanks. Line numbers are inserted after
// expansion, so tab stops do not move with the number.
std::string expand_tabs(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '\t') out.append(8 - out.size() % 8, ' ');
        else out += c;
    }
    return out;
}

}  // namespace

std::string listing_stamp() {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    ::localtime_r(&now, &t);
    char buf[96];
    // struct tm counts months from 0 and years from 1900, hence the +1 and +1900.
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour, t.tm_min);
    return buf;
}

void list_source(const SourceListing& listing, print::PrintOutput& out) {
    std::ifstream in(listing.path, std::ios::binary);
    if (!in) throw TarvoError(kErrorOpen, listing.path);
    print::PageLayout layout = listing.layout;
    // A width of zero or less falls back to 80 columns.
    const int width = layout.width > 0 ? layout.width : kDefaultListWidth;
    const std::string name = listing.path;
    const std::string stamp = listing.stamp;
    // The heading lambda captures name, stamp and width by value, so it stays valid inside
    // PagedOutput after this function's locals go. It yields the heading line and then an empty
    // string for the blank line.
    layout.heading = [name, stamp, width](int page) {
        return std::vector<std::string>{
            print::heading_line(name, stamp + from_utf8("  Strana ") + std::to_string(page), width), std::string()};
    };
    print::PagedOutput paged(out, layout);
    std::string line;
    int number = 0;
    auto emit = [&](std::string_view raw) {
        std::string text = expand_tabs(raw);
        if (listing.numbered) {
            char num[16];
            std::snprintf(num, sizeof num, "%5d  ", ++number);
            text.insert(0, num);
        }
        paged.line(text);
    };
    while (std::getline(in, line)) {
        // The file is read in binary mode, so the CR of CRLF line ends would stay without this.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A form feed ends the page; what follows it starts the next one.
        std::size_t ff;
        while ((ff = line.find('\f')) != std::string::npos) {
            if (ff > 0) emit(std::string_view(line).substr(0, ff));
            paged.page_break();
            line.erase(0, ff + 1);
        }
        // An empty remainder is dropped only at end of file. A file ending in a line holding only
        // "\f" thus ends with a page break and no blank line, while empty lines elsewhere are
        // listed.
        if (!line.empty() || in.peek() != EOF) emit(line);
    }
    paged.finish();
}

void run_source_listing(AnswerSource& answers, CommandEnvironment& env) {
    Steps steps(answers);
    CommandInfo c = command_by_number(12);
    std::string name = steps.required(79);
    ListSwitches sw;
    // A switch list may stand where the file name is expected; the name is then asked for again at
    // step 79.
    if (looks_like_list_switches(name)) {
        sw = read_list_switches(name, c.switches);
        name = steps.required(79);
    }
    SourceListing l;
    l.path = name;
    l.stamp = listing_stamp();
    l.numbered = sw.output.has("li", kOutputSwitches);
    print::PageLayout base;
    // 65 lines per page is the base that layout_from may override from the switches.
    base.page_lines = kDefaultPageLines;
    l.layout = layout_from(sw, base);
    if (!sw.list_file.empty()) {
        std::unique_ptr<print::PrintOutput> file = open_list_output(env.list_outputs, sw);
        list_source(l, *file);
        file->finish();
    } else {
        list_source(l, *env.output);
    }
}

}  // namespace tarvo::ops
