// Key statements of procedures:
//   .pause [N]            waits for a key (at most N seconds; none or 0: no
//                         limit); the key is used up, its code goes to
//                         $strlen (0 when the time ran out)
//   .wait                 waits for a key as .pause does without a limit
//   .getkey NAME          waits for a key; its code goes to number NAME
//   .wtest [NAME]         (also `!.test`) takes a key only if one is waiting:
//                         its code, or 0, goes to $strlen and to NAME
//   .clear $key           drops the keys typed ahead
//   .put $key E[,E...]    types keys for the next key reads, whoever reads:
//                         a number is a key code (1-65535), a text types
//                         its characters
//   .get_path_onedrive N  the cloud folder into N: the directory named by the
//                         environment variable OneDrive, else ""
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/keyboard/typed_keys.h"
#include "host/messages/tarvo_error.h"
#include "host/runtime/session.h"
#include "language/interpreter/interpreter.h"
#include "language/statements/statements.h"
#include "language/vocabulary/vocabulary.h"
#include "platform/files/path_mapper.h"

namespace tarvo::statements {

namespace {

using interp::Interpreter;
using interp::Statement;

constexpr int kErrArgument = 16;
constexpr int kMaxKeyCode = 65535;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == ';')) s.remove_suffix(1);
    return s;
}

// A key within `limit`, or 0. Keys are looked for often enough that a key
// ends the wait at once as far as a person can tell.
KeyCode wait_key_within(Session& session, std::chrono::milliseconds limit) {
    if (KeyCode key = keyboard::take_typed_key(session)) return key;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (KeyCode key = session.host ? session.host->poll_key() : 0) return key;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return 0;
        std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(40)));
    }
}

// A whole number argument, evaluated as an expression.
std::int64_t number_argument(Interpreter& in, std::string_view text) {
    Value v = in.evaluate(text);
    if (v.is_text()) throw TarvoError(kErrArgument, std::string(text));
    return v.number.integer_part();
}

// Splits at commas outside quotes and parentheses.
std::vector<std::string_view> split_arguments(std::string_view text) {
    std::vector<std::string_view> out;
    bool quoted = false;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') quoted = !quoted;
        else if (quoted) continue;
        else if (c == '(' || c == '[') ++depth;
        else if ((c == ')' || c == ']') && depth > 0) --depth;
        else if (c == ',' && depth == 0) {
            out.push_back(trim(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    out.push_back(trim(text.substr(start)));
    return out;
}

std::string required_name(std::string_view args) {
    std::string name(trim(args));
    if (name.empty() || name.find_first_of(" ,") != std::string::npos) throw TarvoError(kErrArgument, name);
    return name;
}

void report_key(Interpreter& in, KeyCode key) {
    in.keys_read();
    in.variables().set_system_number("$strlen", key);
}

void pause(Interpreter& in, std::string_view args) {
    args = trim(args);
    std::int64_t seconds = args.empty() ? 0 : number_argument(in, args);
    if (seconds < 0) throw TarvoError(kErrArgument, std::string(args));
    KeyCode key = seconds == 0 ? keyboard::wait_key_typed_first(in.session(), ".pause")
                               : wait_key_within(in.session(), std::chrono::seconds(seconds));
    report_key(in, key);
}

void put_keys(Interpreter& in, std::string_view args) {
    args = trim(args);
    if (args.empty()) throw TarvoError(kErrArgument, ".put $key");
    // Every argument is checked before any key is typed: a bad one types none.
    std::vector<KeyCode> keys;
    for (std::string_view item : split_arguments(args)) {
        if (item.empty()) throw TarvoError(kErrArgument, std::string(args));
        Value v = in.evaluate(item);
        if (v.is_text()) {
            for (unsigned char c : v.text) keys.push_back(c);
            continue;
        }
        std::int64_t code = v.number.integer_part();
        if (code < 1 || code > kMaxKeyCode) throw TarvoError(kErrArgument, std::string(item));
        keys.push_back(static_cast<KeyCode>(code));
    }
    // Into the host's own key queue, so that questions, menus and forms see
    // them too; a host without one leaves them to the key statements.
    HostPort* host = in.session().host;
    if (host && host->type_keys(keys.data(), keys.size())) return;
    auto& typed = in.session().part<keyboard::TypedKeys>();
    for (KeyCode key : keys) typed.type(key);
}

std::string cloud_folder() {
    for (const char* name : {"OneDrive", "ONEDRIVE"}) {
        const char* value = std::getenv(name);
        struct stat info {};
        if (!value || !*value || ::stat(value, &info) != 0 || !S_ISDIR(info.st_mode)) continue;
        std::string dos = files::path_mapper().to_dos(value);
        return dos.empty() ? std::string(value) : dos;
    }
    return {};
}

}  // namespace

void register_key_statements() {
    using vocabulary::kControl;
    interp::register_executor(kControl, 37, [](Interpreter& in, const Statement& st) { pause(in, st.args); });
    interp::register_executor(kControl, 42, [](Interpreter& in, const Statement&) { pause(in, {}); });
    interp::register_executor(kControl, 78, [](Interpreter& in, const Statement& st) {  // .getkey
        std::string name = required_name(st.args);
        KeyCode key = keyboard::wait_key_typed_first(in.session(), ".getkey");
        in.keys_read();
        in.variables().set_number(name, Number::integer(key));
    });
    interp::register_executor(kControl, 43, [](Interpreter& in, const Statement& st) {  // .wtest, !.test
        std::string_view args = trim(st.args);
        std::string name = args.empty() ? std::string() : required_name(args);
        KeyCode key = keyboard::poll_key_typed_first(in.session());
        report_key(in, key);
        if (!name.empty()) in.variables().set_number(name, Number::integer(key));
    });
    interp::register_executor(kControl, 44, [](Interpreter& in, const Statement&) {  // .clear $key
        in.session().part<keyboard::TypedKeys>().keys.clear();
        if (in.session().host) in.session().host->drain_keys();
    });
    interp::register_executor(kControl, 54, [](Interpreter& in, const Statement& st) { put_keys(in, st.args); });
    interp::register_executor(kControl, 77, [](Interpreter& in, const Statement& st) {  // .get_path_onedrive
        in.variables().set_text(required_name(st.args), cloud_folder());
    });
}

}  // namespace tarvo::statements
