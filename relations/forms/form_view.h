#pragma once
// The form of the record editor: the relation it shows and the fields it
// visits, read from a form view file (.rvf) or, without one, every user field
// of the relation (the minimal form). The compiled form can be kept in a
// parameter file (switch `bp`), which is used again only while it matches the
// relation's structure and the form file it was built from.
//
// A form view file: its first line is a relation specification (it may also
// follow the form name on the command's line); then one field per line, a
// field's name optionally followed by its own switch list; a line starting
// with `?` holds the form's write condition; lines of geometry numbers (`12`,
// `8#`), pairs in braces (`{2,3}`) and bracketed field lists (`[A B{2}]`) are
// read; `en` or the end of the file ends it; `;` starts a comment line.
// Anything else is a malformed form (error 64).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "relations/structure/relation_structure.h"

namespace tarvo::forms {

inline constexpr int kErrorFormOpen = 44;
inline constexpr int kErrorFormLoad = 64;
inline constexpr int kErrorParameterFile = 48;

struct FormField {
    std::string name;      // as written in the form (upper case as the relation has it after resolving)
    std::string switches;  // its own switch list, codes of the field table
};

struct Form {
    std::string relation;             // relation specification; empty: given on the command line
    std::vector<FormField> fields;    // in visiting order; empty: every user field
    std::string write_condition;      // the `?` lines joined: a record that fails it is not written
    std::vector<std::string> write_condition_lines;  // each `?` line as written, to say which one refused
    std::vector<int> geometry;        // window geometry numbers as read (`n#` taken times 10)
};

// The form of a form view file's text; error 64 for a malformed one.
Form parse_form(std::string_view text);
// The fields the editor shows: the form's, each checked against the
// structure (error 64 naming a field the relation lacks), else every user
// field.
std::vector<int> form_field_indexes(const Form& form, const rel::RelationStructure& s);

// The parameter file of `bp`: magic, version, record length, a checksum of
// the relation's structure and one of the form text, then the form.
std::string save_form_cache(const Form& form, const rel::RelationStructure& s, std::string_view form_text);
// The form kept in a parameter file's bytes, when the file is whole and was
// made for this structure and this form text; false otherwise (the caller
// builds the form again and rewrites the file).
bool load_form_cache(std::string_view bytes, const rel::RelationStructure& s, std::string_view form_text, Form& out);

// The allowed switch codes of a form field (25 codes, two letters each).
inline constexpr std::string_view kFieldSwitches = "hlqaptnpkjhknubpcofglfalcradjzxbpozfwmpbkkhvcsgoca";

}  // namespace tarvo::forms
