#pragma once
// What tools other than listings ask of the printer (the grid's "Vybrat
// tiskárnu" and "Printscren"): the print engine fills these in when it is
// attached (a Session part); empty: no print engine.
#include <functional>

namespace tarvo::print {

struct PrinterActions {
    // The printer pick list; false when nothing was chosen.
    std::function<bool()> choose_printer;
    // The graphic print screen on the current printer; false when the
    // printer's definition has no graphic mode.
    std::function<bool()> print_screen;
};

}  // namespace tarvo::print
