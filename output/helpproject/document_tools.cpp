/*
 * Runs one of the three document tools from its answers: an optional switch list, the document,
 * then the first page and the repeat count. When the run is interactive, the document is asked for
 * again until it opens. The document is parsed once to collect markup errors; any errors go to the
 * error file and stop the run. Otherwise it is formatted once per repeat, and its pages are
 * written into the chosen folder through Folder, along with the help project files for `chm`. A
 * dropped command makes the tool return false.
 */
#include "output/helpproject/document_tools.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "host/messages/checked_number.h"
#include "host/messages/tarvo_error.h"
#include "output/document/document.h"
#include "output/document/html_pages.h"
#include "output/document/text_pages.h"
#include "output/helpproject/project_files.h"
#include "platform/codepages/code_page.h"
#include "relations/files/file_io.h"
#include "relations/operations/switch_list.h"

namespace tarvo::help_project {
namespace {

constexpr int kErrorOpen = 44;
constexpr int kErrorNumber = 57;
constexpr int kLargestRepeat = 99;
constexpr int kLargestPage = 9999;
// The markup errors of the last run (empty after a clean run that found one).
constexpr const char* kErrorFile = "chyby.txt";

struct Request {
    std::string document;  // as written
    std::string folder;    // as written; empty: the current directory
};

// Splits the answer into document and folder: `"my text.txt" "out dir"` gives my text.txt and out
// dir, while `a.txt` alone gives an empty folder. An unclosed quote takes the rest as the name,
// and one pair of quotes around the folder is removed.
Request split_answer(const std::string& answer) {
    Request r;
    std::string a = answer;
    a.erase(0, a.find_first_not_of(' '));
    std::size_t end;
    if (!a.empty() && a[0] == '"') {
        end = a.find('"', 1);
        r.document = a.substr(1, end == std::string::npos ? std::string::npos : end - 1);
        end = end == std::string::npos ? a.size() : end + 1;
    } else {
        end = a.find(' ');
        r.document = a.substr(0, end);
        if (end == std::string::npos) end = a.size();
    }
    std::string rest = a.substr(end);
    rest.erase(0, rest.find_first_not_of(' '));
    while (!rest.empty() && rest.back() == ' ') rest.pop_back();
    if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') rest = rest.substr(1, rest.size() - 2);
    r.folder = rest;
    return r;
}

// Reads only regular files, and stat follows links. A folder or a missing name gives nullopt, so
// the document is asked for again.
std::optional<std::string> read_whole(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Returns the base name without its last extension. A name whose only dot is its first character,
// such as ".doc", is kept whole.
std::string stem_of(const std::string& path) {
    std::string base = rel::base_name(path);
    std::size_t dot = base.rfind('.');
    return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

// The answer defaults to "1", and a blank answer also counts as 1. Anything else must be a whole
// number from 1 to largest, or it is error 57.
int number_answer(ops::Steps& steps, int step, int largest) {
    std::string a = steps.optional(step, "1");
    if (a.find_first_not_of(' ') == std::string::npos) return 1;
    return static_cast<int>(whole_number(a, 1, largest, kErrorNumber));
}

// Every file goes in through a new file renamed over the name, so a link
// planted under a fixed name is replaced, never followed.
class Folder {
public:
    // An empty folder answer means the current directory. Anything that is not an existing
    // directory is error 44, reported under the name as written.
    Folder(const std::string& written, const rel::RelationContext& ctx) : station_(ctx.station) {
        path_ = written.empty() ? std::string(".") : rel::map_path(ctx, written);
        struct stat st {};
        if (::stat(path_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) throw TarvoError(kErrorOpen, written);
    }
    std::string path_of(const std::string& name) const { return path_ + "/" + name; }
    // Uses lstat, so a link counts as present even when it is dangling.
    bool has(const std::string& name) const {
        struct stat st {};
        return ::lstat(path_of(name).c_str(), &st) == 0;
    }
    void write(const std::string& name, const std::string& bytes) const { rel::replace_file(path_of(name), bytes, station_); }

private:
    std::string path_;
    int station_;
};

// True only when both paths exist and share device and inode, so two spellings of one file match.
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

bool run_document_tool(DocumentTool tool, ops::AnswerSource& answers, ToolEnvironment& env) {
    // Each tool reads its switches against its own table.
    const char* table = tool == DocumentTool::chm ? kChmSwitches : tool == DocumentTool::nak ? kNakSwitches : kHtmSwitches;
    ops::Steps steps(answers);
    const rel::RelationContext& ctx = *env.relations;
    try {
        std::string answer = steps.required(80);
        ops::SwitchSlots switches;
        if (ops::looks_like_switch_list(answer)) {
            switches = ops::read_switch_list(answer, table);
            answer = steps.required(80);
        }
        // The document is asked for until it opens; an empty answer ends the tool.
        Request request;
        std::string path, text;
        for (;;) {
            request = split_answer(answer);
            path = rel::map_path(ctx, request.document);
            if (std::optional<std::string> t = read_whole(path)) {
                text = std::move(*t);
                break;
            }
            // From a procedure, a document that cannot be opened is error 44 at once.
            if (!env.interactive) throw TarvoError(kErrorOpen, request.document);
            if (env.message) env.message(request.document + from_utf8(": soubor nelze otevřít"));
            answer = steps.required(80);
        }
        int first_page = 1, repeats = 1;
        // `nak` always asks for the first page and the repeat count; the other tools ask only when
        // the switches `tp` and `po` are set.
        if (tool == DocumentTool::nak || switches.has("tp", table)) first_page = number_answer(steps, 81, kLargestPage);
        if (tool == DocumentTool::nak || switches.has("po", table)) repeats = number_answer(steps, 82, kLargestRepeat);

        Folder folder(request.folder, ctx);
        const std::string stem = stem_of(request.document);
        // Every markup error goes to the error file, and nothing else is written.
        std::vector<std::string> errors;
        doc::parse_document(text, errors);
        // An existing error file is rewritten even when there are no errors, so a clean run leaves
        // it empty rather than stale.
        if (!errors.empty() || folder.has(kErrorFile)) {
            std::string listed;
            for (const std::string& e : errors) listed += e + "\r\n";
            folder.write(kErrorFile, listed);
        }
        // The first markup error becomes the error's message.
        if (!errors.empty()) throw TarvoError(doc::kErrorMarkup, errors.front());
        int written_pages = 0;
        std::string list_text, contents;
        for (int round = 0; round < repeats; ++round) {
            // Formatted anew each round, as the repeat count asks.
            doc::Document document = doc::parse_document(text);
            if (tool == DocumentTool::nak) {
                doc::TextDocument t = doc::text_pages(document, stem);
                std::string out;
                // Pages before the first page asked for are skipped. A first page past the end
                // adds no text for that copy.
                for (std::size_t p = static_cast<std::size_t>(first_page - 1); p < t.pages.size(); ++p) out += t.pages[p];
                // Every copy follows the previous ones in the one list file.
                list_text += out;
                // The contents and the page count kept are those of the last round.
                contents = t.contents;
                written_pages = static_cast<int>(t.pages.size());
                continue;
            }
            std::vector<doc::HtmlFile> pages = doc::html_pages(document, stem);
            for (const doc::HtmlFile& f : pages) {
                // The start page always; the numbered pages from the first page asked for.
                if (f.name != "d.htm" && std::stoi(f.name) < first_page) continue;
                // A page whose name is the source document itself is refused with error 44 instead
                // of being overwritten.
                if (same_file(folder.path_of(f.name), path)) throw TarvoError(kErrorOpen, f.name);
                folder.write(f.name, f.bytes);
            }
            written_pages = document.pages;
            if (tool == DocumentTool::chm) {
                folder.write("d.hhc", contents_file(document));
                folder.write("d.hhk", index_file(document));
                folder.write("d.h", topic_map(document));
                folder.write("dopl.txt", alias_lines(document));
                folder.write("d.hhp", project_file());
            }
        }
        if (tool == DocumentTool::nak) {
            const std::string list = stem + ".lst";
            // The list file is checked against the source document the same way.
            if (same_file(folder.path_of(list), path)) throw TarvoError(kErrorOpen, list);
            folder.write(list, list_text);
            folder.write("obsah.txt", contents);
        }
        if (env.message) env.message(stem + from_utf8(": stránek ") + std::to_string(written_pages));
    } catch (const ops::CommandDropped&) {
        return false;
    }
    return true;
}

}  // namespace tarvo::help_project
