// Settings and state statements: switches that older applications set at
// their start (.lpczech, .msdos, .oldari, .oldrda, .oldname, .olddate, ...),
// the values that formatting and typed dates read (.year_prefix, .setday,
// .decimal_point, .euro, .codepage), trace on and off (.et / .dt, as .es /
// .ds and .ed / .dd do for substitution and display), the help key, and
// .saveflg / .loadflg, which keep and give back all of them at once.
#include <sys/resource.h>

#include <algorithm>
#include <vector>

#include "host/input/field_editor.h"
#include "host/port/host_port.h"
#include "host/runtime/help_request.h"
#include "host/runtime/session.h"
#include "language/format/format_context.h"
#include "language/interpreter/interpreter.h"
#include "language/reader/reader_state.h"
#include "language/statements/settings_state.h"
#include "language/statements/statement_arguments.h"
#include "language/statements/statements.h"
#include "language/vocabulary/vocabulary.h"

namespace tarvo::statements {
namespace {

using interp::Interpreter;
using interp::Statement;
using vocabulary::kSettings;
using vocabulary::kFacilities;
using vocabulary::kWindows;

SessionSwitches& switches(Interpreter& in) { return in.session().part<SessionSwitches>(); }

// What .saveflg keeps: every switch a procedure can set with one statement.
struct SavedSettings {
    interp::Settings interpreter;
    SessionSwitches session;
    bool substitution = false, trace = false;
    int year_pivot = 0;
    std::optional<int> reference_day;
};

struct SavedSettingsStack {
    std::vector<SavedSettings> saved;
};

void switch_statement(int group, int code, bool SessionSwitches::*field, bool value) {
    interp::register_executor(group, code, [field, value](Interpreter& in, const Statement&) {
        switches(in).*field = value;
    });
}

void set_trace(Interpreter& in, bool on) {
    in.settings().trace = on;
    in.reader_state().settings.trace = on;
    if (on) in.settings().enabled.insert("trace");
    else in.settings().enabled.erase("trace");
}

// Descriptors the program holds besides relation files: its standard
// streams, index files, text files of procedures, the journal, the window.
constexpr rlim_t kOtherDescriptors = 64;

bool allow_open_files(int files) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    const rlim_t wanted = rlim_t(files) + kOtherDescriptors;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted;
}

}  // namespace

