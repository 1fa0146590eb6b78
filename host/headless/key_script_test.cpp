#include "host/headless/headless_host.h"
#include "host/headless/key_script.h"
#include "platform/codepages/code_page.h"
#include "host/keyboard/pause_request.h"
#include "host/port/end_of_run.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace tarvo {
namespace {

// A small stand-in for the key-name table and the code page, so that these
// tests pin the script grammar alone.
const KeyScriptSyntax& test_syntax() {
    static const KeyScriptSyntax syntax{
        [](std::string_view name) -> KeyCode {
            static const std::map<std::string, KeyCode, std::less<>> names{
                {"CR", 13}, {"ESC", 27}, {"BS", 8}, {"F1", 315}, {"AF1", 360}, {"VL", 331}};
            auto it = names.find(name);
            return it == names.end() ? 0 : it->second;
        },
        [](char32_t cp) -> int {
            if (cp == U'č') return 0xC3;
            if (cp == U'Ř') return 0xF2;
            return -1;
        }};
    return syntax;
}

TEST(KeyScript, ParsesNamesCodesAndText) {
    struct Case { const char* script; std::vector<KeyCode> keys; };
    const Case cases[] = {
        {"", {}},
        {"CR ESC\tF1\nAF1", {13, 27, 315, 360}},
        {"cr vl Af1", {13, 331, 360}},
        {"#1 #65535 #013", {1, 65535, 13}},
        {"\"ab c\" CR", {'a', 'b', ' ', 'c', 13}},
        {"\"\"", {}},
        {R"("a\"b\\" BS)", {'a', '"', 'b', '\\', 8}},
        {"\"\xC4\x8D\xC5\x98\"", {0xC3, 0xF2}},  // UTF-8 in the script, internal page inside
        {"F1 ; the rest is a comment \"unclosed\nCR", {315, 13}},
        {"\"a;b\"", {'a', ';', 'b'}},
        {"CR PAUSE pause", {13, kPauseScriptKey, kPauseScriptKey}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_key_script(c.script, test_syntax()), c.keys) << c.script;
}

TEST(KeyScript, RefusesBadTokensNamingTheLine) {
    struct Case { const char* script; int line; };
    const Case cases[] = {
        {"CR\nXYZ", 2},                  // unknown name
        {"CRR", 1},                      // longer than a key name
        {"PAUS", 1},                     // only the whole word names the Pause key
        {"PAUSED", 1},
        {"CR\n\n#0", 3},                 // raw code out of range
        {"#65536", 1},
        {"#12a", 1},
        {"#", 1},
        {"\"abc", 1},                    // unclosed text
        {"\"ab\ncd\"", 1},               // text may not cross a line
        {"\"a\\n\"", 1},                 // unknown escape
        {"\"\xC3\x28\"", 1},             // invalid UTF-8
        {"\"\xE2\x82\xAC\"", 1},         // euro sign: not in the internal page
        {"\"a\"CR", 1},                  // text glued to the next token
        {"\"\t\"", 1},                   // control character inside text
    };
    for (const auto& c : cases) {
        try {
            parse_key_script(c.script, test_syntax());
            ADD_FAILURE() << "accepted: " << c.script;
        } catch (const KeyScriptError& e) {
            EXPECT_EQ(e.line(), c.line) << c.script << ": " << e.what();
        }
    }
}

TEST(KeySource, ReadsAStreamLineByLineAndReportsALateFault) {
    std::istringstream in("\"hi\" CR\n; nothing\nESC\nNOKEY\n");
    KeySource source = KeySource::from_stream(in, test_syntax());
    std::vector<KeyCode> got;
    for (int i = 0; i < 4; ++i) got.push_back(source.next().value());
    EXPECT_EQ(got, (std::vector<KeyCode>{'h', 'i', 13, 27}));
    try {
        source.next();
        ADD_FAILURE() << "bad line accepted";
    } catch (const KeyScriptError& e) {
        EXPECT_EQ(e.line(), 4);
    }
}

TEST(KeySource, PauseMakesNoKeyButRequestsAPauseWhenReadPast) {
    keyboard::clear_pause_request();
    KeySource source = KeySource::from_text("\"a\" PAUSE\nPAUSE \"b\"", test_syntax());
    EXPECT_EQ(source.next(), KeyCode('a'));
    EXPECT_FALSE(keyboard::pause_requested());
    EXPECT_EQ(source.next(), KeyCode('b'));
    EXPECT_TRUE(keyboard::pause_requested());
    keyboard::clear_pause_request();
    KeySource last = KeySource::from_text("PAUSE", test_syntax());
    EXPECT_EQ(last.next(), std::nullopt);
    EXPECT_TRUE(keyboard::pause_requested());
    keyboard::clear_pause_request();
}

TEST(KeySource, ReadsAPipeAsItIsWrittenAndCanBeInterrupted) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    KeySource source = KeySource::from_descriptor(fds[0], true, test_syntax());
    std::string text = "CR\n\"ab\"";  // the last line has no line feed
    ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    EXPECT_EQ(source.next(), 13);
    ::close(fds[1]);
    EXPECT_EQ(source.next(), 'a');
    EXPECT_EQ(source.next(), 'b');
    EXPECT_EQ(source.next(), std::nullopt);
    EXPECT_FALSE(source.interrupted());

    ASSERT_EQ(::pipe(fds), 0);
    KeySource waiting = KeySource::from_descriptor(fds[0], true, test_syntax());
    std::mutex m;
    std::condition_variable cv;
    bool returned = false;
    std::thread other([&] {
        waiting.interrupt();
        std::unique_lock lock(m);
        // Should the interrupt be lost, the end of the input frees the reader instead of a hang.
        if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return returned; })) ::close(fds[1]), fds[1] = -1;
    });
    EXPECT_EQ(waiting.next(), std::nullopt);
    {
        std::lock_guard lock(m);
        returned = true;
    }
    cv.notify_all();
    other.join();
    EXPECT_TRUE(waiting.interrupted());
    if (fds[1] >= 0) ::close(fds[1]);
}

