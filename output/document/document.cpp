/*
 * Reads the line-based markup into a Document of blocks, then gives every block a page and the
 * anchors that are still missing. A file-local Reader passes each line to take. It keeps state
 * between lines: an open table, an open kept block, the index of the current paragraph, and a
 * topic waiting for its heading. At the end, read closes whatever is still open and checks
 * references. Reading collects errors as internal-page texts instead of throwing, so one parse
 * reports them all. lay_out must run after reading, because find_topic and project_topics read the
 * page and anchor it sets.
 */
#include "output/document/document.h"

#include <algorithm>
#include <map>
#include <set>

#include "host/messages/tarvo_error.h"
#include "platform/codepages/code_page.h"

namespace tarvo::doc {
namespace {

// Strips only blanks, not tabs. An empty or all-blank view gives an empty string. For "  ab ", b
// is 2 and e is 3, giving "ab".
std::string trimmed(std::string_view s) {
    std::size_t b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    std::size_t e = s.find_last_not_of(' ');
    return std::string(s.substr(b, e - b + 1));
}

// A markup error as the error file and the error report show it (internal page).
std::string error_text(int line, const std::string& utf8_what, std::string_view internal = {}) {
    // The UTF-8 part is converted to the internal page as a whole, while `internal` is appended
    // unconverted because it already holds internal-page text, such as a topic number as it was
    // read.
    return from_utf8("řádek " + std::to_string(line) + ": " + utf8_what) + std::string(internal);
}

[[noreturn]] void fail(int line, const std::string& utf8_what) {
    // Used only by lay_out, which has no error list, so running out of anchor numbers always
    // throws.
    throw TarvoError(kErrorMarkup, error_text(line, utf8_what));
}

// The command word of a markup line (".h1"), or empty for text.
std::string_view command_of(std::string_view line) {
    // Only these exact words count, so ".h4" or ".tix" lines fall through as paragraph text.
    static const std::set<std::string_view> kWords = {".ti", ".au", ".h1", ".h2", ".h3", ".tp", ".ix", ".li", ".em",
                                                      ".ta", ".te", ".pr", ".pe", ".ref", ".np", ".."};
    std::size_t end = line.find(' ');
    std::string_view word = line.substr(0, end);
    return kWords.count(word) ? word : std::string_view();
}

std::string argument_of(std::string_view line) {
    std::size_t end = line.find(' ');
    // A command with no blank, such as ".ta", gives an empty argument.
    return end == std::string_view::npos ? std::string() : trimmed(line.substr(end + 1));
}

// Each '|' adds one more cell, so "a|b|" gives three cells with the last one empty, and a row with
// no bar is a single cell.
std::vector<std::string> cells_of(std::string_view row) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (;;) {
        std::size_t bar = row.find('|', at);
        out.push_back(trimmed(row.substr(at, bar == std::string_view::npos ? std::string_view::npos : bar - at)));
        if (bar == std::string_view::npos) break;
        at = bar + 1;
    }
    return out;
}

Block block_of(BlockKind kind) {
    Block b;
    b.kind = kind;
    return b;
}

// Holds the parse state for one text. read moves doc_ out at its end, so it is meant to be called
// once.
class Reader {
public:
    std::vector<std::string> errors;  // every markup error, in line order

