// DDE statements. The server (.serddestart, .serddetest, .serddewrite,
// .serddefile, .serddestop) offers the service "Host", topic "Input", item
// "Smessage"; the client (.cliddestart, .cliddetest, .clidderead,
// .cliddedata, .cliddeexecute, .cliddeexfile, .cliddeitem, .cliddestop,
// .setddetimeout) talks to "Control", topic "Output", item "Command" unless
// told others. Texts travel as UTF-8; the buffers count the program's own
// characters.
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "host/input/private_file.h"
#include "host/runtime/session.h"
#include "language/desktop/desktop.h"
#include "language/interpreter/interpreter.h"
#include "language/statements/statement_arguments.h"
#include "language/vocabulary/vocabulary.h"
#include "platform/codepages/code_page.h"
#include "platform/dde/dde_client.h"
#include "platform/dde/dde_server.h"
#include "platform/files/path_mapper.h"

namespace tarvo::desktop {
namespace {

using interp::Interpreter;
using interp::Statement;
using statements::comma_arguments;
using statements::integer_argument;
using statements::text_argument;
using statements::variable_argument;

constexpr int kErrArguments = 16, kErrFile = 111;
// What the client's buffer keeps of a longer text; the whole goes to the station's file.
constexpr std::size_t kClientBuffer = 254;

struct DdeParts {
    dde::DdeServer server;
    dde::DdeClient client;
};

DdeParts& parts(Interpreter& in) { return in.session().part<DdeParts>(); }

// Up to three names (service, topic, item), words or quoted texts; the
// defaults stand for those not given.
std::array<std::string, 3> names(std::string_view args, std::array<std::string, 3> defaults) {
    auto given = comma_arguments(args);
    if (given.size() > 3) throw TarvoError(kErrArguments, std::string(args));
    for (std::size_t i = 0; i < given.size(); ++i) {
        std::string name = given[i];
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
        if (!name.empty()) defaults[i] = to_utf8(name);
    }
    return defaults;
}

std::string file_text(std::string_view args) {
    std::string name(statements::trimmed(args));
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    std::string path = files::path_mapper().to_linux(name);
    std::ifstream in(path.empty() ? name : path, std::ios::binary);
    if (name.empty() || !in) throw TarvoError(kErrFile, name);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string bounded(std::string text, std::size_t most) {
    if (text.size() > most) text.resize(most);
    return text;
}

void set_exstat(Interpreter& in, std::int64_t n) { in.variables().set_system_number("$exstat", n); }

// The file of the station that holds a text longer than the client's buffer.
std::string long_text_file(Interpreter& in) {
    char name[32];
    std::snprintf(name, sizeof name, "DDE_%03d.BAK", in.station % 1000);
    return name;
}

}  // namespace

void register_dde_statements() {
    using vocabulary::kFacilities;
    // .serddestart SERVICE[,TOPIC[,ITEM]] ("Host", "Input", "Smessage" for those not given): $exstat 1 when the service is offered.
    interp::register_executor(kFacilities, 32, [](Interpreter& in, const Statement& st) {
        auto n = names(st.args, {"Host", "Input", "Smessage"});
        set_exstat(in, parts(in).server.start(n[0], n[1], n[2]) ? 1 : 0);
    });
    interp::register_executor(kFacilities, 33, [](Interpreter& in, const Statement&) {  // .serddetest: state in $exstat
        set_exstat(in, parts(in).server.state());
    });
    // .serddewrite TEXT: the text's first 299 characters for the clients; $exstat 1
    // when a client is connected, else 0 (nothing is kept).
    interp::register_executor(kFacilities, 34, [](Interpreter& in, const Statement& st) {
        std::string text = bounded(st.args.empty() ? std::string() : text_argument(in, st.args), dde::kBufferBytes - 1);
        set_exstat(in, parts(in).server.post(to_utf8(text)) ? 1 : 0);
    });
    // .serddefile NAME: the same with the file's first 299 bytes.
    interp::register_executor(kFacilities, 37, [](Interpreter& in, const Statement& st) {
        std::string text = bounded(file_text(st.args), dde::kBufferBytes - 1);
        set_exstat(in, parts(in).server.post(to_utf8(text)) ? 1 : 0);
    });
    interp::register_executor(kFacilities, 35, [](Interpreter& in, const Statement&) { parts(in).server.stop(); });

    // .cliddestart SERVICE[,TOPIC[,ITEM]] ("Control", "Output", "Command"): connects and asks for the item;
    // $exstat the state (0 refused, 1 connected, 2 data waiting).
    interp::register_executor(kFacilities, 28, [](Interpreter& in, const Statement& st) {
        auto n = names(st.args, {"Control", "Output", "Command"});
        dde::DdeClient& client = parts(in).client;
        client.connect(n[0], n[1], n[2]);
        set_exstat(in, client.state());
    });
    interp::register_executor(kFacilities, 29, [](Interpreter& in, const Statement&) {  // .cliddetest
        set_exstat(in, parts(in).client.state());
    });
    // .clidderead VAR: the waiting text or the item asked for now; $strlen its
    // whole length, -1 when nothing came. VAR keeps 254 characters of a longer
    // text, which goes whole to the station's file DDE_SSS.BAK (owner only).
    interp::register_executor(kFacilities, 30, [](Interpreter& in, const Statement& st) {
        std::string var = variable_argument(st.args);
        auto data = parts(in).client.request();
        if (!data) {
            in.variables().set_text(var, "");
            in.variables().set_system_number("$strlen", -1);
            return;
        }
        std::string text = from_utf8(*data);
        if (text.size() > kClientBuffer) {
            std::string path = files::path_mapper().to_linux(long_text_file(in));
            if (!replace_private_file(path.empty() ? long_text_file(in) : path, text))
                throw TarvoError(kErrFile, long_text_file(in));
        }
        in.variables().set_system_number("$strlen", static_cast<std::int64_t>(text.size()));
        in.variables().set_text(var, bounded(text, kClientBuffer));
    });
    interp::register_executor(kFacilities, 31, [](Interpreter& in, const Statement&) { parts(in).client.disconnect(); });
    // .cliddedata TEXT: sent to the item; $exstat 1 when the server took it.
    interp::register_executor(kFacilities, 38, [](Interpreter& in, const Statement& st) {
        std::string text = st.args.empty() ? std::string() : text_argument(in, st.args);
        set_exstat(in, parts(in).client.poke(to_utf8(text)) ? 1 : 0);
    });
    // .cliddeexecute TEXT / .cliddeexfile NAME: a command for the server; $exstat 1 when accepted.
    interp::register_executor(kFacilities, 39, [](Interpreter& in, const Statement& st) {
        set_exstat(in, parts(in).client.execute(to_utf8(text_argument(in, st.args))) ? 1 : 0);
    });
    interp::register_executor(kFacilities, 40, [](Interpreter& in, const Statement& st) {
        set_exstat(in, parts(in).client.execute(to_utf8(file_text(st.args))) ? 1 : 0);
    });
    // .cliddeitem NAME: the item of the following transactions.
    interp::register_executor(kFacilities, 49, [](Interpreter& in, const Statement& st) {
        parts(in).client.set_item(to_utf8(text_argument(in, st.args)));
    });
    // .setddetimeout MS: the client's time-out for each transaction (1-600000 ms).
    interp::register_executor(kFacilities, 51, [](Interpreter& in, const Statement& st) {
        parts(in).client.set_timeout(std::chrono::milliseconds(integer_argument(in, st.args, 1, 600000)));
    });
}

}  // namespace tarvo::desktop
