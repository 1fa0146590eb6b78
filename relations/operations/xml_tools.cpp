/*
 * Carries out three commands. `xml` reads a whole XML document, takes its tree structure from a
 * definition file or derives it from the text, and then either writes that structure (as text or
 * as an image) or loads the document's records into a relation file. `eml` reads a tree-structured
 * relation and writes it as XML, optionally with item values computed by expressions and with head
 * and tail text printed by blocks. `trs` sorts group occurrences inside a relation's records and
 * writes the relation back to the same file. Answers are taken one question at a time, and a first
 * answer that is a switch list changes which later questions are asked. Failures throw TarvoError,
 * or CommandDropped for an empty required answer.
 */
#include "relations/operations/xml_tools.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <limits>

#include "host/messages/tarvo_error.h"
#include "platform/codepages/code_page.h"
#include "relations/files/file_io.h"
#include "relations/files/relation_reference.h"
#include "language/blocks/block_compiler.h"
#include "language/blocks/block_runner.h"
#include "language/expr/arith.h"
#include "relations/codecs/structure_fields.h"
#include "relations/operations/answer_text.h"
#include "relations/operations/block_answers.h"
#include "relations/operations/print_items.h"
#include "relations/operations/selection_modes.h"
#include "relations/operations/switch_list.h"
#include "relations/xmldoc/document_text.h"
#include "relations/xmldoc/group_sort.h"
#include "relations/xmldoc/structure_derivation.h"
#include "relations/xmldoc/tree_file.h"
#include "relations/xmldoc/tree_records.h"
#include "relations/xmldoc/xml_export.h"

