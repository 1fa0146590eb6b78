#include "relations/operations/command_runner.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/codepages/code_page.h"
#include "host/messages/secret_mask.h"
#include "host/messages/tarvo_error.h"
#include "relations/codecs/structure_fields.h"
#include "relations/files/definition_files.h"
#include "relations/files/file_io.h"
#include "relations/files/open_relation.h"
#include "relations/files/record_stream.h"
#include "relations/files/relation_info.h"
#include "relations/files/relation_reference.h"
#include "relations/foreign/foreign_definition.h"
#include "relations/operations/block_answers.h"
#include "relations/operations/arithmetic_update.h"
#include "relations/operations/command_table.h"
#include "relations/operations/calculator.h"
#include "relations/operations/csv_import.h"
#include "relations/operations/data_displays.h"
#include "relations/operations/fixed_output.h"
#include "relations/operations/index_command.h"
#include "relations/operations/list_switches.h"
#include "relations/operations/listings.h"
#include "relations/operations/record_flow.h"
#include "relations/operations/relational_ops.h"
#include "relations/operations/report_listing.h"
#include "relations/operations/sort_relation.h"
#include "relations/operations/source_listing.h"
#include "relations/operations/switch_list.h"
#include "relations/operations/table_listing.h"
#include "relations/operations/tree_join.h"
#include "relations/operations/view_update.h"
#include "relations/operations/xml_tools.h"
#include "relations/sharing/shared_open.h"
#include "relations/structure/view_file.h"

