/*
 * Implements three record displays that print through show_records: a heading, record images and a
 * count of the selected records. Records arrive through a NextRecord function returning null at
 * the end. The source is a relation file's live records through a cursor, virtual-relation records
 * extended from its primary file, or lines of an .rdv text parsed into one reused scratch record.
 * Each lambda captures locals by reference, so its cursor, file and buffers must outlive the
 * show_records call that uses it.
 */
#include "relations/operations/data_displays.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "platform/codepages/code_page.h"
#include "host/messages/tarvo_error.h"
#include "relations/codecs/structure_fields.h"
#include "relations/codecs/view_layout.h"
#include "relations/files/record_stream.h"
#include "relations/files/structure_files.h"
#include "relations/operations/answer_text.h"
#include "relations/operations/listings.h"
#include "relations/operations/record_flow.h"
#include "relations/operations/virtual_relation.h"
#include "relations/structure/view_file.h"

namespace tarvo::ops {
namespace {



// A file name as typed, or with the extension added in lower or upper case.
std::string existing_with_extension(const std::string& name, const std::string& ext) {
    namespace fs = std::filesystem;
    // A name that already has an extension is kept as typed. For "plan" with ".rvs": plan.RVS is
    // used only when plan.rvs is missing and plan.RVS exists; otherwise the result is plan.rvs.
    if (fs::path(name).has_extension()) return name;
    std::string upper = ext;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    std::error_code ec;
    if (!fs::exists(name + ext, ec) && fs::exists(name + upper, ec)) return name + upper;
    return name + ext;
}

// The first word of an answer and the rest after it.
std::pair<std::string, std::string> first_word(const std::string& text) {
    // Splits at the first blank or tab. The rest goes through trim_white, so "a  b c" gives "a"
    // and "b c".
    std::size_t e = text.find_first_of(" \t");
    if (e == std::string::npos) return {text, {}};
    return {text.substr(0, e), trim_white(text.substr(e))};
}

bool deleted(const rel::RelationStructure& s, const std::uint8_t* rec) {
    return rel::record_deleted(s, rec);
}

using NextRecord = std::function<const std::uint8_t*()>;  // live records only; null at the end
using Image = std::function<std::string(const std::uint8_t*)>;

// "Informace z relace NAME", the line images of the selected records when the
// selection ends with ':' (or `all_images`), and "Relace má N řádků".
void show_records(const std::string& name, const expr::FieldSource& fields, std::string selection, bool counts_only,
                  bool all_images, std::uint32_t stored, const NextRecord& next, const Image& image,
                  print::PrintOutput& out) {
    // A trailing ':' asks for images and is removed before the selection is compiled. counts_only
    // still suppresses them.
    bool images = all_images;
    if (!selection.empty() && selection.back() == ':') {
        images = true;
        selection.pop_back();
    }
    CompiledSelection select(fields, selection);
    out.line(from_utf8("Informace z relace ") + name);
    // An empty relation stops after the heading, so no count line is printed.
    if (stored == 0) {
        out.line(from_utf8(" - prázdná relace"));
        return;
    }
    std::uint32_t count = 0;
    while (const std::uint8_t* rec = next()) {
        if (!select(rec)) continue;
        ++count;
        if (images && !counts_only) out.line(image(rec));
    }
    out.line(from_utf8("Relace má ") + std::to_string(count) + from_utf8(" řádků"));
}

// Every live record of a file from the first, through one cursor.
NextRecord live_records(rel::RelationFile& file, std::unique_ptr<SourceCursor>& cursor,
                        std::shared_ptr<const std::vector<std::uint32_t>> order = nullptr) {
    // The cursor lives in the caller's unique_ptr, which the returned lambda reads by reference.
    // The caller must keep both it and `file` alive while calling the lambda.
    cursor = std::make_unique<SourceCursor>(file, std::move(order));
    return [&file, &cursor]() -> const std::uint8_t* {
        while (const std::uint8_t* r = cursor->next())
            if (!deleted(file.structure(), r)) return r;
        return nullptr;
    };
}

std::string without_trailing_blanks(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

}  // namespace

// The answer is cut to the step's width after trimming, so a long answer is shortened silently.
std::string ask_own_question(AnswerSource& answers, std::string_view question_utf8, int usage_step) {
    StepText text = step_text(usage_step);
    text.question = from_utf8(question_utf8);
    std::optional<std::string> a = answers.next(text);
    if (!a) throw TarvoError(0, from_utf8("Málo parametrů"));
    std::string t = trim_white(*a);
    if (t.size() > static_cast<std::size_t>(text.width)) t.resize(static_cast<std::size_t>(text.width));
    if (t.empty()) throw CommandDropped{};
    return t;
}

void run_virtual_display(AnswerSource& answers, CommandEnvironment& env) {
    // Counts only is asked for either by a "+" flag or by a '+' at the end of the name. In that
    // case the selection step is not asked.
    auto [text, flags] = split_flags(ask_own_question(answers, "Vir? ", 14), "+");
    auto [name, spec] = first_word(text);
    bool counts_only = !flags.empty();
    if (!name.empty() && name.back() == '+') {
        name.pop_back();
        counts_only = true;
    }
    // The words after the name are passed on with it as one specification.
    rel::StructureFile vir = rel::load_structure_file(spec.empty() ? name : name + " " + spec,
                                                      rel::StructureFileKind::Virtual, *env.relations);
    std::vector<JoinedPart> parts;
    for (const rel::JoinedRelation& j : vir.joins) parts.push_back(JoinedPart{j.reference, j.keys, j.virtual_keys});
    Steps steps(answers);
    std::string selection = counts_only ? std::string() : steps.optional(15);
    // Records come from the primary file in its order, each extended by the joined parts. The
    // stored count shown is the primary file's.
    VirtualRelation vr(open_source(vir.reference, *env.relations), parts, *env.relations);
    expr::StructureFields fields(vr.structure());
    std::unique_ptr<SourceCursor> cursor;
    NextRecord primary = live_records(vr.primary(), cursor, vr.primary_order());
    NextRecord next = [&]() -> const std::uint8_t* {
        const std::uint8_t* r = primary();
        return r ? vr.extend(r) : nullptr;
    };
    // The fields the file lists, in its order (all of them when it lists none).
    const rel::RelationStructure s = rel::apply_structure_file(vr.structure(), vir, rel::StructureFileKind::Virtual);
    show_records(vir.reference, fields, selection, counts_only, false, vr.primary().record_count(), next,
                 [&s](const std::uint8_t* r) { return line_image(s, r); }, *env.output);
}

void run_view_display(AnswerSource& answers, CommandEnvironment& env) {
    auto [text, flags] = split_flags(ask_own_question(answers, "Rvs? ", 13), "+");
    auto [name, data] = first_word(text);
    bool counts_only = !flags.empty();
    if (!name.empty() && name.back() == '+') {
        name.pop_back();
        counts_only = true;
    }
    // A view with no fields is error 122.
    const std::string view_path = existing_with_extension(name, ".rvs");
    rel::ViewFile view = rel::parse_view_file(read_whole_file(view_path));
    if (view.fields.empty()) throw TarvoError(122, view_path);
    std::string data_text;
    std::size_t pos = 0;
    std::string spec = view.reference;
    if (!data.empty()) {
        data_text = read_whole_file(existing_with_extension(data, ".rdv"));
        // The prologue moves `pos` to the first data line. Its reference is used only when the
        // view names none.
        rel::RdvPrologue p = rel::read_rdv_prologue(data_text, pos);
        if (spec.empty()) spec = p.reference;
    }
    if (spec.empty()) throw TarvoError(kErrorOpen, view_path + ": no relation");
    Steps steps(answers);
    std::string selection = counts_only ? std::string() : steps.optional(15);
    Source src = open_source(spec, *env.relations);
    const rel::RelationStructure& s = src.file->structure();
    const rel::RelationStructure viewed = rel::apply_view(s, view);
    expr::StructureFields fields(s);
    // Lines are formatted through the view's structure, and trailing blanks and line ends are
    // removed.
    Image image = [&](const std::uint8_t* r) { return without_trailing_blanks(rel::format_view_line(viewed, view, r)); };
    if (data.empty()) {
        std::unique_ptr<SourceCursor> cursor;
        show_records(spec, fields, selection, counts_only, false, src.file->record_count(), live_records(*src.file, cursor, src.order),
                     image, *env.output);
        return;
    }
    // The records of the text data, each read into an empty record of the relation.
    std::vector<std::uint8_t> rec(s.record_bytes);
    // Non-blank lines stand for the stored count, so a file of blank lines shows the
    // empty-relation line.
    std::uint32_t lines = 0;
    for (std::size_t p = pos; p < data_text.size();) {
        std::size_t e = data_text.find('\n', p);
        if (e == std::string::npos) e = data_text.size();
        if (!trim_white(std::string_view(data_text).substr(p, e - p)).empty()) ++lines;
        p = e + 1;
    }
    NextRecord next = [&]() -> const std::uint8_t* {
        while (pos < data_text.size()) {
            std::size_t e = data_text.find('\n', pos);
            if (e == std::string::npos) e = data_text.size();
            std::string_view line = std::string_view(data_text).substr(pos, e - pos);
            pos = e + 1;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (trim_white(line).empty()) continue;
            std::fill(rec.begin(), rec.end(), 0);
            rel::parse_view_line(viewed, view, line, rec.data());
            return rec.data();
        }
        return nullptr;
    };
    show_records(spec, fields, selection, counts_only, false, lines, next, image, *env.output);
}

void run_interactive_display(Steps& steps, CommandEnvironment& env) {
    const std::string spec = steps.required(121);
    std::string selection = steps.optional(15);
    Source src = open_source(spec, *env.relations);
    expr::StructureFields fields(src.file->structure());
    const rel::RelationStructure& s = src.file->structure();
    Image image = [&s](const std::uint8_t* r) { return line_image(s, r); };
    bool all = false;
    for (;;) {
        // A new cursor each pass reads the file from its first record again.
        std::unique_ptr<SourceCursor> cursor;
        show_records(spec, fields, all ? std::string() : selection, false, all, src.file->record_count(),
                     live_records(*src.file, cursor, src.order), image, *env.output);
        // Enter or Esc returns; `;` shows every record; `:` shows the same again.
        std::optional<std::string> next = steps.until_empty(122);
        // An empty answer or Esc ends the display.
        if (!next) break;
        // `;` shows every record with its image and no selection. Any other answer except `:`
        // becomes the new selection and ends showing all.
        if (*next == ";") {
            all = true;
        } else if (*next != ":") {
            all = false;
            selection = *next;
        }
        // The header is read again so the next pass sees the file's current record count.
        src.file->refresh_header();
    }
}

}  // namespace tarvo::ops
