// The help statement of procedures:
//   .help FILE,TOPIC   shows TOPIC of help FILE (".xhl" added; a ".chm" goes
//                      to an outside viewer); TOPIC -1 reopens the last help
//                      at its last place; TOPIC 0 only checks that FILE is
//                      there and makes it the help F1 shows in the
//                      procedure's menus and screens
//   .help =TOPIC       the topic F1 shows from now on (the screen the
//                      procedure shows)
// FILE is a name as written or a text in double quotes; TOPIC an expression.
#include "tools/help/help_install.h"

#include "platform/codepages/code_page.h"
#include "host/input/command_line.h"
#include "host/messages/message_line.h"
#include "host/messages/tarvo_error.h"
#include "host/runtime/help_request.h"
#include "host/runtime/runtime_thread.h"
#include "host/runtime/session.h"
#include "language/interpreter/interpreter.h"
#include "language/interpreter/registry.h"
#include "language/vocabulary/vocabulary.h"
#include "tools/help/help_viewer.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace tarvo::help {
namespace {

constexpr int kHelpGroup = 2, kHelpCode = 85;
constexpr int kErrorArguments = 16;
constexpr const char* kNoHelp = "Nápověda neexistuje";

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == ';' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::int64_t topic_value(interp::Interpreter& in, std::string_view text) {
    if (trimmed(text).empty()) throw TarvoError(kErrorArguments, "missing topic");
    Value v = in.evaluate(trimmed(text));
    if (v.is_text()) throw TarvoError(kErrorArguments, std::string(text));
    return v.number.integer_part();
}

void help_statement(interp::Interpreter& in, const interp::Statement& st) {
    Session& session = in.session();
    std::string_view args = trimmed(st.args);
    auto& requests = session.part<HelpRequests>();
    if (!args.empty() && args[0] == '=') {
        requests.topic = std::to_string(topic_value(in, args.substr(1)));
        return;
    }
    std::string file;
    std::string_view rest;
    if (!args.empty() && args[0] == '"') {
        auto close = args.find('"', 1);
        if (close == std::string_view::npos) throw TarvoError(kErrorArguments, std::string(args));
        file = std::string(args.substr(1, close - 1));
        rest = trimmed(args.substr(close + 1));
        if (!rest.empty() && rest[0] == ',') rest.remove_prefix(1);
    } else {
        auto comma = args.find(',');
        file = std::string(trimmed(args.substr(0, comma)));
        if (comma != std::string_view::npos) rest = args.substr(comma + 1);
    }
    if (file.empty()) throw TarvoError(kErrorArguments, "missing help file");
    std::int64_t topic = trimmed(rest).empty() ? 0 : topic_value(in, rest);
    show_help(session, file, topic);
    if (topic == 0) requests.file = file;
}

// F1 anywhere: a help that is not there says so on the message line and
// leaves the caller where it was.
bool show_requested(Session& session, const std::string& file, const std::string& topic) {
    auto& requests = session.part<HelpRequests>();
    std::string name = !file.empty() ? file : !requests.file.empty() ? requests.file : std::string(kLanguageHelp);
    std::string number = !topic.empty() ? topic : !requests.topic.empty() ? requests.topic : std::string("1");
    std::int64_t n = std::strtoll(number.c_str(), nullptr, 10);
    if (n <= 0) n = 1;
    try {
        show_help(session, name, n);
        return true;
    } catch (const TarvoError&) {
        show_message(session, from_utf8(kNoHelp));
        return false;
    }
}

// The index of the language's help is the statement vocabulary: a word's
// group and code (the help topic is group x 100 + code + 600).
std::optional<std::pair<int, int>> vocabulary_entry(std::string_view word) {
    static const std::map<std::string, std::pair<int, int>, std::less<>> index = [] {
        std::map<std::string, std::pair<int, int>, std::less<>> m;
        for (const vocabulary::Keyword& k : vocabulary::keywords()) {
            std::string_view form = vocabulary::written_form(k);
            while (!form.empty() && form.back() == ' ') form.remove_suffix(1);
            if (form.empty()) continue;
            auto [it, added] = m.emplace(std::string(form), std::pair<int, int>{k.group, k.code});
            if (!added && k.primary) it->second = {k.group, k.code};
        }
        return m;
    }();
    std::string lower(word);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    auto it = index.find(lower);
    if (it == index.end()) return std::nullopt;
    return it->second;
}

}  // namespace

void install(RuntimeSetup& setup) {
    interp::register_executor(kHelpGroup, kHelpCode, help_statement);
    setup.at_start.push_back([](Session& session) {
        session.part<HelpRequests>().show = show_requested;
        if (const char* program = std::getenv("TARVO_CHM_VIEWER")) session.part<HelpViewerState>().chm_program = program;
        session.part<CommandLineInput>().help_index = vocabulary_entry;
        session.part<CommandLineInput>().open_help = [&session](int topic) {
            show_requested(session, kLanguageHelp, std::to_string(topic));
        };
    });
}

}  // namespace tarvo::help