namespace tarvo::ops {
namespace {

// The first answer, after a switch list if the command takes one.
std::string first_answer(Steps& steps, int step, const CommandInfo& c, SwitchSlots& slots) {
    std::string a = steps.required(step);
    if (!c.switches.empty() && looks_like_switch_list(a)) {
        slots = read_switch_list(a, c.switches);
        a = steps.required(step);
    }
    return a;
}

std::vector<std::string> list_items(const std::string& text) {
    std::vector<std::string> out;
    if (text == "!") return out;
    std::size_t i = 0;
    while (i <= text.size()) {
        std::size_t e = text.find(',', i);
        if (e == std::string::npos) e = text.size();
        std::string item = text.substr(i, e - i);
        item.erase(0, item.find_first_not_of(' '));
        while (!item.empty() && (item.back() == ' ' || item.back() == '.')) item.pop_back();
        if (!item.empty()) out.push_back(item);
        i = e + 1;
    }
    return out;
}

std::string data_path_of(const std::string& spec, rel::RelationContext& ctx) {
    std::size_t pos = 0;
    rel::RelationRef ref = rel::parse_relation_reference(spec, pos);
    try {
        return rel::resolve_relation(ref, ctx).data_path;
    } catch (const TarvoError& e) {
        throw TarvoError(kErrorSortOpen, spec + ": " + e.what());
    }
}

void run_sort(Steps& steps, const CommandInfo& c, CommandEnvironment& env) {
    SwitchSlots slots;
    std::string relation = first_answer(steps, 91, c, slots);
    std::string keys = steps.required(92);
    // A data source's table is sorted in the station's copy: a sort changes no
    // row of the table, so closing it writes nothing back.
    std::size_t at = 0;
    rel::RelationRef ref = rel::parse_relation_reference(relation, at);
    std::unique_ptr<rel::RelationFile> table;
    if (rel::names_data_source(ref)) table = rel::open_data_source(ref, *env.relations, rel::OpenIntent::Write);
    std::string path = table ? table->name() : data_path_of(relation, *env.relations);
    print::PrintOutput& out = *env.output;
    const std::string shown = mask_secrets(relation);
    out.line(shown + from_utf8(" začíná třídění"));
    SortResult r = sort_relation(path, keys, *env.relations, env.work_bytes);
    if (table) table->close();
    out.line(shown + from_utf8(" byl setříděn!") + " (" + std::to_string(r.records) + ")");
}

// A reference answered as `name"` or `name<` (foreign records with or
// without CR LF) keeps that flag on the name for opening it.
std::string with_record_flags(const std::string& text, const std::string& flags) {
    std::string kept;
    for (char f : flags)
        if ((f == '"' || f == '<') && text.find(f) == std::string::npos) kept += f;
    if (kept.empty() || text.empty() || text[0] == '(') return text;
    std::size_t end = text.find(' ');
    return end == std::string::npos ? text + kept : text.substr(0, end) + kept + text.substr(end);
}

// `>`: a further relation joins the source (steps 16-18), and again while its answer ends with `>`.
std::vector<JoinedPart> joined_parts(Steps& steps, const std::string& source_flags) {
    std::vector<JoinedPart> parts;
    for (bool more = source_flags.find('>') != std::string::npos; more;) {
        auto [spec, flags] = relation_flags(steps.required(16), ">");
        more = !flags.empty();
        JoinedPart part{spec, steps.required(17), steps.required(18)};
        parts.push_back(part);
    }
    return parts;
}

void run_restrict(Steps& steps, const CommandInfo& c, CommandEnvironment& env, bool variant) {
    SwitchSlots slots;
    RestrictRequest r;
    auto [source, source_flags] = relation_flags(first_answer(steps, variant ? 123 : 63, c, slots), "+\"<>");
    r.source = with_record_flags(source, source_flags);
    r.joined = joined_parts(steps, source_flags);
    if (variant) {
        r.source_block = steps.optional(66);
        r.selection = steps.optional(67);
    }
    auto [target, target_flags] = relation_flags(steps.required(variant ? 119 : 65), "+!\"<");
    r.target = with_record_flags(target, target_flags);
    r.append = target_flags.find('+') != std::string::npos;
    if (!variant) {
        if (source_flags.find('+') != std::string::npos) r.source_block = steps.optional(66);
        r.selection = steps.optional(67);
    }
    r.block = steps.optional(68);
    if (!variant && target_flags.find('!') != std::string::npos) {
        std::string second = steps.optional(68);
        if (!second.empty()) r.block = r.block.empty() ? second : r.block + ";" + second;
    }
    CopyResult res = restrict_relation(r, *env.relations);
    env.output->line(std::to_string(res.written) + " / " + std::to_string(res.read));
}

void run_union(Steps& steps, const CommandInfo& c, CommandEnvironment& env) {
    SwitchSlots slots;
    std::string definition = first_answer(steps, 25, c, slots);
    std::string target = steps.required(26);
    std::vector<std::string> sources;
    while (std::optional<std::string> s = steps.until_empty(27)) sources.push_back(*s);
    CopyResult res = union_files(definition, target, sources, *env.relations);
    env.output->line(std::to_string(res.written));
}

void run_sum(Steps& steps, const CommandInfo& c, CommandEnvironment& env) {
    SwitchSlots slots;
    SumRequest r;
    auto [source, source_flags] = relation_flags(first_answer(steps, 38, c, slots), ">");
    r.source = source;
    r.joined = joined_parts(steps, source_flags);
    auto [target, flags] = relation_flags(steps.required(39), "+");
    r.target = target;
    r.append = !flags.empty();
    r.keys = steps.required(40);
    r.summed = list_items(steps.optional(41, "!"));
    r.into = list_items(steps.optional(42, "!"));
    std::vector<std::string> counter = list_items(steps.optional(43, "!"));
    if (counter.size() > 1) throw TarvoError(kErrorListLength, "sum");
    if (!counter.empty()) r.counter = counter.front();
    r.selection = steps.optional(44);
    r.input_block = steps.optional(45);
    r.running_block = steps.optional(46);
    r.final_block = steps.optional(47);
    CopyResult res = aggregate(r, *env.relations);
    env.output->line(std::to_string(res.written) + " / " + std::to_string(res.read));
}

void run_join(Steps& steps, const CommandInfo& c, CommandEnvironment& env) {
    SwitchSlots slots;
    JoinRequest r;
    r.extended = first_answer(steps, 28, c, slots);
    r.extending = steps.required(29);
    auto [result, flags] = relation_flags(steps.required(30), "+");
    r.result = result;
    r.append = !flags.empty();
    auto [keys, key_flags] = split_flags(steps.required(31), "!");
    r.keys = keys;
    std::string on_error = steps.optional(32);
    if (!key_flags.empty()) r.other_keys = on_error;
    r.error_title = steps.optional(33);
    r.select1 = steps.optional(34);
    r.select2 = steps.optional(35);
    r.block = steps.optional(36);
    r.select3 = steps.optional(37);
    r.keep_unmatched = slots.has("vv", c.switches);
    JoinResult res = join_relations(r, *env.relations, *env.output);
    env.output->line(std::to_string(res.written) + " / " + std::to_string(res.read));
}

// inf, tst: a switch list before the relation may name an output ("ok:0.
// prn" prints the display, "preview" shows it in the print preview).
void run_display(Steps& steps, const CommandInfo& c, CommandEnvironment& env) {
    std::string first = steps.required(12);
    ListSwitches sw;
    if (looks_like_list_switches(first)) {
        sw = read_list_switches(first, c.switches);
        first = steps.required(12);
    }
    auto [spec, flags] = relation_flags(first, "+");
    std::string selection = flags.empty() ? steps.optional(15) : std::string();
    if (sw.list_file.empty()) {
        display_relation(spec, selection, !flags.empty(), *env.relations, *env.output);
        return;
    }
    std::unique_ptr<print::PrintOutput> out = open_list_output(env.list_outputs, sw);
    print::PagedOutput paged(*out, layout_from(sw, print::PageLayout{}));
    display_relation(spec, selection, !flags.empty(), *env.relations, paged);
    out->finish();
}

// pip: the information display of a file (step 79, a name with its
// extension): a relation's counts, file type, stamps and structure, a
// container's sub-files, a dBase table, any other file as its text.
void run_file_information(Steps& steps, const CommandInfo& c, CommandEnvironment& env) {
    SwitchSlots slots;
    std::string name = first_answer(steps, 79, c, slots);
    for (const std::string& line : rel::relation_information(name, *env.relations)) env.output->line(line);
}

// cpo: a definition source (.rsd) compiled into an .rdf and an empty .rda
// for each relation it defines, each reported with its record length.
void run_definition_source(Steps& steps, const CommandInfo& c, CommandEnvironment& env) {
    SwitchSlots slots;
    std::string name = first_answer(steps, 71, c, slots);
    // A data file it replaces is opened exclusively first: one in use here or
    // at another station is refused (53) and nothing is written.
    auto exclusive = [](const std::string& path) -> std::shared_ptr<void> {
        return std::make_shared<rel::SharedFile>(rel::open_shared(path, true, true, rel::SharingSettings{}));
    };
    for (const rel::CompiledRelation& r : rel::compile_source_file(name, *env.relations, exclusive))
        env.output->line(std::to_string(r.record_words) + from_utf8(" slov délka věty"));
}

// cmt: the records of a foreign file (step 62) read through the definition
// made from its description (step 64; `+`: an arithmetic block over each
// input record follows), then restricted into the target as by zuz.
void run_foreign_conversion(Steps& steps, const CommandInfo& c, CommandEnvironment& env) {
    SwitchSlots slots;
    std::string file = first_answer(steps, 62, c, slots);
    // An XML document brings its own structure: the definition's name is not
    // used, its `+` still asks for the block over each input record.
    const bool document = file.size() > 4 && rel::extension_of(file) == "xml";
    auto [definition, definition_flags] = relation_flags(document ? steps.optional(64) : steps.required(64), "+\"<");
    RestrictRequest r;
    // The definition's flags ('"', '<') say how the foreign records end.
    std::string line_end;
    for (char f : definition_flags)
        if (f == '"' || f == '<') line_end += f;
    std::size_t plus = definition.find_last_not_of("+\"<");
    r.source = document ? file : definition.substr(0, plus + 1) + line_end + " \"" + file + "\"";
    if (definition_flags.find('+') != std::string::npos) r.source_block = steps.optional(66);
    auto [target, target_flags] = relation_flags(steps.required(65), "+!\"<");
    r.target = target;
    r.append = target_flags.find('+') != std::string::npos;
    r.selection = steps.optional(67);
    r.block = steps.optional(68);
    CopyResult res = restrict_relation(r, *env.relations);
    env.output->line(std::to_string(res.written) + " / " + std::to_string(res.read));
}

// cob: the text definition of a foreign file (a dBase table or a
// foreign-file description), written beside it.
void run_foreign_definition(Steps& steps, const CommandInfo& c, CommandEnvironment& env) {
    SwitchSlots slots;
    std::string name = first_answer(steps, 6, c, slots);
    env.output->line(foreign::write_foreign_definition(name, *env.relations));
}

void run_type(Steps& steps, const CommandInfo& c, CommandEnvironment& env, int step) {
    // A switch list may name the output ("ok:0. prn" prints the files).
    std::string pattern = steps.required(step);
    ListSwitches sw;
    if (looks_like_list_switches(pattern)) {
        sw = read_list_switches(pattern, c.switches);
        pattern = steps.required(step);
    }
    if (sw.list_file.empty()) {
        type_files(pattern, *env.output);
        return;
    }
    std::unique_ptr<print::PrintOutput> out = open_list_output(env.list_outputs, sw);
    type_files(pattern, *out);
    out->finish();
}

void run_export(Steps& steps, const CommandInfo& c, CommandEnvironment& env) {
    SwitchSlots slots;
    auto [view, flags] = split_flags(first_answer(steps, 19, c, slots), "!+");
    std::string path = view;
    if (path.find('.') == std::string::npos) path += ".rvs";
    std::string relation;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw TarvoError(kErrorOpen, path);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (rel::parse_view_file(text).reference.empty()) relation = steps.required(20);
    }
    std::string selection = flags.find('+') != std::string::npos ? steps.optional(21) : std::string();
    std::string output = steps.required(22);
    std::uint32_t n = export_through_view(path, view, relation, selection, output, *env.relations);
    env.output->line(std::to_string(n));
}

// ins: steps 28-31 of `spo`: the parents, the children, the result (`+`
// appends) and the key list both share.
void run_tree_join(Steps& steps, const CommandInfo& c, CommandEnvironment& env) {
    SwitchSlots slots;
    TreeJoinRequest r;
    r.parents = first_answer(steps, 28, c, slots);
    r.children = steps.required(29);
    auto [result, flags] = relation_flags(steps.required(30), "+");
    r.result = result;
    r.append = !flags.empty();
    r.keys = steps.required(31);
    TreeJoinResult res = tree_join(r, *env.relations, *env.output);
    env.output->line(std::to_string(res.parents) + " + " + std::to_string(res.children) + " / " +
                     std::to_string(res.orphans));
}

}  // namespace