    Document read(std::string_view text) {
        int number = 0;
        std::size_t at = 0;
        // A last line without '\n' is still read, and a trailing '\n' adds no empty line because
        // `at` then reaches the size.
        while (at < text.size()) {
            std::size_t nl = text.find('\n', at);
            std::string_view line = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
            at = nl == std::string_view::npos ? text.size() : nl + 1;
            // The CR is cut before the trailing blanks, so "ab \r" becomes "ab".
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
            // The check runs after trimming, so a line ending in the mark is dropped whole and no
            // later line is read or counted.
            if (!line.empty() && line.back() == '\x1a') break;  // the old end-of-text mark
            // Blank lines are counted too, so every error names the line as it stands in the
            // source.
            take(line, ++number);
        }
        // An unclosed table or kept block is reported at the line that opened it. The block stays
        // in the document with whatever was collected.
        if (table_) note(table_line_, ".ta bez .te");
        if (kept_) note(kept_line_, ".pr bez .pe");
        flush_paragraph();
        // Flushing the pending topic before check_references lets a trailing .tp still count as a
        // topic the document has.
        flush_topic();
        check_references();
        return std::move(doc_);
    }

private:
    // The order matters. Kept and table modes come first, so inside .pr every line, even a command
    // or ">>>", is kept, and inside .ta only .te ends the mode. Both modes append to
    // blocks.back(), which is the block the mode opened, because nothing else is added while the
    // mode is open.
    void take(std::string_view line, int number) {
        std::string_view word = command_of(line);
        if (kept_) {
            if (word == ".pe") {
                kept_ = false;
                return;
            }
            doc_.blocks.back().lines.emplace_back(line);
            return;
        }
        if (table_) {
            if (word == ".te") {
                table_ = false;
                return;
            }
            // Blank lines inside a table are skipped instead of becoming empty rows.
            if (!line.empty()) doc_.blocks.back().rows.push_back(cells_of(line));
            return;
        }
        if (line.starts_with("<<<")) return;
        // An earlier pending topic is flushed as an anchor first. The new one waits until
        // help_heading_ turns the next text line into a level-1 heading.
        if (line.starts_with(">>>")) {
            flush_paragraph();
            flush_topic();
            pending_topic_ = topic_number(line.substr(3), number);
            pending_line_ = number;
            help_heading_ = true;
            return;
        }
        if (line.empty()) {
            flush_paragraph();
            return;
        }
        // If a command comes first instead, help_heading_ is cleared below and the topic stays
        // pending for whatever block comes next.
        if (help_heading_ && word.empty()) {
            help_heading_ = false;
            add_heading(1, trimmed(line), number);
            return;
        }
        help_heading_ = false;
        if (word.empty()) {
            // Only the first "{{" and the first "}}" after it are read. For "see {{9}} here", the
            // topic is 9 and the text is "see  here", with the inner double blank kept. Without
            // "}}", the line is paragraph text.
            std::size_t open = line.find("{{");
            std::size_t close = open == std::string_view::npos ? open : line.find("}}", open);
            if (close != std::string_view::npos) {
                std::string shown = std::string(line.substr(0, open)) + std::string(line.substr(close + 2));
                add_block(block_of(BlockKind::reference), number).topic = topic_number(line.substr(open + 2, close - open - 2), number);
                doc_.blocks.back().text = trimmed(shown);
                return;
            }
            // paragraph_ is the index of the open paragraph block, or -1. An index is used because
            // push_back on blocks can reallocate.
            if (paragraph_ < 0) {
                add_block(block_of(BlockKind::paragraph), number);
                paragraph_ = static_cast<int>(doc_.blocks.size()) - 1;
            }
            doc_.blocks[static_cast<std::size_t>(paragraph_)].lines.emplace_back(trimmed(line));
            return;
        }
        const std::string arg = argument_of(line);
        // Comments, .ti and .au return before flush_paragraph, so they do not end an open
        // paragraph.
        if (word == "..") return;
        if (word == ".ti") {
            doc_.title = arg;
            return;
        }
        if (word == ".au") {
            doc_.author = arg;
            return;
        }
        flush_paragraph();
        if (word == ".h1" || word == ".h2" || word == ".h3") {
            // note returns void, so this line records the error and leaves in one step, dropping
            // the heading.
            if (arg.empty()) return note(number, "nadpis bez textu");
            // For ".h2", the third character minus '0' gives level 2.
            add_heading(word[2] - '0', arg, number);
        } else if (word == ".tp") {
            // A second .tp before any heading turns the first one into an anchor at its own line.
            flush_topic();
            pending_topic_ = topic_number(arg, number);
            pending_line_ = number;
        } else if (word == ".ix") {
            if (arg.empty()) return note(number, "klíčové slovo bez textu");
            add_block(block_of(BlockKind::index), number).text = arg;
        } else if (word == ".li") {
            add_block(block_of(BlockKind::item), number).text = arg;
        } else if (word == ".em") {
            add_block(block_of(BlockKind::emphasis), number).text = arg;
        } else if (word == ".ta") {
            add_block(block_of(BlockKind::table), number);
            table_ = true;
            table_line_ = number;
        } else if (word == ".pr") {
            add_block(block_of(BlockKind::preformatted), number);
            kept_ = true;
            kept_line_ = number;
        } else if (word == ".ref") {
            // ".ref 7 zpet" gives topic 7 and text "zpet". A bad number leaves topic 0, which
            // check_references skips.
            std::size_t blank = arg.find(' ');
            Block& b = add_block(block_of(BlockKind::reference), number);
            b.topic = topic_number(arg.substr(0, blank), number);
            b.text = blank == std::string::npos ? std::string() : trimmed(std::string_view(arg).substr(blank + 1));
        } else if (word == ".np") {
            add_block(block_of(BlockKind::page_break), number);
        } else {
            // Only .te and .pe reach this branch, since every other word in kWords is handled
            // above.
            note(number, std::string(word) + " bez začátku");  // .te, .pe without their start
        }
    }

