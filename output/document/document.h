#pragma once
// The document formatter: the system's marked-up text documents (manuals and
// help texts) read into blocks, laid out into pages and anchors once, and
// written by a back end (HTML pages, or text with its table of contents).
//
// The markup, a line at a time (texts in the internal code page):
//   .ti TEXT      the document's title          .au TEXT   its author
//   .h1/.h2/.h3 TEXT   a heading (a contents entry); .h1 starts a new page
//   .tp N         topic N (1-99998) at this place, or of the heading after it
//   .ix TEXT      an index keyword at this place (an index entry and a topic)
//   .li TEXT      a list item; items in a row are one list
//   .em TEXT      an emphasised line
//   .ta ... .te   a table: one row a line, cells split at '|', the first row the head
//   .pr ... .pe   lines kept as they stand (blanks and line breaks)
//   .ref N TEXT   a reference to topic N; a line holding {{N}} is one too
//   .np           a page break          .. TEXT   a comment
//   blank line    ends a paragraph; other lines are paragraph text
// Help sources read as they are: "<<< ..." is skipped, ">>> N" is topic N
// whose next non-empty line is its level-1 heading.
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::doc {

inline constexpr int kErrorMarkup = 57;     // a markup line that cannot stand
inline constexpr int kLargestTopic = 99998;  // 99999 is the project's own start topic

enum class BlockKind { heading, paragraph, item, emphasis, table, preformatted, reference, anchor, index, page_break };

struct Block {
    BlockKind kind = BlockKind::paragraph;
    int level = 0;                  // heading: 1-3
    std::string text;               // heading, item, emphasis, reference, index keyword
    std::vector<std::string> lines;  // paragraph, preformatted
    std::vector<std::vector<std::string>> rows;  // table
    int topic = 0;     // reference: the topic it names; anchor/index: its own topic
    int anchor = 0;    // heading, anchor, index: the five-digit anchor (after lay_out)
    int page = 0;      // the page it stands on (after lay_out), from 1
    bool explicit_topic = false;  // named by .tp / >>>, so a topic of the project
    int line = 0;      // the markup line it came from (for messages)
};

struct Document {
    std::string title;
    std::string author;
    std::vector<Block> blocks;
    int pages = 0;  // after lay_out
};

// Reads the markup. Errors name the line: a bad topic number, a topic given
// twice, a reference to a topic the document lacks, a table or kept block
// that is never ended, its end without its start, a heading or keyword
// without text. This form throws the first (kErrorMarkup)...
Document parse_document(std::string_view text);
// ...this one gives them all ("řádek N: ...", internal page) and the
// document read past them.
Document parse_document(std::string_view text, std::vector<std::string>& errors);

// Pages and anchors: a level-1 heading starts a new page (unless the page is
// still empty), `.np` always; headings and index keywords without a topic of
// their own get the lowest free numbers. Done by parse_document.
void lay_out(Document& document);

// Where a topic stands: its page and anchor; {0, 0} when there is none.
struct Place {
    int page = 0;
    int anchor = 0;
};
Place find_topic(const Document& document, int topic);

// The topics of the project, in document order: explicit topics and index keywords.
struct Topic {
    int number = 0;
    Place place;
};
std::vector<Topic> project_topics(const Document& document);

}  // namespace tarvo::doc
