/*
 * Prints the `tbn` table report. run_report_listing gathers steps 97-116 through a wrapper that
 * hides usage prompts, then calls print_report once per copy. print_report compiles every block
 * and the selection, then reads the relation once. For each live record it runs the blocks, tests
 * the selection, updates the sums at every group level and prints a line. Print blocks append
 * their lines to a shared buffer that is flushed into the paged output, and the page heading
 * callback sets that buffer aside while the heading block runs.
 */
#include "relations/operations/report_listing.h"

#include <cstring>
#include <ctime>
#include <memory>

#include "platform/codepages/code_page.h"
#include "host/messages/tarvo_error.h"
#include "language/blocks/block_compiler.h"
#include "language/blocks/block_runner.h"
#include "relations/codecs/structure_fields.h"
#include "language/values/number.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/record_stream.h"
#include "relations/operations/answer_text.h"
#include "relations/operations/command_table.h"
#include "relations/operations/list_switches.h"
#include "relations/operations/record_flow.h"
#include "relations/operations/selection_modes.h"

namespace tarvo::ops {
namespace {



// Hides the usage prompts: `tbn` shows questions only.
class QuestionsOnly final : public AnswerSource {
public:
    explicit QuestionsOnly(AnswerSource& inner) : inner_(inner) {}
    // Works on a copy, so the caller's step text keeps its usage prompt; only the inner source
    // sees it cleared.
    std::optional<std::string> next(const StepText& step) override {
        StepText t = step;
        t.usage.clear();
        return inner_.next(t);
    }

private:
    AnswerSource& inner_;
};

// Splits on commas and blanks alike; consecutive separators give empty pieces, which are dropped,
// so "a, b." yields {"a", "b"}.
std::vector<std::string> names(std::string_view list) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < list.size()) {
        std::size_t e = list.find_first_of(", ", i);
        if (e == std::string_view::npos) e = list.size();
        std::string n = trim_spaces(list.substr(i, e - i));
        while (!n.empty() && n.back() == '.') n.pop_back();
        if (!n.empty()) out.push_back(n);
        i = e + 1;
    }
    return out;
}

// Print items of a print line: "text" as it stands, a field name as the
// field's value in its display width, an auxiliary variable qa-qz as its
// value, anything else as written; items are separated by one blank.
std::string print_line_text(std::string_view items, const rel::RelationStructure& s, const std::uint8_t* record,
                            const expr::AuxVariables& aux) {
    std::string out;
    std::size_t i = 0;
    auto add = [&](const std::string& piece) {
        if (!out.empty()) out += ' ';
        out += piece;
    };
    while (i < items.size()) {
        char c = items[i];
        if (c == ' ' || c == ',') {
            ++i;
            continue;
        }
        // The text runs to the next quote of the same kind, so "a 'b" c" keeps the single quote;
        // an unclosed quote takes the rest of the items.
        if (c == '"' || c == '\'') {
            std::size_t e = items.find(c, i + 1);
            if (e == std::string_view::npos) e = items.size();
            add(std::string(items.substr(i + 1, e - i - 1)));
            i = e + 1;
            continue;
        }
        std::size_t e = items.find_first_of(" ,", i);
        if (e == std::string_view::npos) e = items.size();
        std::string word(items.substr(i, e - i));
        i = e;
        const rel::FieldDescriptor* f = s.find(word);
        if (!f) {
            // Only a two-letter q-word maps to an index; `| 0x20` lowercases the letter, so "qC"
            // gives 2, and anything else gives npos.
            const std::size_t q = word.size() == 2 && (word[0] == 'q' || word[0] == 'Q')
                                      ? static_cast<std::size_t>((word[1] | 0x20) - 'a')
                                      : std::string::npos;
            // A q-variable beyond the declared count falls through and is printed as written.
            if (q < 26 && q < aux.numbers.size()) {
                add(q < aux.is_text.size() && aux.is_text[q] ? aux.texts[q] : aux.numbers[q].to_string());
                continue;
            }
            add(word);
            continue;
        }
        std::string v = trim_spaces(rel::format_field(s, *f, record));
        // A negative display width counts by its magnitude, and zero falls back to the stored
        // width. Numbers pad on the left, so "12" at width 5 prints "   12"; longer values are not
        // cut.
        int w = f->display < 0 ? -f->display : f->display;
        if (w == 0) w = f->width();
        if (v.size() < static_cast<std::size_t>(w)) {
            bool right = rel::value_class(*f) == rel::ValueClass::Number;
            std::string pad(static_cast<std::size_t>(w) - v.size(), ' ');
            v = right ? pad + v : v + pad;
        }
        add(v);
    }
    return out;
}

}  // namespace

