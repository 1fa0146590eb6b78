/*
 * Tests the predefined table, the clock formatting, the provider's name lookup and the `$`
 * statements against fixed inputs. ListHost feeds keys from a list, and ProviderFixture fixes the
 * clock and both windows, so each expected value follows from numbers shown in the tests. text_of
 * and number_of read through the store's find, get_text and get_number, so they see the provider's
 * answers as the store passes them on.
 */
#include <gtest/gtest.h>

#include <regex>

#include "host/port/host_port.h"
#include "host/runtime/session.h"
#include "host/screen/text_screen.h"
#include "language/format/format_context.h"
#include "language/sysvars/clock_values.h"
#include "language/sysvars/dollar_statements.h"
#include "language/sysvars/predefined.h"
#include "language/sysvars/system_variables.h"
#include "language/sysvars/templates.h"

namespace tarvo::sysvars {
namespace {

// Keys from a list; nothing else.
class ListHost : public HostPort {
public:
    std::vector<KeyCode> keys;
    void present(const PixelRect&) override {}
    void set_caret(int, int) override {}
    void set_caret_shape(int) override {}
    void set_title(std::string_view) override {}
    void beep() override {}
    // Keys are handed out front first, and an empty list answers 0 instead of waiting.
    KeyCode wait_key(std::string_view, bool) override {
        if (keys.empty()) return 0;
        KeyCode k = keys.front();
        keys.erase(keys.begin());
        return k;
    }
    // Polling never sees a key, so wait_key is the only way input arrives.
    KeyCode poll_key() override { return 0; }
    MessageAnswer message_box(std::string_view, std::string_view, MessageButtons, MessageIcon, int) override {
        return MessageAnswer::ok;
    }
};

std::string text_of(vars::VariableStore& store, std::string_view name) {
    auto ref = store.find(name);
    if (!ref) return "<none>";
    return std::string(store.get_text(ref->id));
}

std::int64_t number_of(vars::VariableStore& store, std::string_view name) {
    auto ref = store.find(name);
    // -999999 marks an unknown name, and none of the expected values in these tests equals it.
    if (!ref) return -999999;
    return store.get_number(ref->id).integer_part();
}

TEST(Predefined, StoreStartsWithEveryEntryInOrderWithItsValue) {
    vars::VariableStore store;
    install_predefined(store);
    auto table = predefined_variables();
    // The count of 24, together with the first and last names, pins down the table's length and
    // order.
    ASSERT_EQ(table.size(), 24u);
    EXPECT_EQ(table.front().name, "$strlen");
    EXPECT_EQ(table.back().name, "$uxx");
    for (const Predefined& p : table) {
        auto v = store.system_value(p.name);
        ASSERT_TRUE(v) << p.name;
        if (p.kind == vars::Kind::number) EXPECT_EQ(v->number.integer_part(), p.number) << p.name;
        else EXPECT_EQ(v->text, p.text) << p.name;
    }
    // The fixed-width starting texts keep their exact lengths: 21 characters for `$user` and 14
    // blanks for `$vstpol`.
    EXPECT_EQ(store.system_value("$user")->text.size(), 21u);
    EXPECT_EQ(store.system_value("$vstpol")->text, std::string(14, ' '));
    EXPECT_EQ(store.system_value("$eof")->text, "y");
    EXPECT_EQ(store.system_value("$alphan")->text, "n");
}

TEST(ClockValues, DatesTimesAndDayCodes) {
    struct Case {
        CalendarDate date;
        int pivot;
        const char* text;
        std::int32_t code;
    };
    // The expected day codes count 372 per year and 31 per month from 1 January 1830, which gives
    // 0. So 1900-01-01 is 70 * 372 = 26040, and 1999-12-31 adds 99 * 372 + 11 * 31 + 30 to that.
    // With pivot 0 the year 2000 is written with '#'. With pivot 30 the year 2026 keeps '.' while
    // 2045 takes '#'.
    const Case cases[] = {
        {{2000, 1, 1}, 0, "01.01#00", 372 * 100 + 26040},
        {{1999, 12, 31}, 0, "31.12.99", 372 * 99 + 31 * 11 + 30 + 26040},
        {{1900, 1, 1}, 0, "01.01.00", 26040},
        {{1830, 1, 1}, 0, "01.01.30", 0},
        {{2026, 12, 13}, 30, "13.12.26", 372 * 126 + 31 * 11 + 12 + 26040},
        {{2045, 6, 7}, 30, "07.06#45", 372 * 145 + 31 * 5 + 6 + 26040},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(date_text(c.date, c.pivot), c.text);
        EXPECT_EQ(d2000(c.date), c.code) << c.text;
        // d2000 and day_code must agree for every case.
        EXPECT_EQ(d2000(c.date), day_code(c.date.year, c.date.month, c.date.day));
    }
    // The fourth time field does not appear in the text.
    EXPECT_EQ(time_text({7, 5, 9, 3}), "07:05:09");
    EXPECT_EQ(time_text({23, 59, 59, 9}), "23:59:59");
}

struct ProviderFixture : ::testing::Test {
    vars::VariableStore store;
    // The clock is fixed at 1 January 2000, 13:14:15, and tests reassign now to move it.
    ClockReading now{{2000, 1, 1}, {13, 14, 15, 0}};
    std::unique_ptr<SystemVariables> provider;

