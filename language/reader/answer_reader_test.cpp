#include "language/reader/answer_reader.h"

#include <gtest/gtest.h>

#include "host/messages/tarvo_error.h"
#include "language/reader/fake_environment_test_support.h"
#include "language/reader/line_reader.h"

namespace tarvo {
namespace {

using testing_support::FakeEnvironment;
using namespace std::string_literals;
using Answers = std::vector<std::optional<std::string>>;

// Takes `count` answers, then expects one more request to fail.
Answers take(AnswerReader& a, int count) {
    Answers out;
    for (int i = 0; i < count; ++i) out.push_back(a.next("Relace?"));
    try {
        a.next();
        ADD_FAILURE() << "asking after the end did not fail";
    } catch (const TarvoError& e) {
        EXPECT_EQ(e.detail(), "M\xC1lo parametr\xCA");  // KOI8-CS, the internal page
    }
    return out;
}

TEST(AnswerReader, KeyboardLine) {
    struct Case {
        const char* rest;
        bool old_syntax;
        std::vector<std::string> typed;
        Answers answers;
    };
    const std::vector<Case> cases = {
        {"a|b|c", false, {"k"}, {"a", "b", "c", "k", std::nullopt}},
        {" a||c", false, {}, {"a", "", "c", std::nullopt}},
        {"", false, {"x", "y"}, {"x", "y", std::nullopt}},
        {"a!b", false, {}, {"a!b", std::nullopt}},
        {"a|b!c", true, {"never"}, {"a", "b", std::nullopt}},
        {"x%y", true, {"never"}, {"x", std::nullopt}},
        {"!", true, {"never"}, {std::nullopt}},
    };
    for (const auto& c : cases) {
        FakeEnvironment env;
        env.keyboard = c.typed;
        ReaderSettings settings;
        settings.old_syntax = c.old_syntax;
        AnswerReader a(c.rest, settings, env);
        EXPECT_EQ(take(a, static_cast<int>(c.answers.size())), c.answers) << c.rest;
        EXPECT_TRUE(env.traced.empty());
    }
    // In trace mode every answer is echoed, typed or asked for.
    FakeEnvironment env;
    env.keyboard = {"asked"};
    ReaderSettings traced;
    traced.trace = true;
    AnswerReader a("one|two", traced, env);
    take(a, 4);
    EXPECT_EQ(env.traced, (std::vector<std::string>{"one", "two", "asked"}));
    EXPECT_EQ(env.prompts, (std::vector<std::string>{"Relace?", "Relace?"}));
}

TEST(AnswerReader, ProcedureLinesUpToThePercentLine) {
    ReaderState state;
    state.settings.substitution = true;
    state.settings.trace = true;
    FakeEnvironment env;
    env.variables["v"] = Value::of_text("val");
    LineReader reader(state, env);
    reader.open(SourceFile::from_bytes("src\n'v'\n  %  \nnext\n", SourceOptions{}));
    AnswerReader a(reader, env);
    EXPECT_EQ(take(a, 3), (Answers{"src", "val", std::nullopt}));
    EXPECT_EQ(env.traced, (std::vector<std::string>{"src", "val"}));
    std::string line;
    reader.read_line(line);
    EXPECT_EQ(line, "next");  // the `%` line was taken by the answers

    // End of the file also ends the answers.
    reader.open(SourceFile::from_bytes("only\n", SourceOptions{}));
    AnswerReader b(reader, env);
    EXPECT_EQ(take(b, 2), (Answers{"only", std::nullopt}));

    // Compiled: plain lines carry the empty code, the `%` line is 0,37, and an
    // answer that reads like a statement is written back with its keyword.
    reader.open(SourceFile::from_bytes("\x00\x00" "ans\x7F\x06\x0F" "start\x7F\x00\x25\x7F"s,
                                       SourceOptions{true, false, TextCharset::internal}));
    AnswerReader c(reader, env);
    EXPECT_EQ(take(c, 3), (Answers{"ans", ".goto start", std::nullopt}));
}

}  // namespace
}  // namespace tarvo
