#pragma once
// A print job kept for the print preview: the lines and page ends a listing
// sends to its print output, in the order sent, so that the job can be shown
// page by page and afterwards sent to a printer call for call (the printer
// then gets exactly what a direct print gives).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "output/print/print_output.h"

namespace tarvo::preview {

// The print attribute's looks, as the page printers read its digits d1 d2 d3:
// bold for any d2, italic for bit 1 of d1, underline for bit 2 of d1 or any d3.
struct PrintStyle {
    bool bold = false, italic = false, underline = false;
    bool operator==(const PrintStyle&) const = default;
};
PrintStyle style_of_attribute(std::uint8_t attribute);

// One character of a page as the preview shows it.
struct PageCell {
    unsigned char character = ' ';
    PrintStyle style;
};

class PrintRecording {
public:
    // One line of the internal code page; byte 1 with an attribute and a font
    // number changes the attribute, as on the printer.
    void line(std::string_view text);
    void page_break();

    // Pages that hold at least one line (a job without lines has one empty page).
    int page_count() const;
    // The lines of page `page` (0-based) as cells, attributes applied.
    std::vector<std::vector<PageCell>> page(int page) const;
    // The longest line of the job, in cells.
    int widest_line() const { return widest_; }
    // Sends every call again to `out` in the order recorded and finishes it.
    void replay(print::PrintOutput& out) const;

private:
    struct Call {
        bool page_end = false;
        std::string text;
    };
    struct Page {
        std::size_t first = 0;  // first call of the page
        std::size_t end = 0;    // one past its last line
        PrintStyle style;       // in force at its start
    };
    std::vector<Call> calls_;
    std::vector<Page> pages_;
    bool page_ended_ = true;  // the next line starts a page
    PrintStyle style_;        // in force after the last line
    int widest_ = 0;
};

// The cells of one line from `style`, which is left as the line's end sets it.
std::vector<PageCell> line_cells(std::string_view text, PrintStyle& style);

// A print output that keeps what it gets and hands the whole job over when
// the listing is complete.
class RecordingOutput final : public print::PrintOutput {
public:
    using Done = std::function<void(const PrintRecording&)>;
    explicit RecordingOutput(Done done) : done_(std::move(done)) {}
    void line(std::string_view text) override {
        recording_.line(text);
        ++count_;
    }
    void page_break() override { recording_.page_break(); }
    void finish() override {
        if (done_) done_(recording_);
    }

private:
    PrintRecording recording_;
    Done done_;
};

}  // namespace tarvo::preview
