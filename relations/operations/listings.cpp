/*
 * Turns relation records into printed lines and text files. display_relation opens a source and
 * builds its selection from the relation's own fields. It then walks a cursor over the records,
 * skipping deleted and unselected ones, counting the rest and, when asked, printing their line
 * images. type_files copies every matching text file line by line to the print output.
 * export_through_view reads a view file, applies it to the relation's structure and writes each
 * selected record as one formatted view line to a text file.
 */
#include "relations/operations/listings.h"

#include <fnmatch.h>

#include <cctype>
#include <iterator>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/codepages/code_page.h"
#include "host/messages/tarvo_error.h"
#include "relations/codecs/structure_fields.h"
#include "relations/codecs/field_codec.h"
#include "relations/codecs/field_values.h"
#include "relations/codecs/view_layout.h"
#include "relations/files/record_stream.h"
#include "relations/indexes/key_list.h"
#include "relations/operations/record_flow.h"
#include "relations/structure/view_file.h"

namespace tarvo::ops {

std::string line_image(const rel::RelationStructure& s, const std::uint8_t* rec) {
    std::string line;
    for (int i = 0; i < s.user_fields; ++i) {
        const rel::FieldDescriptor& f = s.fields[static_cast<std::size_t>(i)];
        // A blank goes in only once the line already holds something, so leading empty fields add
        // nothing. An empty field after a non-empty one still leaves its blank.
        if (!line.empty()) line += ' ';
        if (rel::is_text_key_kind(f)) {
            line += rel::get_text(f, rec);
        } else {
            // Fields that are not text keys are shown through their number value. A field without
            // one contributes an empty string, so only its separating blank remains.
            std::optional<Number> v = rel::get_number_value(f, rec);
            line += v ? v->to_string() : std::string();
        }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// Each record left after the deleted check and the selection is counted. Its image is printed only
// when the selection ended in ':' and counts_only is false, so counts_only overrides ':'.
void display_relation(const std::string& spec, const std::string& selection, bool counts_only,
                      rel::RelationContext& ctx, print::PrintOutput& out) {
    Source src = open_source(spec, ctx);
    const rel::RelationStructure& s = src.file->structure();
    expr::StructureFields fields(s);
    std::string text = selection;
    // A trailing ':' asks for record images and is removed before compiling, so the selection
    // never sees it. "N>1:" prints B and C and their count, while "N>1" prints only the count.
    bool images = !text.empty() && text.back() == ':';
    if (images) text.pop_back();
    CompiledSelection select(fields, text);
    out.line(from_utf8("Informace z relace ") + spec);
    // An empty relation returns right after the heading, before any cursor exists, so no count
    // line follows.
    if (src.file->record_count() == 0) {
        out.line(from_utf8(" - prázdná relace"));
        return;
    }
    std::uint32_t count = 0;
    SourceCursor cursor(src);
    while (const std::uint8_t* rec = cursor.next()) {
        // Deleted records are dropped before the selection runs, so they are neither tested,
        // counted nor shown.
        if (rel::record_deleted(s, rec)) continue;
        if (!select(rec)) continue;
        ++count;
        if (images && !counts_only) out.line(line_image(s, rec));
    }
    out.line(from_utf8("Relace má ") + std::to_string(count) + from_utf8(" řádků"));
}

void type_files(const std::string& pattern, print::PrintOutput& out) {
    namespace fs = std::filesystem;
    fs::path p(pattern);
    // A pattern without a directory part is matched in the current directory. Only the file-name
    // part is used as the fnmatch pattern.
    fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
    std::string name = p.filename().string();
    std::vector<fs::path> matches;
    std::error_code ec;
    // The error_code form means a missing or unreadable directory yields no entries instead of
    // throwing, and that ends in the no-match error below. FNM_CASEFOLD lets "*.txt" match
    // "b.TXT".
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file() && ::fnmatch(name.c_str(), e.path().filename().c_str(), FNM_CASEFOLD) == 0)
            matches.push_back(e.path());
    if (matches.empty()) throw TarvoError(kErrorOpen, pattern);
    // Sorting by full path makes the output order independent of directory listing order, so a.txt
    // is typed before b.TXT.
    std::sort(matches.begin(), matches.end());
    for (const fs::path& m : matches) {
        std::ifstream in(m, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            // The CR of a CR LF line ending is dropped, so "one\r\n" prints as "one".
            if (!line.empty() && line.back() == '\r') line.pop_back();
            out.line(line);
        }
    }
}

}  // namespace tarvo::ops

namespace tarvo::ops {

std::uint32_t export_through_view(const std::string& view_path, const std::string& view_name,
                                  const std::string& relation, const std::string& selection,
                                  const std::string& output, rel::RelationContext& ctx) {
    std::ifstream in(view_path, std::ios::binary);
    if (!in) throw TarvoError(kErrorOpen, view_path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    rel::ViewFile view = rel::parse_view_file(text);
    // A view without fields is refused before the relation or the output file is opened, so no
    // output file is created.
    if (view.fields.empty()) throw TarvoError(122, view_path);
    // An empty relation argument falls back to the relation the view file itself names.
    std::string spec = relation.empty() ? view.reference : relation;
    Source src = open_source(spec, ctx);
    const rel::RelationStructure& s = src.file->structure();
    // viewed is used only to format the lines. The deleted check and the selection both work on
    // the source structure s.
    const rel::RelationStructure viewed = rel::apply_view(s, view);
    expr::StructureFields fields(s);
    CompiledSelection select(fields, selection);
    print::TextFileOutput out(output);
    // Only the last four characters are compared, lowercased, so ".RDV" also matches and names
    // shorter than four characters never do.
    std::string ext = output.size() >= 4 ? output.substr(output.size() - 4) : "";
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".rdv") {
        out.line(view_name + "*");
        out.line(spec);
    }
    std::uint32_t written = 0;
    std::string line;
    SourceCursor cursor(src);
    while (const std::uint8_t* rec = cursor.next()) {
        if (rel::record_deleted(s, rec)) continue;
        if (!select(rec)) continue;
        line = rel::format_view_line(viewed, view, rec);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        out.line(line);
        ++written;
    }
    out.finish();
    // The count covers record lines only, not the two heading lines of an .rdv output.
    return written;
}

}  // namespace tarvo::ops
