// `.fnd` finds a record for a form's record table by the table's condition.
// The table is bound by `.cf name,n,h` and given its condition by `.con`;
// until the form statements are there, this module answers those two and
// `.ef` in the plain form that `.fnd` needs (binding, bands counted from the
// screen's width, the condition), without drawing anything.
#include "host/messages/tarvo_error.h"
#include "host/runtime/session.h"
#include "host/screen/text_screen.h"
#include "language/vocabulary/vocabulary.h"
#include "relations/access/access_statements.h"
#include "relations/access/record_table.h"
#include "relations/access/statement_support.h"

namespace tarvo::access::detail {
namespace {

using interp::Interpreter;
using interp::Statement;

constexpr int kGroup = vocabulary::kRecords;
constexpr int kNewForm = 46, kCondition = 58, kFind = 59, kEndForm = 60;
constexpr int kNameTooLong = 301, kNoTable = 303, kNoBand = 327, kNoBoundVariable = 198;

RecordTable& table(Interpreter& in) { return in.session().part<RecordTable>(); }

// `.cf` alone: a new empty form. `.cf name,n,h`: bound to relation variable name.
void new_form(Interpreter& in, const Statement& st) {
    RecordTable& t = table(in);
    std::string_view args = trim(st.args);
    if (args.empty()) {
        t.clear();
        return;
    }
    std::size_t comma = args.find(',');
    std::string name = vars::lower_name(trim(args.substr(0, comma)));
    if (name.size() > 10) throw TarvoError(kNameTooLong, name);
    int width = 0, heading = 0;
    if (comma != std::string_view::npos) {
        std::string_view rest = args.substr(comma + 1);
        std::size_t second = rest.find(',');
        width = static_cast<int>(record_number(in, rest.substr(0, second)));
        if (second != std::string_view::npos) heading = static_cast<int>(record_number(in, rest.substr(second + 1)));
    }
    variable(in, name);  // 100, 57: it must be an open relation variable
    int columns = in.session().screen ? in.session().screen->columns() : 80;
    int bands = width > 0 ? columns / width - (heading != 0 ? 1 : 0) : 0;
    if (bands <= 0) throw TarvoError(kNoBand, std::string(args));
    t.clear();
    t.variable = name;
    t.band_width = width;
    t.heading = heading != 0;
    t.bands = bands;
}

void condition_statement(Interpreter& in, const Statement& st) {
    RecordTable& t = table(in);
    if (!t.bound()) throw TarvoError(kNoBoundVariable, std::string(st.args));
    RelationVariable& v = variable(in, t.variable);
    if (trim(st.args).empty()) t.condition.reset();
    else t.condition = compile_condition(in, v, st.args);
}

// `.fnd +` / `.fnd -`: from the current record on; `.fnd ++` / `.fnd --`:
// from the first / last record of the relation.
void find_statement(Interpreter& in, const Statement& st) {
    RecordTable& t = table(in);
    if (!t.bound()) throw TarvoError(kNoTable, std::string(st.args));
    RelationVariable& v = variable(in, t.variable);
    std::string_view args = trim(st.args);
    bool back = args.substr(0, 1) == "-";  // anything else searches forward
    bool from_end = args.size() >= 2 && (args[1] == '+' || args[1] == '-');
    rel::RelationFile& f = v.file();
    f.refresh_header();
    std::int64_t count = f.record_count();
    std::uint32_t previous = v.has_record ? v.position : 0;
    std::int64_t n = from_end ? (back ? count : 1) : (back ? static_cast<std::int64_t>(previous) - 1 : previous + 1);
    if (!from_end && back && previous == 0) n = 0;
    std::vector<std::uint8_t> record;
    for (; n >= 1 && n <= count; n += back ? -1 : 1) {
        if (!peek(v, static_cast<std::uint32_t>(n), record) || deleted(v, record)) continue;
        if (t.condition && !holds(in, v, *t.condition, record.data())) continue;
        load(v, static_cast<std::uint32_t>(n));
        set_eof(in, false);
        set_strlen(in, n);
        return;
    }
    // None: the variable keeps (reads back) the record it had.
    if (previous != 0) load(v, previous);
    set_eof(in, true);
}

}  // namespace

void register_record_table_find() {
    interp::register_executor(kGroup, kFind, find_statement);
    // The form statements own these; only stand in while they are missing.
    if (!interp::find_executor(kGroup, kNewForm)) interp::register_executor(kGroup, kNewForm, new_form);
    if (!interp::find_executor(kGroup, kCondition)) interp::register_executor(kGroup, kCondition, condition_statement);
    if (!interp::find_executor(kGroup, kEndForm))
        interp::register_executor(kGroup, kEndForm, [](Interpreter& in, const Statement&) { table(in).clear(); });
}

}  // namespace tarvo::access::detail
