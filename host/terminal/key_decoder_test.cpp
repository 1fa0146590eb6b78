#include "host/terminal/key_decoder.h"

#include "platform/codepages/code_page.h"

#include <gtest/gtest.h>

namespace tarvo::terminal {
namespace {

std::vector<int> codes(const std::vector<TerminalEvent>& events) {
    std::vector<int> out;
    for (const auto& e : events) out.push_back(e.code);
    return out;
}

struct KeyCase {
    const char* bytes;
    std::vector<int> keys;
};

class KeySequences : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeySequences, DecodeToKeyCodes) {
    KeyDecoder decoder;
    auto events = decoder.feed(GetParam().bytes);
    auto rest = decoder.flush();
    events.insert(events.end(), rest.begin(), rest.end());
    EXPECT_EQ(codes(events), GetParam().keys) << "bytes: " << ::testing::PrintToString(std::string(GetParam().bytes));
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, KeySequences,
    ::testing::Values(
        // plain keys and controls: Backspace sends DEL, Ctrl+Backspace BS, Ctrl+J is Ctrl+Enter
        KeyCase{"a\r\t\x7f\x08\n", {'a', 13, 9, 8, 127, 10}}, KeyCase{"\x03\x1a", {3, 26}},
        // cursor keys in normal and application mode, with Ctrl and Alt
        KeyCase{"\x1b[A\x1bOB\x1b[C\x1bOD", {328, 336, 333, 331}},
        KeyCase{"\x1b[1;5A\x1b[1;5D\x1b[1;3C\x1b[1;5H\x1b[1;5F", {397, 371, 413, 375, 373}},
        KeyCase{"\x1b[H\x1b[F\x1b[1~\x1b[4~\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {327, 335, 327, 335, 338, 339, 329, 337}},
        KeyCase{"\x1b[5;5~\x1b[6;5~\x1b[3;3~", {388, 374, 419}},
        // function keys: xterm, VT100 (SS3), the Linux console; with Shift, Ctrl and Alt
        KeyCase{"\x1bOP\x1bOS\x1b[15~\x1b[21~\x1b[23~\x1b[24~", {315, 318, 319, 324, 389, 390}},
        KeyCase{"\x1b[[A\x1b[[E", {315, 319}},
        KeyCase{"\x1b[1;2P\x1b[21;2~\x1b[24;2~", {340, 349, 392}},
        KeyCase{"\x1b[1;5P\x1b[21;5~\x1b[23;5~", {350, 359, 393}},
        KeyCase{"\x1b[1;3P\x1b[21;3~\x1b[24;3~", {360, 369, 396}},
        KeyCase{"\x1b[Z", {271}},
        // Alt as an Escape prefix: letters, digits, Backspace, Enter; Alt with a sequence
        KeyCase{"\x1b" "a\x1bz\x1bQ\x1b" "1\x1b" "0", {286, 300, 272, 376, 385}},
        KeyCase{"\x1b\x7f\x1b\r", {270, 284}}, KeyCase{"\x1b\x1b[A", {408}},
        // a lone Escape, two Escapes
        KeyCase{"\x1b", {27}}, KeyCase{"\x1b\x1b", {27, 27}},
        // bracketed paste: typed as keys, line ends as Enter, no escape inside is a key
        KeyCase{"\x1b[200~ab\r\ncd\n\x1b[201~x", {'a', 'b', 13, 'c', 'd', 13, 'x'}},
        // sequences this decoder does not know give nothing
        KeyCase{"\x1b[?1;2c\x1b[99~", {}}));

TEST(KeyDecoder, KeypadInApplicationModeIsMarked) {
    KeyDecoder decoder;
    auto events = decoder.feed("\x1bOp\x1bOy\x1bOk\x1bOm\x1bOj\x1bOM");
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(codes(events), (std::vector<int>{'0', '9', '+', '-', '*', 13}));
    for (const auto& e : events) EXPECT_EQ(e.kind, TerminalEvent::keypad_key);
}

TEST(KeyDecoder, SequencesSplitAcrossReadsWait) {
    KeyDecoder decoder;
    EXPECT_TRUE(decoder.feed("\x1b").empty());
    EXPECT_TRUE(decoder.pending());
    EXPECT_TRUE(decoder.feed("[1;").empty());
    EXPECT_EQ(codes(decoder.feed("5A")), std::vector<int>{397});
    // a UTF-8 letter split in two
    EXPECT_TRUE(decoder.feed("\xc5").empty());
    EXPECT_EQ(codes(decoder.feed("\xbe")), std::vector<int>{from_unicode(U'ž')});
    // Escape then a cut-short CSI once the wait is over: Alt+[
    EXPECT_TRUE(decoder.feed("\x1b[").empty());
    auto flushed = decoder.flush();
    ASSERT_EQ(flushed.size(), 1u);
    EXPECT_EQ(flushed[0].code, '[');
    EXPECT_TRUE(flushed[0].alt);
}

TEST(KeyDecoder, Utf8BecomesTheInternalPage) {
    KeyDecoder decoder;
    auto events = decoder.feed("Žluťoučký");
    std::string text;
    for (const auto& e : events) text += char(e.code);
    EXPECT_EQ(to_utf8(text), "Žluťoučký");
    // Alt with an accented letter keeps the letter
    auto alt = decoder.feed("\x1b\xc3\xa1");
    ASSERT_EQ(alt.size(), 1u);
    EXPECT_EQ(alt[0].code, from_unicode(U'á'));
    EXPECT_TRUE(alt[0].alt);
}

TEST(KeyDecoder, SgrMouseReports) {
    KeyDecoder decoder;
    auto events = decoder.feed("\x1b[<0;11;6M\x1b[<0;11;6m\x1b[<2;1;1M\x1b[<64;5;5M\x1b[<65;5;5M\x1b[<32;3;3M\x1b[<20;2;3M");
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0].kind, TerminalEvent::mouse_press);
    EXPECT_EQ(events[0].button, 1);
    EXPECT_EQ(events[0].row, 5);
    EXPECT_EQ(events[0].column, 10);
    EXPECT_EQ(events[1].kind, TerminalEvent::mouse_release);
    EXPECT_EQ(events[2].button, 2);
    EXPECT_EQ(events[3].kind, TerminalEvent::wheel);
    EXPECT_FALSE(events[3].down);
    EXPECT_TRUE(events[4].down);
    // motion (32) is dropped; Ctrl+Shift with the left button keeps its modifiers
    EXPECT_TRUE(events[5].ctrl && events[5].shift);
}

}  // namespace
}  // namespace tarvo::terminal