// The end of the input and a stop asked from another thread (a termination
// signal as the test closes the program's input) meet: the stop must find its
// wake pipe whole, never write into a closed pipe (SIGPIPE ends the process)
// or into a descriptor the end of the input gave back.
TEST(KeySource, AStopAtTheEndOfTheInputFindsItsWakePipeWhole) {
    for (int i = 0; i < 20000; ++i) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        KeySource source = KeySource::from_descriptor(fds[0], true, test_syntax());
        ::close(fds[1]);
        std::thread stop([&] { source.interrupt(); });
        source.next();
        stop.join();
    }
}

int exit_code_of(const std::function<void()>& f, std::string* reason = nullptr) {
    try {
        f();
    } catch (const EndOfRun& e) {
        if (reason) *reason = e.reason();
        return e.exit_code();
    }
    return -1;
}

TEST(HeadlessHost, ExhaustedScriptEndsTheRunByWhereItWaits) {
    HeadlessHost host(KeySource::from_text("\"x\"", test_syntax()));
    EXPECT_EQ(host.wait_key("command", true), 'x');
    std::string reason;
    EXPECT_EQ(exit_code_of([&] { host.wait_key("the answer [a/n]", false); }, &reason), kExitKeysExhausted);
    EXPECT_EQ(reason, "key script exhausted while waiting for the answer [a/n]");
    EXPECT_EQ(exit_code_of([&] { host.wait_key("TI:", true); }, &reason), kExitNormal);
    EXPECT_EQ(host.poll_key(), 0);

    std::istringstream in("CR\nbogus\n");
    HeadlessHost lazy(KeySource::from_stream(in, test_syntax()));
    EXPECT_EQ(lazy.poll_key(), 13);
    EXPECT_EQ(exit_code_of([&] { lazy.wait_key("TI:", true); }, &reason), kExitUsage);
    EXPECT_NE(reason.find("line 2"), std::string::npos) << reason;

    HeadlessHost stopped(KeySource::from_text("CR", test_syntax()));
    stopped.interrupt();
    EXPECT_EQ(exit_code_of([&] { stopped.wait_key("x", false); }), kExitNormal);
}

TEST(HeadlessHost, MessageBoxesAreAnsweredFromTheScript) {
    struct Case { const char* keys; MessageButtons buttons; int default_button; MessageAnswer answer; };
    const Case cases[] = {
        {"CR", MessageButtons::ok, 1, MessageAnswer::ok},
        {"ESC", MessageButtons::ok, 1, MessageAnswer::ok},
        {"CR", MessageButtons::yes_no_cancel, 2, MessageAnswer::no},
        {"ESC", MessageButtons::yes_no_cancel, 1, MessageAnswer::cancel},
        {"ESC CR", MessageButtons::yes_no, 1, MessageAnswer::yes},     // Esc cannot close Yes/No
        {"\"q\" CR", MessageButtons::retry_cancel, 1, MessageAnswer::retry},
        {"CR", MessageButtons::ok_cancel, 9, MessageAnswer::ok},       // default out of range: the first
    };
    for (const auto& c : cases) {
        HeadlessHost host(KeySource::from_text(c.keys, test_syntax()));
        EXPECT_EQ(host.message_box("Chyba", "text", c.buttons, MessageIcon::question, c.default_button), c.answer)
            << c.keys;
        EXPECT_EQ(host.poll_key(), 0) << "the box used every key of: " << c.keys;
    }
    HeadlessHost host(KeySource::from_text("ESC", test_syntax()));
    std::string reason;
    EXPECT_EQ(exit_code_of([&] { host.message_box("Dotaz", "Smazat?\r\nAno", MessageButtons::yes_no, MessageIcon::question, 1); },
                           &reason),
              kExitKeysExhausted);
    EXPECT_EQ(reason, "key script exhausted while waiting for message box \"Dotaz\": Smazat?  Ano");
}

}  // namespace
}  // namespace tarvo

namespace tarvo {
namespace {

TEST(KeyScript, StandardSyntaxUsesTheSystemKeyNamesAndCodePage) {
    auto keys = parse_key_script("CR ESC TAB BS F1 AF1 VL NA CCV \"\xC5\xA1\"", standard_key_script_syntax());
    EXPECT_EQ(keys, (std::vector<KeyCode>{13, 27, 9, 8, 315, 360, 331, 328, 22, from_unicode(U'š')}));
    EXPECT_GT(keys.back(), 127);
    EXPECT_THROW(parse_key_script("V01", standard_key_script_syntax()), KeyScriptError) << "a reserved name is no key";
}

}  // namespace
}  // namespace tarvo
