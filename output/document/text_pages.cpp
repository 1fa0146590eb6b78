/*
 * Renders a Document as plain-text pages of fixed width and height, plus a table of contents.
 * lay_out_text turns each block into lines and stacks them onto pages with a fixed room. It starts
 * a new text page whenever the block's logical page changes, and records the text page of each
 * anchor and heading. text_pages runs it twice, the second time with the first pass's anchor pages
 * so references can show page numbers. It then adds page footers and builds the contents from the
 * recorded headings.
 */
#include "output/document/text_pages.h"

#include <algorithm>
#include <map>

namespace tarvo::doc {
namespace {

constexpr const char* kEnd = "\r\n";

// Words filled into lines of at most `width` characters (a longer word stands alone).
std::vector<std::string> filled(const std::vector<std::string>& lines, int width, const std::string& first_indent,
                                const std::string& indent) {
    // Words split at blanks across all input lines, so source line breaks vanish. Width includes
    // the indent. At width 10, "aaa bbb ccc" gives "aaa bbb", then "ccc", because adding it would
    // make 11. Empty input gives no lines.
    std::vector<std::string> out;
    std::string current = first_indent;
    bool empty = true;
    for (const std::string& line : lines) {
        std::size_t at = 0;
        while (at < line.size()) {
            std::size_t b = line.find_first_not_of(' ', at);
            if (b == std::string::npos) break;
            std::size_t e = line.find(' ', b);
            if (e == std::string::npos) e = line.size();
            std::string word = line.substr(b, e - b);
            at = e;
            if (!empty && static_cast<int>(current.size() + 1 + word.size()) > width) {
                out.push_back(current);
                current = indent;
                empty = true;
            }
            if (!empty) current += ' ';
            current += word;
            empty = false;
        }
    }
    if (!empty) out.push_back(current);
    return out;
}

std::vector<std::string> table_lines(const Block& b) {
    // Each column is as wide as its widest cell, in bytes. Rows with fewer cells just end early.
    std::vector<std::size_t> widths;
    for (const auto& row : b.rows)
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (widths.size() <= c) widths.push_back(0);
            widths[c] = std::max(widths[c], row[c].size());
        }
    std::vector<std::string> out;
    for (std::size_t r = 0; r < b.rows.size(); ++r) {
        std::string line;
        for (std::size_t c = 0; c < b.rows[r].size(); ++c) {
            if (c) line += " | ";
            line += b.rows[r][c] + std::string(widths[c] - b.rows[r][c].size(), ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out.push_back(line);
        if (r == 0) {
            std::size_t total = 0;
            // Each gap after the first column adds 3 for " | ", so widths 3 and 5 give a rule of
            // 11 dashes.
            for (std::size_t c = 0; c < widths.size(); ++c) total += widths[c] + (c ? 3 : 0);
            out.push_back(std::string(total, '-'));
        }
    }
    return out;
}

struct Pass {
    std::vector<std::vector<std::string>> pages;
    // Maps an anchor to its 1-based text page.
    std::map<int, int> page_of_anchor;
    std::vector<std::pair<const Block*, int>> headings;  // with their text pages
};

Pass lay_out_text(const Document& d, TextLayout layout, const std::map<int, int>& known) {
    Pass p;
    // Two lines are left for the footer, so 12 lines per page leave room for 10, and never fewer
    // than 3.
    const std::size_t room = static_cast<std::size_t>(std::max(3, layout.lines_per_page - 2));
    p.pages.emplace_back();
    int logical = 1;
    auto add = [&](const std::vector<std::string>& lines, bool keep_with_next) {
        // A heading is not left alone at the foot of a page.
        if (keep_with_next && p.pages.back().size() + lines.size() + 2 > room && !p.pages.back().empty())
            p.pages.emplace_back();
        for (const std::string& l : lines) {
            // Lines of one block overflow onto new pages as they come, so long blocks split.
            if (p.pages.back().size() >= room) p.pages.emplace_back();
            p.pages.back().push_back(l);
        }
    };
    auto blank = [&] {
        // Adds no blank at the top of a page or after a blank line.
        if (!p.pages.back().empty() && !p.pages.back().back().empty()) add({""}, false);
    };
    for (const Block& b : d.blocks) {
        // One logical page may span several text pages but never shares one with another logical
        // page.
        if (b.page != logical) {
            logical = b.page;
            if (!p.pages.back().empty()) p.pages.emplace_back();
        }
        // Taken before any lines are added, which is right for anchors because they add none.
        const int here = static_cast<int>(p.pages.size());
        switch (b.kind) {
        case BlockKind::heading: {
            blank();
            std::vector<std::string> lines = filled({b.text}, layout.width, "", "");
            if (b.level <= 2) {
                std::size_t longest = 0;
                for (const auto& l : lines) longest = std::max(longest, l.size());
                lines.push_back(std::string(longest, b.level == 1 ? '=' : '-'));
            }
            lines.push_back("");
            add(lines, true);
            // Taken after add, so this is the page holding the heading's last line, its trailing
            // blank.
            p.page_of_anchor[b.anchor] = static_cast<int>(p.pages.size());
            p.headings.push_back({&b, static_cast<int>(p.pages.size())});
            break;
        }
        case BlockKind::paragraph:
            blank();
            add(filled(b.lines, layout.width, "", ""), false);
            add({""}, false);
            break;
        case BlockKind::item: add(filled({b.text}, layout.width, "  - ", "    "), false); break;
        case BlockKind::emphasis: add(filled({b.text}, layout.width, "", ""), false); break;
        case BlockKind::table:
            blank();
            add(table_lines(b), false);
            add({""}, false);
            break;
        case BlockKind::preformatted:
            blank();
            add(b.lines, false);
            add({""}, false);
            break;
        case BlockKind::reference: {
            // In the first pass `known` is empty and every reference shows "?". A reference is
            // still one line, so the second pass lays out the same pages.
            auto at = known.find(find_topic(d, b.topic).anchor);
            std::string page = at == known.end() ? std::string("?") : std::to_string(at->second);
            std::string shown = b.text.empty() ? std::to_string(b.topic) : b.text;
            add({"  -> " + shown + " (str. " + page + ")"}, false);
            break;
        }
        case BlockKind::anchor:
        case BlockKind::index: p.page_of_anchor[b.anchor] = here; break;
        case BlockKind::page_break: break;
        }
    }
    return p;
}

std::string centred(const std::string& text, int width) {
    // Uses half the spare width, and none when the text is wider than the line.
    int pad = std::max(0, (width - static_cast<int>(text.size())) / 2);
    return std::string(static_cast<std::size_t>(pad), ' ') + text;
}

}  // namespace

TextDocument text_pages(const Document& d, std::string_view fallback_title, TextLayout layout) {
    // Two passes: the first finds the pages of the topics the references name;
    // a reference is one line whatever its page, so the second lays out alike.
    Pass first = lay_out_text(d, layout, {});
    Pass p = lay_out_text(d, layout, first.page_of_anchor);
    TextDocument out;
    const int count = static_cast<int>(p.pages.size());
    for (int i = 0; i < count; ++i) {
        std::string page;
        std::vector<std::string>& lines = p.pages[static_cast<std::size_t>(i)];
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        for (const std::string& l : lines) page += l + kEnd;
        page += kEnd + centred("- " + std::to_string(i + 1) + " -", layout.width) + kEnd + "\f";
        out.pages.push_back(std::move(page));
    }
    const std::string title(d.title.empty() ? fallback_title : std::string_view(d.title));
    out.contents = title + kEnd + std::string(title.size(), '=') + kEnd + kEnd;
    for (const auto& [b, page] : p.headings) {
        // Each level below 1 indents by two blanks. At width 30, "Nadpis " (7) and " 3" (2) leave
        // 21 dots, and there is always at least one dot.
        std::string left = std::string(static_cast<std::size_t>(2 * (b->level - 1)), ' ') + b->text + ' ';
        std::string number = ' ' + std::to_string(page);
        int dots = layout.width - static_cast<int>(left.size() + number.size());
        out.contents += left + std::string(static_cast<std::size_t>(std::max(1, dots)), '.') + number + kEnd;
    }
    return out;
}

}  // namespace tarvo::doc
