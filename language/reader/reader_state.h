#pragma once
// The per-session state of the line reader: its settings, the macro store, the
// defined-symbol list and the translation table. Hung on the Session as
// `session.part<ReaderState>()`.
#include "language/reader/defined_symbols.h"
#include "language/reader/macro_store.h"
#include "language/reader/translation_table.h"

namespace tarvo {

struct ReaderSettings {
    bool substitution = false;         // `.es` / `.ds`, option `substitution`
    bool double_substitution = false;  // `.esdouble` / `.dsdouble`
    bool includes = false;             // `.eitxt` / `.ditxt`
    bool macro_calls = false;          // option `macro`: `##` lines call macros
    bool trace = false;                // answer lines are echoed
    bool old_syntax = false;           // keyboard answers end at `!` (and `%`)
};

struct ReaderState {
    ReaderSettings settings;
    MacroStore macros;
    DefinedSymbols symbols;
    TranslationTable translation;
};

}  // namespace tarvo
