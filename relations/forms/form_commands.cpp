#include "relations/forms/install.h"

#include <algorithm>
#include <deque>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "host/messages/tarvo_error.h"
#include "host/runtime/session.h"
#include "language/expr/arith.h"
#include "language/expr/selection.h"
#include "language/interpreter/function_owners.h"
#include "language/interpreter/interpreter.h"
#include "language/interpreter/registry.h"
#include "language/vocabulary/vocabulary.h"
#include "platform/codepages/code_page.h"
#include "relations/access/relation_opening.h"
#include "relations/access/relation_variables.h"
#include "relations/access/session_variables.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/relation_file.h"
#include "relations/forms/command_support.h"
#include "relations/forms/form_view.h"
#include "relations/forms/record_editor.h"
#include "relations/operations/step_table.h"
#include "relations/operations/steps.h"
#include "relations/operations/switch_list.h"
#include "relations/sharing/lock_table.h"

namespace tarvo::forms {
namespace {

using namespace detail;

// The switch table of `vst` (62 codes).
constexpr std::string_view kEditorSwitches =
    "qdjpnumvvsakhlpolfidalcoozprntzkvmaduocrjzthnnbsaajeviderfkmefbphufgrzemihm3snnarmesmohkzzdpkbtfsvukwmlkr3p1pbkkenavqfbggbpt";
static_assert(kEditorSwitches.size() == 124);

// Statement codes of groups 4 and 5 (command number + 1) and of group 13.
constexpr int kCodeVst = 23, kCodeCommand27 = 28;
constexpr int kCodeVstBegin = 21, kCodeVstRun = 22, kCodeVstClose = 24;
constexpr int kCodeVstRefresh = 68;  // group 3
constexpr int kErrorBadArgument = 405;  // a function called with arguments it cannot take

bool has_extension(std::string_view name) {
    std::size_t slash = name.find_last_of("/\\");
    std::size_t dot = name.find_last_of('.');
    return dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
}

// A form named by the answer "<form>[ <relation>]": its text (empty for the
// minimal form over the relation the name gives), and the relation.
struct NamedForm {
    std::string name;
    std::string text;
    bool minimal = false;
    Form form;
};

NamedForm resolve_form(std::string_view answer) {
    answer = trim(answer);
    std::size_t sp = answer.find(' ');
    NamedForm f;
    f.name = std::string(answer.substr(0, sp));
    std::string relation = sp == std::string_view::npos ? std::string() : std::string(trim(answer.substr(sp + 1)));
    std::string path = has_extension(f.name) ? f.name : f.name + ".rvf";
    if (auto text = read_file(path)) {
        f.text = *text;
        f.form = parse_form(f.text);
        if (!relation.empty()) f.form.relation = relation;
    } else if (relation.empty() && !has_extension(f.name)) {
        // No form file: the minimal form over the relation of that name.
        f.minimal = true;
        f.form.relation = f.name;
    } else {
        throw TarvoError(kErrorFormOpen, path);
    }
    if (f.form.relation.empty()) throw TarvoError(kErrorFormLoad, path + ": no relation");
    return f;
}

// `bp`: the compiled form from the parameter file when it is whole and made
// for this relation and form; otherwise the file is written anew.
void use_parameter_file(const std::string& file, NamedForm& named, const rel::RelationStructure& s) {
    if (auto bytes = read_file(file); bytes && !bytes->empty()) {
        Form cached;
        if (load_form_cache(*bytes, s, named.text, cached)) {
            named.form = std::move(cached);
            return;
        }
    }
    std::string bytes = save_form_cache(named.form, s, named.text);
    std::string temp = file + ".tmp~";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out || !out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush()) {
            std::remove(temp.c_str());
            throw TarvoError(kErrorParameterFile, file);
        }
    }
    if (std::rename(temp.c_str(), file.c_str()) != 0) {
        std::remove(temp.c_str());
        throw TarvoError(kErrorParameterFile, file);
    }
}

