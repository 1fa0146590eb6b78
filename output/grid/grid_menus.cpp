/*
 * Builds the grid's six pop-up menus and its main menu from built-in texts, converting each from
 * UTF-8 to the internal page, and lets a menu texts file rename and reorder pop-up items.
 * builtin_popup_texts has to fill the menus before apply_menu_texts is called, because each item
 * number in the file is checked against the texts already present. builtin_main_menu_text renders
 * builtin_main_menu as one menu text.
 */
#include "output/grid/grid_menus.h"

#include <cstdio>

#include "host/messages/tarvo_error.h"
#include "platform/codepages/code_page.h"

namespace tarvo::grid {
namespace {

// Item n of a menu is the entry at index n-1. Main menu codes 101 to 111 pair with these entries
// in this order.
const char* const kGrid[] = {"Změnit text nadpisu", "Reset všech podmínek", "Reset třídění", "Zápis do clipboardu",
                             "Tiskové preview", "Tisk", "Zafixovat první sloupce", "Negace podmínek",
                             "Skrýt sloupce", "Minimalizace šířky sloupců", "Uložit změny v GRD"};
const char* const kColumn[] = {"Změna názvu sloupce", "Setřídit vzestupně", "Setřídit sestupně", "Skrýt sloupec",
                               "Vložení skrytého sloupce", "Reset podmínky", "Reset třídění sloupce",
                               "Statistika sloupce", "Minimalizace šířky sloupce", "Negace podmínky",
                               "Součtovat v tisku +"};
// Seven items, so a menu texts file can number condition items only 01 to 07. Main menu code 308
// has no entry here.
const char* const kCondition[] = {"Tato hodnota", "Označit podřetězec", "Zadat hodnotu", "Reset podmínky",
                                  "Reset třídění sloupce", "Výběr z hodnot sloupce", "Tarvovská podmínka"};
const char* const kComparison[] = {"Rovno", "Nerovno", "Menší", "Menší nebo rovno", "Větší", "Větší nebo rovno"};
const char* const kEquality[] = {"Rovno", "Nerovno"};
const char* const kCombination[] = {"Nová podmínka", "A současně s předchozí podmínkou", "Nebo s předchozí podmínkou"};

// Appends the items as numbers 1..N in array order and converts each text to the internal page.
// Because it appends, it is called once per menu on an empty PopupTexts.
template <std::size_t N>
void fill(PopupTexts& t, int menu, const char* const (&items)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        t.order[menu].push_back(static_cast<int>(i) + 1);
        t.texts[menu].push_back(from_utf8(items[i]));
    }
}

}  // namespace

PopupTexts builtin_popup_texts() {
    PopupTexts t;
    fill(t, kGridMenu, kGrid);
    fill(t, kColumnMenu, kColumn);
    fill(t, kConditionMenu, kCondition);
    fill(t, kComparisonMenu, kComparison);
    fill(t, kEqualityMenu, kEquality);
    fill(t, kCombinationMenu, kCombination);
    return t;
}

// Each "/" line closes a section. The first section is the grid menu and the sixth is the
// combination menu; nothing after the sixth "/" is read. Lines may end in "\n" or "\r\n". A
// section that lists items replaces that menu's order with the listed numbers. An empty section
// keeps the old order.
void apply_menu_texts(std::string_view text, PopupTexts& texts) {
    int menu = 0;
    std::vector<int> order;
    std::size_t at = 0;
    while (at < text.size() && menu < kPopupCount) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line == "/") {
            if (!order.empty()) texts.order[menu] = order;
            order.clear();
            ++menu;
            continue;
        }
        if (line.empty()) continue;
        // The bound is the menu's current item count. The grid menu has 11, so "12 x" in the first
        // section throws.
        const int count = static_cast<int>(texts.texts[menu].size());
        int n = -1;
        if (line.size() >= 2 && line[0] >= '0' && line[0] <= '9' && line[1] >= '0' && line[1] <= '9')
            n = (line[0] - '0') * 10 + (line[1] - '0');
        if (n < 1 || n > count)
            throw TarvoError(kErrorMenuTexts, "grd4: " + std::string(line.substr(0, 2)));
        // The text starts at the fourth character, after two digits and a single separator of any
        // kind, so "03" or "03 " alone gives an empty text. Example: "03 Vlastní hodnota" in the
        // third section sets condition item 3 and appends 3 to the order.
        texts.texts[menu][static_cast<std::size_t>(n - 1)] = std::string(line.size() > 3 ? line.substr(3) : "");
        order.push_back(n);
    }
    // The last section need not end with "/"; its order is kept as read.
    if (menu < kPopupCount && !order.empty()) texts.order[menu] = order;
}

// A code 1NN, 2NN or 3NN names item NN of the grid, column or condition pop-up; for example, 109
// is the ninth grid item. Code 308 and the 4xx codes have no pop-up item.
std::vector<MainMenuGroup> builtin_main_menu() {
    auto g = [](const char* title, std::vector<std::pair<int, const char*>> items) {
        MainMenuGroup group;
        group.title = from_utf8(title);
        for (auto& [code, text] : items) group.items.emplace_back(code, from_utf8(text));
        return group;
    };
    return {
        g("Třídění", {{103, "Reset třídění"}, {207, "Reset třídění sloupce"}, {202, "Setřídit vzestupně"},
                      {203, "Setřídit sestupně"}}),
        g("Podmínka", {{102, "Reset všech podmínek"}, {108, "Negace podmínek"}, {206, "Reset podmínky"},
                       {210, "Negace podmínky"}, {301, "Tato hodnota"}, {302, "Označit podřetězec"},
                       {303, "Zadat hodnotu"}, {306, "Výběr z hodnot sloupce"}, {307, "Tarvovská podmínka"},
                       {308, "Reset této podmínky"}}),
        g("Sloupce", {{110, "Minimalizace šířky sloupců"}, {201, "Změna názvu sloupce"},
                      {107, "Zafixovat první sloupce"}, {109, "Skrýt sloupce"}, {204, "Skrýt sloupec"},
                      {205, "Vložení skrytého sloupce"}, {208, "Statistika sloupce"},
                      {209, "Minimalizace šířky sloupce"}}),
        g("Tisk", {{211, "Součtovat v tisku"}, {402, "Přestat součtovat v tisku"}, {403, "Vybrat tiskárnu"},
                   {105, "Tiskové preview"}, {106, "Tisk"}, {404, "Printscren"}, {104, "Zápis do clipboardu"},
                   {101, "Změnit text nadpisu"}, {111, "Uložit změny v GRD"}}),
        g("Konec", {{400, "Konec"}}),
    };
}

std::string builtin_main_menu_text() {
    std::string out;
    for (const MainMenuGroup& g : builtin_main_menu()) {
        out += g.title + "\n";
        for (const auto& [code, text] : g.items) {
            char buf[8];
            // Codes are padded to four digits, so 400 gives the line "  0400 Konec".
            std::snprintf(buf, sizeof buf, "%04d", code);
            out += "  " + std::string(buf) + " " + text + "\n";
        }
    }
    return out + "$\n";
}

}  // namespace tarvo::grid
