// `xls FILE` lists the sheets of an XLSX workbook: the names of sheets whose
// part is under 501 bytes in `$list0`, the others in `$list1`, each list
// comma-separated. `.reportrtf PRINTFILE,RTFFILE[,LANDSCAPE[,LEFT,RIGHT,TOP,BOTTOM]]`
// writes a print file as an RTF document (margins in twips);
// `.putcliprtf PRINTFILE[,LANDSCAPE[,...]]` puts its text on the clipboard
// and its RTF beside it on the system clipboard.
#include "output/exports/install.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "host/input/clipboard_slots.h"
#include "host/messages/tarvo_error.h"
#include "host/port/host_port.h"
#include "host/runtime/session.h"
#include "language/interpreter/interpreter.h"
#include "language/interpreter/registry.h"
#include "language/statements/statement_arguments.h"
#include "language/vocabulary/vocabulary.h"
#include "output/exports/rtf_conversion.h"
#include "output/exports/workbook_sheets.h"
#include "output/printer/printer_definition.h"
#include "output/printing/printer_setup.h"
#include "platform/codepages/code_page.h"
#include "platform/files/atomic_file.h"
#include "relations/files/file_io.h"
#include "relations/files/relation_reference.h"
#include "relations/session/session_relations.h"

namespace tarvo::exports {
namespace {

using interp::Interpreter;
using interp::Statement;

constexpr int kWorkbookCode = 45;     // `%xls`, `xls`
constexpr int kClipboardRtfCode = 54;  // `.putcliprtf`
constexpr int kReportRtfCode = 59;     // `.reportrtf`
constexpr int kErrorOpen = 44;
constexpr int kErrorCreate = 100;
constexpr std::size_t kTemplateAtLeast = 50;

// A word as written, or a text expression in quotes.
std::string word(Interpreter& in, const std::string& a) {
    std::string_view t = statements::trimmed(a);
    if (!t.empty() && (t.front() == '"' || t.front() == '\'')) return statements::text_argument(in, t);
    return std::string(t);
}

std::string linux_path(Interpreter& in, const std::string& name) {
    return rel::map_path(rel::session_relations(in.session()).context(), name);
}

bool read_whole(const std::string& path, std::string& bytes) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream s;
    s << f.rdbuf();
    bytes = s.str();
    return true;
}

// The page from the arguments after the files: landscape, then four margins.
RtfPage page_of(Interpreter& in, const std::vector<std::string>& args, std::size_t first) {
    RtfPage page;
    if (args.size() > first && !statements::trimmed(args[first]).empty())
        page.landscape = statements::integer_argument(in, args[first], 0, 1) == 1;
    int* margins[] = {&page.left, &page.right, &page.top, &page.bottom};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t at = first + 1 + i;
        if (args.size() > at && !statements::trimmed(args[at]).empty())
            *margins[i] = static_cast<int>(statements::integer_argument(in, args[at], 0, 99999));
    }
    return page;
}

// The printer definition that gives the attributes their look: the one
// loaded for printing, else the one printing would load (the configured name,
// "prn5w", "prn4w"), read quietly: converting is no print job, so a missing
// definition shows no status line.
struct Definition {
    printer::PrinterDefinition definition = printer::plain_definition();
    int default_font = 0;
};

Definition definition_of(Session& session) {
    Definition d;
    std::vector<std::string> names;
    if (const printing::PrinterSetup* p = session.find_part<printing::PrinterSetup>()) {
        d.default_font = p->default_font;
        if (p->loaded) {
            d.definition = p->definition;
            return d;
        }
        if (!p->configured_file.empty()) names.push_back(p->configured_file);
    }
    names.push_back("prn5w");
    names.push_back("prn4w");
    for (const std::string& name : names) {
        const std::string found = rel::find_on_search_path(rel::session_relations(session).context(), name);
        std::string text;
        if (found.empty() || !read_whole(found, text)) continue;
        printer::PrinterDefinition parsed;
        if (printer::parse_printer_definition(text, parsed) == 0) d.definition = std::move(parsed);
        break;
    }
    return d;
}

// The print file as RTF, with the template "tarvortf" when the search path
// has one of 50 bytes or more. A missing print file is error 44.
struct Converted {
    std::string print_file;
    std::string rtf;
};

Converted convert(Interpreter& in, const std::string& name, const RtfPage& page) {
    Converted c;
    if (!read_whole(linux_path(in, name), c.print_file)) throw TarvoError(kErrorOpen, name);
    std::optional<std::string> template_text;
    const std::string found = rel::find_on_search_path(rel::session_relations(in.session()).context(), "tarvortf");
    std::string bytes;
    if (!found.empty() && read_whole(found, bytes) && bytes.size() >= kTemplateAtLeast) template_text = std::move(bytes);
    const Definition d = definition_of(in.session());
    c.rtf = print_file_to_rtf(c.print_file, page, attribute_look(d.definition, d.default_font), template_text);
    return c;
}

