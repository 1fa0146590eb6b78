#pragma once
// Page layout of a listing on top of any print output: a heading at the top
// of every page, a fixed number of lines per page, a left margin, lines cut
// to the width, pages before the first wanted one left out.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "output/print/print_output.h"

namespace tarvo::print {

struct PageLayout {
    int page_lines = 0;  // lines per page, heading included; 0: one endless page
    int width = 0;       // longest line without the margin; 0: no limit
    int margin = 0;      // blanks before every line
    int first_page = 1;  // pages before it are counted but not written
    // The heading lines of page n (1-based), written before its first line.
    std::function<std::vector<std::string>(int page)> heading;
};

// "Strana n" set at the right end of `width` after `left` (at least two blanks between).
std::string heading_line(std::string_view left, std::string_view right, int width);

class PagedOutput final : public PrintOutput {
public:
    PagedOutput(PrintOutput& destination, PageLayout layout);
    void line(std::string_view text) override;
    // Ends the current page; the next line starts a new one with its heading.
    void page_break() override;
    // The destination is finished by its owner (a listing may be printed several times).
    void finish() override;
    int pages() const { return page_; }

private:
    void emit(std::string_view text);
    PrintOutput& dest_;
    PageLayout layout_;
    int page_ = 0;        // current page, 0 before the first line
    int on_page_ = 0;     // lines written on it, heading included
    bool open_ = false;   // a page is started
    bool wrote_any_ = false;
};

}  // namespace tarvo::print
