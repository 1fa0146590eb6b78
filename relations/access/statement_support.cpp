/*
 * Gathers the helpers that the relation access executors share. parse_target splits a statement's
 * arguments into a direction sign, a lower-cased name and the rest. state() creates the session's
 * relation variables on first use and hooks them into the variable store, the end-of-command
 * clean-up and the message line. variable() then resolves names against them. load moves a
 * variable onto a record and keeps its before image, while peek reads into a caller's buffer and
 * leaves the variable where it is. record_order, shown_fields and the selection helpers serve the
 * listing statements, and write_whole_file replaces a file through a temporary file and a rename.
 */
#include "relations/access/statement_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "host/messages/error_report.h"
#include "host/messages/messages.h"
#include "host/messages/output_channels.h"
#include "host/messages/tarvo_error.h"
#include "platform/files/file_modes.h"
#include "host/runtime/command_cleanup.h"
#include "host/runtime/session.h"
#include "language/expr/line_cursor.h"
#include "language/reader/reader_state.h"
#include "relations/access/access_statements.h"
#include "language/format/format_context.h"
#include "relations/files/relation_sum.h"
#include "relations/indexes/index_lookup.h"

namespace tarvo::access::detail {

using interp::Interpreter;

bool blank(char c) { return c == ' ' || c == '\t'; }

// Blanks are removed at both ends, but CR and LF only at the end, so " a\r\n" gives "a" while a
// leading newline stays.
std::string_view trim(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && (blank(s.back()) || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

Target parse_target(std::string_view args) {
    Target t;
    args = trim(args);
    // "++" and "--" are tested before the single signs, so "++x" is First with the name "x" rather
    // than Forward with the name "+x".
    if (args.substr(0, 2) == "++") t.sign = Sign::First, args.remove_prefix(2);
    else if (args.substr(0, 2) == "--") t.sign = Sign::Last, args.remove_prefix(2);
    else if (!args.empty() && args.front() == '+') t.sign = Sign::Forward, args.remove_prefix(1);
    else if (!args.empty() && args.front() == '-') t.sign = Sign::Back, args.remove_prefix(1);
    std::size_t i = 0;
    while (i < args.size() && !blank(args[i]) && args[i] != ',' && args[i] != '(') ++i;
    t.name = vars::lower_name(args.substr(0, i));
    t.rest = trim(args.substr(i));
    return t;
}

std::vector<Target> target_list(std::string_view args) {
    std::vector<Target> out;
    std::size_t from = 0;
    // The `<=` also parses an empty last part, and parts without a name are dropped: "a,,b" gives
    // two targets, and "" gives none.
    while (from <= args.size()) {
        std::size_t comma = args.find(',', from);
        std::string_view part = args.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
        Target t = parse_target(part);
        if (!t.name.empty()) out.push_back(t);
        if (comma == std::string_view::npos) break;
        from = comma + 1;
    }
    return out;
}

namespace {

// Session state: the relation variables over the session's relation
// context, created with the clean-up that closes what a command left open.
struct AccessSession {
    // Empty until state() first runs, so a session that never uses a relation variable never
    // builds one.
    std::unique_ptr<RelationVariables> variables;
};

}  // namespace

void connect_functions(Session& session) {
    // sum() reads relations through the session's relation context, as the
    // relation variables and the operations do.
    rel::connect_relation_sum(session.part<FormatContext>(), rel::session_relations(session).context());
}

// find_part is used so that an end of run with no relation variables creates nothing just to close
// it.
void close_open_variables(Session& session) {
    AccessSession* s = session.find_part<AccessSession>();
    if (s && s->variables) s->variables->close_all();
}

// The hooks below capture the raw pointer, which stays valid while this session part keeps its
// unique_ptr.
RelationVariables& state(Interpreter& in) {
    AccessSession& s = in.session().part<AccessSession>();
    if (!s.variables) {
        s.variables = std::make_unique<RelationVariables>(rel::shared_session_relations(in.session()));
        RelationVariables* vars = s.variables.get();
        in.variables().set_relation_provider(vars);
        // Releasing a store variable of relation kind closes its slot, so a dropped variable does
        // not leave its relation open.
        in.variables().set_release_hook([vars](const vars::Variable& v) {
            if (v.kind == vars::Kind::relation) vars->close(v.handle);
        });
        // At the end of each command, everything still open is closed and the clean-up chain goes
        // on.
        in.session().part<CommandCleanup>().add("relation variables", [vars](Session&) {
            vars->close_all();
            return CommandCleanup::kContinue;
        });
        // "Ještě uzamčeno" and a writer's report of a lock refused 20 times
        // (it goes on trying) appear on the message line.
        Session* session = &in.session();
        // Both lock messages go to output channel 7.
        vars->sharing().log = [session](std::string_view text) { write_line(*session, 7, text); };
        vars->sharing().report = [session](const TarvoError& e) {
            write_line(*session, 7, message_text(*session, e.number()) + ": " + e.detail());
        };
        // A close that fails (a table refusing the changes written back) is
        // logged and shown, wherever the variable is closed: by `_close`,
        // at the end of its procedure level or by the command's clean-up.
        vars->close_failed = [session](const TarvoError& e) {
            log_error(*session, std::abs(e.number()), e.detail());
            write_line(*session, 7, message_text(*session, e.number()) + ": " + e.detail());
        };
        // A damaged index of a relation being written is shown; the others are still kept.
        rel::session_relations(*session).set_index_notice([session](std::string_view text) { write_line(*session, 7, text); });
    }
    // `.enable local_lock` / `.disable local_lock` take effect from the next statement on.
    s.variables->sharing().local_lock = in.settings().local_lock;
    // local_lock is copied on every call, not only on creation, so a setting change applies from
    // the next statement on.
    return *s.variables;
}

RelationVariable& variable(Interpreter& in, const std::string& name) {
    vars::Variable* v = in.variables().find_variable(name);
    // A string variable with a value acts as an alias: its trimmed, lower-cased text names the
    // relation variable. Only one level is followed, so " Zak " looks up "zak".
    if (v && v->kind == vars::Kind::string && v->has_value) {
        vars::Variable* named = in.variables().find_variable(vars::lower_name(trim(v->text)));
        if (!named) throw TarvoError(err::kNoVariable, v->text);
        if (named->kind != vars::Kind::relation) throw TarvoError(err::kNotRelation, v->text);
        v = named;
    }
    if (!v || v->kind != vars::Kind::relation) throw TarvoError(err::kNoVariable, name);
    RelationVariable* r = state(in).slot(v->handle);
    // A slot may have been closed and reused by another variable, so the handle counts only while
    // its slot still carries this variable's name.
    if (!r || r->name != v->name) throw TarvoError(err::kNoVariable, name);
    return *r;
}

void set_eof(Interpreter& in, bool end) { in.variables().set_system_flag("$eof", end); }
void set_strlen(Interpreter& in, std::int64_t n) { in.variables().set_system_number("$strlen", n); }
void set_exstat(Interpreter& in, std::int64_t n) { in.variables().set_system_number("$exstat", n); }
void set_filerr(Interpreter& in, std::int64_t n) { in.variables().set_system_number("$filerr", n); }

// A whole value passes and a fraction is 50. With 2 decimals, 12.00 is scaled 1200, scale 100, and
// 1200/100 gives 12. 12.50 is scaled 1250, and 1250 % 100 is 50, so it is rejected.
std::int64_t record_number(Interpreter& in, std::string_view text) {
    text = trim(text);
    if (text.empty()) throw TarvoError(err::kRecordNumber);
    Value v = in.evaluate(text);
    if (v.is_text()) throw TarvoError(err::kRecordNumber, std::string(text));
    Number n = v.number;
    std::int64_t scale = 1;
    for (int i = 0; i < n.decimals(); ++i) scale *= 10;
    if (n.scaled() % scale != 0) throw TarvoError(err::kRecordNumber, std::string(text));
    return n.scaled() / scale;
}

bool load(RelationVariable& v, std::uint32_t n) {
    rel::RelationFile& f = v.file();
    // The header is reread only when n lies beyond the known count, so records appended by another
    // writer become reachable.
    if (n > f.record_count()) f.refresh_header();
    // Record 0 or a number past the end clears the buffer, so no stale record stays visible.
    if (n == 0 || n > f.record_count()) {
        std::fill(v.record.begin(), v.record.end(), 0);
        v.has_record = false;
        return false;
    }
    int status = f.read(n, v.record.data());
    // A read that still lands past the end is treated like a missing record.
    if (status == rel::kPastEnd) {
        std::fill(v.record.begin(), v.record.end(), 0);
        v.has_record = false;
        return false;
    }
    v.compute(v.record.data());
    v.position = n;
    v.has_record = true;
    // The before image is copied only for a variable that updates.
    if (v.updates()) v.before = v.record;
    return true;
}

bool peek(RelationVariable& v, std::uint32_t n, std::vector<std::uint8_t>& buffer) {
    rel::RelationFile& f = v.file();
    buffer.assign(f.record_length(), 0);
    // Unlike load, the header is not refreshed here. The buffer is always resized to one record,
    // even when false is returned.
    if (n == 0 || n > f.record_count() || f.read(n, buffer.data()) == rel::kPastEnd) return false;
    v.compute(buffer.data());
    return true;
}

std::vector<std::uint32_t> record_order(Interpreter& in, RelationVariable& v) {
    rel::RelationFile& f = v.file();
    f.refresh_header();
    std::vector<std::uint32_t> out;
    // Index order is used unless the variable is unsorted, either through its own index file or
    // through index 0 of the file.
    if (!v.unsorted && (v.through_index() || !rel::list_indexes(f, state(in).context()).empty())) {
        // An index relation variable goes in the order of its own index.
        rel::IndexLookup lookup = v.through_index() ? rel::IndexLookup(v.opened.file->name(), state(in).context())
                                                    : rel::IndexLookup(f, 0, state(in).context());
        // Numbers beyond the header's record count are skipped, and a 0 from the lookup ends the
        // walk.
        for (std::uint32_t n = lookup.first(); n != 0; n = lookup.next())
            if (n <= f.record_count()) out.push_back(n);
        return out;
    }
    for (std::uint32_t n = 1; n <= f.record_count(); ++n) out.push_back(n);
    return out;
}

std::vector<const rel::FieldDescriptor*> shown_fields(RelationVariable& v) {
    const rel::RelationStructure& s = v.file().structure();
    std::vector<const rel::FieldDescriptor*> out;
    // The field numbers chosen by _pro are used as they stand and in their order.
    if (!v.shown.empty()) {
        for (int i : v.shown) out.push_back(&s.fields[static_cast<std::size_t>(i)]);
        return out;
    }
    // A user_fields of 0 means all fields. A larger count is clamped to the fields present.
    int count = s.user_fields > 0 ? s.user_fields : static_cast<int>(s.fields.size());
    for (int i = 0; i < count && i < static_cast<int>(s.fields.size()); ++i)
        out.push_back(&s.fields[static_cast<std::size_t>(i)]);
    return out;
}

bool deleted(RelationVariable& v, const std::vector<std::uint8_t>& record) {
    // A record shorter than 2 bytes is never reported as deleted.
    return record.size() >= 2 && rel::record_deleted(v.file().structure(), record.data());
}

void report_found(Interpreter& in, RelationVariable& v, bool found) {
    set_eof(in, !found);
    // $strlen and $exstat both carry the record number found, or 0.
    set_strlen(in, found ? v.position : 0);
    set_exstat(in, found ? v.position : 0);
}

void not_found(Interpreter& in, RelationVariable& v) {
    std::fill(v.record.begin(), v.record.end(), 0);
    v.has_record = false;
    report_found(in, v, false);
}

expr::ConditionList compile_condition(Interpreter& in, RelationVariable& v, std::string_view text) {
    expr::LineCursor cursor{trim(text)};
    expr::SelectionOptions options;
    options.relation = v.fields.get();
    options.variables = &in.variables();
    options.statement_forms = true;
    // The options are read from the current settings on each compile, so a changed setting affects
    // conditions compiled afterwards.
    options.search_inside = in.settings().dialog;
    options.binary_search = in.settings().binary_search;
    options.old_syntax = in.reader_state().settings.old_syntax;
    return expr::compile_selection(cursor, options);
}

bool holds(Interpreter& in, RelationVariable& v, const expr::ConditionList& list, const std::uint8_t* record) {
    expr::SelectionContext ctx;
    ctx.relation = v.fields.get();
    ctx.variables = &in.variables();
    // The context is built and prepared on each call, with nothing cached between records.
    ctx.prepare(list);
    return expr::evaluate_selection(list, record, ctx);
}

std::string file_argument(std::string_view text) {
    std::string out(trim(text));
    // Quotes are removed only in pairs: a lone `"` stays part of the name.
    if (out.size() >= 2 && out.front() == '"' && out.back() == '"') out = out.substr(1, out.size() - 2);
    return out;
}

bool write_whole_file(const std::string& path, std::string_view bytes, bool private_file) {
    std::string temp = path + ".tmp~";
    // The temporary file is `path.tmp~` beside the target, so the rename stays on one file system.
    // A private file is created with mode 0600.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, private_file ? 0600 : 0666);
    if (fd < 0) return false;
    // A file written over another keeps that one's mode.
    if (!private_file) ::fchmod(fd, files::replacement_mode(path));
    bool ok = true;
    // write may take only part of the bytes, so the loop goes on from `done`. A return of 0 or
    // less fails the whole write.
    for (std::size_t done = 0; ok && done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) ok = false;
        else done += static_cast<std::size_t>(n);
    }
    // The data is synced before the rename, so the target is only replaced by contents already on
    // disk.
    if (::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    // On any failure the temporary file is removed and the target keeps its old contents.
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace tarvo::access::detail
