/*
 * Imports a file of separated values into a relation by reading it up to four times. Each pass
 * uses a fresh CsvReader that skips the same leading lines and heading, so every pass sees the
 * same lines. The first pass counts values per line and picks the column count. The second
 * classifies the values of kept lines into column statistics, and the kinds are then fixed. A
 * third pass runs only when number or date columns met foreign values, and reports them. The last
 * pass fills records of the derived structure and sends them through source block, selection,
 * field copy and target block into the target.
 */
#include "relations/operations/csv_import.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "host/messages/tarvo_error.h"
#include "platform/codepages/code_page.h"
#include "platform/files/atomic_file.h"
#include "relations/codecs/field_codec.h"
#include "relations/codecs/structure_fields.h"
#include "relations/files/file_io.h"
#include "relations/files/record_stream.h"
#include "relations/operations/csv_columns.h"
#include "relations/operations/csv_text.h"
#include "relations/operations/record_flow.h"
#include "relations/operations/relational_ops.h"
#include "relations/operations/switch_list.h"
#include "relations/structure/inline_definition.h"

namespace tarvo::ops {
namespace {

using csv::Column;
using csv::ColumnKind;
using csv::Record;

// Parameter step of the file name. It is asked a second time when the first answer is a switch
// list.
constexpr int kFileStep = 62;
constexpr int kErrorWrite = 48;

struct Settings {
    csv::SplitRules rules;
    int name_length = 12;
    bool all_text = false;       // re bit 0
    bool fixed_text = false;     // re bit 1: fixed texts, lines with misplaced texts kept
    bool mixed_counts = false;   // mx
    bool no_heading = false;     // ai
    int name_digits = 0;         // ai:n with n >= 2: n + 1 digits
    std::uint64_t skipped = 0;   // pr
    bool source_block = false;   // ov
    bool target_block = true;    // without ov, or with oz
    bool error_file = false;     // ch
    int page = csv::kUndetected; // q5
};

// A switch's number: 1 without a value, 78 for anything but digits.
std::optional<long> switch_number(const SwitchSlots& slots, std::string_view code, std::string_view table) {
    std::optional<std::string> v = slots.value(code, table);
    if (!v) return std::nullopt;
    if (v->empty()) return 1;
    std::string digits = v->substr(0, v->find(':'));
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        throw TarvoError(kErrorSwitch, std::string(code) + ":" + *v);
    return std::stol(digits);
}

Settings read_settings(const SwitchSlots& slots, std::string_view table, const rel::RelationContext& ctx) {
    Settings s;
    auto number = [&](std::string_view code) { return switch_number(slots, code, table); };
    if (auto od = number("od")) {
        // The separator is a byte code from 1 to 255, other than the quote and the two line-end
        // bytes. For example, od:59 makes ';' the separator.
        if (*od < 1 || *od > 255 || *od == '"' || *od == '\r' || *od == '\n') throw TarvoError(kErrorSwitch, "od");
        s.rules.separator = static_cast<char>(*od);
    }
    s.rules.quoted_line_feeds = number("lf").has_value();
    s.name_length = ctx.definitions.name_length;
    // di can only shorten names: it is clamped between 1 and the definitions' name length.
    if (auto di = number("di")) s.name_length = static_cast<int>(std::max<long>(1, std::min<long>(*di, s.name_length)));
    if (auto re = number("re")) {
        s.all_text = *re & 1;
        s.fixed_text = *re & 2;
    }
    s.mixed_counts = number("mx").has_value();
    if (auto ai = number("ai")) {
        s.no_heading = true;
        // ai:3 asks for four-digit numbers, capped at nine. Plain ai (value 1) keeps the default
        // widths.
        if (*ai >= 2) s.name_digits = static_cast<int>(std::min<long>(*ai + 1, 9));
    }
    if (auto pr = number("pr")) s.skipped = static_cast<std::uint64_t>(*pr);
    s.source_block = number("ov").has_value();
    // With ov, the source block step is asked, and the target block step is asked only if oz is
    // also given.
    s.target_block = !s.source_block || number("oz").has_value();
    s.error_file = number("ch").has_value();
    if (auto q5 = number("q5")) {
        // Two digits after taking 11 away: the file's page and the page to
        // convert to; the values always land in the run's own page.
        if (*q5 < 11 || *q5 > 99) throw TarvoError(kErrorSwitch, "q5");
        // Only the tens digit picks the file's page here: 35 gives page 2, 81 gives UTF-8, and 91
        // to 99 give UTF-16.
        int from = static_cast<int>((*q5 - 11) / 10);
        s.page = from == 7 ? csv::kUtf8 : from == 8 ? csv::kUtf16 : from < 7 ? from : -2;
        if (s.page == -2) throw TarvoError(kErrorSwitch, "q5");
    }
    return s;
}

std::string padded(std::uint64_t n, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*" PRIu64, width, n);
    return buf;
}

// The rejected lines, written beside the input through a temporary file that
// takes the name when complete.
class ErrorFile {
public:
    // Throws error 48 with the shown name when the temporary file cannot be opened, and on every
    // failed write or commit. Each line ends in CR LF.
    ErrorFile(const std::string& path, const std::string& shown) : writer_(path), shown_(shown) {
        if (!writer_.ok()) throw TarvoError(kErrorWrite, shown_ + ": " + writer_.error());
    }
    void line(const std::string& text) {
        if (!writer_.write(text) || !writer_.write("\r\n")) throw TarvoError(kErrorWrite, shown_ + ": " + writer_.error());
    }
    void commit() {
        if (!writer_.commit()) throw TarvoError(kErrorWrite, shown_ + ": " + writer_.error());
    }

private:
    files::AtomicFileWriter writer_;
    std::string shown_;
};

// A stretch of consecutive lines with the same number of values, used in the report of stretches
// that deviate from the chosen count.
struct Run {
    std::uint64_t first_line = 0;
    std::size_t count = 0;
    std::uint64_t lines = 0;
};

// The values of a record read into the fields of the file's structure.
void fill_record(const Record& r, const std::vector<Column>& columns, const rel::RelationStructure& s,
                 std::uint8_t* rec) {
    // The record starts zeroed, and a line shorter than the columns (possible with mx) gives empty
    // values for the rest. Number values are classified again with 18 digits and stored scaled to
    // the field's decimals; other values are stored as no number. Dates are read in the column's
    // form.
    std::memset(rec, 0, s.record_bytes);
    for (std::size_t j = 0; j < columns.size(); ++j) {
        const rel::FieldDescriptor& f = s.fields[j];
        std::string_view v = j < r.count ? std::string_view(r.values[j]) : std::string_view();
        switch (columns[j].kind) {
        case ColumnKind::Text:
            if (f.kind() == rel::kVarChars) rel::set_var_text(s, f, rec, v);
            else rel::set_text(f, rec, v);
            break;
        case ColumnKind::Number: {
            csv::ValueClass c = csv::classify(v, 18);
            if (c.kind == csv::ValueKind::Number) rel::set_number(f, rec, csv::number_value(v, f.decimals()));
            else rel::set_number(f, rec, std::nullopt);
            break;
        }
        case ColumnKind::Date:
            rel::set_date(f, rec, csv::date_value(v, columns[j].form));
            break;
        }
    }
}

}  // namespace

void run_csv_import(Steps& steps, const CommandInfo& c, CommandEnvironment& env) {
    rel::RelationContext& ctx = *env.relations;
    print::PrintOutput& out = *env.output;
    // The code page switch is common to every command.
    const std::string table = std::string(c.switches) + "q5";
    SwitchSlots slots;
    std::string name = steps.required(kFileStep);
    if (looks_like_switch_list(name)) {
        slots = read_switch_list(name, table);
        name = steps.required(kFileStep);
    }
    const Settings set = read_settings(slots, table, ctx);
    const std::string path = rel::map_path(ctx, name);
    // 18 digits always fit the 64-bit scaled value that number_value builds.
    const int number_limit = std::min(18, ctx.definitions.number_limit);
    const bool blank_separated = set.rules.separator == ' ';

    // 1. Values per line.
    std::vector<std::string> headings;
    std::map<std::size_t, std::uint64_t> frequency;
    std::vector<Run> runs;
    int source_page = set.page;
    {
        csv::CsvReader reader(path, name, set.page, set.rules);
        reader.skip_lines(set.skipped);
        Record r;
        // The heading is the first line after the skipped ones. With ai there is no heading, and
        // that line is data.
        if (!set.no_heading && reader.next(r)) headings.assign(r.values.begin(), r.values.begin() + r.count);
        while (reader.next(r)) {
            ++frequency[r.count];
            if (!runs.empty() && runs.back().count == r.count) ++runs.back().lines;
            else runs.push_back({r.line, r.count, 1});
        }
        source_page = reader.source_page();
    }
    std::size_t columns_count = 0;
    std::uint64_t with_count = 0;
    for (const auto& [count, lines] : frequency) {
        if (count == 0) continue;
        // Lines without values are ignored. Blank-separated files take the largest count.
        // Otherwise the most frequent count wins, and because the map runs in rising order a tie
        // goes to the larger count: 10 lines of 3 values and 10 of 5 give 5.
        if (blank_separated ? count > columns_count : lines >= with_count) {
            columns_count = count;
            with_count = lines;
        }
    }
    for (const Run& run : runs) {
        if (run.count == columns_count) continue;
        out.line(from_utf8("Od řádku ") + padded(run.first_line, 5) + from_utf8(" sloupců ") + padded(run.count, 4) +
                 from_utf8(" řádků ") + padded(run.lines, 5));
    }
    // A file with a heading but no data lines still takes its columns from the heading. With
    // neither, nothing is created.
    if (columns_count == 0) columns_count = headings.size();
    if (columns_count == 0) {
        out.line(from_utf8("Prázdná relace"));
        return;
    }
    out.line(from_utf8("Nejčastější počet sloupců je ") + padded(columns_count, 4) + from_utf8(" v počtu ") +
             padded(with_count, 5));
    // With mx every non-empty line is kept; missing values read as empty and surplus values are
    // ignored.
    auto kept = [&](const Record& r) { return r.count > 0 && (set.mixed_counts || r.count == columns_count); };

    std::unique_ptr<ErrorFile> errors;
    if (set.error_file) errors = std::make_unique<ErrorFile>(path + "chb", name + "chb");

    // 2. Classes and statistics of the kept lines; the others go to the error file.
    std::vector<Column> columns(columns_count);
    std::uint64_t data_lines = 0;
    {
        csv::CsvReader reader(path, name, set.page, set.rules);
        reader.keep_text = set.error_file;
        reader.skip_lines(set.skipped);
        Record r;
        if (!set.no_heading) reader.next(r);
        while (reader.next(r)) {
            if (!kept(r)) {
                // Every dropped line, empty ones included, goes to the error file with its line
                // number. With mx only empty lines are dropped.
                if (errors && r.count != columns_count)
                    errors->line(padded(r.line, 4) + "; " + csv::to_source_page(r.text, source_page));
                continue;
            }
            ++data_lines;
            for (std::size_t j = 0; j < columns_count; ++j) {
                std::string_view v = j < r.count ? std::string_view(r.values[j]) : std::string_view();
                columns[j].stats.add(v, csv::classify(v, number_limit));
            }
        }
    }
    std::vector<std::size_t> checked;  // number and date columns holding values of another class
    for (std::size_t j = 0; j < columns_count; ++j) {
        Column& col = columns[j];
        csv::decide_kind(col, data_lines, set.all_text, number_limit);
        const csv::ColumnStats& s = col.stats;
        // Text columns accept every class, so only number and date columns can need the third
        // pass.
        if ((col.kind == ColumnKind::Number && s.texts + s.dates > 0) ||
            (col.kind == ColumnKind::Date && s.texts + s.numbers > 0))
            checked.push_back(j);
    }
    auto misplaced = [&](const Record& r, std::size_t j) {
        std::string_view v = j < r.count ? std::string_view(r.values[j]) : std::string_view();
        return !csv::fits(columns[j], csv::classify(v, number_limit));
    };
    // 3. Text values in number and date columns: reported, their lines dropped unless re bit 1.
    if (!checked.empty()) {
        csv::CsvReader reader(path, name, set.page, set.rules);
        reader.keep_text = set.error_file;
        reader.skip_lines(set.skipped);
        Record r;
        if (!set.no_heading) reader.next(r);
        while (reader.next(r)) {
            if (!kept(r)) continue;
            for (std::size_t j : checked) {
                if (!misplaced(r, j)) continue;
                std::string report = from_utf8("Řádek ") + padded(r.line, 5) + from_utf8(" sloupec ") + padded(j + 1, 3) +
                                     from_utf8(" hodnota=") + r.values[j];
                out.line(report);
                // Each misplaced value is reported separately, so a line with two of them appears
                // twice in the error file.
                if (errors) errors->line(csv::to_source_page(report + "; " + r.text, source_page));
            }
        }
    }
    // The error file is committed before the relation is built, so it takes its name even if a
    // later step throws.
    if (errors) errors->commit();

    // 4. The structure of the file's columns.
    csv::name_columns(columns, headings, set.name_length, set.no_heading, set.name_digits);
    rel::DefinitionOptions options = ctx.definitions;
    // Fields are looked up by column number below and in fill_record, so the structure gets no
    // system fields by default.
    options.system_fields_default = false;
    rel::RelationStructure ss = rel::parse_inline_definition(csv::field_definitions(columns, set.fixed_text), options);
    for (std::size_t j = 0; j < columns_count; ++j) {
        rel::FieldDescriptor& f = ss.fields[j];
        // Display width is 10 for dates. For numbers it is the integer and decimal digits plus one
        // for the point, so 3 and 2 give 6.
        if (columns[j].kind == ColumnKind::Date) f.display = 10;
        if (columns[j].kind == ColumnKind::Number) {
            const csv::ColumnStats& s = columns[j].stats;
            f.display = static_cast<std::int16_t>(std::max(1, s.integer_digits) + s.decimals + (s.decimals > 0 ? 1 : 0));
        }
    }

    // 5. The steps of a restriction, then the records.
    auto [target, target_flags] = relation_flags(steps.required(124), "+");
    const bool append = target_flags.find('+') != std::string::npos;
    // Steps 66 and 68 are asked only when the switches call for those blocks; the selection step
    // 67 is always asked.
    const std::string source_block_text = set.source_block ? steps.optional(66) : std::string();
    const std::string selection_text = steps.optional(67);
    const std::string block_text = set.target_block ? steps.optional(68) : std::string();

    expr::StructureFields sf(ss);
    // The source block and selection work on the import structure; the target block works on the
    // target's own structure.
    CompiledBlock source_block(sf, source_block_text);
    CompiledSelection select(sf, selection_text);
    Target dst = open_target(target, ctx, ss, append, {});
    const rel::RelationStructure& ts = dst.file->structure();
    expr::StructureFields tf(ts);
    CompiledBlock block(tf, block_text);
    FieldCopy copy(ss, ts);

    CopyResult result;
    std::vector<std::uint8_t> work(ss.record_bytes);
    {
        csv::CsvReader reader(path, name, set.page, set.rules);
        reader.skip_lines(set.skipped);
        Record r;
        if (!set.no_heading) reader.next(r);
        rel::BulkAppender appender(*dst.file);
        while (reader.next(r)) {
            if (!kept(r)) continue;
            // Unless re bit 1 is set, a line holding any misplaced value is skipped. With re bit 1
            // the line stays, and fill_record converts its values as far as they allow.
            if (!set.fixed_text) {
                bool drop = false;
                for (std::size_t j : checked) drop = drop || misplaced(r, j);
                if (drop) continue;
            }
            // read counts lines that reach the source block and selection; written counts only
            // those the selection lets through.
            ++result.read;
            fill_record(r, columns, ss, work.data());
            source_block(work.data());
            if (!select(work.data())) continue;
            std::uint8_t* to = appender.slot();
            copy.apply(work.data(), to);
            block(to);
            appender.commit();
            ++result.written;
        }
        // The appender is finished before the target, and the closing line prints written and read
        // counts, as "40 / 42".
        appender.finish();
    }
    dst.finish();
    out.line(std::to_string(result.written) + " / " + std::to_string(result.read));
}

}  // namespace tarvo::ops