void register_settings_statements() {
    switch_statement(kSettings, 14, &SessionSwitches::printer_czech, true);    // .lpczech
    switch_statement(kSettings, 15, &SessionSwitches::printer_czech, false);   // .nolpczech
    switch_statement(kSettings, 16, &SessionSwitches::printer_reset, true);    // .lpreset
    switch_statement(kSettings, 17, &SessionSwitches::printer_reset, false);   // .nolpreset
    switch_statement(kSettings, 18, &SessionSwitches::dos_text_files, true);   // .msdos
    switch_statement(kSettings, 19, &SessionSwitches::dos_text_files, false);  // .nomsdos
    // .newari / .oldari: the new or the old syntax of selections and answers
    // (the OR setting: `<` and `>` of a selection include the value, keyboard
    // answers end at `!`, an unknown option word is passed over).
    for (bool newer : {true, false})
        interp::register_executor(kSettings, newer ? 20 : 21, [newer](Interpreter& in, const Statement&) {
            switches(in).new_arithmetic = newer;
            in.reader_state().settings.old_syntax = !newer;
        });
    switch_statement(kSettings, 55, &SessionSwitches::old_relation_files, true);   // .oldrda
    switch_statement(kSettings, 56, &SessionSwitches::old_relation_files, false);  // .newrda
    // .oldname: the long-name setting (LN) off, as `.disable long_name`.
    interp::register_executor(kSettings, 72, [](Interpreter& in, const Statement&) {
        switches(in).old_names = true;
        in.settings().line[static_cast<int>(RuntimeSetting::LN)] = 0;
        in.settings().enabled.erase("long_name");
    });
    switch_statement(kSettings, 10, &SessionSwitches::keep_memory, true);      // .nofreecore
    // .hlp / .nohlp: the help, and the toolbar's three help buttons (commands 7-9), on or off.
    for (bool on : {true, false})
        interp::register_executor(kSettings, on ? 50 : 51, [on](Interpreter& in, const Statement&) {
            switches(in).help_key = on;
            in.session().part<HelpRequests>().f1_enabled = on;
            if (in.session().host)
                for (int command : {7, 8, 9}) in.session().host->set_command_enabled(command, on);
        });

    // .olddate [n]: two-digit years without the century mark; `.olddate n` switches it off again.
    interp::register_executor(kWindows, 73, [](Interpreter& in, const Statement& st) {
        std::string_view a = trimmed(st.args);
        bool on = !(a == "n" || a == "N" || a == "0");
        switches(in).old_dates = on;
        in.session().part<FormatContext>().old_dates = on;
        running_format_context().old_dates = on;
    });

    // Option word insert: the fields (command line, questions, positioned
    // fields) start in insert mode; switched off they start overwriting.
    interp::register_option_word("insert", [](Interpreter& in, bool on) { in.session().part<FieldDefaults>().insert = on; });

    interp::register_executor(kSettings, 85, [](Interpreter& in, const Statement&) { set_trace(in, true); });   // .et
    interp::register_executor(kSettings, 86, [](Interpreter& in, const Statement&) { set_trace(in, false); });  // .dt

    // .year_prefix N: the two-digit year pivot of dates (0-99).
    interp::register_executor(kFacilities, 48, [](Interpreter& in, const Statement& st) {
        in.session().part<FormatContext>().year_pivot = int(integer_argument(in, st.args, 0, 99));
        running_format_context().year_pivot = in.session().part<FormatContext>().year_pivot;
    });
    // .setday [N]: a typed day above N belongs to the month before; alone: today's day again.
    interp::register_executor(kFacilities, 15, [](Interpreter& in, const Statement& st) {
        std::optional<int> day;
        if (!trimmed(st.args).empty()) day = int(integer_argument(in, st.args, 1, 31));
        in.session().part<FormatContext>().reference_day = day;
        running_format_context().reference_day = day;
    });
    // .decimal_point C: the character printed between the integer and the decimal places.
    interp::register_executor(kSettings, 68, [](Interpreter& in, const Statement& st) {
        std::string c = text_argument(in, st.args);
        if (c.size() != 1 || (c[0] != '.' && c[0] != ',')) throw TarvoError(kErrArguments, c);
        switches(in).decimal_point = c[0];
        in.session().part<FormatContext>().decimal_point = c[0];
        running_format_context().decimal_point = c[0];
    });
    // .euro TEXT: what stands for the euro sign in print (up to 3 characters).
    interp::register_executor(kFacilities, 84, [](Interpreter& in, const Statement& st) {
        std::string text = text_argument(in, st.args);
        if (text.empty() || text.size() > 3) throw TarvoError(kErrArguments, text);
        switches(in).euro = text;
    });
    // .codepage N: the page (0-7) of the 8-bit text files opened afterwards; -1 the internal page.
    interp::register_executor(kFacilities, 43, [](Interpreter& in, const Statement& st) {
        switches(in).code_page = int(integer_argument(in, st.args, -1, 7));
    });
    // .files N: N relation files (1-255) may be open at once: the process's
    // limit of open descriptors is raised to N and what the program holds
    // besides, as far as the system allows; $exstat 1 when it allows that many.
    interp::register_executor(kSettings, 49, [](Interpreter& in, const Statement& st) {
        int files = int(integer_argument(in, st.args, 1, 255));
        switches(in).open_files = files;
        in.variables().set_system_number("$exstat", allow_open_files(files) ? 1 : 0);
    });
    // .init TEXT / .initx TEXT: the printer's initialisation text.
    interp::register_executor(kSettings, 59, [](Interpreter& in, const Statement& st) {
        switches(in).printer_init = trimmed(st.args).empty() ? std::string() : text_argument(in, st.args);
    });
    interp::register_executor(kFacilities, 58, [](Interpreter& in, const Statement& st) {
        switches(in).printer_init_extra = trimmed(st.args).empty() ? std::string() : text_argument(in, st.args);
    });

    // .saveflg keeps every switch.
    interp::register_executor(kFacilities, 55, [](Interpreter& in, const Statement&) {
        SavedSettings s;
        s.interpreter = in.settings();
        s.session = switches(in);
        s.substitution = in.reader_state().settings.substitution;
        s.trace = in.reader_state().settings.trace;
        const FormatContext& f = in.session().part<FormatContext>();
        s.year_pivot = f.year_pivot;
        s.reference_day = f.reference_day;
        in.session().part<SavedSettingsStack>().saved.push_back(std::move(s));
    });
    // .loadflg N: the settings of the N-th save back (1 the last), the later saves dropped.
    interp::register_executor(kFacilities, 56, [](Interpreter& in, const Statement& st) {
        auto& stack = in.session().part<SavedSettingsStack>().saved;
        std::size_t back = trimmed(st.args).empty() ? 1 : std::size_t(integer_argument(in, st.args, 1, 1000));
        if (stack.size() < back) throw TarvoError(kErrArguments, "nothing saved");
        stack.resize(stack.size() - back + 1);
        SavedSettings s = std::move(stack.back());
        stack.pop_back();
        in.settings() = s.interpreter;
        switches(in) = s.session;
        in.reader_state().settings.substitution = s.substitution;
        in.reader_state().settings.trace = s.trace;
        FormatContext& f = in.session().part<FormatContext>();
        f.year_pivot = s.year_pivot;
        f.reference_day = s.reference_day;
        running_format_context().year_pivot = s.year_pivot;
        running_format_context().reference_day = s.reference_day;
        running_format_context().radians = s.interpreter.radian;
        running_format_context().full_date = s.interpreter.full_date;
        f.decimal_point = s.session.decimal_point;
        f.old_dates = s.session.old_dates;
        running_format_context().old_dates = s.session.old_dates;
        running_format_context().decimal_point = s.session.decimal_point;
    });
}

}  // namespace tarvo::statements