// vst / vss: the form and relation, the switch list, `bp`'s parameter file,
// then the local and the global condition (each may be empty).
void run_vst(Interpreter& in, CommandAnswers& answers) {
    std::optional<std::string> first = answers.ask(from_utf8(".Rvf? "), from_utf8("<jméno souboru struktury .RVF>[ <specifikace relace>]"));
    if (!first || trim(*first).empty()) return;
    ops::SwitchSlots slots;
    std::string form_answer = *first;
    if (ops::looks_like_switch_list(form_answer)) {
        slots = ops::read_switch_list(form_answer, kEditorSwitches);
        auto again = answers.ask(from_utf8(".Rvf? "));
        if (!again || trim(*again).empty()) return;
        form_answer = *again;
    } else if (auto sw = answers.ask(from_utf8("Přepínače? "))) {
        // The line after the form holds the switch list, or is empty.
        if (ops::looks_like_switch_list(*sw)) slots = ops::read_switch_list(*sw, kEditorSwitches);
        else if (!trim(*sw).empty()) answers.push_front(*sw);
    }
    NamedForm named = resolve_form(form_answer);
    if (slots.has("vm", kEditorSwitches)) in.write_line(from_utf8("Paměť volná: ") + std::to_string(64 * 1024 * 1024));
    std::string parameter_file;
    if (slots.has("bp", kEditorSwitches)) {
        auto file = answers.ask(from_utf8("Parametry v souboru: "));
        if (!file || trim(*file).empty()) return;
        parameter_file = std::string(trim(*file));
    }
    EditorOptions options;
    options.title = named.name;
    options.local_condition = std::string(trim(answers.ask(from_utf8("Podmínka? ")).value_or("")));
    options.global_condition = std::string(trim(answers.ask(from_utf8("Globální podmínka? ")).value_or("")));
    options.start_new = slots.has("nu", kEditorSwitches);
    options.next_new = slots.has("oz", kEditorSwitches);
    options.ask_to_go_on = slots.has("po", kEditorSwitches);
    access::RelationVariables& rv = access::session_variables(in);
    OwnSlot slot(rv, named.form.relation);
    if (!parameter_file.empty()) use_parameter_file(parameter_file, named, slot.variable().file().structure());
    run_record_editor(in, slot.variable(), named.form, options);
}

// --- forms opened into relation variables --------------------------------------

struct OpenForms {
    std::map<std::string, Form> by_variable;
    std::string last;
};

std::string variable_name(std::string_view args, std::string_view* rest = nullptr) {
    args = trim(args);
    std::size_t e = 0;
    while (e < args.size() && args[e] != ' ' && args[e] != ',') ++e;
    if (rest) *rest = trim(args.substr(e));
    return lower(args.substr(0, e));
}

access::RelationVariable& relation_variable(Interpreter& in, const std::string& name) {
    vars::Variable* var = in.variables().find_variable(name);
    if (!var || var->kind != vars::Kind::relation) throw TarvoError(100, name);
    access::RelationVariable* v = access::session_variables(in).slot(var->handle);
    if (!v) throw TarvoError(100, name);
    return *v;
}

// _vstbegin v form[ relation]: the form's relation opened into v for reading and writing.
void vst_begin(Interpreter& in, const Statement& st) {
    std::string_view rest;
    std::string name = variable_name(st.args, &rest);
    if (name.empty() || rest.empty()) throw TarvoError(75, std::string(st.args));
    NamedForm named = resolve_form(rest);
    access::RelationVariables& rv = access::session_variables(in);
    if (vars::Variable* old = in.variables().find_variable(name);
        old && old->kind == vars::Kind::relation && rv.slot(old->handle) && rv.slot(old->handle)->name == old->name)
        throw TarvoError(154, name);
    int slot = rv.open(name, named.form.relation, access::kReadWrite);
    form_field_indexes(named.form, rv.slot(slot)->file().structure());  // a field the relation lacks: 64 now
    vars::Variable& var = in.variables().define(name, vars::Kind::relation);
    var.handle = slot;
    var.has_value = true;
    OpenForms& forms = in.session().part<OpenForms>();
    forms.by_variable[name] = named.form;
    forms.last = name;
    in.variables().set_system_flag("$eof", false);
}

EditorResult run_variable_form(Interpreter& in, const std::string& name, std::uint32_t start = 0, int field = 1) {
    OpenForms& forms = in.session().part<OpenForms>();
    auto it = forms.by_variable.find(name);
    if (it == forms.by_variable.end()) throw TarvoError(100, name);
    access::RelationVariable& v = relation_variable(in, name);
    EditorOptions options;
    options.title = name;
    options.start_record = start ? start : v.position;
    options.start_field = field;
    EditorResult r = run_record_editor(in, v, it->second, options);
    v.position = r.record;
    v.has_record = r.record != 0;
    in.variables().set_system_flag("$eof", r.record == 0);
    in.variables().set_system_number("$strlen", r.record);
    return r;
}

void vst_run(Interpreter& in, const Statement& st) { run_variable_form(in, variable_name(st.args)); }

// .vstrefr v: the form variable's current record read again from the file
// (another station's change shows), both images; $eof y when it is gone.
void vst_refresh(Interpreter& in, const Statement& st) {
    std::string name = variable_name(st.args);
    OpenForms& forms = in.session().part<OpenForms>();
    if (name.empty()) name = forms.last;
    if (!forms.by_variable.count(name)) throw TarvoError(100, name.empty() ? std::string(".vstrefr") : name);
    access::RelationVariable& v = relation_variable(in, name);
    rel::RelationFile& f = v.file();
    f.refresh_header();
    std::vector<std::uint8_t> rec(f.record_length());
    const bool found = v.position >= 1 && v.position <= f.record_count() && f.read(v.position, rec.data()) != rel::kPastEnd;
    if (found) {
        v.compute(rec.data());
        v.record = rec;
        v.before = rec;
    }
    in.variables().set_system_flag("$eof", !found);
}

