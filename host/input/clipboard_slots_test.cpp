// The slots of the clipboard text: separators 1-9 that other programs see.
#include "host/input/clipboard_slots.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(ClipboardSlots, AppendedSlotsAreSeparatorsAndReadBackByNumber) {
    ClipboardSlots clip;
    for (const char* text : {"A", "B", "C"}) EXPECT_TRUE(clip.append_slot(text));
    EXPECT_EQ(clip.current(), "\x01" "A\x02" "B\x03" "C");
    EXPECT_EQ(clip.text_slot(2), "B");
    EXPECT_EQ(clip.text_slot(3), "C");
    EXPECT_EQ(clip.text_slot(4), "");
    EXPECT_EQ(clip.text_slot(0), "");
    // A text another program put with separators of its own.
    clip.set("head\x02two\x05" "five");
    EXPECT_EQ(clip.text_slot(2), "two");
    EXPECT_EQ(clip.text_slot(5), "five");
    EXPECT_TRUE(clip.append_slot("six"));
    EXPECT_EQ(clip.text_slot(6), "six");
    // After separator 9 nothing more is added.
    clip.set("x\x09y");
    EXPECT_FALSE(clip.append_slot("z"));
    EXPECT_EQ(clip.current(), "x\x09y");
}

}  // namespace
}  // namespace tarvo
