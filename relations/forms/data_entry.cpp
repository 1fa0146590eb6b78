// The data-entry commands that change a relation record by record without
// the form: vsd (records from a text data file), vsk (records answered field
// by field), edd (a file of editing commands) and edk (one editing command
// answered conversationally). Every record is written through the session's
// write path; a change to an existing record is made under the record lock
// from the record as it is then.
#include <functional>
#include <memory>

#include "host/messages/tarvo_error.h"
#include "language/expr/arith.h"
#include "language/expr/selection.h"
#include "language/vocabulary/vocabulary.h"
#include "platform/codepages/code_page.h"
#include "relations/codecs/field_codec.h"
#include "relations/codecs/view_layout.h"
#include "relations/files/relation_file.h"
#include "relations/forms/command_support.h"
#include "relations/forms/field_input.h"
#include "relations/forms/install.h"
#include "relations/operations/switch_list.h"
#include "relations/sharing/lock_table.h"
#include "relations/structure/view_file.h"

namespace tarvo::forms {
namespace {

using namespace detail;

constexpr int kCodeEdd = 7, kCodeEdk = 8, kCodeVsd = 21, kCodeVsk = 22;
constexpr std::string_view kVsdSwitches = "1122334455667788odidlpnuzkprnt";
constexpr std::string_view kVskSwitches = "1122334455667788odid11nuozprnt";
constexpr std::string_view kEddSwitches = "112233445566778899uplphrzkpr55";
constexpr int kErrorUnknownName = 69;

std::string record_line(access::RelationVariable& v, const std::vector<std::uint8_t>& rec) {
    const rel::RelationStructure& s = v.file().structure();
    std::string line;
    for (int i = 0; i < s.user_fields && i < static_cast<int>(s.fields.size()); ++i) {
        std::string t = rel::format_field(s, s.fields[static_cast<std::size_t>(i)], rec.data());
        while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
        if (!line.empty()) line += ' ';
        line += s.fields[static_cast<std::size_t>(i)].name + "=" + t;
    }
    return line;
}

bool yes(std::string_view a) {
    a = trim(a);
    return !a.empty() && (a.front() == 'a' || a.front() == 'A' || a.front() == 'y' || a.front() == 'Y');
}


expr::ConditionList compile_selection(Interpreter& in, access::RelationVariable& v, const std::string& text) {
    expr::LineCursor c{text};
    expr::SelectionOptions o;
    o.relation = v.fields.get();
    o.variables = &in.variables();
    return expr::compile_selection(c, o);
}

std::shared_ptr<expr::ArithBlock> compile_block(Interpreter& in, access::RelationVariable& v, const std::string& text) {
    expr::LineCursor c{text};
    expr::ArithOptions o;
    o.relation = v.fields.get();
    o.variables = &in.variables();
    return expr::compile_arithmetic(c, expr::ArithMode::Statements, o);
}

struct EditCount {
    int found = 0, changed = 0;
};

// Applies `block` to every record that meets `cond`: each is listed before
// and after ("Stav před opravou:", "Stav po opravě:"), `confirm` decides, and
// a confirmed change is written under the record lock from the record as it
// is then; one that no longer meets the condition is left ("A ani nesplňuje
// podmínku!").
EditCount edit_matching(Interpreter& in, access::RelationVariable& v, const expr::ConditionList& cond,
                        const expr::ArithBlock& block, const std::function<bool()>& confirm) {
    rel::RelationFile& f = v.file();
    access::RelationVariables& rv = access::session_variables(in);
    expr::ArithMachine machine;
    auto meets = [&](const std::vector<std::uint8_t>& rec) {
        expr::SelectionContext ctx;
        ctx.relation = v.fields.get();
        ctx.variables = &in.variables();
        ctx.prepare(cond);
        return expr::evaluate_selection(cond, rec.data(), ctx);
    };
    std::vector<std::uint8_t> rec(f.record_length()), changed, now(f.record_length());
    EditCount count;
    f.refresh_header();
    const std::uint32_t records = f.record_count();
    for (std::uint32_t n = 1; n <= records; ++n) {
        if (f.read(n, rec.data()) == rel::kPastEnd || rel::record_deleted(f.structure(), rec.data())) continue;
        v.compute(rec.data());
        if (!meets(rec)) continue;
        ++count.found;
        changed = rec;
        machine.run(block, changed.data());
        in.write_line(from_utf8("Stav před opravou: ") + record_line(v, rec));
        in.write_line(from_utf8("Stav po opravě: ") + record_line(v, changed));
        if (!confirm()) continue;
        rel::lock_record(f, n, rv.sharing());
        try {
            if (f.read(n, now.data()) == rel::kPastEnd) throw TarvoError(339, f.name());
            v.compute(now.data());
            if (!meets(now) || rel::record_deleted(f.structure(), now.data())) {
                in.write_line(from_utf8("A ani nesplňuje podmínku!"));
            } else {
                changed = now;  // changed from the record as it is now, not as it was shown
                machine.run(block, changed.data());
                f.rewrite(n, changed.data());
                ++count.changed;
            }
        } catch (...) {
            rel::unlock_record(f, n, rv.sharing());
            throw;
        }
        rel::unlock_record(f, n, rv.sharing());
    }
    return count;
}

// edk: steps 8 (relation), 9 (selection), 10 (block), 11 per record (from a
// procedure the last answer holds for the records after it).
void run_edk(Interpreter& in, CommandAnswers& answers) {
    ops::Steps steps(answers);
    std::string spec = steps.required(8);
    std::string selection = steps.required(9);
    std::string block_text = steps.required(10);
    OwnSlot slot(access::session_variables(in), spec);
    access::RelationVariable& v = slot.variable();
    expr::ConditionList cond = compile_selection(in, v, selection);
    std::shared_ptr<expr::ArithBlock> block = compile_block(in, v, block_text);
    std::string last = "a";
    EditCount c = edit_matching(in, v, cond, *block, [&] {
        last = steps.optional(11, last);
        return yes(last);
    });
    if (c.found == 0) in.write_line(from_utf8("Nenalezen!"));
    in.variables().set_system_number("$strlen", c.changed);
}

// edd: step 7 names the file of editing commands. The file: a switch list
// line (optional), the relation specification, then commands: a line
// `?selection` followed by the lines of the block to apply to every record
// that meets it. A command that finds nothing is reported "Nenalezen".
void run_edd(Interpreter& in, CommandAnswers& answers) {
    ops::Steps steps(answers);
    std::string file = std::string(trim(steps.required(7)));
    auto text = read_file(file);
    if (!text) throw TarvoError(44, file);
    std::vector<std::string> lines = file_lines(*text);
    std::size_t at = 0;
    auto next_line = [&]() -> std::optional<std::string> {
        while (at < lines.size() && trim(lines[at]).empty()) ++at;
        if (at >= lines.size()) return std::nullopt;
        return lines[at++];
    };
    auto first = next_line();
    if (!first) throw TarvoError(75, file);
    if (ops::looks_like_switch_list(*first)) {
        ops::read_switch_list(*first, kEddSwitches);
        first = next_line();
        if (!first) throw TarvoError(75, file);
    }
    const std::string spec(trim(*first));
    in.write_line(from_utf8("Oprava dle ") + file + from_utf8(" relace ") + spec);
    OwnSlot slot(access::session_variables(in), spec);
    access::RelationVariable& v = slot.variable();
    int changed = 0;
    while (auto line = next_line()) {
        std::string_view l = trim(*line);
        if (l.empty() || l.front() != '?') throw TarvoError(kErrorUnknownName, std::string(l));
        std::string selection(trim(l.substr(1)));
        std::string block_text;
        while (at < lines.size() && !(trim(lines[at]).size() && trim(lines[at]).front() == '?')) {
            if (!trim(lines[at]).empty()) block_text += (block_text.empty() ? "" : " ") + std::string(trim(lines[at]));
            ++at;
        }
        expr::ConditionList cond = compile_selection(in, v, selection);
        std::shared_ptr<expr::ArithBlock> block = compile_block(in, v, block_text);
        EditCount c = edit_matching(in, v, cond, *block, [] { return true; });
        if (c.found == 0) in.write_line(from_utf8("Nenalezen ") + selection);
        changed += c.changed;
    }
    in.variables().set_system_number("$strlen", changed);
}

// The fields a view names, or every user field of the relation.
std::vector<const rel::FieldDescriptor*> view_fields(const rel::RelationStructure& s, const rel::ViewFile* view) {
    std::vector<const rel::FieldDescriptor*> out;
    if (view && !view->fields.empty()) {
        for (const rel::ViewField& vf : view->fields) {
            const rel::FieldDescriptor* d = s.find(vf.name);
            if (!d) throw TarvoError(kErrorUnknownName, vf.name + from_utf8(" v RVS"));
            out.push_back(d);
        }
        return out;
    }
    for (int i = 0; i < s.user_fields && i < static_cast<int>(s.fields.size()); ++i) out.push_back(&s.fields[static_cast<std::size_t>(i)]);
    return out;
}

// Whether a line after a `.rdv` file's first is an assignment `NAME=value`
// to a field of its view (the file is then read as any data file of vsd).
bool assigns_view_field(std::string_view line, const rel::ViewFile& view) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    const std::string name = lower(std::string(trim(line.substr(0, eq))));
    for (const rel::ViewField& f : view.fields)
        if (lower(f.name) == name) return true;
    return false;
}

// A `.rdv` file as the export through a view writes it: the view (its name
// with `*` after it), the relation (the view's when the line is empty), then
// one record a line in the view's layout. Every line is read before the
// first record is written.
void read_rdv(Interpreter& in, const std::string& file, std::string_view text, const rel::ViewFile& view) {
    std::size_t pos = 0;
    rel::RdvPrologue prologue = rel::read_rdv_prologue(text, pos);
    if (view.fields.empty()) throw TarvoError(122, prologue.view_name);
    const std::string spec = prologue.reference.empty() ? view.reference : prologue.reference;
    if (spec.empty()) throw TarvoError(75, file);
    OwnSlot slot(access::session_variables(in), spec);
    access::RelationVariable& v = slot.variable();
    rel::RelationFile& f = v.file();
    const rel::RelationStructure& s = f.structure();
    const rel::RelationStructure viewed = rel::apply_view(s, view);
    std::vector<std::vector<std::uint8_t>> records;
    std::string_view line;
    while (rel::next_record_line(text, pos, line)) {
        std::vector<std::uint8_t> rec(f.record_length(), 0);
        for (const rel::FieldDescriptor& d : s.fields)
            if (rel::value_class(d) == rel::ValueClass::Text) rel::set_text(d, rec.data(), "");
        rel::parse_view_line(viewed, view, line, rec.data());
        records.push_back(std::move(rec));
    }
    for (std::vector<std::uint8_t>& rec : records) f.append(rec.data());
    in.variables().set_system_number("$strlen", static_cast<std::int64_t>(records.size()));
}

// vsd: step 48 names the data file. Its first line names the relation, or,
// for a `.rdv` file, the view (a trailing `*` dropped) whose first line is
// the relation and whose fields are the ones that may be given; a `.rdv`
// file in the view's layout goes to read_rdv. Each following line is one record: `NAME=value`
// assignments separated by `;` (a value in double quotes may hold `;`); `en`
// ends the data. A name that is no field is "NAME Neznamy identifikator"
// and error 69. Every line is checked before the first record is written.
void run_vsd(Interpreter& in, CommandAnswers& answers) {
    ops::Steps steps(answers);
    std::string first = steps.required(48);
    if (ops::looks_like_switch_list(first)) {
        ops::read_switch_list(first, kVsdSwitches);
        first = steps.required(48);
    }
    const std::string file(trim(first));
    auto text = read_file(file);
    if (!text) throw TarvoError(44, file);
    std::vector<std::string> lines = file_lines(*text);
    if (lines.empty()) throw TarvoError(75, file);
    std::string spec(trim(lines[0]));
    std::optional<rel::ViewFile> view;
    if (lower(file).size() > 4 && lower(file).substr(lower(file).size() - 4) == ".rdv") {
        std::string name = spec;
        if (!name.empty() && name.back() == '*') name.pop_back();
        if (name.find('.') == std::string::npos) name += ".rvs";
        auto vt = read_file(name);
        if (!vt) throw TarvoError(44, name);
        view = rel::parse_view_file(*vt);
        if (lines.size() < 2 || !assigns_view_field(lines[1], *view)) return read_rdv(in, file, *text, *view);
        spec = view->reference;
    }
    OwnSlot slot(access::session_variables(in), spec);
    access::RelationVariable& v = slot.variable();
    rel::RelationFile& f = v.file();
    const rel::RelationStructure& s = f.structure();
    std::vector<const rel::FieldDescriptor*> allowed = view_fields(s, view ? &*view : nullptr);
    std::vector<std::vector<std::uint8_t>> records;
    for (std::size_t li = 1; li < lines.size(); ++li) {
        std::string_view line = trim(lines[li]);
        if (line.empty()) continue;
        if (line == "en" || line == "EN") break;
        std::vector<std::uint8_t> rec(f.record_length(), 0);
        for (const rel::FieldDescriptor& d : s.fields)
            if (rel::value_class(d) == rel::ValueClass::Text) rel::set_text(d, rec.data(), "");
        std::size_t q = 0;
        while (q < line.size()) {
            std::size_t eq = line.find('=', q);
            if (eq == std::string_view::npos) throw TarvoError(kErrorUnknownName, std::string(line.substr(q)));
            std::string name(trim(line.substr(q, eq - q)));
            std::size_t r = eq + 1;
            while (r < line.size() && line[r] == ' ') ++r;
            std::string value;
            if (r < line.size() && line[r] == '"') {
                std::size_t close = line.find('"', r + 1);
                if (close == std::string_view::npos) throw TarvoError(118, name);
                value = std::string(line.substr(r + 1, close - r - 1));
                r = line.find(';', close);
            } else {
                std::size_t semi = line.find(';', r);
                value = std::string(trim(line.substr(r, semi == std::string_view::npos ? std::string_view::npos : semi - r)));
                r = semi;
            }
            q = r == std::string_view::npos ? line.size() : r + 1;
            const rel::FieldDescriptor* d = nullptr;
            for (const rel::FieldDescriptor* a : allowed)
                if (lower(a->name) == lower(name)) d = a;
            if (!d) {
                in.write_line(name + " Neznamy identifikator");
                throw TarvoError(kErrorUnknownName, name);
            }
            if (auto refusal = put_typed_value(s, *d, rec.data(), value)) throw TarvoError(118, name + ": " + *refusal);
        }
        records.push_back(std::move(rec));
    }
    for (std::vector<std::uint8_t>& rec : records) f.append(rec.data());
    in.variables().set_system_number("$strlen", static_cast<std::int64_t>(records.size()));
}

// vsk: step 49 the view (its relation, or one after it on the line, or step
// 50), step 118 an optional block applied to each record before it is
// written; then for each record every field of the view is asked by name
// (an empty answer for the first field ends), and step 51 "Zapsat? " decides.
void run_vsk(Interpreter& in, CommandAnswers& answers) {
    ops::Steps steps(answers);
    std::string first = steps.required(49);
    if (ops::looks_like_switch_list(first)) {
        ops::read_switch_list(first, kVskSwitches);
        first = steps.required(49);
    }
    std::string_view line = trim(first);
    std::size_t sp = line.find(' ');
    std::string name(line.substr(0, sp));
    std::string spec = sp == std::string_view::npos ? std::string() : std::string(trim(line.substr(sp + 1)));
    if (name.find('.') == std::string::npos) name += ".rvs";
    auto vt = read_file(name);
    if (!vt) throw TarvoError(44, name);
    rel::ViewFile view = rel::parse_view_file(*vt);
    if (spec.empty()) spec = view.reference;
    if (spec.empty()) spec = steps.required(50);
    std::string block_text = steps.optional(118);
    OwnSlot slot(access::session_variables(in), spec);
    access::RelationVariable& v = slot.variable();
    rel::RelationFile& f = v.file();
    const rel::RelationStructure& s = f.structure();
    std::vector<const rel::FieldDescriptor*> fields = view_fields(s, &view);
    std::shared_ptr<expr::ArithBlock> block = trim(block_text).empty() ? nullptr : compile_block(in, v, block_text);
    expr::ArithMachine machine;
    in.write_line(from_utf8("Doplnění relace ") + f.name() + from_utf8(" konverzačně"));
    int written = 0;
    for (;;) {
        std::vector<std::uint8_t> rec(f.record_length(), 0);
        for (const rel::FieldDescriptor& d : s.fields)
            if (rel::value_class(d) == rel::ValueClass::Text) rel::set_text(d, rec.data(), "");
        bool ended = false;
        for (std::size_t i = 0; i < fields.size() && !ended; ++i) {
            for (;;) {
                std::optional<std::string> a = answers.ask(fields[i]->name + "? ");
                if (!a || (i == 0 && trim(*a).empty())) {
                    ended = true;
                    break;
                }
                auto refusal = put_typed_value(s, *fields[i], rec.data(), *a);
                if (!refusal) break;
                in.write_line(*refusal);
            }
        }
        if (ended) break;
        if (block) machine.run(*block, rec.data());
        if (yes(steps.optional(51, "a"))) {
            f.append(rec.data());
            ++written;
        }
    }
    in.variables().set_system_number("$strlen", written);
}

}  // namespace

void register_data_entry() {
    auto wrap = [](void (*body)(Interpreter&, CommandAnswers&)) {
        return [body](Interpreter& in, const Statement& st) {
            with_answers(in, st, [&](CommandAnswers& a) { body(in, a); });
        };
    };
    for (int group : {vocabulary::kOperations, vocabulary::kOperationWords}) {
        interp::register_executor(group, kCodeEdk, wrap(run_edk));
        interp::register_executor(group, kCodeEdd, wrap(run_edd));
        interp::register_executor(group, kCodeVsd, wrap(run_vsd));
        interp::register_executor(group, kCodeVsk, wrap(run_vsk));
    }
}

}  // namespace tarvo::forms
