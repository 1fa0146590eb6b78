/*
 * Looks up the commands by name or by number in one constant table. The table's last entry is
 * numbered -1 and ends the name search. find_command folds the given name to lower case and
 * compares it with the table's lower-case names. command_by_number first checks the number's
 * range, then returns the first entry with that number, and throws error 68 when none matches.
 */
#include "relations/operations/command_table.h"

#include <array>

#include "host/messages/tarvo_error.h"

namespace tarvo::ops {
namespace {

// Entries are in rising order of number. vst and vss share 22, so command_by_number returns vst
// for 22, and 27 has no entry.
constexpr std::array<CommandInfo, 46> kCommands = {{
    {0, "akk", "112233445566778899idnuzvjepr55"},
    {1, "ari", "%%%%%%%%%%%%%%%%%%dczucszkntct"},
    {2, "cmt", "%%%%%%%%%%%%%%di9900ti2233as55"},
    {3, "cob", ""},
    {4, "cpo", ""},
    {5, "dat", ""},
    {6, "edd", "112233445566778899uplphrzkpr55"},
    {7, "edk", ""},
    {8, "inf", ""},
    {9, "inv", ""},
    {10, "kal", ""},
    {11, "kon", ""},
    {12, "lst", "1122334455vskbtbbiprkar2cehsig"},
    {13, "opt", "tbexmsarid66siuvsu1011vm131455nsxmhthlet"},
    {14, "sje", ""},
    {15, "spo", "tvovqavvlecyavponaeqlpsjzkjevmdfcfcszu"},
    {16, "sum", "11223344csdfq6po99pvvmciovoboz"},
    {17, "tbn", "nluvhsdavisunspopthllpvmarstzkthzsxuq6zntmtglmex"},
    {18, "tri", ""},
    {19, "typ", ""},
    {20, "vsd", "1122334455667788odidlpnuzkprnt"},
    {21, "vsk", "1122334455667788odid11nuozprnt"},
    {22, "vst", ""},
    {22, "vss", ""},
    {23, "zmt", "cseoapfvvm66dsff9900ti2233as55od"},
    {24, "zuz", "cszuetksntnubsdfsubzbvtztvozoveximmaps"},
    {25, "nak", ""},
    {26, "pip", ""},
    {28, "pro", ""},
    {29, "grf", ""},
    {30, "ind", ""},
    {31, "ded", ""},
    {32, "roz", "11223344556677889910111213poov"},
    {33, "grd", ""},
    {34, "spr", ""},
    {35, "tst", ""},
    {36, "chm", ""},
    {37, "htm", ""},
    {38, "csv", "00psodlfdiremx0000ai00prtvozovch"},
    {39, "ins", ""},
    {40, "trs", ""},
    {41, "xml", "00000000000000ziporsreskdfdx00"},
    {42, "eml", "000000000000000000canuofzkkbid"},
    {43, "eds", ""},
    {44, "xls", ""},
    {-1, "", ""},
}};

// Folds only ASCII letters; other bytes are compared unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::optional<CommandInfo> find_command(std::string_view name) {
    // Only one leading percent sign is dropped: "%%tri" still has four characters and finds
    // nothing.
    if (!name.empty() && name[0] == '%') name.remove_prefix(1);
    if (name.size() != 3) return std::nullopt;
    for (const CommandInfo& c : kCommands) {
        if (c.number < 0) break;
        if (lower(name[0]) == c.name[0] && lower(name[1]) == c.name[1] && lower(name[2]) == c.name[2]) return c;
    }
    return std::nullopt;
}

CommandInfo command_by_number(int number) {
    // 43 (eds) is refused although it has an entry. 27 passes this check but matches no entry, so
    // it also ends in the throw.
    if (number >= 0 && number < kCommandLimit && number != 43) {
        for (const CommandInfo& c : kCommands)
            if (c.number == number) return c;
    }
    throw TarvoError(kErrorUnknownCommand, "command " + std::to_string(number));
}

}  // namespace tarvo::ops