// The text of a print file for the clipboard: attribute codes and controls
// other than line ends and tabs left out.
std::string plain_text(std::string_view print_file) {
    std::string out;
    for (std::size_t i = 0; i < print_file.size(); ++i) {
        const auto c = static_cast<unsigned char>(print_file[i]);
        if (c == '<' && i + 4 < print_file.size() && std::isdigit(static_cast<unsigned char>(print_file[i + 1])) &&
            std::isdigit(static_cast<unsigned char>(print_file[i + 2])) &&
            std::isdigit(static_cast<unsigned char>(print_file[i + 3])) && print_file[i + 4] == '>') {
            i += 4;
            continue;
        }
        if (c == 2 && i + 3 < print_file.size() && static_cast<unsigned char>(print_file[i + 1]) == 0xFD) {
            out.append(print_file.substr(i, 4));
            i += 3;
            continue;
        }
        if (c == '\f') {
            if (out.empty() || out.back() != '\n') out += "\r\n";
            continue;
        }
        if (c < 32 && c != '\r' && c != '\n' && c != '\t') continue;
        out += static_cast<char>(c);
    }
    return out;
}

void report_rtf(Interpreter& in, const Statement& st) {
    std::vector<std::string> args = statements::comma_arguments(st.args);
    if (args.size() < 2) throw TarvoError(statements::kErrArguments, "missing file");
    const std::string output = word(in, args[1]);
    Converted c = convert(in, word(in, args[0]), page_of(in, args, 2));
    std::string error;
    if (!files::replace_file_atomically(linux_path(in, output), c.rtf, &error))
        throw TarvoError(kErrorCreate, output + (error.empty() ? "" : " (" + from_utf8(error) + ")"));
}

void clipboard_rtf(Interpreter& in, const Statement& st) {
    std::vector<std::string> args = statements::comma_arguments(st.args);
    if (args.empty()) throw TarvoError(statements::kErrArguments, "missing file");
    Converted c = convert(in, word(in, args[0]), page_of(in, args, 1));
    const std::string text = plain_text(c.print_file);
    // The session's clipboard gets the text as `.putclip` would; a host with
    // a system clipboard then gets the text and the RTF together.
    in.session().part<ClipboardSlots>().set(text);
    if (HostPort* host = in.session().host) {
        std::string lf;
        for (char ch : text)
            if (ch != '\r') lf += ch;
        host->set_clipboard_rtf(to_utf8(lf), c.rtf);
    }
}

// The answers of `xls`: given after the word (split at '|'), else the
// procedure's next line, else asked.
std::string file_answer(Interpreter& in, const Statement& st) {
    std::string_view args = st.args;
    if (args.find_first_not_of(' ') != std::string_view::npos) {
        std::size_t bar = args.find('|');
        return std::string(statements::trimmed(args.substr(0, bar)));
    }
    if (in.in_procedure()) return std::string(statements::trimmed(in.next_answer_line().value_or(std::string())));
    return std::string(statements::trimmed(in.ask("Soubor? ")));
}

void workbook(Interpreter& in, const Statement& st) {
    const bool from_procedure = in.in_procedure();
    struct SkipRest {
        Interpreter& in;
        bool active;
        ~SkipRest() {
            if (active) in.skip_answer_lines();
        }
    } skip{in, from_procedure};  // answer lines it did not read never run as statements
    const std::string name = file_answer(in, st);
    if (name.empty()) return;
    std::optional<ZipArchive> archive;
    std::optional<std::vector<WorkbookSheet>> sheets;
    try {
        archive = ZipArchive::open(linux_path(in, name));
        if (!archive) throw TarvoError(kErrorOpen, name);
        sheets = workbook_sheets(*archive);
    } catch (const ZipError& e) {
        throw TarvoError(kErrorOpen, name + " (" + e.reason + ")");
    }
    if (!sheets) return;  // no workbook part: both lists stay as they were
    std::string empty, filled;
    for (const WorkbookSheet& s : *sheets) {
        std::string& list = s.size < kEmptySheetBelow ? empty : filled;
        if (!list.empty()) list += ',';
        list += from_utf8(s.name);
    }
    in.variables().set_system_text("$list0", empty);
    in.variables().set_system_text("$list1", filled);
}

}  // namespace

void register_statements() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    interp::register_executor(vocabulary::kOperations, kWorkbookCode, workbook);
    interp::register_executor(vocabulary::kOperationWords, kWorkbookCode, workbook);
    interp::register_executor(vocabulary::kFacilities, kReportRtfCode, report_rtf);
    interp::register_executor(vocabulary::kFacilities, kClipboardRtfCode, clipboard_rtf);
}

void install(RuntimeSetup&) { register_statements(); }

}  // namespace tarvo::exports
