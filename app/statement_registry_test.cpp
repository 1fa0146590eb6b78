// Which statement codes of the vocabulary have an executor once the program
// has installed every module (as run_program does). Prints the count and the
// statements still missing; the screen statements must all be there.
#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <string>
#include <utility>

#include "app/module_install.h"
#include "host/runtime/runtime_thread.h"
#include "language/interpreter/interpreter.h"
#include "language/interpreter/registry.h"
#include "language/vocabulary/vocabulary.h"

namespace tarvo {
namespace {

void install_everything() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    RuntimeSetup setup;
    install_modules(setup, {});
}

// Statement codes: every (group, code) of the vocabulary except the option
// words after .enable/.disable and the system variables, which are no statements.
std::set<std::pair<int, int>> statement_codes() {
    std::set<std::pair<int, int>> codes;
    for (const vocabulary::Keyword& k : vocabulary::keywords())
        if (k.group != vocabulary::kOptionWords && k.group != vocabulary::kSystemVariables) codes.insert({k.group, k.code});
    return codes;
}

// Codes the interpreter runs itself (control flow, variables, settings,
// blocks, line markers), the expression compiler reads (comparisons,
// connectives) or the line reader takes (conditional sections).
bool run_by_the_language(int group, int code) {
    static const std::set<int> control = {4,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 28, 29, 30,
                                          31, 32, 36, 38, 45, 46, 47, 51, 52, 55, 56, 57, 58, 59, 60, 62, 63, 64, 65};
    switch (group) {
    case vocabulary::kControl: return control.count(code) > 0;
    case vocabulary::kBlockWords: return code <= 3;
    case vocabulary::kLineMarkers:
    case vocabulary::kComparisons:
    case vocabulary::kConnectives: return true;
    case vocabulary::kRecords: return code >= 64 && code <= 69;
    default: return false;
    }
}

TEST(StatementRegistry, CountsTheStatementCodesWithAnExecutor) {
    install_everything();
    auto codes = statement_codes();
    int registered = 0, by_language = 0;
    std::string missing;
    for (auto [group, code] : codes) {
        if (interp::find_executor(group, code)) {
            ++registered;
            continue;
        }
        if (run_by_the_language(group, code)) {
            ++by_language;
            continue;
        }
        const vocabulary::Keyword* k = vocabulary::find_code(group, code);
        missing += " " + std::string(k ? vocabulary::written_form(*k) : "?");
    }
    std::cout << registered << " of " << codes.size() << " statement codes have a registered executor, " << by_language
              << " more the language runs itself; " << codes.size() - registered - by_language << " without:" << missing
              << "\n";
    EXPECT_EQ(codes.size(), 719u);
    EXPECT_GT(registered, 400);
}

TEST(StatementRegistry, EveryStatementOfTheScreenHasAnExecutor) {
    install_everything();
    // The statements the text screen, its windows, the user dialogue, the
    // mouse, the settings and the everyday commands offer to procedures.
    const char* const names[] = {
        ".xy", ".xyr", ".xyx", ".xyrx", ".xyz", ".xyzn", ".xyzl", ".xyzr", ".xyznr", ".xyzlr", ".xywr", ".erase",
        ".show", ".showall", ".showstr", ".shownum", ".showlog", ".set_attr", ".line_char", ".defn", ".refresh",
        ".page", ".fix_output", ".setwtext", ".uplow", ".upper", ".lower", "cls", "clr", "cls(",
        ".okno(", ".window(", ".horni(", ".dolni(", ".leva(", ".prava(", ".opnwin(", ".clswin(", ".remwin(",
        ".stpwin", ".movwin", ".putwin", ".setshadow", ".win(", ".win1(", ".win2(", ".wino(", ".swin(", ".swin1(",
        ".swin2(", ".swino(", ".winw(", ".winw1(", ".winw2(", ".winw3(", ".newwin(",
        ".oldwin()", ".subwin(", ".getwin(", ".roll", ".scroll", ".writeside(", ".winsize(", "win", "winwin(",
        "maxwin(", ".video", ".vgapal", ".vgacol", ".zoom", ".gomin", ".gomax", ".gomid", ".gowin", ".gopos(",
        ".gonone", ".setfocus", ".external_hotkey", ".setfnt", ".setfntw", ".setfnts", ".font", ".loadicon",
        ".init_bar", ".show_bar", ".btb", ".ertb", ".entb", ".dstb", ".clock", ".noclock", ".setclock",
        ".stopwatch", ".stoptime", ".messagebox", ".beep", ".sound", ".nosound", ".play", ".password", ".askn(",
        ".asks(", ".delay", ".enbreak", ".nobreak", ".stop", ".nostop", ".setmouse(", ".getmouse", ".putmouse(",
        ".putmouseg(", ".putmouser(", ".setmcur(", ".mousevh(", "mou", "mour", ".setday", ".year_prefix",
        ".decimal_point", ".saveflg", ".loadflg", ".newari", ".oldari", ".oldrda", ".newrda", ".oldname",
        ".olddate", ".msdos", ".codepage", ".setkey", ".path", ".setdir", ".files", ".ver", ".get_dev_uic",
        ".get_path_exe", ".get_syspath", ".command", ".assign", ".array", ".lib", ".rmlib", ".et", ".dt",
        ".termnum", ".nofreecore", ".hlp", ".nohlp", "label", "getfilename", "putfilename", "on", "off", "mm",
        "md~", "rd~", "find", "find-", "search", "fnd", "date", "time", "diff", "wait", "where", "big", "additem",
        "start"};
    for (const char* name : names) {
        vocabulary::Match m = vocabulary::lookup(std::string(name) + " ");
        ASSERT_TRUE(m) << name << " is no statement";
        EXPECT_TRUE(interp::find_executor(m.group, m.code)) << name;
    }
}

}  // namespace
}  // namespace tarvo