bool run_command(int number, AnswerSource& answers, CommandEnvironment& env) {
    CommandInfo c = command_by_number(number);
    // A block written over several lines reaches its step as one answer.
    BlockAnswers block_answers(answers);
    Steps steps(block_answers);
    try {
        switch (number) {
        case 0: run_view_update(steps, c, env); break;
        case 1: run_arithmetic_update(block_answers, env); break;
        case 5: run_virtual_display(block_answers, env); break;
        case 9: run_view_display(block_answers, env); break;
        case 23: run_fixed_output(steps, c, env); break;
        case 30: run_index(steps, env); break;
        case 31: run_interactive_display(steps, env); break;
        case 2: run_foreign_conversion(steps, c, env); break;
        case 3: run_foreign_definition(steps, c, env); break;
        case 4: run_definition_source(steps, c, env); break;
        case 8:   // inf
        case 35:  // tst
            run_display(steps, c, env);
            break;
        case 26: run_file_information(steps, c, env); break;
        case 10: run_calculator(steps, env); break;
        case 11: run_export(steps, c, env); break;
        case 12: run_source_listing(answers, env); break;
        case 13: run_table_listing(answers, env); break;
        case 17: run_report_listing(answers, env); break;
        case 19: run_type(steps, c, env, 93); break;
        case 14: run_union(steps, c, env); break;
        case 15: run_join(steps, c, env); break;
        case 16: run_sum(steps, c, env); break;
        case 18: run_sort(steps, c, env); break;
        case 24: run_restrict(steps, c, env, false); break;
        case 32: run_restrict(steps, c, env, true); break;
        case 38: run_csv_import(steps, c, env); break;
        case 39: run_tree_join(steps, c, env); break;
        case 40: run_tree_sort(steps, env); break;
        case 41: run_xml_tool(block_answers, c, env); break;
        case 42: run_xml_export(block_answers, c, env); break;
        case 28:  // pro: the procedure goes on
        case 34:  // spr: nothing
            break;
        default: throw TarvoError(kErrorUnknownCommand, std::string(c.name));
        }
    } catch (const CommandDropped&) {
        return false;
    }
    return true;
}

}  // namespace tarvo::ops
