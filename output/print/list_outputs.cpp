#include "output/print/list_outputs.h"

#include <cctype>

namespace tarvo::print {

bool printer_name(std::string_view name) {
    if (!name.empty() && name.back() == ':') name.remove_suffix(1);
    std::string n;
    for (char c : name) n += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return n == "prn" || (n.size() == 4 && n.compare(0, 3, "lpt") == 0 && n[3] >= '1' && n[3] <= '9');
}

std::unique_ptr<PrintOutput> open_list_output(const ListOutputs* outputs, const std::string& name,
                                              const PrintOptions& options) {
    if (outputs)
        for (const ListOutputs::Opener& open : outputs->openers)
            if (std::unique_ptr<PrintOutput> out = open(name, options)) return out;
    return std::make_unique<TextFileOutput>(name);
}

}  // namespace tarvo::print