namespace tarvo::ops {
namespace {

using namespace tarvo::xmldoc;

constexpr int kErrorBadGroup = 411;
constexpr int kErrorGroupMissing = 409;
constexpr int kErrorCreate = 100;
constexpr int kErrorNoDocument = 44;
// A document is read whole; larger ones are refused before anything is allocated.
constexpr std::size_t kDocumentLimit = std::size_t{1} << 31;

// One answer to a question of the tool's own: nullopt when the answers have
// ended; trimmed.
std::optional<std::string> ask(AnswerSource& answers, const char* question_utf8) {
    // The question is converted from UTF-8 to the program's text before it is handed to the answer
    // source.
    StepText step;
    step.question = from_utf8(question_utf8);
    std::optional<std::string> a = answers.next(step);
    if (!a) return std::nullopt;
    return trim_white(*a);
}

// Unlike ask, running out of answers is an error here, and an empty answer drops the whole command
// rather than returning an empty name.
std::string required(AnswerSource& answers, const char* question_utf8) {
    std::optional<std::string> a = ask(answers, question_utf8);
    if (!a) throw TarvoError(0, from_utf8("Málo parametrů"));
    if (a->empty()) throw CommandDropped{};
    return *a;
}

// The words of an answer; a name in double quotes may hold blanks.
std::vector<std::string> words(const std::string& line) {
    // An opening quote with no closing quote takes the rest of the line as one word; i then passes
    // the end and the loop stops.
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        if (i >= line.size()) break;
        if (line[i] == '"') {
            std::size_t e = line.find('"', i + 1);
            if (e == std::string::npos) e = line.size();
            out.push_back(line.substr(i + 1, e - i - 1));
            i = e + 1;
        } else {
            std::size_t e = line.find(' ', i);
            if (e == std::string::npos) e = line.size();
            out.push_back(line.substr(i, e - i));
            i = e;
        }
    }
    return out;
}

// A switch that is absent gives nullopt, and one given without a value counts as 1. Only up to
// nine digits are accepted, so std::stol cannot overflow a long; for example "dx:25" gives 25,
// while "dx:2a" or a ten-digit value throws kErrorSwitch.
std::optional<long> switch_number(const SwitchSlots& slots, std::string_view code, std::string_view table) {
    std::optional<std::string> v = slots.value(code, table);
    if (!v) return std::nullopt;
    if (v->empty()) return 1;
    if (v->size() > 9 || v->find_first_not_of("0123456789") != std::string::npos)
        throw TarvoError(kErrorSwitch, std::string(code) + ":" + *v);
    return std::stol(*v);
}

// "a\b, c/d." : paths separated by "," and ended by "."; 411 for anything else.
std::vector<std::vector<std::string>> path_list(const std::string& text) {
    // Example: "a\b, c." gives {{"a","b"},{"c"}}. A missing final ".", an empty item such as
    // "a,,b." or "a,.", an empty name as in "a\\b.", or a name holding a blank, dot or comma
    // throws 411.
    std::string t = text;
    if (t.empty() || t.back() != '.') throw TarvoError(kErrorBadGroup, text);
    t.pop_back();
    std::vector<std::vector<std::string>> out;
    std::size_t i = 0;
    // The test uses <= so that the text after the last comma is still read as an item; i passes
    // t.size() only after that item.
    while (i <= t.size()) {
        std::size_t e = t.find(',', i);
        if (e == std::string::npos) e = t.size();
        std::string item = trim_white(t.substr(i, e - i));
        if (item.empty()) throw TarvoError(kErrorBadGroup, text);
        std::vector<std::string> names;
        std::size_t k = 0;
        while (k <= item.size()) {
            std::size_t f = item.find_first_of("\\/", k);
            if (f == std::string::npos) f = item.size();
            std::string n = item.substr(k, f - k);
            if (n.empty() || n.find_first_of(" .,") != std::string::npos) throw TarvoError(kErrorBadGroup, text);
            names.push_back(n);
            k = f + 1;
        }
        out.push_back(names);
        i = e + 1;
    }
    return out;
}

// The multiplication saturates: if a*b would overflow, the result is the largest uint64 value, so
// a size limit can never wrap round to a small number.
std::uint64_t times(std::uint64_t a, std::uint64_t b) {
    if (a && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
    return a * b;
}

// The data file a relation specification names: as written when it has an
// extension, else with ".rda"; found along the search path.
std::string relation_data_path(const std::string& spec, rel::RelationContext& ctx) {
    // A name that already has an extension is left as written; the mapped path is used only when
    // the search path finds nothing.
    std::string name = trim_white(spec);
    if (rel::extension_of(name).empty()) name += ".rda";
    std::string found = rel::find_on_search_path(ctx, name);
    return found.empty() ? rel::map_path(ctx, name) : found;
}

// What a conditional print block prints, run once without a record, as UTF-8
// lines.
std::string printed_block(const std::string& text) {
    // A blank block prints nothing, so no compiling happens for an absent head or tail.
    if (trim_white(text).empty()) return {};
    rel::RelationStructure none;
    expr::StructureFields fields(none);
    std::vector<std::string> lines = blocks::split_block_lines(text);
    // The first line goes straight to compile_print_block, and the supplier hands out the
    // following lines, starting at index 1, until they run out.
    std::size_t at = 1;
    blocks::LineSupplier more = [&]() -> std::optional<std::string> {
        if (at >= lines.size()) return std::nullopt;
        return lines[at++];
    };
    blocks::BlockOptions o;
    o.relation = &fields;
    apply_selection_modes(o);
    blocks::CompiledBlock block = blocks::compile_print_block(lines.front(), more, o);
    PrintItems items(none, fields);
    expr::ArithMachine machine;
    expr::SelectionContext sel;
    sel.relation = &fields;
    sel.arith = &machine;
    blocks::BlockContext ctx;
    ctx.selection = &sel;
    ctx.arith = &machine;
    // The block runs against an empty structure, so a small zeroed buffer serves as the record for
    // formatting and for running.
    std::uint8_t record[16] = {};
    std::string out;
    ctx.print = [&](std::string_view line) {
        std::string l = items.format(line, record);
        while (!l.empty() && (l.back() == ' ' || l.back() == '\n' || l.back() == '\r')) l.pop_back();
        out += to_utf8(l) + "\n";
    };
    // A block run inside a loop pass sees that pass's state as well.
    if (const auto* pass = current_loop_pass()) ctx.loop_pass = *pass;
    blocks::run_block(block, record, ctx);
    return out;
}

// The line a failed answer shows before the question is asked again.
std::string error_line(const TarvoError& e) {
    char number[8];
    // Only the last three digits are shown, padded with zeros; for example error 44 is shown as
    // "044".
    std::snprintf(number, sizeof number, "%03d", e.number() % 1000);
    std::string text = from_utf8("Chyba číslo ") + number;
    return e.detail().empty() ? text : text + ": " + e.detail();
}

// `kb`: values of items computed by expressions in place of the stored ones.
// An identifier line is the item's name (or path, "a\\b") and after a blank
// the expression; "/" ends the lines.
class ComputedItems {
public:
    void add_line(const std::string& line) {
        // The name is the text before the first blank, or the whole line when there is no blank;
        // in that case the expression is empty and the line throws 411.
        std::size_t blank = line.find(' ');
        std::string name = line.substr(0, blank);
        std::string expression = blank == std::string::npos ? std::string() : trim_white(line.substr(blank + 1));
        if (expression.empty()) throw TarvoError(kErrorBadGroup, line);
        lines_.push_back({name, expression});
    }
    bool empty() const { return lines_.empty(); }
    // Finds the items and compiles the expressions: 409 for a name the
    // structure lacks, the expression's own error for one that does not compile.
    void compile(const TreeStructure& s) {
        options_.relation = &fields_;
        for (const auto& [name, expression] : lines_) {
            int item = s.find_path(name);
            if (item < 0 || !s.items[static_cast<std::size_t>(item)].has_value()) throw TarvoError(kErrorGroupMissing, name);
            // A closing parenthesis is added because the expression is compiled in Parenthesized
            // mode. If the cursor stops before the end of that text, the expression has text left
            // over and error 54 is thrown.
            const std::string text = expression + ")";
            expr::LineCursor in{text};
            std::shared_ptr<expr::ArithBlock> block = expr::compile_arithmetic(in, expr::ArithMode::Parenthesized, options_);
            if (in.pos != text.size()) throw TarvoError(54, expression);
            // Blocks are keyed by the item's number in the structure, which is the key that
            // value() is asked with during export.
            blocks_[s.items[static_cast<std::size_t>(item)].number] = std::move(block);
        }
    }
    std::optional<std::string> value(std::uint32_t item) {
        auto it = blocks_.find(item);
        if (it == blocks_.end()) return std::nullopt;
        // The expression runs against a two-byte empty record, because it was compiled against an
        // empty structure. Its result is text when the last value is text, and otherwise the
        // number written as text.
        machine_.run(*it->second, record_);
        return machine_.last_is_text() ? std::string(machine_.last_text()) : machine_.last_number().to_string();
    }

private:
    std::vector<std::pair<std::string, std::string>> lines_;
    rel::RelationStructure empty_;
    expr::StructureFields fields_{empty_};
    expr::ArithOptions options_;
    expr::ArithMachine machine_;
    std::map<std::uint32_t, std::shared_ptr<expr::ArithBlock>> blocks_;
    std::uint8_t record_[2] = {0, 0};
};

}  // namespace

void run_xml_tool(AnswerSource& answers, const CommandInfo& c, CommandEnvironment& env) {
    rel::RelationContext& ctx = *env.relations;
    // "q5" is appended so that the encoding switch is read even when the command's own switch
    // table lacks it.
    const std::string table = std::string(c.switches) + "q5";
    SwitchSlots slots;
    std::string line = required(answers, "Struktura XML: ");
    if (looks_like_switch_list(line)) {
        slots = read_switch_list(line, table);
        line = required(answers, "Struktura XML: ");
    }
    auto has = [&](std::string_view code) { return switch_number(slots, code, table).has_value(); };
    const bool text_definition = has("rs"), binary_definition = has("df"), group = has("sk");
    EncodingChoice encoding;
    if (auto q5 = switch_number(slots, "q5", table)) encoding = encoding_of_switch(*q5);
    // The dx factor scales the record buffer limit below and defaults to 20; zero or a negative
    // value is refused.
    const long factor = switch_number(slots, "dx", table).value_or(20);
    if (factor < 1) throw TarvoError(kErrorSwitch, "dx");

    std::string bytes, image, definition_name;
    for (;;) {
        std::vector<std::string> names = words(line);
        if (names.empty()) throw CommandDropped{};
        std::string document_name = names.back();
        // The last word is always the document. When neither definition switch is given and there
        // are two or more words, the first word names the definition file, with ".rdf" added when
        // it has no extension.
        definition_name = !text_definition && !binary_definition && names.size() >= 2 ? names.front() : "";
        if (!definition_name.empty() && rel::extension_of(definition_name).empty()) definition_name += ".rdf";
        try {
            bytes = read_document(rel::map_path(ctx, document_name), document_name, kDocumentLimit);
            if (!definition_name.empty())
                image = read_document(rel::map_path(ctx, definition_name), definition_name, kDocumentLimit);
            break;
        } catch (const TarvoError& e) {
            // A name the user typed is asked for again; a procedure's ends the tool.
            if (e.number() != kErrorNoDocument || !answers.typed()) throw;
            env.output->line(error_line(e));
            line = required(answers, "Struktura XML: ");
        }
    }
    // Only the size of the bytes counts once they are text.
    const std::uint64_t document_size = bytes.size();
    std::string text = document_text_in_place(std::move(bytes), encoding);
    TreeStructure structure;
    bool exact = true;
    if (!definition_name.empty()) {
        structure = TreeStructure::from_image(reinterpret_cast<const std::uint8_t*>(image.data()), image.size());
    } else {
        DeriveOptions o;
        o.all_text = has("re");
        o.first_occurrence = has("po");
        o.name_length = ctx.definitions.name_length;
        structure = derive_structure(text, o);
    }

    std::string output = required(answers, "Struktura RDA: ");
    int group_item = -1;
    if (group) {
        std::string g = ask(answers, "Vybrat skupinu: ").value_or("");
        // An empty or missing group answer throws 411; a path that is not found, or that names an
        // item that is not a group, throws 409.
        if (g.empty()) throw TarvoError(kErrorBadGroup);
        group_item = structure.find_path(g);
        if (group_item < 0 || !structure.items[static_cast<std::size_t>(group_item)].group)
            throw TarvoError(kErrorGroupMissing, g);
    }
    LoadOptions load;
    // The zi switch reads the list of paths to load through path_list, so a missing or empty
    // answer throws 411.
    if (has("zi")) load.only = path_list(ask(answers, "").value_or(""));
    const std::string out_path = rel::map_path(ctx, output);
    // With rs or df only the structure (or the chosen group's subtree) is written, and no records
    // are loaded.
    if (text_definition || binary_definition) {
        TreeStructure s = group_item >= 0 ? structure.subtree(group_item) : structure;
        if (text_definition) {
            write_whole_file(out_path, s.to_text());
        } else {
            std::vector<std::uint8_t> image = s.to_image();
            write_whole_file(out_path, std::string(image.begin(), image.end()));
        }
        env.output->line(output);
        return;
    }
    // The records may take twenty times the document (`dx` times); the file
    // forty times plus a million bytes (four times for the records of a group).
    const std::uint64_t size = std::max<std::uint64_t>(document_size, 1);
    const std::uint64_t buffer = times(size, static_cast<std::uint64_t>(factor));
    const std::uint64_t file = times(size, group ? 4 : 40) + 1000000;
    load.record_limit = std::min(buffer, file);
    load.exact_names = exact;
    load.group = group_item;
    // Returns the number of records loaded, which is shown after the output name.
    const std::size_t records = load_document_into(out_path, text, structure, load, kErrorWrite);
    env.output->line(output + " (" + std::to_string(records) + ")");
}

void run_xml_export(AnswerSource& answers, const CommandInfo& c, CommandEnvironment& env) {
    rel::RelationContext& ctx = *env.relations;
    SwitchSlots slots;
    std::string relation = required(answers, "XML? ");
    if (looks_like_switch_list(relation)) {
        slots = read_switch_list(relation, c.switches);
        relation = required(answers, "XML? ");
    }
    std::string output = required(answers, "Do souboru? ");
    ExportOptions o;
    std::string head_block, tail_block;
    // zk reads two answers as head and tail print blocks and turns off the XML declaration.
    if (slots.has("zk", c.switches)) {
        head_block = ask(answers, "").value_or("");
        tail_block = ask(answers, "").value_or("");
        o.declaration = false;
    }
    o.compact = slots.has("ca", c.switches);
    if (auto nu = switch_number(slots, "nu", c.switches)) o.empty_numbers = static_cast<int>(*nu);
    if (slots.has("id", c.switches)) {
        o.root = ask(answers, "").value_or("");
        o.record = ask(answers, "").value_or("");
    }
    ComputedItems computed;
    if (slots.has("kb", c.switches)) {
        // Identifier lines up to "/" (or an empty line, or the end of the answers).
        while (std::optional<std::string> l = ask(answers, "Identifikator: ")) {
            if (l->empty() || *l == "/") break;
            computed.add_line(*l);
        }
    }
    o.omit_empty = slots.has("of", c.switches);
    TreeRelation r = read_tree_relation(relation_data_path(relation, ctx), relation);
    // The lambda keeps a reference to computed, which lives until export_xml below has returned.
    if (!computed.empty()) {
        computed.compile(r.structure);
        o.computed = [&computed](std::uint32_t item) { return computed.value(item); };
    }
    // The head and tail blocks are compiled and run only after the relation has been read, so a
    // relation that cannot be read fails before any block is run.
    o.head = printed_block(head_block);
    o.tail = printed_block(tail_block);
    std::string xml = export_xml(r, o);
    write_whole_file(rel::map_path(ctx, output), xml, kErrorCreate);
    env.output->line(output);
}

void run_tree_sort(Steps& steps, CommandEnvironment& env) {
    rel::RelationContext& ctx = *env.relations;
    // Step 91 gives the relation and step 92 the sort request.
    std::string relation = steps.required(91);
    std::string request = steps.required(92);
    const std::string path = relation_data_path(relation, ctx);
    TreeRelation r = read_tree_relation(path, relation);
    GroupSortResult res = sort_groups(r, request);
    // The sorted records replace the relation at the same path it was read from.
    write_tree_relation(path, std::move(r.structure), r.records);
    env.output->line(relation + " (" + std::to_string(res.records) + ")");
}

}  // namespace tarvo::ops
