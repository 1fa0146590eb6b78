// The popup choice: keys walk over separators (wrapping), Enter chooses the
// highlighted item, the '&' letter chooses at once, Esc and an empty menu give 0.
#include "host/port/popup_choice.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

using P = PopupChoice;

TEST(PopupChoice, KeysChooseItemsNumberedWithoutSeparators) {
    const std::vector<std::string> menu = {"&Nastavení tisku", "&Parametry tisku", "", "&O aplikaci", "-", "&Konec"};
    struct Case {
        std::vector<KeyCode> keys;
        std::optional<int> chosen;
    } cases[] = {
        {{P::kEnter}, 1},
        {{P::kDown, P::kDown, P::kEnter}, 3},                 // the separator is passed over
        {{P::kUp, P::kEnter}, 4},                             // wraps to the last item
        {{P::kEnd, P::kUp, P::kEnter}, 3},
        {{P::kDown, P::kHome, P::kEnter}, 1},
        {{'k'}, 4},                                           // hot letter, any case
        {{'P'}, 2},
        {{P::kDown, P::kEsc}, 0},
        {{'x', 256 + 59, P::kDown}, std::nullopt},            // unknown keys leave it open
    };
    for (const Case& c : cases) {
        P choice(menu);
        std::optional<int> got;
        for (KeyCode k : c.keys)
            if (!got) got = choice.key(k);
        EXPECT_EQ(got, c.chosen) << "keys starting " << c.keys.front();
    }
    P choice(menu);
    EXPECT_EQ(choice.item_of(2), 0) << "a separator";
    EXPECT_EQ(choice.item_of(5), 4);
    EXPECT_EQ(choice.item_of(6), 0);
    choice.set_current(2);
    EXPECT_EQ(choice.current(), 0) << "a separator cannot be highlighted";
}

TEST(PopupChoice, EmptyMenuAndLabels) {
    P empty({"", "-"});
    EXPECT_EQ(empty.current(), -1);
    EXPECT_EQ(empty.key(P::kDown), std::nullopt);
    EXPECT_EQ(empty.key(P::kEnter), 0);
    EXPECT_EQ(P({}).key(P::kEsc), 0);
    EXPECT_EQ(P::label("&Uložit && zavřít"), "Uložit & zavřít");
    EXPECT_EQ(P({"Tisk && náhled", "&Tisk"}).key('t'), 2) << "\"&&\" is no hot letter";
}

}  // namespace
}  // namespace tarvo
