/*
 * Chooses the output for a listing's output name. printer_name and preview_name compare a
 * normalised device word, find_list_output takes the first plugged-in opener that returns an
 * output, and open_list_output falls back to a text file when no opener takes the name.
 */
#include "output/print/list_outputs.h"

#include <cctype>

namespace tarvo::print {

namespace {

std::string device_word(std::string_view name) {
    // Only one trailing colon is dropped: "lpt1:" matches, but "lpt1::" does not.
    if (!name.empty() && name.back() == ':') name.remove_suffix(1);
    std::string n;
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    for (char c : name) n += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return n;
}

}  // namespace

bool printer_name(std::string_view name) {
    std::string n = device_word(name);
    // Exactly four characters, so "lpt0" and "lpt10" are not printers.
    return n == "prn" || (n.size() == 4 && n.compare(0, 3, "lpt") == 0 && n[3] >= '1' && n[3] <= '9');
}

bool preview_name(std::string_view name) { return device_word(name) == "preview"; }

std::unique_ptr<PrintOutput> find_list_output(const ListOutputs* outputs, const std::string& name,
                                              const PrintOptions& options) {
    // A null `outputs` has no openers, so the result is nullptr.
    if (outputs)
        for (const ListOutputs::Opener& open : outputs->openers)
            if (std::unique_ptr<PrintOutput> out = open(name, options)) return out;
    return nullptr;
}

std::unique_ptr<PrintOutput> open_list_output(const ListOutputs* outputs, const std::string& name,
                                              const PrintOptions& options) {
    if (std::unique_ptr<PrintOutput> out = find_list_output(outputs, name, options)) return out;
    // The TextFileOutput constructor creates its temporary file at once and throws if it cannot.
    return std::make_unique<TextFileOutput>(name);
}

}  // namespace tarvo::print