    void SetUp() override {
        install_predefined(store);
        provider = std::make_unique<SystemVariables>(store);
        provider->clock = [this] { return now; };
        // The main window is 25 by 80 with number 1, and the other window is 10 by 30 with number
        // 3, so every metric value shows which window was read.
        provider->window = [](bool main) {
            WindowInfo w;
            w.rows = main ? 25 : 10;
            w.columns = main ? 80 : 30;
            w.number = main ? 1 : 3;
            return w;
        };
        store.set_system_provider(provider.get());
    }
};

TEST_F(ProviderFixture, ClockVariablesAreRefreshedOnEveryRead) {
    EXPECT_EQ(text_of(store, "$time"), "13:14:15");
    // Names match without regard to case, so `$DATE` works too.
    EXPECT_EQ(text_of(store, "$DATE"), "01.01#00");
    EXPECT_EQ(number_of(store, "$d2000"), day_code(2000, 1, 1));
    // A reference found once keeps answering the current clock.
    auto ref = store.find("$time");
    // Moving the clock changes the answer of a reference found earlier, without a new find.
    now = {{1999, 12, 31}, {23, 59, 58, 0}};
    EXPECT_EQ(store.get_text(ref->id), "23:59:58");
    EXPECT_EQ(text_of(store, "$date"), "31.12.99");
    // The store's own entries follow, so whoever reads the store directly sees the clock.
    EXPECT_EQ(store.system_value("$date")->text, "31.12.99");
    now = {{2000, 1, 1}, {0, 0, 1, 0}};
    // Reading `$d2000` alone also rewrites the store's `$time`, because one clock read updates all
    // three entries.
    number_of(store, "$d2000");
    EXPECT_EQ(store.system_value("$time")->text, "00:00:01");
}

TEST_F(ProviderFixture, ComputedNamesInTheirOrder) {
    struct Case {
        const char* name;
        std::int64_t value;
    };
    // `$a` gives 'A' by the letter rule. `$F10` is a three-character key name, while `$AF10` goes
    // through the 10-to-0 rewrite. Names starting with `w` read the other window (10 rows, 30
    // columns, number 3) and names starting with `h` read the main window.
    const Case cases[] = {
        {"$ESC", 27}, {"$esc", 27}, {"$CR", 13}, {"$F1", 315}, {"$F10", 324}, {"$AF10", 369}, {"$a", 'A'},
        {"$Z", 'Z'},  {"$wtr", 10}, {"$wts", 30}, {"$htr", 25}, {"$hts", 80}, {"$wmn", 3}, {"$hmn", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(number_of(store, c.name), c.value) << c.name;
    // `$strlen` is a store entry, so the store's 0 comes back.
    EXPECT_EQ(number_of(store, "$strlen"), 0);
    // "$hq" is too short to be a metric pair, "$V01" fits none of the rules, and "$" alone names
    // nothing.
    for (const char* unknown : {"$wzz", "$hq", "$nosuch", "$V01", "$"}) EXPECT_FALSE(store.find(unknown)) << unknown;
    EXPECT_FALSE(provider->value("$wxy"));
    // A variable stored later under a computed name is the store's.
    store.set_system_number("$wtr", 77);
    EXPECT_EQ(number_of(store, "$wtr"), 77);
    // `$dt` is read through value and combines the day code with the time of day.
    auto dt = provider->value("$dt");
    ASSERT_TRUE(dt);
    EXPECT_EQ(dt->number.integer_part(), date_time(day_code(2000, 1, 1), {13, 14, 15, 0}));
}

TEST(Templates, SettingsStringKeepsItsLayout) {
    FlagSettings s;
    std::string all_off = flg_string(s);
    ASSERT_EQ(all_off.size(), 63u);
    // The all-off layout has 21 fields of three characters each.
    EXPECT_EQ(all_off, "-ES-OR-EB-ED-EQ-M6+AR-BP-SS-CZ-F8-SV-EM-CH-LC-AS-M2-M3-LN+30-M4");
    s.on[static_cast<std::size_t>(flag_index("ES"))] = true;
    s.on[static_cast<std::size_t>(flag_index("M4"))] = true;
    s.on[static_cast<std::size_t>(flag_index("EQ"))] = true;
    // Setting number_digits to 2 and year_pivot to 5 changes only their own fields, which become
    // "+A2" and "+05".
    s.number_digits = 2;
    s.year_pivot = 5;
    EXPECT_EQ(flg_string(s), "+ES-OR-EB-ED+EQ-M6+A2-BP-SS-CZ-F8-SV-EM-CH-LC-AS-M2-M3-LN+05+M4");
}

TEST(Templates, ScreenAndPrinterStrings) {
    WindowInfo w;
    w.screen_rows = 30;
    w.screen_columns = 100;
    w.canvas_height = 480;
    w.width = 1000;
    // Rows and columns are zero-padded to three digits, and canvas height and width to four.
    EXPECT_EQ(vid_string(w), "VMG30+A+R+ED000+RT030+CT100+RG0480+CG1000");
    PrinterFacts p;
    p.name = "kancelar";
    p.margins = {10, 20, 12345, 0};
    std::string prn = prn_string(p);
    // The margin of 12345 appears as 9999, and the printer name is followed by padding blanks.
    EXPECT_EQ(prn, "NES+N+0+LI+BA021+RP060+CP072kancelar            +0010+0020+9999+0000");
    EXPECT_EQ(margins_string({1, 2, 3, 4}), "+0001+0002+0003+0004");
    w.left = 8;
    w.top = -3;
    w.rows = 5;
    w.columns = 7;
    w.height = 30;
    // Each field is signed and four digits wide, in the order left, top, width, height, rows,
    // columns.
    EXPECT_EQ(win_string(w), "+0008-0003+1000+0030+0005+0007");
    EXPECT_EQ(wino_string(w).size(), 100u);
}

TEST(Templates, AddressesAndIdentifiers) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Each octet is padded to three digits. An octet over 255, fewer than four parts or trailing
    // text leave the input unchanged.
    const Case cases[] = {{"192.168.1.10", "192.168.001.010"},
                          {"10.0.0.255", "010.000.000.255"},
                          {"300.1.1.1", "300.1.1.1"},
                          {"1.2.3", "1.2.3"},
                          {"1.2.3.4x", "1.2.3.4x"}};
    for (const Case& c : cases) EXPECT_EQ(padded_ipv4(c.in), c.out) << c.in;
    // A seeded generator makes the identifiers repeatable. The GUID pattern requires the version
    // digit 4 and a variant of 8, 9, A or B.
    std::mt19937_64 r(1);
    Identifier a = new_identifier(r), b = new_identifier(r);
    EXPECT_TRUE(std::regex_match(a.guid, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << a.guid;
    EXPECT_TRUE(std::regex_match(a.uuid, std::regex("[0-9A-F]{32}")));
    EXPECT_NE(a.uuid, b.uuid);
}

TEST(Statements, AnswersLandInTheirVariables) {
    Session session;
    ListHost host;
    // 27 and 315 are the codes that `$ESC` and `$F1` give, so the first two reads cover a plain
    // key and an extended key.
    host.keys = {27, 315, 'x'};
    session.host = &host;
    TextScreen screen;
    session.screen = &screen;
    vars::VariableStore store;
    SystemVariables& provider = attach(session, store);
    // A second attach to the same session and store returns the provider it already made.
    EXPECT_EQ(&attach(session, store), &provider);
    FlagSettings flags;

    // $key: the code, and the character (blank for extended codes); $ESC compares equal.
    run_statement(session, store, kKey, "", flags);
    // `$strlen` receives the key code.
    EXPECT_EQ(number_of(store, "$strlen"), number_of(store, "$ESC"));
    EXPECT_EQ(text_of(store, "$key"), "\x1b");
    run_statement(session, store, kKey, "", flags);
    EXPECT_EQ(number_of(store, "$strlen"), number_of(store, "$F1"));
    // An extended code leaves `$key` blank.
    EXPECT_EQ(text_of(store, "$key"), " ");
    run_statement(session, store, kKey, "", flags);
    EXPECT_EQ(text_of(store, "$key"), "x");

    run_statement(session, store, kVer, "", flags);
    EXPECT_EQ(text_of(store, "$ver").size(), 16u);
    run_statement(session, store, kVid, "", flags);
    // The session's screen shows up here as 25 rows and 80 columns.
    EXPECT_EQ(text_of(store, "$vid").substr(15, 12), "+RT025+CT080");
    run_statement(session, store, kFlg, "", flags);
    EXPECT_EQ(text_of(store, "$flg").size(), 63u);
    run_statement(session, store, kMouse, "", flags);
    EXPECT_EQ(text_of(store, "$mouse"), "y");
    run_statement(session, store, kPrn, "", flags);
    // The printer string is 68 characters long even with no printer set, and the statement leaves
    // `$filerr` at 0.
    EXPECT_EQ(text_of(store, "$prn").size(), 68u);
    EXPECT_EQ(number_of(store, "$filerr"), 0);
    run_statement(session, store, kNet, "", flags);
    // `$ip` must consist of four three-digit octets, which shows the address went through padding.
    EXPECT_TRUE(std::regex_match(text_of(store, "$ip"), std::regex("[0-9]{3}\\.[0-9]{3}\\.[0-9]{3}\\.[0-9]{3}")));
    EXPECT_EQ(text_of(store, "$guid").size(), 36u);
    EXPECT_FALSE(text_of(store, "$pcname").empty());
    run_statement(session, store, kPc, "", flags);
    std::int64_t bits = number_of(store, "$poc2");
    // Either word size is accepted.
    EXPECT_TRUE(bits == 64 || bits == 32);
    EXPECT_GT(number_of(store, "$exstat"), 0);
    run_statement(session, store, kOs, "", flags);
    EXPECT_NE(text_of(store, "$os").find('|'), std::string::npos);
    // Metrics follow the session's screen.
    EXPECT_EQ(number_of(store, "$htr"), 25);
    EXPECT_EQ(number_of(store, "$hts"), 80);
}

// Only the language part of the locale matters here, and both "C" and the empty name give 9.
TEST(Statements, LanguageIdentifiers) {
    EXPECT_EQ(language_identifier("cs_CZ.UTF-8"), 5);
    EXPECT_EQ(language_identifier("sk_SK"), 27);
    EXPECT_EQ(language_identifier("C"), 9);
    EXPECT_EQ(language_identifier(""), 9);
}

}  // namespace
}  // namespace tarvo::sysvars
