#pragma once
// A print file turned into an RTF document: text in code page 1250 written as
// "\'hh" above 127 (characters the page lacks as "\uN?"), "\", "{" and "}"
// escaped, a form feed a new page, a line end "\par"; the characters 19-24
// are dropped, and the tab too unless a template gives the layout. An
// attribute written "<" three digits ">" changes the size of the type and
// the underline as the printer definition gives them for that attribute.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo::printer {
struct PrinterDefinition;
}

namespace tarvo::exports {

struct RtfPage {
    bool landscape = false;
    int left = 0, right = 0, top = 0, bottom = 0;  // margins in twips (0-99999)
};

// What an attribute does to the text: the type's size in half points (0:
// as it is) and the underline.
struct RtfLook {
    int half_points = 0;
    bool underline = false;
};
using RtfAttributeLook = std::function<RtfLook(int first, int second, int third)>;

// The look of attributes under `definition`: the pitch and underline its
// attribute sequences send (ESC/P and PCL), for a page printer the default
// font record's pitch and the last digit as underline.
RtfAttributeLook attribute_look(const printer::PrinterDefinition& definition, int default_font);

// The built-in opening: font table and the page setup.
std::string rtf_header(const RtfPage& page);

// The document. `template_text` (the file "tarvortf"), when given, opens it
// in place of the built-in header; its closing brace, if any, closes the
// document after the text.
std::string print_file_to_rtf(std::string_view print_file, const RtfPage& page, const RtfAttributeLook& look,
                              const std::optional<std::string>& template_text = std::nullopt);

// The RTF of plain internal text (no attributes), for a reader that only wants it escaped.
std::string rtf_text(std::string_view internal);

}  // namespace tarvo::exports
