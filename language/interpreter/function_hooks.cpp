// Connects the built-in functions of expressions to the running session:
// procedures run from an expression (call, gsb, jump),
// variables named by a string (atpn, atps), the keyboard (key), numbered
// errors that do not stop the run (asin, acos) and message boxes (prnt).
// The settings the functions read come from the session too.
#include "language/interpreter/function_hooks.h"

#include <mutex>
#include <string>

#include "platform/codepages/code_page.h"
#include "host/messages/message_line.h"
#include "host/messages/messages.h"
#include "host/port/host_port.h"
#include "host/runtime/session.h"
#include "language/format/format_context.h"
#include "language/interpreter/function_owners.h"
#include "language/interpreter/interpreter.h"
#include "language/interpreter/registry.h"

namespace tarvo::interp {

namespace {

// A worker's statements run with its thread's own context: it reads the
// worker's variables. Keys and message boxes stay with the session's thread.
void connect_worker(Interpreter& worker) {
    FormatContext& ctx = running_format_context();
    ctx.code_page = internal_page();
    ctx.radians = worker.settings().radian;
    ctx.full_date = worker.settings().full_date;
    Interpreter* w = &worker;
    ctx.variable = [w](std::string_view name) { return w->variables().value(name); };
    ctx.run_procedure = [w](std::string_view name, int how) { w->run_from_expression(name, how); };
    ctx.extension = [w](std::string_view name, const std::vector<Value>& args) -> std::optional<Value> {
        const OwnedFunction* f = find_function(name);
        if (!f) return std::nullopt;
        return (*f)(*w, args);
    };
}

}  // namespace

void connect_function_hooks(Session& session) {
    static std::once_flag workers;
    std::call_once(workers, [] { register_worker_start(connect_worker); });

    FormatContext& ctx = session.part<FormatContext>();
    Session* s = &session;

    // Formatting and typed input read text in the run's internal page.
    ctx.code_page = internal_page();
    ctx.radians = interpreter(session).settings().radian;

    if (!ctx.variable) {
        ctx.variable = [s](std::string_view name) -> std::optional<Value> {
            return interpreter(*s).variables().value(name);
        };
    }
    if (!ctx.run_procedure) {
        ctx.run_procedure = [s](std::string_view name, int how) { interpreter(*s).run_from_expression(name, how); };
    }
    if (!ctx.key) {
        ctx.key = [s](bool wait) -> int {
            if (!s->host) return 0;
            // A procedure that reads keys itself is no runaway loop.
            interpreter(*s).keys_read();
            return wait ? s->host->wait_key("key()", false) : s->host->poll_key();
        };
    }
    if (!ctx.show_error) {
        ctx.show_error = [s](int number, std::string_view detail) {
            std::string text = message_text(*s, number);
            if (!detail.empty()) text += ": " + std::string(detail);
            show_error(*s, {}, text);
        };
    }
    if (!ctx.extension) {
        // Functions of other subsystems, as their owners registered them.
        ctx.extension = [s](std::string_view name, const std::vector<Value>& args) -> std::optional<Value> {
            const OwnedFunction* f = find_function(name);
            if (!f) return std::nullopt;
            return (*f)(interpreter(*s), args);
        };
    }
    if (!ctx.show_box) {
        ctx.show_box = [s](std::string_view title, std::string_view text) {
            message_box(*s, title, text, static_cast<int>(MessageIcon::error), static_cast<int>(MessageButtons::ok));
        };
    }
}

}  // namespace tarvo::interp