void vst_close(Interpreter& in, const Statement& st) {
    std::string name = variable_name(st.args);
    access::RelationVariables& rv = access::session_variables(in);
    vars::Variable* var = in.variables().find_variable(name);
    if (!var || var->kind != vars::Kind::relation || !rv.slot(var->handle)) throw TarvoError(100, name);
    bool ok = rv.close(var->handle);
    var->handle = -1;
    in.session().part<OpenForms>().by_variable.erase(name);
    in.variables().set_system_flag("$eof", !ok);
}

// --- nak(): a text file laid out in pages --------------------------------------

// nak(file, first page, options, output): the text file's lines in pages of
// 60 lines (options "lNN" sets the lines of a page), from the first page on,
// each page ended by a form feed, written to the output file through a
// temporary file. Returns the output's name, or "" when the file cannot be
// read or the output cannot be written; a first page below 1 is error 405.
Value nak_function(Interpreter&, const std::vector<Value>& a) {
    auto text_of = [&](std::size_t i) { return i < a.size() ? a[i].text : std::string(); };
    std::string file = std::string(trim(text_of(0)));
    std::int64_t first = a.size() > 1 ? a[1].number.scaled() : 1;
    for (int d = a.size() > 1 ? a[1].number.decimals() : 0; d > 0; --d) first /= 10;
    if (first < 1) throw TarvoError(kErrorBadArgument, "nak()");
    std::string options = text_of(2), output = std::string(trim(text_of(3)));
    int page_lines = 60;
    if (std::size_t l = options.find('l'); l != std::string::npos) {
        int n = 0;
        for (std::size_t k = l + 1; k < options.size() && options[k] >= '0' && options[k] <= '9' && n < 1000; ++k)
            n = n * 10 + (options[k] - '0');
        if (n >= 5) page_lines = n;
    }
    auto text = read_file(file);
    if (!text || output.empty()) return Value::of_text({});
    std::vector<std::string> lines = file_lines(*text);
    std::string out;
    const std::size_t from = static_cast<std::size_t>(std::max<std::int64_t>(first, 1) - 1) * static_cast<std::size_t>(page_lines);
    for (std::size_t i = from; i < lines.size(); ++i) {
        out += lines[i] + "\r\n";
        if ((i + 1) % static_cast<std::size_t>(page_lines) == 0 || i + 1 == lines.size()) out += '\f';
    }
    std::string temp = output + ".tmp~";
    {
        std::ofstream o(temp, std::ios::binary | std::ios::trunc);
        if (!o || !o.write(out.data(), static_cast<std::streamsize>(out.size())) || !o.flush()) {
            std::remove(temp.c_str());
            return Value::of_text({});
        }
    }
    if (std::rename(temp.c_str(), output.c_str()) != 0) {
        std::remove(temp.c_str());
        return Value::of_text({});
    }
    return Value::of_text(output);
}

}  // namespace

void register_statements() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    auto vst = [](Interpreter& in, const Statement& st) {
        with_answers(in, st, [&](CommandAnswers& a) { run_vst(in, a); });
    };
    for (int group : {vocabulary::kOperations, vocabulary::kOperationWords}) {
        interp::register_executor(group, kCodeVst, vst);
        interp::register_executor(group, kCodeCommand27, vst);
    }
    interp::register_executor(vocabulary::kRelationAccess, kCodeVstBegin, vst_begin);
    interp::register_executor(vocabulary::kRelationAccess, kCodeVstRun, vst_run);
    interp::register_executor(vocabulary::kRelationAccess, kCodeVstClose, vst_close);
    interp::register_executor(vocabulary::kWindows, kCodeVstRefresh, vst_refresh);
    // vst(record, field): the form opened last by _vstbegin, from that record
    // (0: the variable's current one) and field; the current record at the end.
    interp::register_function("vst", [](Interpreter& in, const std::vector<Value>& a) {
        OpenForms& forms = in.session().part<OpenForms>();
        // No form opened by _vstbegin: a bad call, as for the other owned functions.
        if (forms.last.empty() || !forms.by_variable.count(forms.last)) throw TarvoError(kErrorBadArgument, "vst()");
        std::int64_t start = a.empty() ? 0 : a[0].number.scaled();
        for (int d = a.empty() ? 0 : a[0].number.decimals(); d > 0; --d) start /= 10;
        std::int64_t field = a.size() < 2 ? 1 : a[1].number.scaled();
        for (int d = a.size() < 2 ? 0 : a[1].number.decimals(); d > 0; --d) field /= 10;
        EditorResult r = run_variable_form(in, forms.last, static_cast<std::uint32_t>(std::max<std::int64_t>(start, 0)),
                                           static_cast<int>(std::clamp<std::int64_t>(field, 1, 999)));
        return Value::of_integer(r.record);
    });
    interp::register_function("nak", nak_function);
    register_data_entry();
}

void install(RuntimeSetup&) { register_statements(); }

}  // namespace tarvo::forms
