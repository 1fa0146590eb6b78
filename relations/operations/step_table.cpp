/*
 * Holds the question and usage text of each numbered command step in a table built once and
 * indexed by step number. step_text turns a row into a StepText converted by from_utf8. A positive
 * step yields question, usage and width. A negative step yields only the question of step -step
 * with the caller's width, for asking the same question again without the usage line. switch_usage
 * gives the usage text of a switch list, which has no row of its own.
 */
#include "relations/operations/step_table.h"

#include <array>
#include <string_view>

#include "platform/codepages/code_page.h"

namespace tarvo::ops {
namespace {

// Question and usage are literals in UTF-8 source text; they are converted only when a StepText is
// built.
struct Row {
    const char* question;
    const char* usage;
    // A nonzero width would replace the default width for that step, but set always stores zero.
    int width;  // 0: the default width
};

// Indexed by step number; rows other subsystems fill in stay empty here.
const std::array<Row, kStepCount + 1>& rows() {
    // The function-local static is built once, on first use, by the lambda; initialisation of such
    // statics is thread-safe in C++11 and later. Index 0 and every step number missing from the
    // list below, for example 23, 24 and 52 to 55, keep the empty row.
    static const std::array<Row, kStepCount + 1> table = [] {
        std::array<Row, kStepCount + 1> t{};
        // Value-initialisation alone would leave null pointers. Filling every row with empty
        // literals lets step_text pass any row to from_utf8 and get empty text for unset steps.
        for (auto& r : t) r = {"", "", 0};
        // std::array's operator[] does not check bounds, so every step number given to set must
        // lie from 0 to kStepCount. Every row set here gets width 0 and therefore the default
        // width.
        auto set = [&t](int s, const char* q, const char* u) { t[static_cast<std::size_t>(s)] = {q, u, 0}; };
        set(1, "", "<jméno souboru struktury .RVS>[!][ <specifikace relace>]      ! volba režimu");
        set(2, "Soubor? ", "<specifikace relace>");
        set(3, "Jak? ", "");
        set(4, "Provést? ", "");
        set(5, "Zapsat? ", "");
        set(6, "Úplné jméno cizího souboru? ", "<soubor.RSC> pro obecný cizí soubor  nebo  <soubor.DBF> pro cizí soubor .DBF");
        set(7, "Data? ", "<jméno souboru s edičními příkazy>");
        set(8, "Relace? ", "<úplná specifikace relace>");
        set(9, "Co? ", "");
        set(10, "Jak? ", "");
        set(11, "Provést? ", "");
        set(12, "Relace? ", "<úplná specifikace relace>[+]                            + pouze počty řádků");
        set(13, "", "<jméno soub. struktury .RVS>[+][ <jm. souboru .RDV>]     + pouze počty řádků");
        set(14, "", "<jméno souboru struktury .VIR>[ <specifikace relace>]");
        set(15, "Co? ", "<výběrový výraz>          : v ukončení výb. výrazu způsobí tisk obrazu řádku");
        set(16, "Podrelace? ", "<specifikace virtuální relace>           > požadujeme připojení další relace");
        set(17, "Spojit dle? ", "<seznam klíčů ve vedlejší relaci>");
        set(18, "Druhá sada? ", "<seznam klíčů v stávající části virtuální věty>");
        set(19, "Rvs? ", "<jméno soub. struktury .RVS>[!][+]      ! minimální formát  + výběrový výraz");
        set(20, "Ze souboru? ", "<specifikace relace>");
        set(21, "Co? ", "<výběrový výraz>          : v ukončení výb. výrazu způsobí tisk obrazu řádku");
        set(22, "Do souboru? ", "<jméno výstupního souboru s příponou>");
        set(25, "Relace? ", "<jméno definice relace>");
        set(26, "K souboru? ", "<specifikace relace>");
        set(27, "Přidat soubor? ", "<specifikace relace>");
        set(28, "Rozšiřovaná? ", "<úplná specifikace relace>");
        set(29, "Rozšiřující? ", "<úplná specifikace relace>");
        set(30, "Rozšířená? ", "<úplná specifikace relace>");
        set(31, "Doplnit? ", "<seznam klíčů v rozšiřované relaci>");
        set(32, "Při chybě tisknout? ", "<seznam klíčů v rozšiřující relaci>");
        set(33, "Nadpis? ", "<nadpis chybového protokolu>");
        set(34, "Co t1? ", "<výběrový výraz> pro rozšiřovanou relaci");
        set(35, "Co t2? ", "<výběrový výraz> pro rozšiřující relaci");
        set(36, "Operace? ", "<jméno souboru>");
        set(37, "Co t3? ", "<výběrový výraz> pro rozšířenou relaci");
        set(38, "Sčítaná? ", "<specifikace virtuální relace>");
        set(39, "Součtová? ", "<úplná specifikace relace>[+]                   + přípis ke stávající relaci");
        set(40, "Rozlišení? ", "<seznam agregačních klíčů>");
        set(41, "Sčítat položky? ", "<seznam položek>                                              ! nic nesčítat");
        set(42, "Do položek? ", "<seznam položek>                     ! výstupní položky totožné se vstupními");
        set(43, "Čítač? ", "<jednopoložkový seznam položek>                       ! není-li použit čítač");
        set(44, "Co? ", "<výběrový výraz>");
        set(45, "Modifikace vstupní věty? ", "<podmíněný aritmetický blok>");
        set(46, "Průběžná modifikace virtuální věty? ", "<podmíněný aritmetický blok>");
        set(47, "Závěrečná modifikace součtové věty? ", "<podmíněný aritmetický blok>");
        set(48, "Data? ", "<jméno souboru s daty pro VSD>");
        set(49, "Rvs? ", "<jméno souboru struktury .RVS>[ <specifikace relace>]");
        set(50, "Soubor? ", "<specifikace relace>");
        set(51, "Zapsat? ", "");
        set(56, "Do souboru? ", "<jméno výstupního souboru s příponou>");
        set(57, "Délka výstupní věty? ", "<délka věty v bytech>");
        set(58, "Relace? ", "<specifikace virtuální relace>");
        set(59, "Operace? ", "<jméno soub. struktury .RVS>[+][ <jm. souboru .RDV>]     + pouze počty řádků");
        set(60, "Co? ", "<výběrový výraz>");
        set(61, "Podmíněný tiskový blok? ", "<podmíněný tiskový blok>");
        set(62, "Úplné jméno cizího souboru? ", "<jméno souboru>");
        set(63, "Zužovaná? ", "<spec.virt. relace>[\"][<][+]  \"< cizí věta s/bez CRLF  + operace nad zdrojem");
        set(64, "Jméno RDF vzniklého z RSC? ", "<jméno definice>[+]                   + bude požadován PAB nad vstupní větou");
        set(65, "Zúžená? ", "<úplná spec.relace>[+][\"][<][!]   \"< cizí věta s/bez CRLF  + přípis  ! 2.PAB");
        set(66, "Operace nad zdrojem? ", "<podmíněný aritmetický blok>");
        set(67, "Co? ", "<výběrový výraz>");
        set(68, "Operace? ", "<podmíněný aritmetický blok>");
        set(69, "Relace? ", "<specifikace virtuální relace>                      ? pouze kontrola syntaxe");
        set(70, "Operace? ", "<podmíněný aritmetický blok>");
        set(71, "Rsd? ", "<jméno souboru definice .RSD bez přípony>");
        set(73, "Relace? ", "<úplná specifikace relace>");
        set(74, "Index? ", "<jméno indexu>");
        set(75, "Pro klíče? ", "<seznam třídících klíčů>");
        set(76, "Co? ", "<výběrový výraz>");
        set(78, "Operace? ", "<podmíněný aritmetický blok>");
        set(79, "Zdrojový soubor: ", "<jméno zdrojového souboru s příponou>");
        set(80, "Text v souboru? ", "<jméno zdrojového souboru s příponou>");
        set(81, "První stránka, kterou tisknout: ", "<číslo stránky>");
        set(82, "Počet opakování výpisu? ", "<počet opakování výpisu>");
        set(83, "Maximální šířka výpisu bez okraje? ", "<číslo 5 až 280>");
        set(84, "Relace? ", "<specifikace virtuální relace>");
        set(85, "Operace? ", "<podmíněný aritmetický blok>");
        set(86, "Součtovat dle? ", "<seznam klíčů>");
        set(87, "Tisknout? ", "<seznam tiskových položek>      nebo <CR> - ukončení opt");
        set(88, "Tisknout nebo en? ", "<seznam tiskových položek>      <CR> nebo en - ukončení bloku zadání položek");
        set(89, "Záhlaví? ", "<hlavní nadpis>");
        set(90, "Co? ", "<výběrový výraz>");
        set(91, "Relace? ", "<úplná specifikace relace>");
        set(92, "Třídit dle? ", "<seznam třídících klíčů>");
        set(93, "Zdrojový soubor: ", "<jméno zdrojového souboru>        povolena hvězdičková konvence  např. *.txt");
        set(97, "Relace? ", "<úplná specifikace relace>");
        set(98, "Řádků na stránce? ", "");
        set(99, "Nadpis? ", "<hlavní nadpis>");
        set(100, "Okraj? ", "");
        set(101, "Maximální šířka výpisu bez okraje? ", "<číslo 5 až 280>");
        set(102, "Tisknout od stránky? ", "");
        set(103, "Datum M.R? ", "");
        set(104, "Vedlejší nadpis? ", "");
        set(105, "Tisknout každou větu? ", "");
        set(106, "Počet agregačních klíčů? ", "");
        set(107, "Počet pomocných proměnných? ", "");
        set(108, "Počet opakování výpisu? ", "<počet opakování výpisu>");
        set(109, "Sčítat položky? ", "");
        set(110, "Agregační klíče? ", "<seznam klíčů>");
        set(111, "NTB před výběrovým výrazem? ", "");
        set(112, "Co? ", "<výběrový výraz>");
        set(113, "PAB nad řádkem? ", "<podmíněný aritmetický blok>");
        set(114, "PAB před tiskem? ", "<podmíněný aritmetický blok>");
        set(115, "PTB pro nadpis stránky? ", "<podmíněný tiskový blok>");
        set(116, "", "<podmíněný tiskový blok>");
        set(119, "Zúžená? ", "<úplná specifikace relace>[+][\"][<]        \"< cizí věta s/bez CRLF  + přípis");
        set(120, "", "<sloupcový nadpis položky>");
        set(121, "Relace? ", "<úplná specifikace relace>");
        set(122, "Co? ", "<výběrový výraz>                              Enter,Esc-návrat ;-vše :-znovu");
        set(123, "Zužovaná? ", "");
        set(124, "Zúžená? ", "");
        // Rows with an empty question, such as 1, 13, 14, 116 and 120, still carry a usage line.
        return t;
    }();
    // The reference stays valid for the rest of the program, because the table is static.
    return table;
}

}  // namespace

StepText step_text(int step, int current_width) {
    StepText out;
    // Negative step: the usage is never filled in, and the width is the caller's current_width
    // instead of the row's. For example, step_text(-79, 40) gives the step 79 question, empty
    // usage and width 40.
    if (step < 0) {
        int s = -step;
        // If -step exceeds kStepCount, the question stays empty but the width is still set to
        // current_width.
        if (s <= kStepCount) out.question = from_utf8(rows()[static_cast<std::size_t>(s)].question);
        out.width = current_width;
        return out;
    }
    // Step 0 and numbers above kStepCount return the StepText exactly as default-constructed.
    if (step < 1 || step > kStepCount) return out;
    const Row& r = rows()[static_cast<std::size_t>(step)];
    out.question = from_utf8(r.question);
    out.usage = from_utf8(r.usage);
    // Every row in this table has width 0, so a positive step always gets kDefaultWidth. For
    // example, step_text(79, w) gives the step 79 question and usage with kDefaultWidth, whatever
    // w is.
    out.width = r.width == 0 ? kDefaultWidth : r.width;
    return out;
}

// The switch-list usage line is not in the step table and is converted from UTF-8 on each call.
std::string switch_usage() {
    return from_utf8("<seznam přepínačů>                dvoupísmenné zkratky oddělené , ukončené .");
}

}  // namespace tarvo::ops
