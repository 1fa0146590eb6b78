/*
 * Maps key names to codes and codes to names by scanning one fixed table in order. A name is
 * compared as three upper-cased characters, with a two-letter name padded by a space. A code's
 * name is the first table entry that carries it, with the padding space cut off.
 */
#include "host/keys/key_names.h"

namespace tarvo {

namespace {

// Table order matters: a code with two names reports the first.
constexpr KeyName kKeyNames[] = {
    {"FF ", 12}, {"ESC", 27}, {"BS ", 8}, {"TAB", 9}, {"TB ", 9}, {"CR ", 13},
    {"MEZ", 32}, {"NA ", 328}, {"DO ", 336}, {"VL ", 331}, {"VP ", 333}, {"SN ", 329},
    {"SD ", 337}, {"ZA ", 327}, {"KO ", 335}, {"IN ", 338}, {"DE ", 339}, {"CBS", 127},
    {"CTB", 404}, {"CXR", 10}, {"CNA", 397}, {"CDO", 401}, {"CVL", 371}, {"CVP", 372},
    {"CSN", 388}, {"CSD", 374}, {"CZA", 375}, {"CKO", 373}, {"CIN", 402}, {"CDE", 403},
    {"ABS", 270}, {"ATB", 0}, {"ACR", 284}, {"ANA", 408}, {"ADO", 416}, {"AVL", 411},
    {"AVP", 413}, {"ASN", 409}, {"ASD", 417}, {"AZA", 407}, {"AKO", 415}, {"AIN", 418},
    {"ADE", 419}, {"F1 ", 315}, {"F2 ", 316}, {"F3 ", 317}, {"F4 ", 318}, {"F5 ", 319},
    {"F6 ", 320}, {"F7 ", 321}, {"F8 ", 322}, {"F9 ", 323}, {"F10", 324}, {"F11", 389},
    {"F12", 390}, {"SF1", 340}, {"SF2", 341}, {"SF3", 342}, {"SF4", 343}, {"SF5", 344},
    {"SF6", 345}, {"SF7", 346}, {"SF8", 347}, {"SF9", 348}, {"SF0", 349}, {"SFA", 391},
    {"SFB", 392}, {"CF1", 350}, {"CF2", 351}, {"CF3", 352}, {"CF4", 353}, {"CF5", 354},
    {"CF6", 355}, {"CF7", 356}, {"CF8", 357}, {"CF9", 358}, {"CF0", 359}, {"CFA", 393},
    {"CFB", 394}, {"AF1", 360}, {"AF2", 361}, {"AF3", 362}, {"AF4", 363}, {"AF5", 364},
    {"AF6", 365}, {"AF7", 366}, {"AF8", 367}, {"AF9", 368}, {"AF0", 369}, {"AFA", 395},
    {"AFB", 396}, {"AA1", 376}, {"AA2", 377}, {"AA3", 378}, {"AA4", 379}, {"AA5", 380},
    {"AA6", 381}, {"AA7", 382}, {"AA8", 383}, {"AA9", 384}, {"AA0", 385}, {"AAA", 286},
    {"AAB", 304}, {"AAC", 302}, {"AAD", 288}, {"AAE", 274}, {"AAF", 289}, {"AAG", 290},
    {"AAH", 291}, {"AAI", 279}, {"AAJ", 292}, {"AAK", 293}, {"AAL", 294}, {"AAM", 306},
    {"AAN", 305}, {"AAO", 280}, {"AAP", 281}, {"AAQ", 272}, {"AAR", 275}, {"AAS", 287},
    {"AAT", 276}, {"AAU", 278}, {"AAV", 303}, {"AAW", 273}, {"AAX", 301}, {"AAY", 277},
    {"AAZ", 300}, {"CCA", 1}, {"CCB", 2}, {"CCC", 3}, {"CCD", 4}, {"CCE", 5},
    {"CCF", 6}, {"CCG", 7}, {"CCH", 8}, {"CCI", 9}, {"CCJ", 10}, {"CCK", 11},
    {"CCL", 12}, {"CCM", 13}, {"CCN", 14}, {"CCO", 15}, {"CCP", 16}, {"CCQ", 17},
    {"CCR", 18}, {"CCS", 19}, {"CCT", 20}, {"CCU", 21}, {"CCV", 22}, {"CCW", 23},
    {"CCX", 24}, {"CCY", 25}, {"CCZ", 26}, {"COC", 10}, {"STB", 271}, {"SSN", 431},
    {"SSD", 432}, {"SIN", 433}, {"SZA", 434}, {"SKO", 435}, {"NPL", 436}, {"NMI", 437},
    {"NHV", 438}, {"LDO", 423}, {"PDO", 426}, {"CDW", 750}, {"CUP", 751}, {"ADW", 752},
    {"AUP", 753}, {"SDW", 754}, {"SUP", 755}, {"BYE", 992}, {"PRD", 993}, {"TZK", 994},
    {"TPR", 995}, {"RDP", 996}, {"VSY", 997}, {"TPS", 998}, {"GPS", 991}, {"SPS", 990},
    {"V01", 0}, {"V02", 0}, {"V03", 0}, {"V04", 0}, {"V05", 0}, {"V06", 0},
    {"V07", 0}, {"V08", 0}, {"V09", 0}, {"V10", 0}, {"V11", 0}, {"V12", 0},
    {"V13", 0}, {"V14", 0}, {"V15", 0}, {"V16", 0}, {"V17", 0}, {"V18", 0},
    {"V19", 0}, {"V20", 0}, {"V21", 0}, {"V22", 0}, {"V23", 0}, {"V24", 0},
    {"V25", 0}, {"V26", 0}, {"V27", 0}, {"V28", 0}, {"V29", 0}, {"V30", 0},
    {"TIM", 600}, {"TXT", 601}, {"REM", 602}, {"KEY", 603},
};
// Keeps the table's length in step with the 214 names that the header promises and the test
// checks.
static_assert(sizeof(kKeyNames) / sizeof(kKeyNames[0]) == 214);

// Folds only ASCII a to z; every other byte passes through unchanged.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::span<const KeyName> key_name_table() { return kKeyNames; }

int key_code_of_name(std::string_view name) {
    // Any other length gives 0 before the scan, so both "E" and "ESCA" give 0.
    if (name.size() < 2 || name.size() > 3) return 0;
    // A two-letter name is padded as the table pads it: "tb" becomes {'T','B',' '}, which matches
    // "TB " and gives 9.
    char key[3] = {upper(name[0]), upper(name[1]), name.size() == 3 ? upper(name[2]) : ' '};
    // The first match wins. "ATB" and V01 to V30 carry code 0, so they give 0 just like an unknown
    // name.
    for (const auto& k : kKeyNames)
        if (k.name[0] == key[0] && k.name[1] == key[1] && k.name[2] == key[2]) return k.code;
    return 0;
}

std::string_view name_of_key_code(int code) {
    // 0 gets no name even though ATB and V01 to V30 carry it.
    if (code == 0) return {};
    for (const auto& k : kKeyNames) {
        // Codes with several names give the first one: 9 finds "TAB" before "TB ", and 10 finds
        // "CXR" before "CCJ" and "COC".
        if (k.code != code) continue;
        std::string_view n(k.name, 3);
        // "F1 " comes back as "F1", while "F10" stays whole.
        return n[2] == ' ' ? n.substr(0, 2) : n;
    }
    return {};
}

}  // namespace tarvo