std::uint32_t print_report(const ReportRequest& r, rel::RelationContext& ctx, print::PrintOutput& out,
                           print::PageLayout layout, print::PrintOutput& messages) {
    Source src = open_source(r.relation, ctx);
    const rel::RelationStructure& s = src.file->structure();
    expr::StructureFields fields(s);
    expr::AuxVariables aux;
    // With no count, no auxiliary variables are declared, and q-words in print items stay literal
    // text.
    if (r.aux_count > 0) aux.declare(r.aux_count);
    expr::ArithMachine machine;
    machine.set_aux(&aux);
    expr::SelectionContext selection_ctx;
    selection_ctx.relation = &fields;
    selection_ctx.arith = &machine;
    blocks::BlockOptions o;
    o.relation = &fields;
    o.aux = &aux;
    apply_selection_modes(o);
    // Everything is compiled before anything is printed.
    blocks::CompiledBlock before = blocks::compile_block_lines(r.before_selection, true, o);
    blocks::CompiledBlock row = blocks::compile_block_lines(r.row_block, false, o);
    blocks::CompiledBlock before_print = blocks::compile_block_lines(r.print_block, false, o);
    blocks::CompiledBlock page = blocks::compile_block_lines(r.page_block, true, o);
    blocks::CompiledBlock line = blocks::compile_block_lines(r.line_block, true, o);
    // A blank selection leaves `select` null, and every live record counts as selected.
    std::unique_ptr<expr::ConditionList> select;
    if (!trim_spaces(r.selection).empty()) {
        expr::LineCursor in{r.selection, r.selection.find_first_not_of(' ')};
        expr::SelectionOptions so;
        so.relation = &fields;
        so.aux = &aux;
        apply_selection_modes(so);
        select = std::make_unique<expr::ConditionList>(expr::compile_selection(in, so));
        selection_ctx.prepare(*select);
    }
    // Conditions inside the blocks need the same preparation as the main selection before any
    // block runs.
    for (const blocks::CompiledBlock* b : {&before, &row, &before_print, &page, &line})
        for (const expr::ConditionList& l : b->selections) selection_ctx.prepare(l);
    std::vector<const rel::FieldDescriptor*> summed, keys;
    for (const std::string& n : r.summed) summed.push_back(&field_named(s, n));
    for (const std::string& n : r.keys) keys.push_back(&field_named(s, n));

    // An empty relation returns before any page or heading is produced; the caller then prints no
    // further copies.
    if (src.file->record_count() == 0) {
        messages.line(from_utf8("Prázdná relace"));
        return 0;
    }
    // `rec` is the working copy that blocks may change; `shown` keeps the last selected record for
    // the page heading block.
    std::vector<std::uint8_t> rec(s.record_bytes), shown(s.record_bytes);
    // The print callback formats from `current`. It is normally `rec` and points to `shown` only
    // while a heading is built.
    const std::uint8_t* current = rec.data();
    std::vector<std::string> printed;  // lines a print block gave
    blocks::BlockContext bc;
    bc.selection = &selection_ctx;
    bc.arith = &machine;
    bc.print = [&](std::string_view items) { printed.push_back(print_line_text(items, s, current, aux)); };

    // The default width is written back so PagedOutput and heading_line use the same width.
    const int width = layout.width > 0 ? layout.width : 80;
    layout.width = width;
    std::string date = r.date;
    if (date.empty()) {
        std::time_t now = std::time(nullptr);
        std::tm t{};
        ::localtime_r(&now, &t);
        // A date left unanswered is taken from the local clock as month and four-digit year joined
        // by a dot.
        date = std::to_string(t.tm_mon + 1) + "." + std::to_string(t.tm_year + 1900);
    }
    // PagedOutput calls this with each page number. The heading is the title line, the second
    // title line, the page block's lines and a blank line.
    layout.heading = [&](int number) {
        std::vector<std::string> head{print::heading_line(r.title, from_utf8("Strana ") + std::to_string(number), width),
                                      print::heading_line(r.second_title, date, width)};
        if (!page.empty()) {
            // The heading shows the record of the line that starts the page.
            std::vector<std::string> outer = std::move(printed);
            printed.clear();
            current = shown.data();
            blocks::run_block(page, shown.data(), bc);
            current = rec.data();
            head.insert(head.end(), printed.begin(), printed.end());
            printed = std::move(outer);
        }
        head.emplace_back();
        return head;
    };
    print::PagedOutput list(out, layout);

    // sums[level][field]: level 0 the whole report, level k the group of key k.
    const std::size_t levels = keys.size() + 1;
    std::vector<std::vector<std::int64_t>> sums(levels, std::vector<std::int64_t>(summed.size()));
    // Trimmed key values of the previous selected record; they label the sum lines when their
    // group closes.
    std::vector<std::string> group_keys(keys.size());
    auto flush = [&]() {
        // The buffer is emptied before printing, because printing may start a page whose heading
        // block appends to `printed`.
        std::vector<std::string> lines = std::move(printed);
        printed.clear();
        for (const std::string& l : lines) list.line(l);
    };
    // Totals are printed with each field's decimals, and the level is then zeroed so the next
    // group at that level starts from nothing.
    auto sum_line = [&](std::size_t level, const std::string& label) {
        std::string text = label;
        for (std::size_t i = 0; i < summed.size(); ++i)
            text += "  " + summed[i]->name + ": " + Number(sums[level][i], summed[i]->decimals()).to_string();
        list.line(text);
        std::fill(sums[level].begin(), sums[level].end(), 0);
    };
    // Closes the groups from the innermost out to `level`.
    auto close_groups = [&](std::size_t level) {
        // Levels are closed from the innermost key outward. With three keys, close_groups(1)
        // prints level 3 (label group_keys[2]) and then level 2 (label group_keys[1]).
        for (std::size_t k = keys.size(); k > level; --k)
            sum_line(k, from_utf8("Součet ") + group_keys[k - 1]);
    };

    std::uint32_t selected = 0;
    SourceCursor cursor(src);
    while (const std::uint8_t* raw = cursor.next()) {
        // Deleted records are skipped before any block runs and are never counted or summed.
        if (rel::record_deleted(s, raw)) continue;
        // Blocks work on a copy, not on the cursor's buffer.
        std::memcpy(rec.data(), raw, rec.size());
        if (!before.empty()) {
            blocks::run_block(before, rec.data(), bc);
            // Lines of the before-selection block are printed even when the record then fails the
            // selection.
            flush();
        }
        if (select && !expr::evaluate_selection(*select, rec.data(), selection_ctx)) continue;
        if (!row.empty()) blocks::run_block(row, rec.data(), bc);
        // A change of key k closes the groups of k and every key inside it.
        for (std::size_t k = 0; k < keys.size(); ++k) {
            std::string v = trim_spaces(rel::format_field(s, *keys[k], rec.data()));
            // The first selected record has no previous group. The first key that differs closes
            // its own group and every inner one, and `break` stops outer keys being checked again.
            // With keys A,B, a change of B alone closes only B's group, while a change of A closes
            // B and then A.
            if (selected > 0 && v != group_keys[k]) {
                close_groups(k);
                break;
            }
        }
        // Keys are stored only after closing, so the sum lines carry the old values.
        for (std::size_t k = 0; k < keys.size(); ++k) group_keys[k] = trim_spaces(rel::format_field(s, *keys[k], rec.data()));
        for (std::size_t i = 0; i < summed.size(); ++i) {
            // A field without a readable number adds zero. Each value is added at every level,
            // including the report total.
            std::int64_t n = rel::get_number(*summed[i], rec.data()).value_or(0);
            for (auto& level : sums) level[i] += n;
        }
        ++selected;
        std::memcpy(shown.data(), rec.data(), rec.size());
        // Without every_record, records are still counted and summed, but only the sum lines are
        // printed.
        if (!r.every_record) continue;
        if (!before_print.empty()) blocks::run_block(before_print, rec.data(), bc);
        if (line.empty()) {
            std::string text;
            // Only the first user_fields fields are printed. Each name goes through
            // print_line_text so it gets the field's display width and alignment.
            for (const rel::FieldDescriptor& f : s.fields) {
                if (&f - s.fields.data() >= s.user_fields) break;
                text += print_line_text(f.name, s, rec.data(), aux) + ' ';
            }
            list.line(trim_spaces(text));
        } else {
            blocks::run_block(line, rec.data(), bc);
            flush();
        }
    }
    if (selected == 0) {
        messages.line(from_utf8("Požadovaná sestava (protokol) je prázdná"));
        return 0;
    }
    // Group sum lines print even with no summed fields, then carrying only their label; the total
    // line needs at least one summed field.
    close_groups(0);
    if (!summed.empty()) sum_line(0, from_utf8("Celkem"));
    list.finish();
    return selected;
}

