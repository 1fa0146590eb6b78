/*
 * Records a print job as a list of calls, lines and page breaks, and indexes them into pages so
 * the preview can render any page and replay can send the same calls to a printer. Each Page holds
 * the range [first, end) of its calls and the style in effect at its start, because attribute
 * controls in the text carry a style from one line to the next. line_cells turns one line into
 * cells, consuming the attribute and wide-character control sequences.
 */
#include "output/preview/print_recording.h"

#include "host/screen/display_string.h"

namespace tarvo::preview {

PrintStyle style_of_attribute(std::uint8_t a) {
    // Splits the byte into bits 7–6, 5–3 and 2–0: 0x08 gives d2 = 1, bold; 0x40 gives d1 = 1,
    // italic.
    int d1 = a >> 6 & 3, d2 = a >> 3 & 7, d3 = a & 7;
    PrintStyle s;
    s.bold = d2 != 0;
    s.italic = (d1 & 1) != 0;
    s.underline = (d1 & 2) != 0 || d3 != 0;
    return s;
}

std::vector<PageCell> line_cells(std::string_view text, PrintStyle& style) {
    std::vector<PageCell> out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == kAttributeControl) {
            // The control and its two following bytes are skipped together, i += 2 plus the loop's
            // ++i; a sequence cut short by the line's end leaves the style unchanged.
            if (i + 2 < text.size()) style = style_of_attribute(static_cast<std::uint8_t>(text[i + 1]));
            i += 2;
            continue;
        }
        // A four-byte wide sequence becomes one '?' cell, so it takes one column.
        if (c == kWideControl && i + 3 < text.size() && static_cast<unsigned char>(text[i + 1]) == kWideMarker) {
            c = '?';  // a character beyond the internal page, printed as '?' too
            i += 3;
        }
        // Other control bytes become spaces so every cell is one column.
        if (c < 32) c = ' ';
        out.push_back({c, style});
    }
    return out;
}

void PrintRecording::line(std::string_view text) {
    if (page_ended_) {
        // A page starts only at the first line after a break, with the style the earlier lines
        // left; consecutive or trailing breaks add no empty page.
        pages_.push_back({calls_.size(), calls_.size(), style_});
        page_ended_ = false;
    }
    calls_.push_back({false, std::string(text)});
    pages_.back().end = calls_.size();
    // The width counts cells, so control sequences do not widen the line, and style_ carries on to
    // the next line.
    int width = static_cast<int>(line_cells(text, style_).size());
    if (width > widest_) widest_ = width;
}

void PrintRecording::page_break() {
    calls_.push_back({true, {}});
    page_ended_ = true;
}

// At least 1, so an empty job still previews as one empty page.
int PrintRecording::page_count() const { return pages_.empty() ? 1 : static_cast<int>(pages_.size()); }

std::vector<std::vector<PageCell>> PrintRecording::page(int n) const {
    std::vector<std::vector<PageCell>> out;
    if (n < 0 || n >= static_cast<int>(pages_.size())) return out;
    const Page& p = pages_[static_cast<std::size_t>(n)];
    // The page's own start style, so any page renders correctly on its own.
    PrintStyle style = p.style;
    for (std::size_t i = p.first; i < p.end; ++i)
        if (!calls_[i].page_end) out.push_back(line_cells(calls_[i].text, style));
    return out;
}

void PrintRecording::replay(print::PrintOutput& out) const {
    for (const Call& c : calls_) {
        if (c.page_end) out.page_break();
        else out.line(c.text);
    }
    out.finish();
}

}  // namespace tarvo::preview
