#pragma once
// Switches of a session that single statements set and that the owning
// subsystems read when they run: the printer's Czech page and reset, the
// page of procedure text files, compatibility switches of older
// applications, the decimal point and euro sign of printed numbers, the
// help key, the printer's initialisation text. A Session part.
#include <string>
#include <vector>

namespace tarvo {

struct SessionSwitches {
    bool printer_czech = false;     // .lpczech / .nolpczech: print through the Czech printer page
    bool printer_reset = false;     // .lpreset / .nolpreset: reset the printer before each print
    bool dos_text_files = false;    // .msdos / .nomsdos: procedure text files in the DOS page
    bool new_arithmetic = true;     // .newari / .oldari: arithmetic of the new syntax
    bool old_relation_files = false;  // .oldrda / .newrda
    bool old_names = false;         // .oldname: short (8.3) file names
    bool old_dates = false;         // .olddate: two-digit years written without the century mark
    bool keep_memory = false;       // .nofreecore
    bool help_key = true;           // .hlp / .nohlp: F1 opens the help
    char decimal_point = '.';       // .decimal_point
    std::string euro = "EUR";       // .euro: what stands for the euro sign in print
    int code_page = -1;             // .codepage: page of procedure text files, -1: the internal one (or .msdos)
    int open_files = 255;           // .files: most relation files open at once
    std::string printer_init;       // .init: sent to the printer before a print
    std::string printer_init_extra; // .initx
};

}  // namespace tarvo