void run_report_listing(AnswerSource& answers, CommandEnvironment& env) {
    QuestionsOnly quiet(answers);
    Steps steps(quiet);
    CommandInfo c = command_by_number(17);
    // The first answer may be list switches; in that case the relation name is asked again on the
    // same step.
    std::string first = steps.required(97);
    ListSwitches sw;
    if (looks_like_list_switches(first)) {
        sw = read_list_switches(first, c.switches);
        first = steps.required(97);
    }
    ReportRequest r;
    r.relation = first;
    print::PageLayout layout;
    // Repeats the step until it gets an empty answer, which gives the fallback, or a whole number
    // within [low, high]; other answers ask again.
    auto number = [&](int step, int fallback, int low, int high) {
        for (;;) {
            std::string a = steps.optional(step);
            if (a.empty()) return fallback;
            std::optional<int> n = whole_number(a);
            if (n && *n >= low && *n <= high) return *n;
        }
    };
    layout.page_lines = number(98, 60, 0, 999);
    r.title = steps.optional(99);
    layout.margin = number(100, 0, 0, 200);
    layout.width = number(101, 80, 5, 280);
    layout.first_page = number(102, 1, 1, 99999);
    r.date = steps.optional(103);
    r.second_title = steps.optional(104);
    std::string every = steps.optional(105, "a");
    // The default answer "a" prints every record; only an answer starting with n or N turns it
    // off.
    r.every_record = every.empty() || (every[0] != 'n' && every[0] != 'N');
    int key_count = number(106, 0, 0, 9);
    r.aux_count = number(107, 0, 0, 999);
    r.copies = number(108, 1, 1, 99);
    r.summed = names(steps.optional(109));
    r.keys = names(steps.optional(110));
    // A nonzero key count must match the number of listed keys, and zero takes the count from the
    // list.
    if (key_count > 0 && static_cast<std::size_t>(key_count) != r.keys.size()) throw TarvoError(kErrorListLength, "tbn");
    if (key_count == 0 && !r.keys.empty()) key_count = static_cast<int>(r.keys.size());
    // Print and count blocks: one answer line each (a block form reads on to its end line).
    auto block = [&](int step) {
        std::vector<std::string> lines;
        std::string a = steps.optional(step);
        if (a.empty()) return lines;
        // A block already gathered into one answer keeps its lines apart by '\n'.
        for (std::size_t i = 0; i <= a.size();) {
            std::size_t e = std::min(a.find('\n', i), a.size());
            lines.push_back(a.substr(i, e - i));
            i = e + 1;
        }
        auto starts = [&](const char* p) { return a.rfind(p, 0) == 0; };
        bool form = starts(".bpr") || starts(".begin_print") || starts(".bco") || starts(".begin_count") || starts(".bpco");
        // A block opened on a single answer line is read on, line by line, until its end marker or
        // until until_empty returns nothing.
        if (form && lines.size() == 1) {
            while (std::optional<std::string> more = steps.until_empty(-step)) {
                lines.push_back(*more);
                std::string t = trim_spaces(*more);
                if (t == ".epr" || t == ".end_print" || t == ".eco" || t == ".end_count" || t == ".epco") break;
            }
        }
        return lines;
    };
    r.before_selection = block(111);
    r.selection = steps.optional(112);
    r.row_block = block(113);
    r.print_block = block(114);
    r.page_block = block(115);
    r.line_block = block(116);
    // The list switches are applied on top of the layout answered in the steps.
    layout = layout_from(sw, layout);
    std::unique_ptr<print::PrintOutput> file;
    if (!sw.list_file.empty()) file = open_list_output(env.list_outputs, sw);
    print::PrintOutput& out = file ? static_cast<print::PrintOutput&>(*file) : *env.output;
    std::uint32_t selected = 0;
    for (int copy = 0; copy < r.copies; ++copy) {
        // Each copy after the first starts on a new page of the same output.
        if (copy > 0) out.page_break();
        selected = print_report(r, *env.relations, out, layout, *env.output);
        // A copy that selects nothing prints the empty message once, and no further copies follow.
        if (selected == 0) break;
    }
    // The list file is finished only when its last copy selected records.
    if (file && selected > 0) file->finish();
}

}  // namespace tarvo::ops
