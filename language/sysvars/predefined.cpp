/*
 * Holds the fixed table of system variables that every session starts with. It writes them into a
 * variable store in table order, which is also the order predefined_variables reports.
 */
#include "language/sysvars/predefined.h"

namespace tarvo::sysvars {

namespace {

using vars::Kind;

// Flag entries carry their initial state as the letter "y" or "n" in text. Number entries leave
// text empty and take number, which is 0 for every entry here.
constexpr Predefined kTable[] = {
    {"$strlen", Kind::number, {}, 0},
    {"$filerr", Kind::number, {}, 0},
    {"$eof", Kind::flag, "y", 0},
    {"$time", Kind::string, "07:00:00", 0},
    {"$date", Kind::string, "28.02.89", 0},
    {"$poc1", Kind::number, {}, 0},
    {"$poc2", Kind::number, {}, 0},
    {"$nul", Kind::flag, "y", 0},
    {"$stav", Kind::number, {}, 0},
    {"$exstat", Kind::number, {}, 0},
    {"$key", Kind::string, " ", 0},
    {"$symtyp", Kind::number, {}, 0},
    {"$alphan", Kind::flag, "n", 0},
    {"$number", Kind::flag, "n", 0},
    {"$cxx", Kind::string, "<00000>", 0},
    {"$wxx", Kind::number, {}, 0},
    {"$user", Kind::string, "XXXXXXXXXXXXXXXXXXXXX", 0},
    {"$d2000", Kind::number, {}, 0},
    {"$veta", Kind::number, {}, 0},
    {"$form", Kind::number, {}, 0},
    {"$vstpol", Kind::string, "              ", 0},
    {"$vstsou", Kind::string, "0000,0000,0000,0000", 0},
    {"$vstmys", Kind::number, {}, 0},
    {"$uxx", Kind::string, "<000:000:000-000:000:000-00>", 0},
};

}  // namespace

std::span<const Predefined> predefined_variables() { return kTable; }

void install_predefined(vars::VariableStore& store) {
    for (const Predefined& p : kTable) {
        switch (p.kind) {
        case Kind::number: store.set_system_number(p.name, p.number); break;
        // Any text other than "y" makes the flag false.
        case Kind::flag: store.set_system_flag(p.name, p.text == "y"); break;
        // Every kind other than number and flag is stored as text, which includes the fixed-width
        // starting strings.
        default: store.set_system_text(p.name, p.text); break;
        }
    }
}

}  // namespace tarvo::sysvars
