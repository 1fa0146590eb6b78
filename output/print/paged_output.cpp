/*
 * Lays out a listing in pages on another output. line() opens a page only when none is open or the
 * current one is full, writes that page's heading, then the line. emit() applies the margin, the
 * width cut and the trailing-blank trim, skips pages before first_page, and sends a page end
 * before the first line of each later page written.
 */
#include "output/print/paged_output.h"

namespace tarvo::print {

std::string heading_line(std::string_view left, std::string_view right, int width) {
    std::string out(left);
    std::size_t want = width > 0 ? static_cast<std::size_t>(width) : 0;
    std::size_t gap = 2;
    // Example: width 20, a 5-character left and "Strana 1" (8): 20 > 15, so the gap is 7 and the
    // line is 20 long; when the parts are too long, the gap stays 2 and the line runs past the
    // width.
    if (want > out.size() + right.size() + gap) gap = want - out.size() - right.size();
    out.append(gap, ' ');
    out += right;
    return out;
}

PagedOutput::PagedOutput(PrintOutput& destination, PageLayout layout) : dest_(destination), layout_(std::move(layout)) {
    if (layout_.first_page < 1) layout_.first_page = 1;
}

void PagedOutput::emit(std::string_view text) {
    // Callers still count skipped lines in on_page_, so pages before first_page break at the same
    // places as written ones.
    if (page_ < layout_.first_page) return;
    std::string out(static_cast<std::size_t>(layout_.margin > 0 ? layout_.margin : 0), ' ');
    // The cut comes after the margin, so the margin does not count toward the width.
    if (layout_.width > 0 && text.size() > static_cast<std::size_t>(layout_.width)) text = text.substr(0, static_cast<std::size_t>(layout_.width));
    out += text;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    // on_page_ is 0 only for a page's first line (its heading, if any), so page ends fall between
    // written pages: none before the first, none after the last.
    if (wrote_any_ && on_page_ == 0) dest_.page_break();
    wrote_any_ = true;
    dest_.line(out);
    ++count_;
}

void PagedOutput::line(std::string_view text) {
    // With page_lines 0 a page never fills.
    if (open_ && layout_.page_lines > 0 && on_page_ >= layout_.page_lines) open_ = false;
    if (!open_) {
        ++page_;
        on_page_ = 0;
        open_ = true;
        if (layout_.heading) {
            std::vector<std::string> head = layout_.heading(page_);
            // A heading that would fill the page leaves room for one line.
            std::size_t room = layout_.page_lines > 1 ? static_cast<std::size_t>(layout_.page_lines - 1) : head.size();
            if (head.size() > room) head.resize(room);
            for (const std::string& h : head) {
                emit(h);
                ++on_page_;
            }
        }
    }
    emit(text);
    ++on_page_;
}

// Only closes the page, so several breaks in a row or a break at the end write nothing.
void PagedOutput::page_break() { open_ = false; }

void PagedOutput::finish() {}

}  // namespace tarvo::print
