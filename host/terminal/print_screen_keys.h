#pragma once
// The print-screens that the terminal's keys ask for, carried out as the
// window carries out its toolbar's: the screen, or the runtime's current
// window, as a text file, a PNG or a JPEG picture in the working directory;
// with a printer definition the text and graphic ones go to the printer.
#include "host/keyboard/key_reader.h"
#include "host/port/host_port.h"

#include <functional>
#include <string>

namespace tarvo {
class TextScreen;
}

namespace tarvo::terminal {

// The path written, or empty (printed, or nothing to write: `error` says why).
std::string carry_out_print_screen(const TextScreen& screen, keyboard::PrintScreenKind kind,
                                   const std::function<bool(PrinterRequest)>& printer, std::string& error);

}  // namespace tarvo::terminal
