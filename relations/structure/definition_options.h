#pragma once
// Settings of the run that shape structures read from text: taken from the
// configuration by the caller, never from globals.
namespace tarvo::rel {

struct DefinitionOptions {
    bool system_fields_default = false;  // add #cv, #dv, #dz, #au to every new structure
    int name_length = 12;                // maximum field-name length (even, 12..128)
    int number_limit = 18;               // most digits a number field may hold
    int code_page = 0;                   // current code page, stored in the structure flags

    int name_words() const {
        int n = name_length <= 11 ? 12 : (name_length > 128 ? 128 : name_length);
        return (n + 1) / 2;
    }
};

}  // namespace tarvo::rel
