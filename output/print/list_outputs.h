#pragma once
// Where a listing goes when its switch list names an output: the printer
// for the names "prn" and "lpt1" to "lpt9", a document writer for the names
// it takes (".pdf"), the print preview on the screen for "preview", else a
// text file. The print engine, the document writers and the preview plug
// their openers in (a Session part); without any every name is a text file.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "output/print/print_output.h"

namespace tarvo::print {

// How a listing asks to be printed (its output switches).
struct PrintOptions {
    bool single_sheets = false;  // the sheet prompt before every page after the first
    int parity = 0;              // 0 every page, 1 odd pages, 2 even pages
    bool from_preview = false;   // printed from the preview: no progress box
    bool condensed = false;      // `mp:1`: condensed print (a wide table)
    bool landscape = false;      // `la:1`: the page turned to landscape
};

struct ListOutputs {
    // The output for `name`, or nullptr when the opener does not take the name.
    using Opener = std::function<std::unique_ptr<PrintOutput>(std::string_view name, const PrintOptions& options)>;
    std::vector<Opener> openers;  // asked in the order added
    void add(Opener opener) { openers.push_back(std::move(opener)); }
};

// Whether `name` names the printer ("prn", "lpt1"-"lpt9", any case, with or
// without a trailing ':').
bool printer_name(std::string_view name);

// Whether `name` names the print preview on the screen ("preview", any
// case, with or without a trailing ':').
bool preview_name(std::string_view name);

// The output an opener of `outputs` gives for `name`; nullptr when none takes it.
std::unique_ptr<PrintOutput> find_list_output(const ListOutputs* outputs, const std::string& name,
                                              const PrintOptions& options = {});

// The output for `name`: through `outputs` when it takes the name, else a
// text file written beside the name and renamed over it by finish().
std::unique_ptr<PrintOutput> open_list_output(const ListOutputs* outputs, const std::string& name,
                                              const PrintOptions& options = {});

}  // namespace tarvo::print