    // Unlike add_block, this does not flush the pending topic. It consumes the topic instead,
    // making it both topic and anchor of the heading. Headings without a pending topic get their
    // anchor from lay_out.
    void add_heading(int level, const std::string& text, int number) {
        Block b;
        b.kind = BlockKind::heading;
        b.level = level;
        b.text = text;
        b.line = number;
        if (pending_topic_) {
            b.topic = b.anchor = pending_topic_;
            b.explicit_topic = true;
            note_topic(pending_topic_, pending_line_);
            pending_topic_ = 0;
        }
        flush_paragraph();
        doc_.blocks.push_back(std::move(b));
    }

    // The returned reference is valid only until the next push onto blocks.
    Block& add_block(Block b, int number) {
        flush_topic();
        flush_paragraph();
        b.line = number;
        doc_.blocks.push_back(std::move(b));
        return doc_.blocks.back();
    }

    // A topic no heading took stands as an anchor where it was given.
    void flush_topic() {
        if (!pending_topic_) return;
        Block b;
        b.kind = BlockKind::anchor;
        // The anchor block carries pending_line_, the line of its .tp or ">>>", not the current
        // line.
        b.topic = b.anchor = pending_topic_;
        b.explicit_topic = true;
        b.line = pending_line_;
        note_topic(pending_topic_, pending_line_);
        pending_topic_ = 0;
        flush_paragraph();
        doc_.blocks.push_back(std::move(b));
    }

    void note_topic(int topic, int line) {
        // A duplicate is reported at its second occurrence. Both blocks stay, and find_topic
        // returns the first one.
        if (!topics_.insert(topic).second) note(line, "téma " + std::to_string(topic) + " je zadáno dvakrát");
    }

    void flush_paragraph() { paragraph_ = -1; }

    void note(int line, const std::string& utf8_what, std::string_view internal = {}) {
        errors.push_back(error_text(line, utf8_what, internal));
    }

    // A topic number 1-99998; 0 (noted as an error) for anything else.
    int topic_number(std::string_view text, int line) {
        std::string t = trimmed(text);
        // Five digits at most are checked before stoi, so stoi cannot overflow or throw. "100000"
        // fails the size test, "99999" fails the range test, and "007" reads as 7. A sign or inner
        // blank is refused.
        if (t.empty() || t.size() > 5 || t.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(t) < 1 || std::stoi(t) > kLargestTopic) {
            note(line, "chybné číslo tématu ", t);
            return 0;
        }
        return std::stoi(t);
    }

