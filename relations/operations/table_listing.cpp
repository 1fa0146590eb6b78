/*
 * Prints a relation as a column table: as paged text, as an HTML page or as an XML document.
 * run_table_listing reads the parameter steps (or the shorter `tf` form), turns the switches into
 * a TableRequest and chooses the output. print_table opens the relation with its joined parts,
 * runs the compiled block and then the selection on a copy of each record, and writes one row per
 * record. Key fields split the rows into groups; when columns are summed, each group gets a
 * subtotal and the table ends with a grand total. An unknown field is error 69, which names it.
 */
#include "relations/operations/table_listing.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/codepages/code_page.h"
#include "host/messages/tarvo_error.h"
#include "relations/codecs/structure_fields.h"
#include "language/values/number.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/record_stream.h"
#include "relations/files/relation_reference.h"
#include "relations/operations/answer_text.h"
#include "relations/operations/command_table.h"
#include "relations/operations/list_switches.h"
#include "relations/operations/record_flow.h"

namespace tarvo::ops {
namespace {

constexpr int kErrorNoField = 69;


bool numeric(const rel::FieldDescriptor& f) { return rel::value_class(f) == rel::ValueClass::Number; }

// The display width is taken without its sign. When it is 0, a number gets one character more than
// its stored width, or two when it has decimals: width 7 with 2 decimals gives 9. The result is
// never below 1.
int natural_width(const rel::FieldDescriptor& f) {
    int w = f.display < 0 ? -f.display : f.display;
    if (w == 0) w = f.width() + (numeric(f) ? 1 + (f.decimals() > 0 ? 1 : 0) : 0);
    return w > 0 ? w : 1;
}

// Cuts the value to the width, then pads it: "42" right-aligned in 5 gives "   42".
std::string cell(std::string_view value, int width, bool right) {
    std::string v(value);
    const std::size_t w = static_cast<std::size_t>(width);
    if (v.size() > w) v.resize(w);
    std::string pad(w - v.size(), ' ');
    return right ? pad + v : v + pad;
}

// total is kept only for a numeric field, and numeric fields are the ones that are right-aligned.
struct Column {
    const rel::FieldDescriptor* field;
    std::string title;
    int width;
    bool total;
    bool right;
    std::int64_t group = 0, all = 0;  // sums, scaled by the field's decimals
};

struct KeyField {
    int first, bytes;
};

std::vector<KeyField> key_fields(const rel::RelationStructure& s, std::string_view keys) {
    std::vector<KeyField> out;
    std::size_t i = 0;
    while (i < keys.size()) {
        std::size_t e = keys.find(',', i);
        if (e == std::string_view::npos) e = keys.size();
        // A name ends at its last letter, digit or '_', so a trailing mark such as "CISLO+" is
        // read as "CISLO". Empty items are skipped.
        std::string name = trim_spaces(keys.substr(i, e - i));
        while (!name.empty() && !std::isalnum(static_cast<unsigned char>(name.back())) && name.back() != '_') name.pop_back();
        if (!name.empty()) {
            const rel::FieldDescriptor* f = s.find(name);
            if (!f) throw TarvoError(kErrorNoField, name);
            out.push_back({f->first_byte(), f->byte_count()});
        }
        i = e + 1;
    }
    return out;
}

// Used only for HTML cells: text fields and kinds above 20 are aligned left, all others right.
bool left_aligned(const rel::FieldDescriptor& f) { return f.kind() == rel::kChars || f.kind() > 20; }

// XML text: the HTML escapes, but the euro sign as a character reference
// (XML knows no `&euro;`).
std::string xml_escaped(std::string_view text) {
    std::string out = html_escaped(text);
    for (std::size_t at; (at = out.find("&euro;")) != std::string::npos;) out.replace(at, 6, "&#8364;");
    return out;
}

}  // namespace

// Prefers the alias, else the definition or the data file without its path and extension:
// "C:\data\zbozi.rda" gives "zbozi". A spec that cannot be parsed is used as it stands, trimmed,
// and an empty name becomes "relace".
std::string relation_title(std::string_view spec) {
    rel::RelationRef ref;
    try {
        std::size_t pos = 0;
        ref = rel::parse_relation_reference(spec, pos);
    } catch (const TarvoError&) {
        return trim_spaces(spec);
    }
    if (!ref.alias.empty()) return ref.alias;
    std::string name = !ref.definition.empty() ? ref.definition : ref.data_file;
    if (std::size_t slash = name.find_last_of("/\\:"); slash != std::string::npos) name.erase(0, slash + 1);
    if (std::size_t dot = name.find('.'); dot != std::string::npos) name.resize(dot);
    return name.empty() ? std::string("relace") : name;
}

// Letters, '_' and code-page letters from 0x80 up are kept anywhere; digits, '-' and '.' are kept
// only after the first character. A leading digit gets a '_' before it, and any other character
// becomes '_': "2 ceny" gives "_2_ceny".
std::string xml_name(std::string_view text) {
    auto letter = [](unsigned char c) {
        return std::isalpha(c) || c == '_' || (c >= 0x80 && (class_bits(c) & kClassLetter) != 0);
    };
    std::string out;
    for (char ch : trim_spaces(text)) {
        auto c = static_cast<unsigned char>(ch);
        bool ok = letter(c) || (!out.empty() && (std::isdigit(c) || c == '-' || c == '.'));
        if (out.empty() && !ok && std::isdigit(c)) out += '_';  // a name cannot start with a digit
        out += ok || std::isdigit(c) ? ch : '_';
    }
    return out.empty() ? std::string("_") : out;
}

// Escapes the five markup characters and writes byte 128 as `&euro;`; every other byte passes
// unchanged.
std::string html_escaped(std::string_view text) {
    std::string out;
    for (char ch : text) {
        switch (static_cast<unsigned char>(ch)) {
        case '\'': out += "&apos;"; break;
        case 128: out += "&euro;"; break;
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '>': out += "&gt;"; break;
        case '<': out += "&lt;"; break;
        default: out += ch;
        }
    }
    return out;
}

// Items are split at commas or spaces. A trailing '+' asks for a total, and `:n` sets a width of
// at least 1: "CENA:10+" is field CENA, width 10, totalled. A bad width or an unknown field is
// error 69.
std::vector<TableColumn> parse_table_columns(std::string_view answer, const rel::RelationStructure& s) {
    std::vector<TableColumn> out;
    std::size_t i = 0;
    while (i < answer.size()) {
        std::size_t e = answer.find_first_of(", ", i);
        if (e == std::string_view::npos) e = answer.size();
        std::string item = trim_spaces(answer.substr(i, e - i));
        i = e + 1;
        if (item.empty()) continue;
        TableColumn c;
        if (item.back() == '+') {
            c.total = true;
            item.pop_back();
        }
        std::size_t colon = item.find(':');
        if (colon != std::string::npos) {
            std::optional<int> w = whole_number(item.substr(colon + 1));
            if (!w || *w < 1) throw TarvoError(kErrorNoField, item);
            c.width = *w;
            item.resize(colon);
        }
        if (!s.find(item)) throw TarvoError(kErrorNoField, item);
        c.field = item;
        out.push_back(std::move(c));
    }
    return out;
}

std::uint32_t print_table(const TableRequest& r, rel::RelationContext& ctx, print::PrintOutput& out,
                          print::PageLayout layout, print::PrintOutput& messages) {
    // The primary file is kept apart from the joined view because the cursor, the deleted-record
    // test and the empty check all read it directly.
    Source opened = open_source(r.relation, ctx);
    rel::RelationFile* primary = opened.file.get();
    VirtualRelation source(std::move(opened), r.joined, ctx);
    const rel::RelationStructure& s = source.structure();
    expr::StructureFields fields(s);
    CompiledBlock block(fields, r.block);
    CompiledSelection select(fields, r.selection);
    std::vector<KeyField> keys = key_fields(s, r.keys);

    std::vector<Column> cols;
    for (const TableColumn& c : r.columns) {
        const rel::FieldDescriptor* f = s.find(c.field);
        if (!f) throw TarvoError(kErrorNoField, c.field);
        std::string title = c.title.empty() ? c.field : c.title;
        // Without an explicit width, a column is as wide as its field or its title, whichever is
        // longer.
        int w = c.width > 0 ? c.width : std::max<int>(natural_width(*f), static_cast<int>(title.size()));
        cols.push_back({f, title, w, c.total && numeric(*f), numeric(*f)});
    }
    bool any_total = false;
    for (const Column& c : cols) any_total = any_total || c.total;

    std::string titles, rule;
    for (const Column& c : cols) {
        if (!titles.empty()) titles += ' ', rule += ' ';
        titles += cell(c.title, c.width, c.right);
        rule.append(static_cast<std::size_t>(c.width), '-');
    }
    // 80 is used when the request gives no width. The page heading is four lines: the title line,
    // a blank line, the column titles and the rule.
    const int width = r.width > 0 ? r.width : 80;
    layout.width = width;
    const bool paged = layout.page_lines > 0;
    const std::string heading = r.heading;
    layout.heading = [=](int page) {
        std::string first = paged ? print::heading_line(heading, from_utf8("Strana ") + std::to_string(page), width) : heading;
        return std::vector<std::string>{first, std::string(), titles, rule};
    };

    // An empty relation writes only a message to `messages` and prints nothing.
    if (primary->record_count() == 0) {
        messages.line(from_utf8("Prázdná relace"));
        return 0;
    }
    if (r.html || r.xml) layout = print::PageLayout{};  // markup lines are neither cut nor paged
    print::PagedOutput list(out, layout);
    const std::string level = std::to_string(r.html_level);
    auto html_table_head = [&] {
        list.line("<TABLE BORDER BGCOLOR=\"ivory\">");
        list.line("<TR BGCOLOR=\"deepskyblue\">");
        for (const Column& c : cols) {
            char width[8];
            // The header width is eight times the natural width, capped at 9999 and zero-filled to
            // four digits: natural width 12 gives "0096".
            std::snprintf(width, sizeof width, "%04d", std::min(9999, 8 * natural_width(*c.field)));
            list.line(std::string("<TH style=\"width: ") + width + "\" ALIGN=" + (left_aligned(*c.field) ? "LEFT>" : "RIGHT>") +
                      html_escaped(trim_spaces(c.title)) + "</TH>");
        }
        list.line("</TR>");
    };
    // group chooses the running group sums instead of the grand sums; columns without a total get
    // a blank cell.
    auto html_sum_row = [&](bool group) {
        list.line("<TR BGCOLOR=\"aqua\">");
        for (const Column& c : cols)
            list.line(std::string("<TH ALIGN=RIGHT>") +
                      (c.total ? Number(group ? c.group : c.all, c.field->decimals()).to_string() : std::string("&nbsp")) +
                      "</TH>");
        list.line("</TR>");
    };
    // The relation by its name (or alias), never the whole typed reference.
    const std::string title = relation_title(r.relation);
    const std::string element = xml_name(title);
    if (r.xml) {
        // Bit 1 of the `xm` value wraps the document in an `<xml id>` element. Bit 4 adds the
        // datatypes namespace here and `dt:dt` types on text and kind-1 fields below.
        if (r.xml_bits & 1) list.line("<xml id=\"" + element + "\">");
        list.line(std::string("<?xml version=\"1.0\" encoding=\"") + export_encoding_name(r.encoding) + "\"?>");
        list.line(r.xml_bits & 4 ? "<root xmlns:dt=\"urn:schemas-microsoft-com:datatypes\">" : "<root>");
    }
    if (r.html) {
        const std::string name = html_escaped(title);
        list.line("<HTML>");
        list.line("<HEAD>");
        list.line(std::string("<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=") + export_encoding_name(r.encoding) +
                  "\">");
        list.line(from_utf8("<TITLE>Údaje z relace: ") + name + "</TITLE>");
        for (const char* l : {"</HEAD>", "<STYLE></STYLE>", "<BODY>", "<BlockQuote>"}) list.line(l);
        list.line("<h" + level + ">" + name + "</h" + level + ">");
        html_table_head();
    }
    // The label goes into the blank space before the first summed column when it fits there with a
    // space to spare; otherwise it goes on its own line above. With the first total at column 20,
    // "Celkem" shares the line; when the first column is summed, the label never does.
    auto sum_line = [&](std::string_view label, bool group) {
        std::string line;
        std::size_t first_total = std::string::npos;
        for (const Column& c : cols) {
            if (!line.empty()) line += ' ';
            if (c.total) {
                if (first_total == std::string::npos) first_total = line.size();
                line += cell(Number(group ? c.group : c.all, c.field->decimals()).to_string(), c.width, true);
            } else {
                line.append(static_cast<std::size_t>(c.width), ' ');
            }
        }
        if (label.size() + 1 <= first_total) line.replace(0, label.size(), label);
        else list.line(label);
        list.line(line);
    };

    // work holds a copy of each row, so the block can change values without touching the record
    // the cursor returned.
    std::vector<std::uint8_t> work(s.record_bytes), group_key, key;
    std::uint32_t printed = 0;
    bool in_group = false;
    // The request's order, set from the `id` switch, takes precedence over the source's own order.
    SourceCursor cursor(*primary, r.order ? r.order : source.primary_order());
    const rel::RelationStructure& ps = primary->structure();
    std::string line;
    std::uint32_t number = 0;
    while (const std::uint8_t* rec = cursor.next(&number)) {
        if (!r.deleted_too && rel::record_deleted(ps, rec)) continue;
        // marked, when set, filters by record number using the caller's marks from `et:1`.
        if (r.marked && !r.marked(number)) continue;
        const std::uint8_t* v = r.joined.empty() ? rec : source.extend(rec);
        std::memcpy(work.data(), v, work.size());
        block(work.data());
        if (!select(work.data())) continue;
        // The key is built from the work record after the block and the selection, so the block
        // can change the grouping. A change of key closes a group only when some column is summed;
        // without totals, groups leave no trace in the output.
        if (!keys.empty()) {
            key.clear();
            for (const KeyField& k : keys) key.insert(key.end(), work.begin() + k.first, work.begin() + k.first + k.bytes);
            if (in_group && key != group_key && any_total) {
                if (r.html) {
                    html_sum_row(true);
                    list.line("</TABLE>");
                    list.line("<br><br>");
                    html_table_head();
                } else {
                    sum_line(from_utf8("Součet"), true);
                    list.line("");
                }
                for (Column& c : cols) c.group = 0;
            }
            group_key = key;
            in_group = true;
        }
        // XML rows write one element per column, named from its title; they are counted but add
        // nothing to any sum.
        if (r.xml) {
            list.line("<" + element + ">");
            for (const Column& c : cols) {
                const std::string tag = xml_name(c.title);
                std::string type;
                if (r.xml_bits & 4) {
                    if (c.field->kind() == rel::kChars || c.field->kind() == 21) type = " dt:dt=\"char\"";
                    else if (c.field->kind() == 1) type = " dt:dt=\"ui2\"";
                }
                list.line("<" + tag + type + ">" + xml_escaped(trim_spaces(rel::format_field(s, *c.field, work.data()))) + "</" +
                          tag + ">");
            }
            list.line("</" + element + ">");
            ++printed;
            continue;
        }
        line.clear();
        if (r.html) list.line("<TR>");
        for (Column& c : cols) {
            std::string value = trim_spaces(rel::format_field(s, *c.field, work.data()));
            if (r.html) {
                list.line(std::string("<TD ALIGN=") + (left_aligned(*c.field) ? "LEFT>" : "RIGHT>") +
                          (value.empty() ? std::string("&nbsp;") : html_escaped(value)) + "</TD>");
            } else {
                if (!line.empty()) line += ' ';
                line += cell(value, c.width, c.right);
            }
            if (c.total) {
                // A field that yields no number adds 0.
                std::int64_t n = rel::get_number(*c.field, work.data()).value_or(0);
                c.group += n;
                c.all += n;
            }
        }
        list.line(r.html ? std::string("</TR>") : line);
        ++printed;
    }
    if (printed == 0) {
        messages.line(from_utf8("Požadovaná sestava (protokol) je prázdná"));
        return 0;
    }
    if (r.xml) {
        list.line("</root>");
        if (r.xml_bits & 1) list.line("</xml>");
        return printed;
    }
    if (r.html) {
        // With keys, this first sum row closes the last group, and a separate table then carries
        // the grand total; without keys, this row is the grand total itself.
        if (any_total) html_sum_row(keys.empty() ? false : true);
        if (any_total && !keys.empty()) {
            list.line("</TABLE>");
            list.line("<br><br>");
            html_table_head();
            html_sum_row(false);
        }
        for (const char* l : {"</TABLE>", "</BODY>", "</HTML>"}) list.line(l);
        return printed;
    }
    // Text totals follow the same order: the last group's subtotal, then the rule and the grand
    // total.
    if (any_total) {
        if (!keys.empty()) {
            sum_line(from_utf8("Součet"), true);
            list.line("");
        }
        list.line(rule);
        sum_line(from_utf8("Celkem"), false);
    }
    list.finish();
    return printed;
}

namespace {

// The table a caller describes (`tf`): the relation, the column line, "En",
// a heading per column, the main heading and the selection.
void read_described_table(Steps& steps, const std::string& relation, const ListSwitches& sw, TableRequest& r,
                          CommandEnvironment& env) {
    // The width comes from the switches' layout, clamped to 5..280, because this form has no width
    // step.
    r.width = std::clamp(layout_from(sw, print::PageLayout{}).width, 5, 280);
    r.relation = trim_spaces(relation);
    rel::RelationStructure s;
    {
        Source probe = open_source(r.relation, *env.relations);
        s = probe.file->structure();
    }
    r.columns = parse_table_columns(steps.optional(87), s);
    std::string end = trim_spaces(steps.optional(88));
    // The column line must be followed by "En" in one of three spellings; any other answer is
    // error 69 naming it.
    if (end != "En" && end != "en" && end != "EN") throw TarvoError(kErrorNoField, end);
    for (TableColumn& col : r.columns) {
        // One title step is asked per column, in column order; a title longer than an explicit
        // width is cut to that width.
        col.title = steps.optional(120);
        if (static_cast<int>(col.title.size()) > col.width && col.width > 0) col.title.resize(static_cast<std::size_t>(col.width));
    }
    if (r.columns.empty()) throw CommandDropped{};
    r.heading = steps.optional(89);
    r.selection = steps.optional(90);
}

// The switches that hand over what a caller shows: `et:1` its marks, `id`
// the order of its index, `vm:1` deleted records too.
void apply_caller_switches(const ListSwitches& sw, std::string_view table, TableRequest& r, CommandEnvironment& env) {
    // A switch that was not given counts as 0, as does a value that is not a whole number.
    auto number = [&](const char* code) { return whole_number(sw.own.value(code, table).value_or("0")).value_or(0); };
    // The caller's mark test and order are used only when the environment supplies them.
    if (number("et") == 1 && env.marked) r.marked = env.marked;
    if (sw.own.has("id", table) && env.order) r.order = env.order;
    r.deleted_too = number("vm") == 1;
}

}  // namespace

void run_table_listing(AnswerSource& answers, CommandEnvironment& env) {
    Steps steps(answers);
    CommandInfo c = command_by_number(13);
    // The first answer may be a switch list; step 83 is then asked again for the width or, under
    // `tf`, for the relation.
    std::string first = steps.required(83);
    ListSwitches sw;
    if (looks_like_list_switches(first)) {
        sw = read_list_switches(first, c.switches);
        first = steps.required(83);
    }
    TableRequest r;
    // A width where the relation stands: the ordinary steps, `tf` or not.
    const bool described = sw.output.has("tf", kOutputSwitches) && !whole_number(first);
    if (described) {
        read_described_table(steps, first, sw, r, env);
    } else {
    // A width outside 5-280 asks again.
    for (;;) {
        std::optional<int> w = whole_number(first);
        if (w && *w >= 5 && *w <= 280) {
            r.width = *w;
            break;
        }
        // An empty or ended answer leaves this loop through the exceptions thrown by required.
        first = steps.required(83);
    }
    // A trailing '>' on the relation, or one inside its reference, means a joined part follows.
    // Each part asks steps 16, 17 and 18, and a '>' on its own step 16 answer means one more part
    // follows.
    auto [relation, flags] = relation_flags(steps.required(84), ">");
    r.relation = relation;
    for (bool more = !flags.empty(); more;) {
        auto [spec, f] = relation_flags(steps.required(16), ">");
        more = !f.empty();
        r.joined.push_back(JoinedPart{spec, steps.required(17), steps.required(18)});
    }
    r.block = steps.optional(85);
    r.keys = steps.optional(86);
    // The structure names the fields the lists may hold.
    rel::RelationStructure s;
    {
        Source probe = open_source(r.relation, *env.relations);
        // Joined parts are included so that their fields pass the column check; the probed files
        // close at the end of this block.
        s = VirtualRelation(std::move(probe), r.joined, *env.relations).structure();
    }
    // Step 87 takes the first column line and step 88 each further one. The lines end at an empty
    // answer, at ended answers, or at "en" in one of three spellings, and each column asks for its
    // title at step 120.
    std::optional<std::string> list = steps.until_empty(87);
    if (!list) throw CommandDropped{};
    while (list && *list != "en" && *list != "EN" && *list != "En") {
        for (TableColumn& col : parse_table_columns(*list, s)) {
            col.title = steps.optional(120);
            r.columns.push_back(std::move(col));
        }
        list = steps.until_empty(88);
    }
    if (r.columns.empty()) throw CommandDropped{};  // "en" before any field: nothing to print
    r.heading = steps.optional(89);
    r.selection = steps.optional(90);
    }
    apply_caller_switches(sw, c.switches, r, env);
    // Only the units digit decides UTF-8: it asks for UTF-8 when it has bit 2 set, as 2, 3, 6 and
    // 7 do.
    auto utf8_asked = [](int value) { return (value % 10 & 2) != 0; };
    if (std::optional<std::string> ht = sw.own.value("ht", c.switches)) {
        r.html = true;
        std::optional<int> v = whole_number(*ht);
        // `ht:32` gives heading level 3 from the tens digit and UTF-8 from the units digit; a
        // value of 10 or less keeps the default level.
        if (v && *v > 10) r.html_level = *v / 10 % 10;
        if (v && utf8_asked(*v)) r.encoding = ExportEncoding::kUtf8;
    }
    if (std::optional<std::string> xm = sw.own.value("xm", c.switches)) {
        // `xm` takes precedence over `ht`. Its whole value is kept as bits, and without bit 2 in
        // the units digit the output is Windows-1250.
        r.xml = true;
        r.html = false;
        r.xml_bits = whole_number(*xm).value_or(0);
        r.encoding = utf8_asked(r.xml_bits) ? ExportEncoding::kUtf8 : ExportEncoding::kWindows1250;
    }
    print::PageLayout layout = layout_from(sw, print::PageLayout{});
    if (!sw.list_file.empty()) {
        // Markup pages are files; a table may also go to the printer.
        std::unique_ptr<print::PrintOutput> file = r.html || r.xml
                                                       ? std::make_unique<print::TextFileOutput>(sw.list_file)
                                                       : open_list_output(env.list_outputs, sw);
        // The page goes out in the encoding its META line or declaration names.
        print::CallbackOutput windows([&file, &r](std::string_view l) { file->line(export_text(l, r.encoding, true)); });
        // Markup lines pass through the callback, which converts each one into the chosen encoding
        // before the file gets it; text tables go straight to the list output.
        print::PrintOutput& dest = r.html || r.xml ? static_cast<print::PrintOutput&>(windows) : *file;
        // The file is finished only when at least one row was printed.
        if (print_table(r, *env.relations, dest, layout, *env.output) > 0) file->finish();
    } else {
        // Without a list file, both the table and its messages go to the command's output.
        print_table(r, *env.relations, *env.output, layout, *env.output);
    }
}

}  // namespace tarvo::ops