    // Runs after every line has been read, so forward references count. topics_ holds only .tp and
    // ">>>" topics, so a reference that names an index keyword's number is reported as missing.
    void check_references() {
        for (const Block& b : doc_.blocks)
            if (b.kind == BlockKind::reference && b.topic && !topics_.count(b.topic))
                note(b.line, "odkaz na téma " + std::to_string(b.topic) + ", které dokument nemá");
    }

    Document doc_;
    std::set<int> topics_;
    int paragraph_ = -1;
    int pending_topic_ = 0, pending_line_ = 0;
    bool help_heading_ = false;
    bool table_ = false, kept_ = false;
    int table_line_ = 0, kept_line_ = 0;
};

}  // namespace

Document parse_document(std::string_view text, std::vector<std::string>& errors) {
    Reader reader;
    // Errors are handed over before lay_out, which can still throw even in this form.
    Document d = reader.read(text);
    errors = std::move(reader.errors);
    lay_out(d);
    return d;
}

Document parse_document(std::string_view text) {
    std::vector<std::string> errors;
    Document d = parse_document(text, errors);
    // Reading has already finished, but only the first error is thrown.
    if (!errors.empty()) throw TarvoError(kErrorMarkup, errors.front());
    return d;
}

// Anchors come first. Explicit topics reserve their numbers, and each heading or index keyword
// without one takes the lowest unused number in document order. With topic 7 given, a keyword gets
// 1, the next heading 2, and a later heading 3. An index keyword also takes its anchor as its
// topic.
void lay_out(Document& d) {
    std::set<int> used;
    for (const Block& b : d.blocks)
        if (b.explicit_topic) used.insert(b.anchor);
    int next = 1;
    for (Block& b : d.blocks) {
        if ((b.kind == BlockKind::heading || b.kind == BlockKind::index) && !b.explicit_topic) {
            while (used.count(next)) ++next;
            if (next > kLargestTopic) fail(b.line, "víc než " + std::to_string(kLargestTopic) + " míst");
            b.anchor = next++;
            if (b.kind == BlockKind::index) b.topic = b.anchor;
        }
    }
    // A page break or level-1 heading starts a new page only once the current page has content.
    // Anchors, index keywords and breaks do not count as content.
    int page = 1;
    bool filled = false;
    for (std::size_t i = 0; i < d.blocks.size(); ++i) {
        Block& b = d.blocks[i];
        const bool place_only = b.kind == BlockKind::anchor || b.kind == BlockKind::index;
        if (b.kind == BlockKind::page_break || (b.kind == BlockKind::heading && b.level == 1)) {
            if (filled) {
                ++page;
                filled = false;
                // Places given just before the heading go with it to its page.
                for (std::size_t k = i; k > 0; --k) {
                    Block& before = d.blocks[k - 1];
                    if (before.kind != BlockKind::anchor && before.kind != BlockKind::index) break;
                    before.page = page;
                }
            }
        }
        b.page = page;
        if (!place_only && b.kind != BlockKind::page_break) filled = true;
    }
    // A document with no blocks still has one page.
    d.pages = page;
}

// Only blocks from .tp or ">>>" are searched, so index keywords are never found here.
Place find_topic(const Document& d, int topic) {
    for (const Block& b : d.blocks)
        if (b.explicit_topic && b.topic == topic) return {b.page, b.anchor};
    return {};
}

// Index keyword numbers come from lay_out, so this is meaningful only after it has run.
std::vector<Topic> project_topics(const Document& d) {
    std::vector<Topic> out;
    for (const Block& b : d.blocks)
        if (b.explicit_topic || b.kind == BlockKind::index) out.push_back({b.topic, {b.page, b.anchor}});
    return out;
}

}  // namespace tarvo::doc
